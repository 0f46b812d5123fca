#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "tests/core/FakeMCIWnd.h"
#include "tests/core/VideoFakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ClientEnvTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "orv-env-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_programDir = m_root + "/prog/";
        fs::create_directories(m_programDir);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadXdg = old != nullptr;
        if (old)
            m_oldXdg = old;
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
    }

    void TearDown() override
    {
        RegisterBoardServices(nullptr);
        RegisterMediaServices(nullptr);
        RegisterClassroomServices(nullptr);
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        if (m_hadXdg)
            ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root, ec);
    }

    std::unique_ptr<CClientEnv> MakeEnv() const { return std::make_unique<CClientEnv>(m_programDir); }

    std::string m_root;
    std::string m_programDir;
    fs::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
};

// ---- engines built through recording services ----

using Log = std::vector<std::string>;

// Wraps a stand-in so that its construction and destruction are written to the log.
template <class Base> class Logged : public Base
{
public:
    Logged(Log& log, std::string name) : m_log(log), m_name(std::move(name)) { m_log.push_back("+" + m_name); }
    ~Logged() override { m_log.push_back("-" + m_name); }

private:
    Log& m_log;
    std::string m_name;
};

// A screen sender without a block codec, as a build without the media subsystem's engine.
class CTestScreenSender : public IScreenSender
{
public:
    bool HasBlockCodec() const override { return false; }
};

// Engines of the voice feature, which has no stand-in in the core.
class TestWaveRecord : public IWaveRecord
{
public:
    int WaveInBegin(uint32_t, uint32_t, int, int, int, int) override { return 0; }
    void WaveInStop() override {}
    bool IsRecording() const override { return false; }
};

class TestVoiceWnd : public IVoiceWnd
{
public:
    bool Create(QWidget*) override { return true; }
    bool HasWindow() const override { return false; }
    void SetHardwareMixing(int) override {}
    uint32_t GetMaxQueuedBytes() override { return 0; }
    uint32_t GetMinQueuedBytes() override { return 0; }
    void StopAllChannels() override {}
    void DropAllDecoders() override {}
};

class TestVoiceSender : public IVoiceSender
{
public:
    StreamKey Start(CUDPCastSocket*, uint32_t, uint32_t, int32_t, uint32_t) override { return kNoStream; }
    StreamKey StartToList(CUDPCastSocket*, const std::vector<uint32_t>&, const std::vector<uint32_t>&, int32_t,
                          uint32_t) override
    {
        return kNoStream;
    }
    void SetDestination(uint32_t, uint32_t, int32_t) override {}
    void Stop(StreamKey) override {}
    void PutPcm(const uint8_t*) override {}
    bool IsRunning() const override { return false; }
};

class LoggingMedia : public CNullMediaServices
{
public:
    explicit LoggingMedia(Log& log) : m_log(log) {}
    std::unique_ptr<IWaveRecord> CreateWaveRecord() override
    {
        return std::make_unique<Logged<TestWaveRecord>>(m_log, "WaveRecord");
    }
    std::unique_ptr<IVoiceWnd> CreateVoiceWnd() override
    {
        return std::make_unique<Logged<TestVoiceWnd>>(m_log, "VoiceWnd");
    }
    std::unique_ptr<IMCIWnd> CreateMCIWnd() override { return std::make_unique<Logged<CFakeMCIWnd>>(m_log, "MCIWnd"); }
    std::unique_ptr<IVoiceSender> CreateVoiceSender() override
    {
        return std::make_unique<Logged<TestVoiceSender>>(m_log, "VoiceSender");
    }
    std::unique_ptr<IScreenSender> CreateScreenSender() override
    {
        return std::make_unique<Logged<CTestScreenSender>>(m_log, "ScreenSender");
    }
    std::unique_ptr<IVidCodec> CreateVidCodec() override
    {
        return std::make_unique<Logged<CStubVidCodec>>(m_log, "VidCodec");
    }

private:
    Log& m_log;
};

class IdleSlider : public IDlgPlaySlider
{
};

class IdleRecorder : public ICourseRecorder
{
public:
    bool IsRecording() const override { return false; }
    void WriteChunk(uint32_t, const void*, uint32_t) override {}
};

class IdlePlayer : public ICoursePlayer
{
public:
    bool IsRunning() const override { return false; }
    void Close() override {}
};

// A converter that converts nothing.
class StubOfficeConverter : public IOfficeConverter
{
public:
    bool CanConvertDocument() const override { return false; }
    bool CanConvertPresentation() const override { return false; }
    bool CanConvertSheet() const override { return false; }
    uint8_t Convert(const std::string&, const std::string&) override { return 0; }
};

class LoggingBoard : public CNullBoardServices
{
public:
    explicit LoggingBoard(Log& log) : m_log(log) {}
    std::unique_ptr<IDlgPlaySlider> CreateDlgPlaySlider() override
    {
        return std::make_unique<Logged<IdleSlider>>(m_log, "PlaySlider");
    }
    std::unique_ptr<ICourseRecorder> CreateCourseRecorder() override
    {
        return std::make_unique<Logged<IdleRecorder>>(m_log, "CourseRecorder");
    }
    std::unique_ptr<ICoursePlayer> CreateCoursePlayer() override
    {
        return std::make_unique<Logged<IdlePlayer>>(m_log, "CoursePlayer");
    }
    std::unique_ptr<IZipArchive> CreateZipArchive() override
    {
        return std::make_unique<Logged<CNullZipArchive>>(m_log, "ZipArchive");
    }
    std::unique_ptr<IOfficeConverter> CreateOfficeConverter() override
    {
        return std::make_unique<Logged<StubOfficeConverter>>(m_log, "OfficeConverter");
    }

private:
    Log& m_log;
};

TEST_F(ClientEnvTest, EnginesAreBuiltInOrderAndDestroyedInReverse)
{
    Log log;
    RegisterMediaServices(std::make_unique<LoggingMedia>(log));
    RegisterBoardServices(std::make_unique<LoggingBoard>(log));
    const Log built = {"+WaveRecord",     "+VoiceWnd",     "+PlaySlider",     "+MCIWnd",
                       "+CourseRecorder", "+CoursePlayer", "+VoiceSender",    "+ScreenSender",
                       "+VidCodec",       "+ZipArchive",   "+OfficeConverter"};
    auto env = MakeEnv();
    EXPECT_EQ(log, built);
    log.clear();
    env.reset();
    const Log destroyed = {"-OfficeConverter", "-ZipArchive",   "-VidCodec",       "-ScreenSender",
                           "-VoiceSender",     "-CoursePlayer", "-CourseRecorder", "-MCIWnd",
                           "-PlaySlider",      "-VoiceWnd",     "-WaveRecord"};
    EXPECT_EQ(log, destroyed);
}

// The last engine to go checks whether the settings were already written.
class SettingsProbe : public TestWaveRecord
{
public:
    SettingsProbe(std::string file, bool& existed) : m_file(std::move(file)), m_existed(existed) {}
    ~SettingsProbe() override { m_existed = fs::exists(m_file); }

private:
    std::string m_file;
    bool& m_existed;
};

class ProbeMedia : public CNullMediaServices
{
public:
    ProbeMedia(std::string file, bool& existed) : m_file(std::move(file)), m_existed(existed) {}
    std::unique_ptr<IWaveRecord> CreateWaveRecord() override
    {
        return std::make_unique<SettingsProbe>(m_file, m_existed);
    }

private:
    std::string m_file;
    bool& m_existed;
};

TEST_F(ClientEnvTest, SettingsAreWrittenBeforeEnginesGo)
{
    bool existed = false;
    RegisterMediaServices(std::make_unique<ProbeMedia>(m_programDir + "VelClt.dat", existed));
    MakeEnv().reset();
    EXPECT_TRUE(existed);
}

TEST_F(ClientEnvTest, StartValues)
{
    auto env = MakeEnv();
    EXPECT_EQ(env->m_programDir, m_programDir);
    EXPECT_EQ(env->m_shareTarget, -1);
    EXPECT_EQ(env->m_tutorPartner, -1);
    EXPECT_EQ(env->m_cmdClassroom, -1);
    EXPECT_EQ(env->m_closing, 0u);
    EXPECT_EQ(env->m_masterMode, 0u);
    EXPECT_EQ(env->m_freeSpeakMode, 0u);
    EXPECT_EQ(env->m_skinLoaded, 0u);
    EXPECT_EQ(env->m_classBandwidth, 0);
    EXPECT_EQ(env->m_maxSendFileMB, 20);
    EXPECT_EQ(env->m_assistantPowers, 0u);
    EXPECT_EQ(env->RemPass, 1);
    EXPECT_EQ(env->CastWhileShow, 0);
    EXPECT_EQ(env->m_meterColor1, 0x00C864u);
    EXPECT_EQ(env->m_meterColor2, 0x00FF00u);
    EXPECT_EQ(env->WBColor, 0u);
    EXPECT_EQ(env->m_self.id, 0u);
    EXPECT_EQ(env->m_teacher.id, 0u);
    // In no classroom: not classroom 0.
    EXPECT_EQ(env->m_classroom.id, kNoClassroomId);
    EXPECT_EQ(env->m_userList.GetCount(), 0);
    EXPECT_EQ(env->m_classroomList.GetCount(), 0);
    EXPECT_EQ(env->m_remoteCommands.GetSize(), 0);
    EXPECT_TRUE(env->m_castComputer.empty());
}

TEST_F(ClientEnvTest, ProgramDirFromEnvironment)
{
    ::setenv("ORVANTA_PROGRAM_DIR", m_programDir.c_str(), 1);
    auto env = std::make_unique<CClientEnv>();
    ::unsetenv("ORVANTA_PROGRAM_DIR");
    EXPECT_EQ(fs::path(env->m_programDir), fs::path(m_programDir));
    EXPECT_EQ(env->m_programDir.back(), '/');
}

TEST_F(ClientEnvTest, MakeAbsolutePath)
{
    auto env = MakeEnv();
    const std::string prog = m_programDir;
    struct Case
    {
        std::string path;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"C:\\Sound\\a.wav", "C:\\Sound\\a.wav"},
        {"/usr/share/a.wav", "/usr/share/a.wav"},
        {"Sound\\a.wav", prog + "Sound/a.wav"},
        {"\\Sound\\a.wav", prog + "Sound/a.wav"},
        {"Sound\\", prog + "Sound"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(env->MakeAbsolutePath(c.path), c.out) << c.path;
}

TEST_F(ClientEnvTest, SpeedPresets)
{
    auto env = MakeEnv();
    EXPECT_EQ(env->m_speedPresets[0].label, "<56K");
    for (int i = 1; i < kSpeedPresetCount; ++i)
        EXPECT_EQ(env->m_speedPresets[static_cast<size_t>(i)].label, "");
    env->ApplyPreset(6);
    EXPECT_EQ(env->VideoCompressionStyle, 1);
    EXPECT_EQ(env->VideoWidth, 320);
    EXPECT_EQ(env->VideoHeight, 240);
    EXPECT_EQ(env->VideoQuality, 100);
    EXPECT_EQ(env->VideoFPS, 25);
    EXPECT_EQ(env->VideoBandWidth, 786);
    EXPECT_EQ(env->VoiceCompressStyle, 1);
    EXPECT_EQ(env->ImageCompressionStyle, 0);
    EXPECT_EQ(env->ImageQuality, 60);
    EXPECT_EQ(env->ImageFPS, 8);
    EXPECT_EQ(env->ScrBandWidth, 786);
    env->ApplyPreset(2);
    EXPECT_EQ(env->VideoWidth, 176);
    EXPECT_EQ(env->VideoFPS, 3);
    EXPECT_EQ(env->ScrBandWidth, 128);
    env->ApplyPreset(7);
    env->ApplyPreset(-1);
    EXPECT_EQ(env->ScrBandWidth, 128);
}

TEST_F(ClientEnvTest, SettingsBlock)
{
    auto env = MakeEnv();
    const uint8_t block[SettingsBlock::kSize] = {1,    0x40, 0x01, 0xF0, 0x00, 90,   12,  0x00,
                                                 0x80, 3,    1,    70,   9,    0x34, 0x12};
    env->ApplySettingsBlock(block, sizeof block);
    EXPECT_EQ(env->VideoCompressionStyle, 1);
    EXPECT_EQ(env->VideoWidth, 320);
    EXPECT_EQ(env->VideoHeight, 240);
    EXPECT_EQ(env->VideoQuality, 90);
    EXPECT_EQ(env->VideoFPS, 12);
    EXPECT_EQ(env->VideoBandWidth, 0x8000);
    EXPECT_EQ(env->VoiceCompressStyle, 3);
    EXPECT_EQ(env->ImageCompressionStyle, 1);
    EXPECT_EQ(env->ImageQuality, 70);
    EXPECT_EQ(env->ImageFPS, 9);
    EXPECT_EQ(env->ScrBandWidth, 0x1234);

    // A short block changes nothing.
    const uint8_t shortBlock[14] = {0, 0xA0, 0, 0x78, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1};
    env->ApplySettingsBlock(shortBlock, sizeof shortBlock);
    EXPECT_EQ(env->VideoWidth, 320);

    ByteWriter w;
    SettingsBlock::Read(block, sizeof block)->Write(w);
    EXPECT_EQ(w.Buffer(), std::vector<uint8_t>(block, block + sizeof block));
}

TEST_F(ClientEnvTest, SettingsBlockOutOfRangeIsRefusedWhole)
{
    struct Case
    {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"video compressor 2", 0, {2}},    {"width 159", 1, {159, 0}},   {"width 641", 1, {0x81, 0x02}},
        {"height 119", 3, {119, 0}},       {"height 481", 3, {0xE1, 1}}, {"video quality 0", 5, {0}},
        {"video quality 101", 5, {101}},   {"video fps 0", 6, {0}},      {"video fps 31", 6, {31}},
        {"voice compressor 5", 9, {5}},    {"screen style 2", 10, {2}},  {"screen quality 0", 11, {0}},
        {"screen quality 101", 11, {101}}, {"screen fps 0", 12, {0}},    {"screen fps 26", 12, {26}},
    };
    for (const Case& c : cases) {
        auto env = MakeEnv();
        env->VideoWidth = 176;
        env->ImageQuality = 50;
        uint8_t block[SettingsBlock::kSize] = {1, 0x40, 0x01, 0xF0, 0x00, 90, 12, 0, 0, 3, 1, 70, 9, 0, 0};
        std::copy(c.bytes.begin(), c.bytes.end(), block + c.offset);
        env->ApplySettingsBlock(block, sizeof block);
        EXPECT_EQ(env->VideoWidth, 176) << c.name;
        EXPECT_EQ(env->ImageQuality, 50) << c.name;
    }
}

std::vector<uint8_t> ParamsText(const std::string& text)
{
    std::vector<uint8_t> bytes(kClassParamsSize, 0);
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
    return bytes;
}

TEST_F(ClientEnvTest, ClassParamsRead)
{
    auto env = MakeEnv();
    env->ParseClassParams(ParamsText("7 1 1 1 255 65280 640 480 9").data());
    EXPECT_EQ(env->KickoutTime, 7);
    EXPECT_EQ(env->ScreenNOVideo, 0);
    EXPECT_EQ(env->PasteBmpScale, 1);
    EXPECT_EQ(env->PasteBmpLimit, 0);
    EXPECT_EQ(env->SeatColor, 255u);
    EXPECT_EQ(env->WBColor, 65280u);
    EXPECT_EQ(env->SizePasteBmp, QSize(640, 480));
    EXPECT_EQ(env->Kickout, 9);

    // An empty text changes nothing.
    env->ParseClassParams(ParamsText("").data());
    EXPECT_EQ(env->KickoutTime, 7);
    EXPECT_EQ(env->SizePasteBmp, QSize(640, 480));

    // Missing numbers count as 0 and take their defaults.
    env->ParseClassParams(ParamsText("3").data());
    EXPECT_EQ(env->KickoutTime, 3);
    EXPECT_EQ(env->ScreenNOVideo, 1);
    EXPECT_EQ(env->PasteBmpScale, 0);
    EXPECT_EQ(env->PasteBmpLimit, 1);
    EXPECT_EQ(env->SeatColor, 0xFF8000u);
    EXPECT_EQ(env->WBColor, 0xFFFFFFu);
    EXPECT_EQ(env->SizePasteBmp, QSize(320, 240));
    EXPECT_EQ(env->Kickout, 5);

    // Text that is not numbers, and text that fills all 250 bytes without a terminator.
    env->ParseClassParams(ParamsText("x 1 2").data());
    EXPECT_EQ(env->KickoutTime, 5);
    EXPECT_EQ(env->Kickout, 5);
    std::vector<uint8_t> full(kClassParamsSize, '9');
    env->ParseClassParams(full.data());
    EXPECT_EQ(env->KickoutTime, 0x7FFFFFFF);
}

TEST_F(ClientEnvTest, ClassParamsWrite)
{
    auto env = MakeEnv();
    env->KickoutTime = 10;
    env->ScreenNOVideo = 0;
    env->PasteBmpScale = 1;
    env->PasteBmpLimit = 1;
    env->SeatColor = 0xFF8000;
    env->WBColor = 0xFFFFFF;
    env->SizePasteBmp = QSize(320, 240);
    env->Kickout = 5;
    std::vector<uint8_t> out(kClassParamsSize, 0xAA);
    EXPECT_EQ(env->FormatClassParams(out.data()), 250);
    const std::string text = "10 1 1 0 16744448 16777215 320 240 5";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), text.size()), text);
    for (size_t i = text.size(); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;

    auto other = MakeEnv();
    other->ParseClassParams(out.data());
    EXPECT_EQ(other->KickoutTime, 10);
    EXPECT_EQ(other->ScreenNOVideo, 0);
    EXPECT_EQ(other->PasteBmpScale, 1);
    EXPECT_EQ(other->PasteBmpLimit, 1);
    EXPECT_EQ(other->SeatColor, 0xFF8000u);
    EXPECT_EQ(other->WBColor, 0xFFFFFFu);
    EXPECT_EQ(other->SizePasteBmp, QSize(320, 240));
    EXPECT_EQ(other->Kickout, 5);
}

TEST_F(ClientEnvTest, RoleAndSpeaker)
{
    auto env = MakeEnv();
    struct Case
    {
        uint32_t role;
        bool teacher;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, true}, Case{4, false}}) {
        env->m_self.role = c.role;
        EXPECT_EQ(env->IsTeacher(), c.teacher) << c.role;
    }
    EXPECT_FALSE(env->IsSpeaker());
    env->SetOwnFlags(UserFlagLoggedIn | UserFlagSpeaker);
    EXPECT_TRUE(env->IsSpeaker());
    EXPECT_EQ(env->m_self.flags, UserFlagLoggedIn | UserFlagSpeaker);
    env->SetOwnFlags(UserFlagLoggedIn);
    EXPECT_FALSE(env->IsSpeaker());
}

TEST_F(ClientEnvTest, EventSounds)
{
    fs::create_directories(m_programDir + "Sound");
    for (const char* name : {"handup.wav", "AskForTalk.wav", "msg.wav", "StartClass.wav"})
        std::ofstream(m_programDir + "Sound/" + name) << "RIFF";
    auto env = MakeEnv();
    env->m_mciWnd = std::make_unique<CFakeMCIWnd>();
    auto& mci = static_cast<CFakeMCIWnd&>(*env->m_mciWnd);

    // Before the frame has made the media window nothing plays.
    env->PlayEventSound(EventSoundRcvHandup, false);
    EXPECT_EQ(mci.Path(), "");

    mci.Create(nullptr, QRect(), 0xFFFE);
    env->PlayEventSound(EventSoundAskForTalk, true);
    EXPECT_EQ(mci.Path(), m_programDir + "Sound/AskForTalk.wav");
    EXPECT_EQ(mci.PlayFlags(), IMCIWnd::kPlayLoop);
    EXPECT_TRUE(mci.OpenState() & IMCIWnd::kStateOpen);

    env->PlayEventSound(EventSoundStartClass, false);
    EXPECT_EQ(mci.Path(), m_programDir + "Sound/StartClass.wav");
    EXPECT_EQ(mci.PlayFlags(), IMCIWnd::kPlayOnce);

    env->m_sounds[EventSoundRcvMsg].play = 0;
    env->PlayEventSound(EventSoundRcvMsg, false);
    EXPECT_EQ(mci.Path(), m_programDir + "Sound/StartClass.wav");

    env->PlayEventSound(6, false);
    env->PlayEventSound(-1, false);
    EXPECT_EQ(mci.Path(), m_programDir + "Sound/StartClass.wav");

    // A missing file opens nothing.
    env->PlayEventSound(EventSoundStartVoiceCast, false);
    EXPECT_FALSE(mci.OpenState() & IMCIWnd::kStateOpen);
    EXPECT_FALSE(mci.ErrorText().empty());
}

TEST_F(ClientEnvTest, RemoteCommandsAreOwned)
{
    auto env = MakeEnv();
    EXPECT_EQ(env->m_remoteCommands.Add(std::make_unique<CRemoteCommand>("Editor", "/usr/bin/editor", "", "/tmp", 1)),
              0);
    EXPECT_EQ(env->m_remoteCommands.Add(std::make_unique<CRemoteCommand>()), 1);
    ASSERT_NE(env->m_remoteCommands.GetAt(0), nullptr);
    EXPECT_EQ(env->m_remoteCommands.GetAt(0)->m_name, "Editor");
    EXPECT_EQ(env->m_remoteCommands.GetAt(0)->m_runMode, 1);
    EXPECT_EQ(env->m_remoteCommands.GetAt(1)->m_executed, 0);
    EXPECT_EQ(env->m_remoteCommands.GetAt(2), nullptr);
    EXPECT_EQ(env->m_remoteCommands.GetAt(-1), nullptr);
}

TEST_F(ClientEnvTest, StandinsAnswerWithoutRegistration)
{
    auto env = MakeEnv();
    // Lessons are recorded and played by the whiteboard subsystem alone.
    EXPECT_EQ(env->m_recorder, nullptr);
    EXPECT_EQ(env->m_player, nullptr);
    // The screen engine and views are the media subsystem's alone: the core has none of its own.
    EXPECT_EQ(env->m_screenSender, nullptr);
    // Without the courseware subsystem there is no office converter.
    EXPECT_EQ(env->m_converter, nullptr);
    // Voice has no stand-in: without the media library there is no microphone, player or sender.
    EXPECT_EQ(env->m_waveRecorder, nullptr);
    EXPECT_EQ(env->m_voiceWnd, nullptr);
    EXPECT_EQ(env->m_voiceSender, nullptr);

    // The work-area view comes only from the whiteboard subsystem, the screen view and the broadcast
    // window only from the media subsystem.
    EXPECT_EQ(BoardServices().CreateLumivarentaView(nullptr), nullptr);
    EXPECT_EQ(MediaServices().CreateScreenWnd(nullptr), nullptr);
    EXPECT_EQ(MediaServices().CreateDlgCastScreen(), nullptr);

    // Without the media subsystem there is no own-video pane and no video bar; the frame makes
    // empty places for them.
    EXPECT_EQ(MediaServices().CreateAVView(nullptr), nullptr);
    EXPECT_EQ(MediaServices().CreateRVideoBar(nullptr, 500), nullptr);
    EXPECT_EQ(MediaServices().CreateDlgVideoSetting(nullptr), nullptr);

    EXPECT_EQ(ClassroomServices().CreateForumView(nullptr), nullptr);
    EXPECT_EQ(MediaServices().CreateWaveOutputVolume(), nullptr);
    EXPECT_EQ(MediaServices().CreateDlgAudition(), nullptr);
}

} // namespace
