#include "core/settings/ClientEnv.h"
#include "platform/framework/DataProtector.h"
#include "platform/framework/Profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A program folder and a configuration folder of its own for each test.
class SettingsFileTest : public ::testing::Test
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
        fs::create_directories(m_root + "/config");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadXdg = old != nullptr;
        if (old)
            m_oldXdg = old;
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        if (m_hadXdg)
            ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root, ec);
    }

    std::string SettingsFile() const { return m_programDir + "VelClt.dat"; }

    void WriteSettings(const std::string& bytes) const
    {
        std::ofstream out(SettingsFile(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string ReadSettings() const
    {
        std::ifstream in(SettingsFile(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::unique_ptr<CClientEnv> MakeEnv() const { return std::make_unique<CClientEnv>(m_programDir); }

    std::string Get(const char* section, const char* key) const
    {
        return ProfileGetString(SettingsFile(), section, key, "<absent>");
    }

    std::string m_root;
    std::string m_programDir;
    fs::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
};

// A literal with NUL bytes inside, whole.
template <size_t N> std::string Bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

struct KeyText
{
    const char* key;
    const char* text; // nullptr: checked separately
};

struct SectionKeys
{
    const char* section;
    std::vector<KeyText> keys; // in the order they are written
};

// What a client that started without a settings file writes back, key by key, in write order.
std::vector<SectionKeys> DefaultFile()
{
    return {
        {"NETWORK",
         {{"ServerListenPort", "11015"},
          {"NetworkSpeed", "3"},
          {"ReceiveProtocol", "1"},
          {"Connect", "0"},
          {"ServerListenIP", "127.0.0.1"},
          {"Username", "Teacher"},
          {"ProxyServerIP", "192.168.0.1"},
          {"ProxyServerPort", "1080"},
          {"ProxyServerUSERNAME", ""},
          {"ProxyServerPASSWORD", ""},
          {"RelayMultiData", "0"},
          {"MulticastBindIP", "0.0.0.0"},
          {"NetSendSpeed", "2"},
          {"DistributeByMulti", "0"},
          {"FileSendSpeed", "512000"}}},
        {"Option",
         {{"VoiceTalkStyle", "0"},
          {"ScreenCastStyle", "0"},
          {"EnableSeat", "1"},
          {"TempDir", "Temp"},
          {"CurSkin", "Normal"},
          {"AutoHideTools", "0"},
          {"PlayLoop", "0"},
          {"ShowInfo", "0"},
          {"CastWhileShow", "0"},
          {"SendScrBlockByBlock", "1"},
          {"FastCapScr", "1"}}},
        {"Format",
         {{"VoiceCompressStyle", "0"},
          {"WaveFormat", "268435456"},
          {"WavePlayDevice", "0"},
          {"WaveRecordDevice", "0"},
          {"VocPack", "5"},
          {"VocPlayBuf", "40"},
          {"MixByHardwave", "1"},
          {"ImageCompressionStyle", "1"},
          {"ImageFormat", "3"},
          {"ImageQuality", "50"},
          {"ImageFPS", "10"},
          {"VideoWidth", "176"},
          {"VideoHeight", "144"},
          {"VideoQuality", "50"},
          {"VideoCompressionStyle", "1"},
          {"VideoFPS", "10"},
          {"VideoDriver", "0"},
          {"FrameBeforeShow", "20"},
          {"SendMpg4Head", "0"},
          {"RcvBufSize", "12"},
          {"DecompressBufSize", "8"},
          {"CompressBufSize", "5"},
          {"ShowVolumn", "1"},
          {"DelayTime", "500"},
          {"NetMoviePackSize", "2048"},
          {"NetMovieSendSpeed", "3"},
          {"ScrBandWidth", "0"},
          {"VideoBandWidth", "0"},
          {"AudioBandWidth", "0"}}},
        {"Display", {{"MonitorIndex", "1"}}},
        {"Sound",
         {{"RcvHandup", nullptr},
          {"PlayRcvHandup", "1"},
          {"StartVoiceCast", nullptr},
          {"PlayStartVoiceCast", "1"},
          {"AskForTalk", nullptr},
          {"PlayAskForTalk", "1"},
          {"RcvRequest", nullptr},
          {"PlayRcvRequest", "1"},
          {"StartClass", nullptr},
          {"PlayStartClass", "1"},
          {"RcvMsg", nullptr},
          {"PlayRcvMsg", "1"}}},
    };
}

TEST_F(SettingsFileTest, DefaultsWithoutFile)
{
    auto env = MakeEnv();
    EXPECT_EQ(env->ServerListenPort, 11015);
    EXPECT_EQ(env->NetworkSpeed, 3);
    EXPECT_EQ(env->ReceiveProtocol, 1);
    EXPECT_EQ(env->Connect, 0);
    EXPECT_EQ(env->AssisSearchPort, 7891u);
    EXPECT_EQ(env->MulticastBindIP, "0.0.0.0");
    EXPECT_EQ(env->ServerListenIP, "127.0.0.1");
    EXPECT_EQ(env->m_self.loginName, "Teacher");
    EXPECT_EQ(env->m_self.displayName, "Teacher");
    EXPECT_EQ(env->ProxyServerIP, "192.168.0.1");
    EXPECT_EQ(env->m_proxyAddr, 0x0100A8C0u); // 192.168.0.1, network order
    EXPECT_EQ(env->ProxyServerPort, 1080);
    EXPECT_EQ(env->ListenPort, 15600);
    EXPECT_EQ(env->ProxyServerPASSWORD, "");
    EXPECT_EQ(env->PollingLink, 30000);
    EXPECT_EQ(env->NetSendSpeed, 2);
    EXPECT_EQ(env->FileSendSpeed, 512000);
    EXPECT_EQ(env->m_homePage, "");
    EXPECT_EQ(env->SendScrBlockByBlock, 1);
    EXPECT_EQ(env->FastCapScr, 1);
    EXPECT_EQ(env->EnableSeat, 1);
    EXPECT_EQ(env->CurSkin, "Normal");
    EXPECT_EQ(env->m_languageFile, m_programDir + "Language/ChineseGB.ini");
    EXPECT_EQ(env->ShowInfo, 0);
    EXPECT_EQ(env->MaxVocChannel, 8);
    EXPECT_EQ(env->MaxVidChannel, 8);
    EXPECT_EQ(env->m_recvDir, m_programDir + "Temp");
    EXPECT_EQ(env->DSV, 1);
    EXPECT_EQ(env->WaveFormat, 0x10000000);
    EXPECT_EQ(env->MixByHardwave, 1);
    EXPECT_EQ(env->ImageCompressionStyle, 1);
    EXPECT_EQ(env->VocPack, 5);
    EXPECT_EQ(env->VocPlayBuf, 40);
    EXPECT_EQ(env->ImageFormat, 3);
    EXPECT_EQ(env->VideoWidth, 176);
    EXPECT_EQ(env->VideoHeight, 144);
    EXPECT_EQ(env->VideoCompressionStyle, 1);
    EXPECT_EQ(env->FrameBeforeShow, 20);
    EXPECT_EQ(env->RcvBufSize, 12);
    EXPECT_EQ(env->DelayTime, 500);
    EXPECT_EQ(env->ShowVolumn, 1);
    EXPECT_EQ(env->NetMoviePackSize, 2048);
    EXPECT_EQ(env->MonitorIndex, 1);
    EXPECT_EQ(env->VersionID, 1);
    EXPECT_EQ(env->VersionStr, "");
    EXPECT_EQ(env->m_sounds[EventSoundRcvHandup].path, m_programDir + "Sound/handup.wav");
    EXPECT_EQ(env->m_sounds[EventSoundRcvMsg].path, m_programDir + "Sound/msg.wav");
    for (const EventSoundEntry& s : env->m_sounds)
        EXPECT_EQ(s.play, 1u);
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(m_programDir));
}

TEST_F(SettingsFileTest, WrittenFileMatchesKeyByKey)
{
    MakeEnv().reset();
    ASSERT_TRUE(fs::exists(SettingsFile()));
    const std::vector<std::string> soundFiles = {"Sound/handup.wav",     "Sound/StartVoice.wav", "Sound/AskForTalk.wav",
                                                 "Sound/RcvRequest.wav", "Sound/StartClass.wav", "Sound/msg.wav"};
    std::vector<std::string> sections;
    for (const SectionKeys& s : DefaultFile()) {
        sections.push_back(s.section);
        std::vector<std::string> expectedKeys;
        size_t sound = 0;
        for (const KeyText& k : s.keys) {
            expectedKeys.push_back(k.key);
            const std::string expected = k.text ? k.text : m_programDir + soundFiles[sound++];
            EXPECT_EQ(Get(s.section, k.key), expected) << s.section << "/" << k.key;
        }
        // Exactly these keys, in this order: keys read but never written stay out of the file.
        EXPECT_EQ(ProfileKeys(SettingsFile(), s.section), expectedKeys) << s.section;
    }
    EXPECT_EQ(ProfileSections(SettingsFile()), sections);
}

TEST_F(SettingsFileTest, KeysReadButNeverWrittenStayAbsent)
{
    WriteSettings("[NETWORK]\nAssisSearchPort=9000\nListenPort=16000\nPollingLink=10000\n"
                  "[INTERFACE]\nHomePage=http://example.invalid/\n"
                  "[Option]\nShowWebFirst=1\nMaxVocChannel=4\nMaxVidChannel=4\nCurLanguage=Language\\English.ini\n"
                  "[Format]\nDSV=0\n[VersionInfo]\nVersionID=7\nVersionStr=seven\n");
    auto env = MakeEnv();
    EXPECT_EQ(env->AssisSearchPort, 9000u);
    EXPECT_EQ(env->ListenPort, 16000);
    EXPECT_EQ(env->PollingLink, 10000);
    EXPECT_EQ(env->m_homePage, "http://example.invalid/");
    EXPECT_EQ(env->ShowWebFirst, 1);
    EXPECT_EQ(env->MaxVocChannel, 4);
    EXPECT_EQ(env->VersionID, 7);
    EXPECT_EQ(env->VersionStr, "seven");
    EXPECT_EQ(env->DSV, 0);
    env->ListenPort = 17000;
    env->PollingLink = 1;
    env->VersionID = 9;
    env.reset();
    // Never written: the values the file had stay as they were, and a fresh file gets none of them.
    EXPECT_EQ(Get("NETWORK", "ListenPort"), "16000");
    EXPECT_EQ(Get("NETWORK", "PollingLink"), "10000");
    EXPECT_EQ(Get("VersionInfo", "VersionID"), "7");

    fs::remove(SettingsFile());
    MakeEnv().reset();
    for (auto [section, key] : std::vector<std::pair<const char*, const char*>>{{"NETWORK", "AssisSearchPort"},
                                                                                {"NETWORK", "ListenPort"},
                                                                                {"NETWORK", "PollingLink"},
                                                                                {"INTERFACE", "HomePage"},
                                                                                {"Option", "ShowWebFirst"},
                                                                                {"Option", "MaxVocChannel"},
                                                                                {"Option", "MaxVidChannel"},
                                                                                {"Option", "CurLanguage"},
                                                                                {"Format", "DSV"},
                                                                                {"VersionInfo", "VersionID"},
                                                                                {"VersionInfo", "VersionStr"}})
        EXPECT_EQ(Get(section, key), "<absent>") << section << "/" << key;
}

TEST_F(SettingsFileTest, ValuesRoundTrip)
{
    {
        auto env = MakeEnv();
        env->ServerListenPort = 12000;
        env->ServerListenIP = "10.0.0.5";
        env->m_self.loginName = "wang";
        env->ProxyServerUSERNAME = "proxy user";
        env->VideoWidth = 320;
        env->VideoHeight = 240;
        env->m_screenCastKind = 2;
        env->MonitorIndex = 2;
        env->m_sounds[EventSoundRcvMsg].play = 0;
    }
    auto env = MakeEnv();
    EXPECT_EQ(env->ServerListenPort, 12000);
    EXPECT_EQ(env->ServerListenIP, "10.0.0.5");
    EXPECT_EQ(env->m_self.loginName, "wang");
    EXPECT_EQ(env->m_self.displayName, "wang");
    EXPECT_EQ(env->ProxyServerUSERNAME, "proxy user");
    EXPECT_EQ(env->VideoWidth, 320);
    EXPECT_EQ(env->VideoHeight, 240);
    EXPECT_EQ(env->m_screenCastKind, 2);
    EXPECT_EQ(env->MonitorIndex, 2);
    EXPECT_EQ(env->m_sounds[EventSoundRcvMsg].play, 0u);
    EXPECT_EQ(env->m_sounds[EventSoundRcvMsg].path, m_programDir + "Sound/msg.wav");
    EXPECT_EQ(env->m_recvDir, m_programDir + "Temp");
}

TEST_F(SettingsFileTest, ClampedValuesLoadAndSaveClamped)
{
    struct Case
    {
        const char* vocPack;
        int expected;
    };
    for (const Case& c : {Case{"-3", 1}, Case{"25", 10}, Case{"0", 0}, Case{"10", 10}, Case{"-1", 1}}) {
        WriteSettings(std::string("[Format]\nVocPack=") + c.vocPack + "\nMixByHardwave=0\nWaveFormat=5\n" +
                      "[Option]\nMaxVidChannel=12\nMaxVocChannel=12\n");
        auto env = MakeEnv();
        EXPECT_EQ(env->VocPack, c.expected) << c.vocPack;
        EXPECT_EQ(env->MaxVidChannel, 8);
        EXPECT_EQ(env->MaxVocChannel, 12);
        EXPECT_EQ(env->MixByHardwave, 1);
        EXPECT_EQ(env->WaveFormat, 0x10000000);
        env.reset();
        EXPECT_EQ(Get("Format", "VocPack"), std::to_string(c.expected));
        EXPECT_EQ(Get("Format", "MixByHardwave"), "1");
        EXPECT_EQ(Get("Format", "WaveFormat"), "268435456");
        EXPECT_EQ(Get("Option", "MaxVidChannel"), "12"); // never written back
    }
}

TEST_F(SettingsFileTest, DamagedFilesLoadWithDefaults)
{
    const std::string longLine(200000, 'x');
    const std::vector<std::string> files = {
        // Numbers that are not numbers read as 0.
        "[NETWORK]\nServerListenPort=abc\nNetSendSpeed=\n[Format]\nImageQuality=12abc\n",
        // No section headers, broken headers, stray bytes.
        "ServerListenPort=1\n[NETWORK\n=\n==\n[]\n\x01\x02\x03\n",
        // An over-long line and an over-long value.
        "[NETWORK]\n" + longLine + "\nServerListenIP=" + longLine + "\n[Option]\nCurSkin=" + longLine + "\n",
        // Latin-1 and broken UTF-8, a NUL byte, CR LF line ends.
        Bytes("[NETWORK]\r\nUsername=\xe9t\xe9\xff\xfe\r\nServerListenIP=\xc3\r\n[Option]\r\nTempDir=a\0b\r\n"),
        // Only garbage bytes.
        Bytes("\xff\xfe\x00\x00[\xff]\n\xc0\xc1=\xf5\n"),
    };
    for (size_t i = 0; i < files.size(); ++i) {
        WriteSettings(files[i]);
        auto env = MakeEnv();
        EXPECT_EQ(env->MixByHardwave, 1) << i;
        EXPECT_LE(env->ServerListenIP.size(), 1023u) << i;
        EXPECT_LE(env->CurSkin.size(), 127u) << i;
        EXPECT_LE(env->m_self.loginName.size(), 31u) << i;
        EXPECT_LE(env->m_recvDir.size(), 259u) << i;
        env.reset();
        EXPECT_EQ(Get("Format", "WaveFormat"), "268435456") << i;
    }
    WriteSettings(files[0]);
    auto env = MakeEnv();
    EXPECT_EQ(env->ServerListenPort, 0);
    EXPECT_EQ(env->ImageQuality, 12);
    EXPECT_EQ(env->ProxyServerPort, 1080);
}

TEST_F(SettingsFileTest, LongTextIsCutToItsField)
{
    WriteSettings("[NETWORK]\nUsername=" + std::string(40, 'n') + "\nServerListenIP=" + std::string(1500, 's') +
                  "\nMulticastBindIP=" + std::string(200, 'm') + "\n");
    auto env = MakeEnv();
    EXPECT_EQ(env->m_self.loginName, std::string(31, 'n'));
    EXPECT_EQ(env->ServerListenIP, std::string(1023, 's'));
    EXPECT_EQ(env->MulticastBindIP, std::string(127, 'm'));
}

TEST_F(SettingsFileTest, ProxyAddressFromText)
{
    struct Case
    {
        const char* text;
        uint32_t addr;
    };
    for (const Case& c :
         {Case{"10.1.2.3", 0x0302010Au}, Case{"255.255.255.254", 0xFEFFFFFFu}, Case{"proxy.example", 0xFFFFFFFFu},
          Case{"1.2.3", 0xFFFFFFFFu}, Case{"1.2.3.256", 0xFFFFFFFFu}, Case{"1.2.3.4.5", 0xFFFFFFFFu}}) {
        WriteSettings(std::string("[NETWORK]\nProxyServerIP=") + c.text + "\n");
        auto env = MakeEnv();
        EXPECT_EQ(env->m_proxyAddr, c.addr) << c.text;
    }
}

TEST_F(SettingsFileTest, ProxyPasswordIsSealedAndRoundTrips)
{
    {
        auto env = MakeEnv();
        env->ProxyServerPASSWORD = "s3cret-pass";
    }
    const std::string stored = Get("NETWORK", "ProxyServerPASSWORD");
    EXPECT_FALSE(stored.empty());
    EXPECT_NE(stored, "s3cret-pass");
    EXPECT_EQ(ReadSettings().find("s3cret"), std::string::npos);
    auto env = MakeEnv();
    EXPECT_EQ(env->ProxyServerPASSWORD, "s3cret-pass");
}

TEST_F(SettingsFileTest, ClearProxyPasswordOfEarlierVersionIsSealedAtNextSave)
{
    WriteSettings("[NETWORK]\nProxyServerPASSWORD=oldclear\n");
    auto env = MakeEnv();
    EXPECT_EQ(env->ProxyServerPASSWORD, "oldclear");
    env.reset();
    EXPECT_EQ(ReadSettings().find("oldclear"), std::string::npos);
    EXPECT_EQ(MakeEnv()->ProxyServerPASSWORD, "oldclear");
}

TEST_F(SettingsFileTest, EmptyProxyPasswordIsWrittenEmpty)
{
    {
        auto env = MakeEnv();
        env->ProxyServerPASSWORD = "x";
    }
    EXPECT_NE(Get("NETWORK", "ProxyServerPASSWORD"), "");
    {
        auto env = MakeEnv();
        env->ProxyServerPASSWORD.clear();
    }
    EXPECT_EQ(Get("NETWORK", "ProxyServerPASSWORD"), "");
}

TEST_F(SettingsFileTest, PasswordSealedByAnotherUserIsKept)
{
    // The file is shared by every user of the machine; one who cannot open the password must not
    // take the sealed text for a clear password and seal it again.
    const DataProtector other(m_root + "/other-user.key");
    const std::string foreign = other.Protect("their-secret");
    ASSERT_FALSE(foreign.empty());
    WriteSettings("[NETWORK]\nProxyServerPASSWORD=" + foreign + "\n");
    {
        auto env = MakeEnv();
        EXPECT_EQ(env->ProxyServerPASSWORD, "");
    }
    EXPECT_EQ(Get("NETWORK", "ProxyServerPASSWORD"), foreign);
    std::string opened;
    EXPECT_TRUE(other.Unprotect(Get("NETWORK", "ProxyServerPASSWORD"), opened));
    EXPECT_EQ(opened, "their-secret");
    {
        // A password typed by this user replaces it.
        auto env = MakeEnv();
        env->ProxyServerPASSWORD = "mine";
    }
    EXPECT_EQ(MakeEnv()->ProxyServerPASSWORD, "mine");
}

TEST_F(SettingsFileTest, ReceiveFolderFromTempDir)
{
    const std::string prog = m_programDir;
    const std::string progNoSlash = prog.substr(0, prog.size() - 1);
    struct Case
    {
        std::string tempDir;
        std::string recvDir;
        std::string saved;
    };
    const std::vector<Case> cases = {
        {"Temp", prog + "Temp", "Temp"},
        {"", prog + "temp", "temp"},
        {"\\Temp", progNoSlash + "/Temp", "Temp"},
        {"Temp\\Sub\\", prog + "Temp/Sub", "Temp/Sub"},
        {m_root + "/abs/", m_root + "/abs", m_root + "/abs"},
    };
    for (const Case& c : cases) {
        WriteSettings("[Option]\nTempDir=" + c.tempDir + "\n");
        auto env = MakeEnv();
        EXPECT_EQ(env->m_recvDir, c.recvDir) << c.tempDir;
        env.reset();
        EXPECT_EQ(Get("Option", "TempDir"), c.saved) << c.tempDir;
    }
}

TEST_F(SettingsFileTest, PerUserFolderIsDroppedOnSave)
{
    // The login appends "/" and the short login name; only that suffix goes, even when the short
    // name also occurs earlier in the folder.
    struct Case
    {
        const char* login;
        const char* shortName;
    };
    for (const Case& c :
         {Case{"wang", "wang"}, Case{"mp", "mp"}, Case{"e", "e"}, Case{"Temp", "Temp"}, Case{"My Name!", "MyhNamei"}}) {
        {
            auto env = MakeEnv();
            env->m_self.id = 0; // no per-user options are involved
            env->m_self.loginName = c.login;
            env->m_recvDir = m_programDir + "Temp/" + c.shortName;
        }
        EXPECT_EQ(Get("Option", "TempDir"), "Temp") << c.login;
    }
}

TEST_F(SettingsFileTest, HomePagePattern)
{
    struct Case
    {
        const char* value;
        std::string page;
    };
    const std::vector<Case> cases = {
        {"%sCourse\\index.htm", m_programDir + "Course/index.htm"},
        {"http://example.invalid/a%%20b", "http://example.invalid/a%20b"},
        {"http://example.invalid/", "http://example.invalid/"},
        {"%s%s", m_programDir + "%s"},
    };
    for (const Case& c : cases) {
        WriteSettings(std::string("[INTERFACE]\nHomePage=") + c.value + "\n");
        EXPECT_EQ(MakeEnv()->m_homePage, c.page) << c.value;
    }
}

TEST_F(SettingsFileTest, LanguageFileFromSetting)
{
    WriteSettings("[Option]\nCurLanguage=Language\\English.ini\n");
    EXPECT_EQ(MakeEnv()->m_languageFile, m_programDir + "Language/English.ini");
    WriteSettings("[Option]\nCurLanguage=" + m_root + "/lang.ini\n");
    EXPECT_EQ(MakeEnv()->m_languageFile, m_root + "/lang.ini");
}

TEST_F(SettingsFileTest, SoundPathsResolveAgainstProgramFolder)
{
    fs::create_directories(m_programDir + "sound");
    std::ofstream(m_programDir + "sound/handup.wav") << "RIFF";
    WriteSettings("[Sound]\nStartClass=" + m_root + "/bell.wav\nPlayStartClass=0\nRcvMsg=\\Sound\\new.wav\n");
    auto env = MakeEnv();
    // A folder that differs in letter case is found.
    EXPECT_EQ(env->m_sounds[EventSoundRcvHandup].path, m_programDir + "sound/handup.wav");
    EXPECT_EQ(env->m_sounds[EventSoundStartClass].path, m_root + "/bell.wav");
    EXPECT_EQ(env->m_sounds[EventSoundStartClass].play, 0u);
    // A file that is not there keeps the name as written.
    EXPECT_EQ(env->m_sounds[EventSoundRcvMsg].path, m_programDir + "Sound/new.wav");
    env.reset();
    EXPECT_EQ(Get("Sound", "RcvHandup"), m_programDir + "sound/handup.wav");
    EXPECT_EQ(Get("Sound", "PlayStartClass"), "0");
}

TEST_F(SettingsFileTest, SkinScanMatchesCaseAndFallsBack)
{
    fs::create_directories(m_programDir + "Skin/blue");
    fs::create_directories(m_programDir + "Skin/normal");
    std::ofstream(m_programDir + "Skin/stray.txt") << "not a skin";
    {
        auto env = MakeEnv();
        EXPECT_EQ(env->CurSkin, "normal");
        EXPECT_EQ(env->m_skinNames, (std::vector<std::string>{"blue", "normal"}));
    }
    WriteSettings("[Option]\nCurSkin=Missing\n");
    EXPECT_EQ(MakeEnv()->CurSkin, "blue");
}

TEST_F(SettingsFileTest, SkinFrameSizeFromLayoutFile)
{
    fs::create_directories(m_programDir + "Skin/Normal");
    for (const char* layout : {"800.ini", "1024.ini"})
        std::ofstream(m_programDir + "Skin/Normal/" + layout) << "[Main]\nsize=1024 768\n";
    auto env = MakeEnv();
    EXPECT_EQ(env->m_frameSize, QSize(1024, 740));
}

TEST_F(SettingsFileTest, LoginHistoryIsSavedWithTheSettings)
{
    {
        auto env = MakeEnv();
        env->m_serverHistory = {"10.0.0.1", "10.0.0.2"};
        env->m_userHistory = {"wang"};
        env->m_passwordHistory = {"pw-of-wang"};
    }
    const std::string profile = SystemProfilePath();
    EXPECT_EQ(ProfileGetString(profile, "SysParam", "ServerCount", ""), "2");
    EXPECT_NE(ProfileGetString(profile, "SysParam", "Pass0", ""), "pw-of-wang");
    auto env = MakeEnv();
    EXPECT_EQ(env->m_serverHistory, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(env->m_userHistory, (std::vector<std::string>{"wang"}));
    EXPECT_EQ(env->m_passwordHistory, (std::vector<std::string>{"pw-of-wang"}));
    EXPECT_EQ(env->RemPass, 1);
}

} // namespace
