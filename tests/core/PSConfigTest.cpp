// The settings sheet and its pages, driven offscreen as a user drives them: what each control
// shows, what reaches the environment on leaving a page, on OK and on Cancel, what the settings
// files hold afterwards, and the bytes of the password change.

#include "tests/common/FrameFixture.h"

#include "core/services/NullServices.h"
#include "core/settings/DlgPPClass.h"
#include "core/settings/PAssiManager.h"
#include "core/settings/PPAttrib.h"
#include "core/settings/PPDevice.h"
#include "core/settings/PPFormat.h"
#include "core/settings/PPNetwork.h"
#include "core/settings/PPServer.h"
#include "core/settings/PPSound.h"
#include "core/settings/PSConfig.h"
#include "core/wire/PasswordChange.h"
#include "platform/framework/ByteStream.h"
#include "platform/framework/Profile.h"
#include "ui_DlgPPClass.h"
#include "ui_PAssiManager.h"
#include "ui_PPAttrib.h"
#include "ui_PPDevice.h"
#include "ui_PPFormat.h"
#include "ui_PPNetwork.h"
#include "ui_PPServer.h"
#include "ui_PPSound.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QTabBar>
#include <QTabWidget>

#include <fstream>
#include <sstream>

namespace {

using namespace frametest;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Devices and video dialogs as the media subsystem would report and run them.
struct DeviceLog
{
    std::vector<std::string> requests; // "source" or "format", one per dialog run
};

class CFakeVideoSetting : public IDlgVideoSetting
{
public:
    explicit CFakeVideoSetting(DeviceLog& log) : m_log(log) {}
    void SetFormatRequest(int request) override { m_format = request; }
    void SetSourceRequest(int request) override { m_source = request; }
    int Exec() override
    {
        m_log.requests.push_back(m_source ? "source" : m_format ? "format" : "none");
        return 1;
    }

private:
    DeviceLog& m_log;
    int m_format = 0;
    int m_source = 0;
};

class CDeviceMedia : public CNullMediaServices
{
public:
    explicit CDeviceMedia(DeviceLog& log) : m_log(log) {}
    std::vector<CaptureDriverInfo> CaptureDrivers() override { return {{"Test pattern", "1.0"}, {"V4L2", "6.1"}}; }
    std::vector<std::string> PlaybackDevices() override { return {"Null output"}; }
    std::vector<std::string> RecordingDevices() override { return {"Monitor of null", "Microphone"}; }
    std::unique_ptr<IDlgVideoSetting> CreateDlgVideoSetting(QWidget*) override
    {
        return std::make_unique<CFakeVideoSetting>(m_log);
    }

private:
    DeviceLog& m_log;
};

class PSConfigTest : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        if (IsSkipped())
            return;
        RegisterMediaServices(std::make_unique<CDeviceMedia>(m_devices));
    }

    void TearDown() override
    {
        m_sheet.reset();
        FrameFixture::TearDown();
    }

    CPSConfig& OpenSheet()
    {
        m_sheet = std::make_unique<CPSConfig>(*m_env, nullptr, [this](std::span<const uint8_t> bytes) {
            m_sent.emplace_back(bytes.begin(), bytes.end());
        });
        m_sheet->show();
        Pump();
        return *m_sheet;
    }

    template <class P> P& ShowPage()
    {
        P* page = m_sheet->FindPage<P>();
        EXPECT_NE(page, nullptr);
        m_sheet->Tabs()->setCurrentWidget(page);
        Pump();
        return *page;
    }

    void VisitEveryPage()
    {
        for (int i = 0; i < m_sheet->PageCount(); ++i) {
            m_sheet->Tabs()->setCurrentIndex(i);
            Pump();
        }
    }

    DeviceLog m_devices;
    std::unique_ptr<CPSConfig> m_sheet;
    std::vector<std::vector<uint8_t>> m_sent;
};

TEST_F(PSConfigTest, PagesByRole)
{
    struct Case
    {
        uint32_t role;
        std::vector<QString> tabs;
    } cases[] = {
        {UserRoleTeacher,
         {"Compress", "Multimedia device", "Classroom setting", "Sound", "Assistant mangager", "Network", "Server",
          "Personal attribute"}},
        {UserRoleStudent,
         {"Compress", "Multimedia device", "Classroom setting", "Sound", "Network", "Server", "Personal attribute"}},
        {UserRoleAssistant,
         {"Compress", "Multimedia device", "Classroom setting", "Sound", "Network", "Server", "Personal attribute"}},
    };
    for (const Case& c : cases) {
        MakeEnv(c.role);
        CPSConfig& sheet = OpenSheet();
        EXPECT_EQ(sheet.windowTitle(), QStringLiteral("System setting"));
        std::vector<QString> tabs;
        for (int i = 0; i < sheet.Tabs()->count(); ++i)
            tabs.push_back(sheet.Tabs()->tabText(i));
        EXPECT_EQ(tabs, c.tabs) << "role " << c.role;
        // Only the first page is filled until another is shown.
        EXPECT_TRUE(sheet.Page(0)->IsInitialised());
        EXPECT_FALSE(sheet.Page(1)->IsInitialised());
        m_sheet.reset();
        m_env.reset();
    }
}

// Values the controls cannot show as they are, and values out of their range, survive a sheet
// that the user only looks through: in memory and in both settings files.
TEST_F(PSConfigTest, LookingThroughEveryPageChangesNothing)
{
    MakeEnv();
    CClientEnv& e = *m_env;
    e.VideoBandWidth = 786; // the last speed preset's value, which the list does not have
    e.ScrBandWidth = 100;
    e.VideoWidth = 200; // no such size item
    e.VideoHeight = 150;
    e.VideoQuality = 150; // above the slider
    e.VideoCompressionStyle = 0;
    e.FileSendSpeed = 100000; // not a whole number of kbps
    e.ScreenNOVideo = 1;
    e.MonitorIndex = 0;
    e.VideoDriver = -1;
    e.WavePlayDevice = 5; // no such device
    e.MulticastBindIP = "10.1.2.3";
    e.NetworkSpeed = 3;
    e.KickoutTime = 0; // below the edit's range
    e.NetSendSpeed = 9;
    e.LoadUserOptions();
    e.KickoutTime = 0;
    e.SaveSettings();
    e.SaveUserOptions();
    const std::string settings = ReadAll(e.SettingsFilePath());
    const std::string options = ReadAll(e.UserOptionsPath());
    ASSERT_FALSE(settings.empty());
    ASSERT_FALSE(options.empty());

    CScopedMessageBoxScript boxes;
    OpenSheet();
    VisitEveryPage();
    // What the pages show for them.
    auto& format = *m_sheet->FindPage<CPPFormat>();
    EXPECT_EQ(format.Controls().videoBandwidthList->currentIndex(), 0);
    EXPECT_EQ(format.Controls().videoBandwidthList->currentText(), QStringLiteral("No limited"));
    EXPECT_EQ(format.Controls().videoSizeList->currentIndex(), 1);
    EXPECT_FALSE(format.Controls().videoSizeList->isEnabled());
    EXPECT_EQ(format.Controls().videoQualitySlider->value(), 50);
    auto& room = *m_sheet->FindPage<CDlgPPClass>();
    EXPECT_EQ(room.Controls().fileSpeedEdit->text(), QStringLiteral("97"));
    m_sheet->OkButton()->click();
    Pump();
    EXPECT_EQ(m_sheet->result(), QDialog::Accepted);
    EXPECT_EQ(boxes->Count(), 0u) << boxes->Last().text;

    EXPECT_EQ(e.VideoBandWidth, 786);
    EXPECT_EQ(e.VideoWidth, 200);
    EXPECT_EQ(e.FileSendSpeed, 100000);
    EXPECT_EQ(e.ScreenNOVideo, 1);
    EXPECT_EQ(e.MonitorIndex, 0);
    EXPECT_EQ(e.VideoDriver, -1);
    EXPECT_EQ(e.NetworkSpeed, 3);
    EXPECT_EQ(e.KickoutTime, 0);
    e.SaveSettings();
    e.SaveUserOptions();
    EXPECT_EQ(ReadAll(e.SettingsFilePath()), settings);
    EXPECT_EQ(ReadAll(e.UserOptionsPath()), options);
}

TEST_F(PSConfigTest, ChangesReachMemoryAndTheFilesAtExit)
{
    MakeEnv();
    m_env->LoadUserOptions();
    m_env->FileSendSpeed = 512000;
    OpenSheet();

    auto& format = ShowPage<CPPFormat>();
    format.Controls().videoBandwidthList->setCurrentIndex(3); // "256 Kbps"
    format.Controls().screenBandwidthList->setCurrentIndex(8);
    const int quality = format.Controls().imageQualitySlider->value();
    Key(format.Controls().imageQualitySlider, Qt::Key_Right);
    format.Controls().videoSizeList->setCurrentIndex(2);
    EXPECT_EQ(format.Controls().imageQualityLabel->text(), QString::number(quality + 1) + "%");
    EXPECT_EQ(format.Controls().rcvBufLabel->text(), QStringLiteral("12Pack"));

    auto& room = ShowPage<CDlgPPClass>();
    // Leaving the first page stored its values.
    EXPECT_EQ(m_env->VideoBandWidth, 256);
    EXPECT_EQ(m_env->ScrBandWidth, 2048);
    EXPECT_EQ(m_env->ImageQuality, quality + 1);
    EXPECT_EQ(m_env->VideoWidth, 320);
    EXPECT_EQ(m_env->VideoHeight, 240);
    EXPECT_EQ(room.Controls().fileSpeedEdit->text(), QStringLiteral("500"));
    Retype(room.Controls().fileSpeedEdit, "100");
    Retype(room.Controls().kickoutTimeEdit, "30");
    room.Controls().showInfoCheck->click();
    room.Controls().secondMonitorCheck->click();
    const int showInfo = room.Controls().showInfoCheck->isChecked() ? 1 : 0;

    auto& server = ShowPage<CPPServer>();
    server.Controls().serverIpList->setEditText(QStringLiteral("127.0.0.2"));
    Retype(server.Controls().serverPortEdit, "11016");

    m_sheet->OkButton()->click();
    Pump();
    EXPECT_EQ(m_env->FileSendSpeed, 102400);
    EXPECT_EQ(m_env->KickoutTime, 30);
    EXPECT_EQ(m_env->ShowInfo, showInfo);
    EXPECT_EQ(m_env->MonitorIndex, 2);
    EXPECT_EQ(m_env->ServerListenIP, "127.0.0.2");
    EXPECT_EQ(m_env->ServerListenPort, 11016);

    // Nothing is written until the program ends.
    const std::string settingsFile = m_env->SettingsFilePath();
    const std::string optionsFile = m_env->UserOptionsPath();
    EXPECT_EQ(ProfileGetInt(settingsFile, "NETWORK", "FileSendSpeed", -1), -1);
    m_sheet.reset();
    g_env = nullptr;
    m_env.reset();
    EXPECT_EQ(ProfileGetInt(settingsFile, "NETWORK", "FileSendSpeed", -1), 102400);
    EXPECT_EQ(ProfileGetInt(settingsFile, "NETWORK", "ServerListenPort", -1), 11016);
    EXPECT_EQ(ProfileGetString(settingsFile, "NETWORK", "ServerListenIP", "", 64), "127.0.0.2");
    EXPECT_EQ(ProfileGetInt(settingsFile, "Format", "VideoBandWidth", -1), 256);
    EXPECT_EQ(ProfileGetInt(settingsFile, "Format", "ScrBandWidth", -1), 2048);
    EXPECT_EQ(ProfileGetInt(settingsFile, "Format", "VideoWidth", -1), 320);
    EXPECT_EQ(ProfileGetInt(settingsFile, "Display", "MonitorIndex", -1), 2);
    EXPECT_EQ(ProfileGetInt(settingsFile, "Option", "ShowInfo", -1), showInfo);
    EXPECT_EQ(ProfileGetInt(optionsFile, "Format", "KickoutTime", -1), 30);
}

TEST_F(PSConfigTest, NumbersOutsideTheirRangeAreRefusedAndThePageStays)
{
    MakeEnv();
    m_env->KickoutTime = 5;
    m_env->FileSendSpeed = 512000;
    struct Case
    {
        const char* field; // "time" or "speed"
        const char* typed;
        const char* message;
    } cases[] = {
        {"time", "0", "Please enter an integer between 1 and 60."},
        {"time", "61", "Please enter an integer between 1 and 60."},
        {"speed", "19", "Please enter an integer between 20 and 100000."},
        {"speed", "100001", "Please enter an integer between 20 and 100000."},
    };
    for (const Case& c : cases) {
        CScopedMessageBoxScript boxes;
        OpenSheet();
        auto& room = ShowPage<CDlgPPClass>();
        QLineEdit* edit =
            std::string(c.field) == "time" ? room.Controls().kickoutTimeEdit : room.Controls().fileSpeedEdit;
        edit->setText(QString::fromLatin1(c.typed));
        // Neither another page nor OK takes it.
        m_sheet->Tabs()->setCurrentIndex(0);
        Pump();
        EXPECT_EQ(m_sheet->Tabs()->currentWidget(), &room) << c.typed;
        m_sheet->OkButton()->click();
        Pump();
        EXPECT_TRUE(m_sheet->isVisible()) << c.typed;
        ASSERT_EQ(boxes->Count(), 2u) << c.typed;
        EXPECT_EQ(boxes->Last().text, c.message);
        EXPECT_EQ(m_env->KickoutTime, 5);
        EXPECT_EQ(m_env->FileSendSpeed, 512000);
        m_sheet->CancelButton()->click();
        m_sheet.reset();
    }
}

TEST_F(PSConfigTest, CancelPutsBackWhatLeavingAPageStored)
{
    MakeEnv();
    m_env->VideoBandWidth = 128;
    m_env->WBColor = 0x00FFFFFF;
    m_env->Connect = 0;
    CScopedMessageBoxScript boxes;
    boxes->SetDialogHandler([](QDialog& d) {
        if (auto* colour = qobject_cast<QColorDialog*>(&d))
            colour->setCurrentColor(QColor(10, 20, 30));
        return -1;
    });
    OpenSheet();
    auto& format = ShowPage<CPPFormat>();
    format.Controls().videoBandwidthList->setCurrentIndex(8);
    auto& room = ShowPage<CDlgPPClass>();
    EXPECT_EQ(m_env->VideoBandWidth, 2048);
    room.OnSelectColor();
    // A chosen colour is the whiteboard colour at once, and the page shows it.
    EXPECT_EQ(m_env->WBColor, 0x001E140Au);
    EXPECT_EQ(room.Controls().colorFrame->grab().toImage().pixelColor(10, 10), QColor(10, 20, 30));
    auto& network = ShowPage<CPPNetwork>();
    network.Controls().proxyRadio->click();
    EXPECT_EQ(m_env->Connect, 2);

    m_sheet->CancelButton()->click();
    Pump();
    EXPECT_EQ(m_sheet->result(), QDialog::Rejected);
    EXPECT_EQ(m_env->VideoBandWidth, 128);
    EXPECT_EQ(m_env->WBColor, 0x00FFFFFFu);
    EXPECT_EQ(m_env->Connect, 0);
}

TEST(ClassBandwidthText, AsTheClassroomPageShowsIt)
{
    EXPECT_EQ(ClassBandwidthText(0), QStringLiteral("No limited"));
    EXPECT_EQ(ClassBandwidthText(512), QStringLiteral("512Kbps"));
    EXPECT_EQ(ClassBandwidthText(1023), QStringLiteral("1023Kbps"));
    EXPECT_EQ(ClassBandwidthText(1024), QStringLiteral("1.00Mbps"));
    EXPECT_EQ(ClassBandwidthText(1536), QStringLiteral("1.50Mbps"));
}

TEST(BandwidthLists, IndexAndKbpsBothWays)
{
    const int kbps[] = {0, 64, 128, 256, 384, 512, 768, 1024, 2048};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(BandwidthToComboIndex(kbps[i]), i);
        EXPECT_EQ(ComboIndexToBandwidth(i), kbps[i]);
    }
    for (int other : {786, -1, 65, 4096})
        EXPECT_EQ(BandwidthToComboIndex(other), 0) << other;
    for (int other : {-1, 9, 100})
        EXPECT_EQ(ComboIndexToBandwidth(other), 0) << other;
}

TEST_F(PSConfigTest, ClassroomPageForStudentsAndTeachers)
{
    for (uint32_t role : {UserRoleTeacher, UserRoleAssistant, UserRoleStudent}) {
        MakeEnv(role);
        m_env->m_classBandwidth = 1536;
        m_env->PasteBmpLimit = 0;
        OpenSheet();
        auto& room = ShowPage<CDlgPPClass>();
        const bool teacher = role != UserRoleStudent;
        for (QWidget* w : {static_cast<QWidget*>(room.Controls().kickoutScoreEdit),
                           static_cast<QWidget*>(room.Controls().kickoutTimeEdit),
                           static_cast<QWidget*>(room.Controls().multicastDistributeCheck),
                           static_cast<QWidget*>(room.Controls().fileSpeedEdit),
                           static_cast<QWidget*>(room.Controls().fileSpeedLabel)})
            EXPECT_EQ(w->isEnabled(), teacher) << role << " " << w->objectName().toStdString();
        EXPECT_EQ(room.Controls().classBandwidthText->text(), QStringLiteral("1.50Mbps"));
        // The size fields follow "Image limited".
        EXPECT_FALSE(room.Controls().pasteWidthEdit->isEnabled());
        room.Controls().pasteLimitCheck->click();
        EXPECT_TRUE(room.Controls().pasteWidthEdit->isEnabled());
        EXPECT_TRUE(room.Controls().pasteScaleCheck->isEnabled());
        m_sheet->CancelButton()->click();
        m_sheet.reset();
        m_env.reset();
    }
}

TEST_F(PSConfigTest, VideoCoderDecidesTheSizeList)
{
    MakeEnv();
    m_env->VideoCompressionStyle = 1;
    m_env->VideoWidth = 640;
    m_env->VideoHeight = 480;
    OpenSheet();
    auto& format = ShowPage<CPPFormat>();
    QComboBox* coder = format.Controls().videoCoderList;
    QComboBox* size = format.Controls().videoSizeList;
    EXPECT_FALSE(coder->isEnabled());
    EXPECT_EQ(size->currentIndex(), 4);
    EXPECT_TRUE(size->isEnabled());
    // H.263 takes QCIF only.
    coder->setCurrentIndex(0);
    format.OnVideoCoderChanged();
    EXPECT_EQ(m_env->VideoCompressionStyle, 0);
    EXPECT_EQ(size->currentIndex(), 1);
    EXPECT_FALSE(size->isEnabled());
    m_sheet->OkButton()->click();
    EXPECT_EQ(m_env->VideoWidth, 176);
    EXPECT_EQ(m_env->VideoHeight, 144);
}

TEST_F(PSConfigTest, DevicePageListsTheMediaDevicesAndRunsTheVideoDialogs)
{
    MakeEnv();
    m_env->VideoDriver = 1;
    m_env->WaveRecordDevice = 0;
    OpenSheet();
    auto& devices = ShowPage<CPPDevice>();
    QComboBox* drivers = devices.Controls().videoDriverList;
    ASSERT_EQ(drivers->count(), 2);
    EXPECT_EQ(drivers->itemText(0), QStringLiteral("Test pattern,   1.0"));
    EXPECT_EQ(drivers->currentIndex(), 1);
    QComboBox* play = devices.Controls().playDeviceList;
    ASSERT_EQ(play->count(), 2);
    EXPECT_EQ(play->itemText(0), QStringLiteral("Default device"));
    EXPECT_EQ(play->itemText(1), QStringLiteral("Null output"));
    QComboBox* record = devices.Controls().recordDeviceList;
    ASSERT_EQ(record->count(), 3);
    record->setCurrentIndex(2);
    drivers->setCurrentIndex(0);
    devices.Controls().videoSourceButton->click();
    // The dialog runs for the driver chosen on the page.
    EXPECT_EQ(m_env->VideoDriver, 0);
    devices.Controls().videoFormatButton->click();
    EXPECT_EQ(m_devices.requests, (std::vector<std::string>{"source", "format"}));
    m_sheet->OkButton()->click();
    EXPECT_EQ(m_env->WaveRecordDevice, 2);
}

TEST_F(PSConfigTest, NetworkPageEnablesFieldsByChoice)
{
    MakeEnv();
    m_env->Connect = 0;
    m_env->ReceiveProtocol = 1;
    m_env->MulticastBindIP = "127.0.0.1";
    m_env->NetworkSpeed = 4;
    OpenSheet();
    auto& net = ShowPage<CPPNetwork>();
    auto& ui = net.Controls();
    EXPECT_TRUE(ui.directRadio->isChecked());
    EXPECT_FALSE(ui.proxyIpEdit->isEnabled());
    EXPECT_FALSE(ui.bindIpList->isEnabled());
    EXPECT_EQ(ui.bindIpList->itemText(0), QStringLiteral("0.0.0.0"));
    // The loopback address is one of this host's; it is the one selected.
    EXPECT_EQ(ui.bindIpList->currentText(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(ui.proxyPasswordEdit->echoMode() == QLineEdit::Password);
    ui.proxyRadio->click();
    EXPECT_TRUE(ui.proxyIpEdit->isEnabled());
    EXPECT_TRUE(ui.proxyPasswordEdit->isEnabled());
    ui.multicastRadio->click();
    EXPECT_TRUE(ui.bindIpList->isEnabled());
    ui.bindIpList->setCurrentIndex(0);
    Key(ui.sendSpeedSlider, Qt::Key_End);
    m_sheet->OkButton()->click();
    EXPECT_EQ(m_env->Connect, 2);
    EXPECT_EQ(m_env->ReceiveProtocol, 2);
    EXPECT_EQ(m_env->MulticastBindIP, "0.0.0.0");
    EXPECT_EQ(m_env->NetSendSpeed, 5);
    // The hidden speed list is not the network speed the login sends.
    EXPECT_EQ(m_env->NetworkSpeed, 4);
}

TEST_F(PSConfigTest, SoundPageBrowsesForWaveFiles)
{
    MakeEnv();
    const QString wave = m_dir.path() + "/bell.wav";
    {
        std::ofstream(wave.toStdString()) << "RIFF";
    }
    m_env->m_sounds[EventSoundRcvMsg].play = 1;
    CScopedMessageBoxScript boxes;
    boxes->SetDialogHandler([&](QDialog& d) {
        auto* files = qobject_cast<QFileDialog*>(&d);
        EXPECT_NE(files, nullptr);
        if (files) {
            EXPECT_EQ(files->nameFilters(), QStringList{QStringLiteral("Wave files(*.wav)")});
            files->selectFile(wave);
        }
        return -1;
    });
    OpenSheet();
    auto& sound = ShowPage<CPPSound>();
    EXPECT_TRUE(sound.PlayCheck(EventSoundRcvMsg)->isChecked());
    sound.OnBrowse(EventSoundRcvMsg);
    EXPECT_EQ(sound.FileEdit(EventSoundRcvMsg)->text(), wave);
    sound.PlayCheck(EventSoundRcvMsg)->click();
    sound.FileEdit(EventSoundStartClass)->setText(QString(300, QLatin1Char('x')));
    m_sheet->OkButton()->click();
    EXPECT_EQ(m_env->m_sounds[EventSoundRcvMsg].path, wave.toStdString());
    EXPECT_EQ(m_env->m_sounds[EventSoundRcvMsg].play, 0u);
    EXPECT_EQ(m_env->m_sounds[EventSoundStartClass].path, std::string(259, 'x'));
}

TEST_F(PSConfigTest, AssistantPowersPage)
{
    MakeEnv();
    m_env->AutoAuthoizeCastVoice = 1;
    OpenSheet();
    auto& powers = ShowPage<CPAssiManager>();
    EXPECT_TRUE(powers.Controls().castVoiceCheck->isChecked());
    powers.Controls().castVoiceCheck->click();
    powers.Controls().controlStudentCheck->click();
    m_sheet->OkButton()->click();
    EXPECT_EQ(m_env->AutoAuthoizeCastVoice, 0);
    EXPECT_EQ(m_env->AutoAuthoizeControlStu, 1);
    EXPECT_EQ(m_env->AutoAuthoizeCastVideo, 0);
}

// Every page as the user sees it, kept among the build's artifacts for looking at.
TEST_F(PSConfigTest, ScreenshotsOfEveryPage)
{
    MakeEnv();
    CPSConfig& sheet = OpenSheet();
    QDir().mkpath(QStringLiteral(ORVANTA_BUILD_DIR "/artifacts"));
    for (int i = 0; i < sheet.PageCount(); ++i) {
        sheet.Tabs()->setCurrentIndex(i);
        sheet.adjustSize();
        Pump();
        const QImage shot = sheet.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QStringLiteral(ORVANTA_BUILD_DIR "/artifacts/settings-page%1.png").arg(i + 1)));
    }
    sheet.CancelButton()->click();
}

// ---- the password change ----

struct PasswordCase
{
    const char* name;
    const char* oldPassword;
    const char* newPassword;
    const char* confirm;
    const char* message;
    const char* caption;
    bool sent;
};

class PasswordChangeTest : public PSConfigTest, public ::testing::WithParamInterface<PasswordCase>
{
};

TEST_P(PasswordChangeTest, OnlyTheRightOldPasswordAndAMatchingConfirmationSend)
{
    const PasswordCase& c = GetParam();
    MakeEnv();
    m_env->m_userHistory = {"other", "Teacher"};
    m_env->m_passwordHistory = {"o-pass", "t-pass"};
    CScopedMessageBoxScript boxes;
    OpenSheet();
    auto& attrib = ShowPage<CPPAttrib>();
    auto& ui = attrib.Controls();
    Type(ui.oldPasswordEdit, c.oldPassword);
    Type(ui.newPasswordEdit, c.newPassword);
    Type(ui.confirmPasswordEdit, c.confirm);
    ui.changeButton->click();

    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, c.message);
    EXPECT_EQ(boxes->Last().caption, c.caption);
    EXPECT_TRUE(ui.oldPasswordEdit->text().isEmpty());
    EXPECT_TRUE(ui.newPasswordEdit->text().isEmpty());
    EXPECT_TRUE(ui.confirmPasswordEdit->text().isEmpty());
    if (!c.sent) {
        EXPECT_TRUE(m_sent.empty());
        EXPECT_EQ(m_env->m_self.password, "t-pass");
        EXPECT_EQ(m_env->m_passwordHistory[1], "t-pass");
        return;
    }
    ASSERT_EQ(m_sent.size(), 1u);
    const std::vector<uint8_t>& p = m_sent[0];
    ASSERT_EQ(p.size(), 161u);
    ByteReader r(p.data(), p.size());
    EXPECT_EQ(r.U32(), 0x01211500u);
    EXPECT_EQ(r.U8(), 2u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 7u);
    EXPECT_EQ(r.FixedText(32), "teacher");
    EXPECT_EQ(r.FixedText(32), "Teacher Li");
    EXPECT_EQ(r.FixedText(32), c.newPassword);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(r.U8(), 0u) << "offset " << 109 + i;
    EXPECT_EQ(r.U8(), 1u); // role
    EXPECT_EQ(r.U8(), 0u); // attribute
    EXPECT_EQ(r.Remaining(), 0u);
    // Text fields are zero after their text.
    for (size_t i = 13 + 7; i < 45; ++i)
        EXPECT_EQ(p[i], 0u) << i;
    for (size_t i = 77 + std::string(c.newPassword).size(); i < 109; ++i)
        EXPECT_EQ(p[i], 0u) << i;
    EXPECT_EQ(m_env->m_self.password, c.newPassword);
    // The remembered password follows; the other name's stays.
    EXPECT_EQ(m_env->m_passwordHistory[1], c.newPassword);
    EXPECT_EQ(m_env->m_passwordHistory[0], "o-pass");
    EXPECT_EQ(m_env->m_userHistory, (std::vector<std::string>{"other", "Teacher"}));
}

const PasswordCase kPasswordCases[] = {
    {"Changed", "t-pass", "n3w", "n3w", "The password has modified!", "Information", true},
    {"WrongOld", "x-pass", "n3w", "n3w", "The old password is not correct!", "Error", false},
    {"OldInOtherCase", "T-PASS", "n3w", "n3w", "The old password is not correct!", "Error", false},
    {"ConfirmDiffers", "t-pass", "n3w", "n3W", "The confirm password is not correct!", "Information", false},
    {"LongestField", "t-pass", "0123456789012345678901234567890", "0123456789012345678901234567890",
     "The password has modified!", "Information", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, PasswordChangeTest, ::testing::ValuesIn(kPasswordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordChangeRequest, ReadsBackWhatItWritesAndRefusesOthers)
{
    UserRecord self;
    self.id = 0x01020304;
    self.loginName = "anna";
    self.displayName = "Anna K";
    self.role = UserRoleStudent;
    self.attribute = 5;
    ByteWriter w(PasswordChangeRequest::kSize);
    PasswordChangeRequest::ForOwnRecord(self, "secret").Write(w);
    std::vector<uint8_t> bytes = w.Buffer();
    ASSERT_EQ(bytes.size(), PasswordChangeRequest::kSize);
    EXPECT_EQ(bytes[159], UserRoleStudent);
    EXPECT_EQ(bytes[160], 1u);
    auto read = PasswordChangeRequest::ReadPayload(bytes.data() + 4, bytes.size() - 4);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->userId, 0x01020304u);
    EXPECT_EQ(read->loginName, "anna");
    EXPECT_EQ(read->newPassword, "secret");
    // Short, another kind, or a count other than one.
    EXPECT_FALSE(PasswordChangeRequest::ReadPayload(bytes.data() + 4, bytes.size() - 5));
    bytes[4] = 8;
    EXPECT_FALSE(PasswordChangeRequest::ReadPayload(bytes.data() + 4, bytes.size() - 4));
    bytes[4] = 2;
    bytes[5] = 2;
    EXPECT_FALSE(PasswordChangeRequest::ReadPayload(bytes.data() + 4, bytes.size() - 4));
}

// ---- what the frame does after the sheet ----

TEST(ConfigApplySteps, FromTheSettingsBeforeAndAfter)
{
    struct Case
    {
        const char* name;
        ConfigApplyState before;
        ConfigApplyState after;
        bool multicast, board, tools, status;
    } cases[] = {
        {"Nothing", {1, "0.0.0.0", 0, 0, 1}, {1, "0.0.0.0", 0, 0, 1}, false, false, false, false},
        // A bind address change matters only where multicast is or was the way in.
        {"BindUnderUdp", {1, "0.0.0.0", 0, 0, 1}, {1, "10.0.0.2", 0, 0, 1}, false, false, false, false},
        {"BindUnderMulticast", {2, "0.0.0.0", 0, 0, 1}, {2, "10.0.0.2", 0, 0, 1}, true, false, false, false},
        {"BindAndLeavingMulticast", {2, "0.0.0.0", 0, 0, 1}, {1, "10.0.0.2", 0, 0, 1}, true, false, false, false},
        {"BindAndTakingMulticast", {0, "0.0.0.0", 0, 0, 1}, {2, "10.0.0.2", 0, 0, 1}, true, false, false, false},
        {"BindInOtherCase", {2, "host-a", 0, 0, 1}, {2, "HOST-A", 0, 0, 1}, false, false, false, false},
        {"ProtocolOnly", {1, "0.0.0.0", 0, 0, 1}, {2, "0.0.0.0", 0, 0, 1}, false, false, false, false},
        {"Colour", {1, "", 0xFFFFFF, 0, 1}, {1, "", 0xFF, 0, 1}, false, true, false, false},
        {"AutoHide", {1, "", 0, 0, 1}, {1, "", 0, 1, 1}, false, false, true, false},
        {"StatusPanel", {1, "", 0, 0, 0}, {1, "", 0, 0, 1}, false, false, false, true},
    };
    for (const Case& c : cases) {
        const ConfigApplySteps s = StepsAfterConfig(c.before, c.after);
        EXPECT_EQ(s.reopenMulticast, c.multicast) << c.name;
        EXPECT_EQ(s.redrawBoard, c.board) << c.name;
        EXPECT_EQ(s.applyBoardSettings, c.tools) << c.name;
        EXPECT_EQ(s.slideStatusPanel, c.status) << c.name;
    }
}

} // namespace
