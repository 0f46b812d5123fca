#include "media/DlgAudition.h"

#include "controls/TextPane.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ExchangePeers.h"
#include "media/TalkWnd.h"
#include "media/VoiceLevelRelay.h"
#include "media/VoicePacket.h"
#include "media/VolumeControl.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"
#include "platform/sound/SoundBackend.h"
#include "ui_DlgAudition.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {

constexpr UINT kCmdAllowSpeaking = 32803;
constexpr char kCodecNames[] = "G723.1 6.4kbps|G723 24kbps|G721 32kbps|G723 40kbps|PCM  176kbps";
constexpr char kCaption[] = "Information";

std::string CutUtf8(const std::string& text, size_t maxBytes)
{
    return text.substr(0, Utf8PrefixLength(text, maxBytes));
}

// A small picture for the two meters: a microphone for the own voice, a speaker for the partner's.
QPixmap MeterIcon(bool microphone)
{
    QPixmap pix(20, 20);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(QColor(90, 90, 90));
    if (microphone) {
        p.drawRoundedRect(QRectF(7, 2, 6, 10), 3, 3);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4, 6, 12, 10), 180 * 16, 180 * 16);
        p.drawLine(QPointF(10, 16), QPointF(10, 19));
    } else {
        const QPointF cone[] = {{3, 7}, {7, 7}, {12, 3}, {12, 17}, {7, 13}, {3, 13}};
        p.drawPolygon(cone, 6);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(11, 5, 6, 10), -60 * 16, 120 * 16);
    }
    return pix;
}

} // namespace

// ---- the running client ----

bool CAuditionHost::IsTeacher() const
{
    return g_env && g_env->IsTeacher();
}

std::string CAuditionHost::OwnDisplayName() const
{
    return g_env ? g_env->m_self.displayName : std::string();
}

int32_t CAuditionHost::Codec() const
{
    return g_env ? g_env->VoiceCompressStyle : 0;
}

void CAuditionHost::SetCodec(int32_t codec)
{
    if (g_env)
        g_env->VoiceCompressStyle = codec;
}

int32_t CAuditionHost::RecordDevice() const
{
    return g_env ? g_env->WaveRecordDevice : 0;
}

void CAuditionHost::SetRecordDevice(int32_t device)
{
    if (g_env)
        g_env->WaveRecordDevice = device;
}

std::vector<std::string> CAuditionHost::RecordDeviceNames() const
{
    // The numbers of the settings' device page, so a device chosen here is that one there.
    return sound::ChoosableRecordingDevices(*sound::Backend());
}

void CAuditionHost::SendToUser(uint32_t userId, uint32_t word, std::span<const uint8_t> payload)
{
    ByteWriter w(CommandHeader::kSize + payload.size());
    g_netLink.BuildUserHeader(w, userId, CommandWord(word));
    w.Bytes(payload);
    g_netLink.m_sessionLink.Send(w.Buffer().data(), static_cast<int>(w.Size()), 1);
}

void CAuditionHost::OpenVolumeControl(bool recording, QWidget* owner)
{
    ::OpenVolumeControl(recording, owner);
}

void CAuditionHost::AllowSpeakingFor(uint32_t userId)
{
    if (IStudentList* list = FrameServices().StudentList()) {
        const int row = list->FindUserRow(userId);
        if (row >= 0) {
            const int rows[] = {row};
            list->SelectRows(rows);
        }
    }
    FrameServices().PostCommand(kCmdAllowSpeaking);
}

std::unique_ptr<ITalkLink> CAuditionHost::MakeTalkLink()
{
    return std::make_unique<CTalkLink>();
}

// ---- the dialog ----

CDlgAudition::CDlgAudition(std::unique_ptr<IAuditionHost> host)
    : QDialog(nullptr), m_host(host ? std::move(host) : std::make_unique<CAuditionHost>()),
      m_ui(std::make_unique<Ui::DlgAudition>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("DlgAudition"));
    setModal(false);
    m_fullWidth = width();
    m_ui->ownVoiceIcon->setPixmap(MeterIcon(true));
    m_ui->receivedVoiceIcon->setPixmap(MeterIcon(false));
    connect(m_ui->playVolumeButton, &QPushButton::clicked, this, [this] { OnPlayVolume(); });
    connect(m_ui->selectRecordButton, &QPushButton::clicked, this, [this] { OnSelectRecord(); });
    connect(m_ui->remoteSetButton, &QPushButton::clicked, this, [this] { OnRemoteSet(); });
    connect(m_ui->okButton, &QPushButton::clicked, this, [this] { OnCancel(); });
    hide();
}

CDlgAudition::~CDlgAudition()
{
    if (VoiceLevelRelay() && m_ownTalk)
        VoiceLevelRelay()->SetAuditionMeters(nullptr, nullptr);
}

std::vector<std::string> CDlgAudition::CodecNames()
{
    std::vector<std::string> names;
    const std::string all = LangString(kCodecNames);
    size_t start = 0;
    while (names.size() < VoiceCodecCount) {
        const size_t bar = all.find('|', start);
        names.push_back(all.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    while (names.size() < VoiceCodecCount)
        names.emplace_back();
    return names;
}

std::vector<uint8_t> CDlgAudition::ReadyPayload(int32_t codec, int32_t device, const std::vector<std::string>& names,
                                                const std::string& defaultName)
{
    // The count is one byte: at most 254 devices after the default one.
    const size_t count = std::min<size_t>(names.size(), 254);
    ByteWriter w;
    w.U8(static_cast<uint8_t>(codec)).U8(static_cast<uint8_t>(device)).U8(static_cast<uint8_t>(count + 1));
    const std::string first = CutUtf8(defaultName, kMaxDeviceNameBytes);
    w.U16(static_cast<uint16_t>(first.size())).Bytes(first.data(), first.size());
    for (size_t i = 0; i < count; ++i) {
        const std::string name = CutUtf8(names[i], kMaxDeviceNameBytes);
        w.U16(static_cast<uint16_t>(name.size())).Bytes(name.data(), name.size());
    }
    return w.Take();
}

std::optional<CDlgAudition::ReadyInfo> CDlgAudition::ReadReadyPayload(const uint8_t* data, size_t len)
{
    ByteReader r(data, len);
    ReadyInfo info;
    info.codec = r.U8();
    info.device = r.U8();
    const uint8_t n = r.U8();
    if (!r.Ok())
        return std::nullopt;
    if (n >= kMaxDevices)
        return info;
    for (uint8_t i = 0; i < n; ++i) {
        const uint16_t size = r.U16();
        const std::span<const uint8_t> bytes = r.Span(size);
        if (!r.Ok())
            return std::nullopt;
        std::string name(bytes.begin(), bytes.end());
        info.names.push_back(CutUtf8(name.substr(0, name.find('\0')), kMaxDeviceNameBytes));
    }
    return info;
}

bool CDlgAudition::Create(QWidget* parent)
{
    if (m_hasWindow)
        return false;
    setParent(parent, Qt::Dialog);
    m_hasWindow = true;
    // The partner's audition commands and its voice straight to this client are taken from it alone.
    ExchangePeers().Open(Exchange::Audition, m_peer);
    OnInitDialog();
    return true;
}

void CDlgAudition::OnInitDialog()
{
    const bool teacher = m_host->IsTeacher();
    m_ui->textPane->clear();
    m_ui->inputLine->clear();
    resize(m_fullWidth, height());
    LangTranslateWindow(this, true);
    m_active = 1;
    m_ui->compressorBox->clear();
    for (const std::string& name : CodecNames())
        m_ui->compressorBox->addItem(QString::fromStdString(name));
    m_ui->compressorBox->setEnabled(false);
    m_ui->deviceBox->clear();
    if (!teacher) {
        // The student sees the text pane only.
        const QRect pane = m_ui->textPane->geometry();
        resize(pane.right() + 1 + 8, height());
    }
    m_host->SendToUser(m_peer, kCmdStart,
                       ReadyPayload(m_host->Codec(), m_host->RecordDevice(), m_host->RecordDeviceNames(),
                                    LangString("Default device")));

    m_ownTalk = new CTalkWnd(this, m_host->MakeTalkLink());
    m_ownTalk->setGeometry(m_ui->ownVoiceMeterPlace->geometry());
    m_ownTalk->SetLevelColor(kOwnMeterColour);
    m_ownTalk->SetVertical(0);
    m_ownTalk->show();
    m_receivedMeter = new CTalkWnd(this, m_host->MakeTalkLink());
    m_receivedMeter->setGeometry(m_ui->receivedVoiceMeterPlace->geometry());
    m_receivedMeter->SetLevelColor(kReceivedMeterColour);
    m_receivedMeter->SetVertical(0);
    m_receivedMeter->show();

    if (teacher) {
        setWindowTitle(LangQString("Waiting for student ready..."));
        m_ui->remoteSetButton->setEnabled(false);
        m_ui->compressorBox->setEnabled(false);
    } else {
        setWindowTitle(LangQString("Audition"));
        m_ownTalk->StartPeerTalk(m_peer);
        m_receivedMeter->SetTalking();
    }
    if (QWidget* owner = parentWidget()) {
        move(owner->geometry().center() - rect().center());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    show();
    ShowMeters(true);
}

void CDlgAudition::ShowMeters(bool shown)
{
    if (CVoiceLevelRelay* relay = VoiceLevelRelay()) {
        if (shown)
            relay->SetAuditionMeters(m_ownTalk, m_receivedMeter);
        else
            relay->SetAuditionMeters(nullptr, nullptr);
    }
}

void CDlgAudition::DestroyWindow()
{
    if (!m_hasWindow || m_destroying)
        return;
    m_destroying = true;
    ShowMeters(false);
    OnDestroy();
    hide();
    delete m_ownTalk;
    delete m_receivedMeter;
    m_ownTalk = nullptr;
    m_receivedMeter = nullptr;
    m_hasWindow = false;
    m_destroying = false;
    ExchangePeers().Close(Exchange::Audition, m_peer);
}

void CDlgAudition::OnDestroy()
{
    if (m_ownTalk)
        m_ownTalk->StopTalk();
    if (m_receivedMeter)
        m_receivedMeter->StopTalk();
    if (!m_host->IsTeacher())
        return;
    m_host->SendToUser(m_peer, kCmdEnd, {});
    if (m_active != 1)
        return;
    if (LangMessageBox(this, "Audition completed, Would you like to broadcast his voice?", kCaption,
                       MB_YESNO | MB_ICONQUESTION) == IDYES)
        m_host->AllowSpeakingFor(m_peer);
}

void CDlgAudition::OnNetCommand(uint8_t subCode, const uint8_t* data, size_t len)
{
    if (!m_hasWindow || m_destroying || subCode > 5)
        return;
    const bool teacher = m_host->IsTeacher();
    switch (subCode) {
    case 0:
        if (teacher)
            OnTeacherReady(data, len);
        break;
    case 1:
        if (teacher) {
            m_active = 0;
            LangMessageBox(this, "The student is speaking with another!", kCaption, MB_OK | MB_ICONINFORMATION);
        }
        DestroyWindow();
        break;
    case 2:
        m_host->OpenVolumeControl(false, this);
        break;
    case 3:
        m_host->OpenVolumeControl(true, this);
        break;
    case 4:
        if (!teacher)
            OnRemoteSettings(data, len);
        break;
    case 5: {
        const size_t n = std::min(len, kMaxReceivedLineBytes);
        const char* text = reinterpret_cast<const char*>(data);
        std::string line = data ? std::string(text, std::find(text, text + n, '\0')) : std::string();
        AppendText(CutUtf8(line, kMaxReceivedLineBytes));
        break;
    }
    default:
        break;
    }
}

void CDlgAudition::OnTeacherReady(const uint8_t* data, size_t len)
{
    const std::optional<ReadyInfo> ready = ReadReadyPayload(data, len);
    if (!ready)
        return;
    // A repeated ready message restarts the talk rather than starting a second one.
    if (m_ownTalk->IsTalking())
        m_ownTalk->StopTalk();
    m_ownTalk->StartPeerTalk(m_peer);
    m_receivedMeter->SetTalking();
    m_ui->remoteSetButton->setEnabled(true);
    m_ui->compressorBox->setEnabled(true);
    if (ready->codec < VoiceCodecCount)
        m_ui->compressorBox->setCurrentIndex(ready->codec);
    setWindowTitle(LangQString("Audition"));
    m_ui->deviceBox->clear();
    for (const std::string& name : ready->names)
        m_ui->deviceBox->addItem(QString::fromStdString(name));
    if (ready->device < m_ui->deviceBox->count())
        m_ui->deviceBox->setCurrentIndex(ready->device);
}

void CDlgAudition::OnRemoteSettings(const uint8_t* data, size_t len)
{
    ByteReader r(data, len);
    const uint8_t codec = r.U8();
    const uint8_t device = r.U8();
    if (!r.Ok() || codec >= VoiceCodecCount)
        return;
    const std::vector<std::string> devices = m_host->RecordDeviceNames();
    bool changed = false;
    if (codec != m_host->Codec()) {
        m_host->SetCodec(codec);
        AppendText(LangString("The voice compressor set:") + CodecNames()[codec] + "\r\n");
        changed = true;
    }
    // A device the list does not have is not taken.
    if (device != m_host->RecordDevice() && device <= devices.size()) {
        m_host->SetRecordDevice(device);
        AppendText(LangString("The voice record device:") +
                   (device == 0 ? LangString("Default device") : devices[device - 1u]) + "\r\n");
        changed = true;
    }
    if (changed)
        RestartPeerTalk();
}

void CDlgAudition::RestartPeerTalk()
{
    if (!m_ownTalk)
        return;
    m_ownTalk->StopTalk();
    m_ownTalk->StartPeerTalk(m_peer);
}

void CDlgAudition::AppendText(const std::string& text)
{
    AppendToTextPane(m_ui->textPane, text, kMaxTextLines);
}

void CDlgAudition::SendInputLine()
{
    QString typed = m_ui->inputLine->text().trimmed();
    if (typed.size() > kMaxLineChars) {
        qsizetype cut = kMaxLineChars;
        if (typed.at(cut - 1).isHighSurrogate())
            --cut;
        typed.truncate(cut);
    }
    if (typed.isEmpty())
        return;
    const std::string line = m_host->OwnDisplayName() + ": " + typed.toStdString() + "\r\n";
    AppendText(line);
    m_ui->inputLine->clear();
    std::vector<uint8_t> payload(line.begin(), line.end());
    payload.push_back(0);
    m_host->SendToUser(m_peer, kCmdText, payload);
}

void CDlgAudition::OnPlayVolume()
{
    m_host->SendToUser(m_peer, kCmdPlayVolume, {});
    m_host->OpenVolumeControl(false, this);
}

void CDlgAudition::OnSelectRecord()
{
    m_host->SendToUser(m_peer, kCmdRecordVolume, {});
    m_host->OpenVolumeControl(true, this);
}

void CDlgAudition::OnRemoteSet()
{
    const int codec = std::max(0, m_ui->compressorBox->currentIndex());
    const int device = std::max(0, m_ui->deviceBox->currentIndex());
    const uint8_t payload[] = {static_cast<uint8_t>(codec), static_cast<uint8_t>(device)};
    m_host->SendToUser(m_peer, kCmdRemoteSet, payload);
}

void CDlgAudition::OnCancel()
{
    if (m_host->IsTeacher())
        DestroyWindow();
}

void CDlgAudition::reject()
{
    OnCancel();
}

void CDlgAudition::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnCancel();
}

void CDlgAudition::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        SendInputLine();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
