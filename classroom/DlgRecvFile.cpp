#include "classroom/DlgRecvFile.h"

#include "classroom/ClassroomMessages.h"
#include "core/settings/Language.h"
#include "ui_DlgRecvFile.h"

namespace {

// The window's progress is not redrawn on every 50th written block.
constexpr uint32_t kQuietEvery = 50;

} // namespace

CDlgRecvFile::CDlgRecvFile(std::string receiveDir, CFileReceiver::SendToServer send,
                           std::function<void(CDlgRecvFile*)> received, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::DlgRecvFile>()),
      m_receiver(std::move(receiveDir), std::move(send), [this] { PostMessage(WM_FILERECEIVED, 0, 0); }),
      m_received(std::move(received))
{
    setObjectName(QStringLiteral("DlgRecvFile"));
    m_ui->setupUi(this);
    setFixedSize(size());
    m_ui->progress->setRange(0, 100);
    m_ui->cancelButton->setEnabled(false);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &CDlgRecvFile::reject);
    LangTranslateWindow(this, true);
    SetTimer(kTimerSecond, 1000);
}

CDlgRecvFile::~CDlgRecvFile()
{
    KillTimer(kTimerSecond);
    m_receiver.Abandon();
}

bool CDlgRecvFile::OnNetCommand(uint8_t subCode, std::span<const uint8_t> data)
{
    const bool announced = m_receiver.FileId() != 0 || m_receiver.HasFile();
    const uint32_t before = m_receiver.BlocksWritten();
    const bool taken = m_receiver.OnNetCommand(subCode, data);
    if (!taken)
        return false;
    if (!announced && subCode == 0)
        m_ui->cancelButton->setEnabled(m_receiver.Kind() == 0);
    if (m_receiver.BlocksWritten() != before && m_receiver.BlocksWritten() % kQuietEvery != 0)
        ShowProgress();
    return true;
}

void CDlgRecvFile::ShowProgress()
{
    m_ui->progressText->setText(QStringLiteral("%1/%2").arg(m_receiver.LastOffset()).arg(m_receiver.FileSize()));
    m_ui->progress->setValue(m_receiver.Percent());
}

void CDlgRecvFile::ShowUnpacking()
{
    LangSetWindowText(this, "Unpacking file......");
}

void CDlgRecvFile::OnTimer(UINT id)
{
    if (id == kTimerSecond)
        m_receiver.OnSecondTick();
    if (m_receiver.IsFinished())
        KillTimer(kTimerSecond);
}

LRESULT CDlgRecvFile::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg == WM_FILERECEIVED) {
        KillTimer(kTimerSecond);
        if (m_received)
            m_received(this);
        return 0;
    }
    return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
}

void CDlgRecvFile::reject()
{
    // Only hidden: the blocks still arriving are written, the missing ones still asked for.
    hide();
}
