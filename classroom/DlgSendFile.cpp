#include "classroom/DlgSendFile.h"

#include "classroom/ClassroomMessages.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"
#include "ui_DlgSendFile.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QTimer>

#include <chrono>

namespace {

constexpr char kCaptionInformation[] = "Information";

uint32_t TickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

bool CSessionFileSendLink::Send(std::span<const uint8_t> packet)
{
    return g_netLink.m_sessionLink.Send(packet.data(), static_cast<int>(packet.size()), 1) > 0;
}

int CSessionFileSendLink::RemainSize() const
{
    return g_netLink.m_sessionLink.GetRemainSize();
}

CDlgSendFile::CDlgSendFile(CClientEnv* env, IFileSendLink* link)
    : QDialog(nullptr), m_env(env), m_ownLink(link ? nullptr : std::make_unique<CSessionFileSendLink>()),
      m_link(link ? *link : *m_ownLink), m_ui(std::make_unique<Ui::DlgSendFile>()),
      m_sender(m_link, [ref = MessageRef()](int code, int percent) {
          ref.PostMessage(WM_SENDFILEPROGRESS, static_cast<WPARAM>(code), static_cast<LPARAM>(percent));
      })
{
    setObjectName(QStringLiteral("DlgSendFile"));
    m_ui->setupUi(this);
    setFixedSize(size());
    m_baseTitle = windowTitle();
    // Enter in the path sends, as the dialog's OK; it never opens the file chooser.
    m_ui->browseButton->setAutoDefault(false);
    m_ui->stopButton->setAutoDefault(false);
    m_ui->sendButton->setDefault(true);
    connect(m_ui->browseButton, &QPushButton::clicked, this, &CDlgSendFile::OnBrowse);
    connect(m_ui->sendButton, &QPushButton::clicked, this, &CDlgSendFile::OnOK);
    connect(m_ui->stopButton, &QPushButton::clicked, this, &CDlgSendFile::OnCancel);
    connect(m_ui->fileEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_ui->sendButton->setEnabled(!text.isEmpty()); });
}

CDlgSendFile::~CDlgSendFile()
{
    m_sender.Stop(3000);
}

CClientEnv& CDlgSendFile::Env() const
{
    return m_env ? *m_env : *g_env;
}

void CDlgSendFile::Create(QWidget* parent)
{
    if (parent && parentWidget() != parent)
        setParent(parent, windowFlags() | Qt::Dialog);
    m_hasWindow = true;
    OnInitDialog();
    show();
    raise();
}

void CDlgSendFile::DestroyWindow()
{
    if (!m_hasWindow)
        return;
    m_closing = true;
    m_sender.Stop(3000);
    m_hasWindow = false;
    hide();
    m_closing = false;
}

void CDlgSendFile::OnInitDialog()
{
    if (m_sender.Kind() == DistributionPlainFile)
        m_ui->fileEdit->clear();
    m_ui->fileEdit->setEnabled(true);
    m_ui->browseButton->setEnabled(true);
    m_ui->sendButton->setEnabled(!m_ui->fileEdit->text().isEmpty());
    m_ui->progress->setRange(0, 100);
    m_ui->progress->setValue(0);
    m_sender.ClearDone();
    m_ui->progressText->clear();
    LangTranslateWindow(this, true);
    std::string limit = LangString("(Please send the file litter than %dM)");
    if (const size_t at = limit.find("%d"); at != std::string::npos)
        limit.replace(at, 2, std::to_string(kFileLimitMegabytes));
    m_baseTitle = LangQString("Send file");
    setWindowTitle(m_baseTitle + QString::fromStdString(limit));
    m_askBeforeStop = true;
    if (m_sender.Kind() != DistributionPlainFile && !m_ui->fileEdit->text().isEmpty())
        QTimer::singleShot(0, this, [this] {
            // A window closed before the send began sends nothing.
            if (m_hasWindow)
                OnOK();
        });
}

void CDlgSendFile::StartWithPath(const std::string& path)
{
    SetPathText(path);
    if (!m_hasWindow)
        Create(parentWidget());
    else
        OnOK();
}

int CDlgSendFile::RunModal(QWidget* parent, uint8_t kind, const std::string& path)
{
    if (ModalWindowsCancelled())
        return QDialog::Rejected;
    if (parent && parentWidget() != parent)
        setParent(parent, windowFlags() | Qt::Dialog);
    m_sender.SetKind(kind);
    SetPathText(path);
    m_hasWindow = true;
    // With a kind other than a plain file the send starts by itself once the dialog runs.
    OnInitDialog();
    const int result = RunModalDialog(*this);
    // No upload outlives the dialog that shows it.
    if (m_sender.IsRunning())
        m_sender.Stop(3000);
    m_hasWindow = false;
    return result;
}

std::string CDlgSendFile::PathText() const
{
    return m_ui->fileEdit->text().toStdString();
}

void CDlgSendFile::SetPathText(const std::string& path)
{
    m_ui->fileEdit->setText(QString::fromStdString(path));
}

void CDlgSendFile::OnBrowse()
{
    const QString path = QFileDialog::getOpenFileName(this, LangQString("Send file"));
    if (path.isEmpty())
        return;
    SetPathText(path.toStdString());
    m_ui->sendButton->setEnabled(true);
}

void CDlgSendFile::Inform(const char* text)
{
    LangMessageBox(this, text, kCaptionInformation, MB_OK | MB_ICONINFORMATION);
}

void CDlgSendFile::ApplySettings()
{
    CClientEnv& env = Env();
    CFileSender::Settings settings;
    settings.ownId = env.m_self.id;
    settings.loginName = env.m_self.loginName;
    settings.byMulticast = env.DistributeByMulti != 0;
    settings.rate = PacingRate(env.FileSendSpeed, env.m_classBandwidth.load());
    m_sender.SetSettings(settings);
}

void CDlgSendFile::OnOK()
{
    // An upload already runs: the button does nothing until it ends.
    if (m_sender.IsRunning())
        return;
    const std::string path = PathText();
    const bool plain = m_sender.Kind() == DistributionPlainFile;
    if (!Env().IsSpeaker()) {
        Inform("You aren't the speaker!");
        CloseWindow();
        return;
    }
    auto failed = [&](const char* text) {
        Inform(text);
        m_ui->fileEdit->setEnabled(true);
        if (!plain)
            CloseWindow();
    };
    if (path.empty())
        return failed("You can not send an empty file!");
    m_ui->fileEdit->setEnabled(false);
    ApplySettings();
    switch (m_sender.Offer(path, TickCount())) {
    case CFileSender::OfferResult::Offered:
        setWindowTitle(LangQString("Sending file......"));
        m_ui->sendButton->setEnabled(false);
        m_ui->browseButton->setEnabled(false);
        return;
    case CFileSender::OfferResult::EmptyPath:
    case CFileSender::OfferResult::EmptyFile:
        return failed("You can not send an empty file!");
    case CFileSender::OfferResult::CannotOpen:
        return failed("Can not open the file!");
    case CFileSender::OfferResult::TooBig: {
        std::string text =
            LangString("The size of the file you send is too big! please send the file litter than %dM.");
        if (const size_t at = text.find("%d"); at != std::string::npos)
            text.replace(at, 2, std::to_string(kFileLimitMegabytes));
        ShowMessageBox(this, text, LangString(kCaptionInformation), MB_OK | MB_ICONINFORMATION);
        m_ui->fileEdit->setEnabled(true);
        if (!plain)
            CloseWindow();
        return;
    }
    }
}

void CDlgSendFile::OnServerReply(uint8_t subCode, const uint8_t* data, size_t len)
{
    const bool plain = m_sender.Kind() == DistributionPlainFile;
    switch (m_sender.OnServerReply(subCode, std::span<const uint8_t>(data, data ? len : 0))) {
    case CFileSender::ReplyAction::StartUpload:
        QTimer::singleShot(m_startDelayMs, this, [this] {
            if (!m_sender.StartUpload())
                return;
            m_uploadStart = std::chrono::steady_clock::now();
            ShowProgress(0);
        });
        break;
    case CFileSender::ReplyAction::Refused:
        Inform("Failed to send the file!");
        CloseWindow();
        break;
    case CFileSender::ReplyAction::Stored:
        CloseWindow();
        if (plain)
            Inform("The file has already been sended to the server,please wait a minute for the other users to "
                   "download it!");
        m_sender.SetKind(DistributionPlainFile);
        break;
    case CFileSender::ReplyAction::None:
        break;
    }
}

void CDlgSendFile::OnSendFileProgress(int code, int percent)
{
    if (code == CFileSender::kProgressPercent) {
        m_ui->progress->setValue(percent);
        ShowProgress(static_cast<uint32_t>(uint64_t{m_sender.FileSize()} * percent / 100));
    } else if (code == CFileSender::kProgressEnd) {
        m_ui->progress->setValue(100);
        m_ui->progressText->setText(QStringLiteral("%1/%1").arg(m_sender.FileSize()));
        m_sender.OnUploadEnd();
    } else if (code == CFileSender::kProgressFailed) {
        // The file could not be read to its end: the receivers are told to drop it, the user that it
        // failed.
        m_askBeforeStop = false;
        m_sender.Stop(3000);
        Inform("Failed to send the file!");
        CloseWindow();
    }
}

void CDlgSendFile::ShowProgress(uint32_t sent)
{
    using namespace std::chrono;
    const uint32_t size = m_sender.FileSize();
    QString text = QStringLiteral("%1/%2").arg(sent).arg(size);
    // The pace is the rate setting's, in bits a second: the window says what time that comes to.
    const auto left = UploadTimeLeft(sent, size, m_sender.GetSettings().rate,
                                     duration_cast<milliseconds>(steady_clock::now() - m_uploadStart));
    if (left && sent < size) {
        const int64_t seconds = (left->count() + 999) / 1000;
        const QString time = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
        text += QStringLiteral("   ") + LangQString("%s left").replace(QStringLiteral("%s"), time);
    }
    m_ui->progressText->setText(text);
}

LRESULT CDlgSendFile::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg == WM_SENDFILEPROGRESS) {
        OnSendFileProgress(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    }
    return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
}

void CDlgSendFile::OnCancel()
{
    if (m_closing)
        return;
    if (m_sender.IsRunning()) {
        m_sender.Pause();
        if (m_askBeforeStop && LangMessageBox(this, "Would like to stop sending the file?", kCaptionInformation,
                                              MB_YESNO | MB_ICONQUESTION) != IDYES) {
            m_sender.Resume();
            return;
        }
        setWindowTitle(LangQString("Stoping the file send......"));
        m_sender.Stop(3000);
    }
    m_askBeforeStop = true;
    CloseWindow();
}

void CDlgSendFile::CloseWindow()
{
    m_closing = true;
    m_hasWindow = false;
    hide();
    m_closing = false;
}

void CDlgSendFile::closeEvent(QCloseEvent* event)
{
    event->ignore();
    m_askBeforeStop = false;
    OnCancel();
}
