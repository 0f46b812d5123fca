#include "core/settings/ClientEnv.h"
#include "core/settings/UserOptions.h"
#include "platform/framework/Profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---- one command line ----

struct CommandCase
{
    const char* name;
    std::string line;
    std::string expectName, expectFile, expectParameter, expectDirectory;
    uint16_t expectMode;
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class RemoteCommandLine : public ::testing::TestWithParam<CommandCase>
{
};

TEST_P(RemoteCommandLine, Parse)
{
    const CommandCase& c = GetParam();
    // Outputs hold the previous line's values: each must be set again.
    std::string name = "old", file = "old", parameter = "old", directory = "old";
    uint16_t mode = 9;
    ParseRemoteCommand(c.line, name, file, parameter, directory, mode);
    EXPECT_EQ(name, c.expectName);
    EXPECT_EQ(file, c.expectFile);
    EXPECT_EQ(parameter, c.expectParameter);
    EXPECT_EQ(directory, c.expectDirectory);
    EXPECT_EQ(mode, c.expectMode);
}

const std::string kLong(400, 'x');

INSTANTIATE_TEST_SUITE_P(
    Lines, RemoteCommandLine,
    ::testing::Values(CommandCase{"Full", "Editor,/usr/bin/ed,-v,/tmp,2", "Editor", "/usr/bin/ed", "-v", "/tmp", 2},
                      CommandCase{"NameAndFileOnly", "Editor,/usr/bin/ed", "Editor", "/usr/bin/ed", "", "", 0},
                      CommandCase{"NoComma", "Editor", "Editor", "", "", "", 0},
                      CommandCase{"Empty", "", "", "", "", "", 0},
                      CommandCase{"EmptyFields", ",,,,", "", "", "", "", 0},
                      CommandCase{"ExtraCommasBelongToRunMode", "a,b,c,d,3,7", "a", "b", "c", "d", 3},
                      CommandCase{"RunModeNotANumber", "a,b,c,d,hidden", "a", "b", "c", "d", 0},
                      CommandCase{"RunModeBlanksAndSign", "a,b,c,d, -1", "a", "b", "c", "d", 0xFFFF},
                      CommandCase{"RunModeKeptIn16Bits", "a,b,c,d,70000", "a", "b", "c", "d", 70000 & 0xFFFF},
                      CommandCase{"BlanksKept", " a , b ,c,d,1", " a ", " b ", "c", "d", 1},
                      CommandCase{"OverlongFieldsCut", kLong + "," + kLong + ",p," + kLong + ",1",
                                  std::string(259, 'x'), std::string(259, 'x'), "p", std::string(259, 'x'), 1},
                      // 129 two-byte characters: the cut falls inside the 130th, which goes whole.
                      CommandCase{"CutOnCharacterBoundary",
                                  std::string(1, 'a') +
                                      [] {
                                          std::string s;
                                          for (int i = 0; i < 129; ++i)
                                              s += "\xC3\xA9";
                                          return s;
                                      }() +
                                      ",f",
                                  "a" +
                                      [] {
                                          std::string s;
                                          for (int i = 0; i < 129; ++i)
                                              s += "\xC3\xA9";
                                          return s;
                                      }(),
                                  "f", "", "", 0}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST(RemoteCommandLine, FormatReadsBack)
{
    CRemoteCommand cmd("Calc", "/usr/bin/calc", "--x 1", "/home/t", CRemoteCommand::RunHidden);
    EXPECT_EQ(FormatRemoteCommand(cmd), "Calc,/usr/bin/calc,--x 1,/home/t,3");
    std::string name, file, parameter, directory;
    uint16_t mode = 0;
    ParseRemoteCommand(FormatRemoteCommand(cmd), name, file, parameter, directory, mode);
    EXPECT_EQ(name, cmd.m_name);
    EXPECT_EQ(file, cmd.m_file);
    EXPECT_EQ(parameter, cmd.m_parameter);
    EXPECT_EQ(directory, cmd.m_directory);
    EXPECT_EQ(mode, cmd.m_runMode);
}

TEST(UserOptionsFile, LoginNamesMakeOneSafeFileName)
{
    EXPECT_EQ(UserOptionsFileName("wang"), "wang.dat");
    EXPECT_EQ(UserOptionsFileName("../x"), ".._x.dat");
    EXPECT_EQ(UserOptionsFileName("a/b\\c"), "a_b_c.dat");
    EXPECT_EQ(UserOptionsFileName(".."), "__.dat");
    // The settings file is never a user's options file.
    EXPECT_EQ(UserOptionsFileName("VelClt"), "");
    EXPECT_EQ(UserOptionsFileName("velclt"), "");
    EXPECT_EQ(UserOptionsFileName("VelClt2"), "VelClt2.dat");
}

TEST(UserOptionsFile, CourseFolderBelowProgramFolder)
{
    const std::string prog = "/opt/orv/";
    EXPECT_EQ(CourseDirFromOption("", prog), "");
    EXPECT_EQ(CourseDirFromOption("/srv/Course", prog), "/srv/Course");
    EXPECT_EQ(CourseDirFromOption("#Course/Math", prog), "/opt/orv/Course/Math");
    EXPECT_EQ(CourseDirFromOption("#Course\\Math", prog), "/opt/orv/Course/Math");
    EXPECT_EQ(CourseDirToOption("", prog), "");
    EXPECT_EQ(CourseDirToOption("/opt/orv/Course/Math", prog), "#Course/Math");
    EXPECT_EQ(CourseDirToOption("/srv/Course", prog), "/srv/Course");
    // Another folder that only differs in letter case is another folder.
    EXPECT_EQ(CourseDirToOption("/OPT/orv/Course", prog), "/OPT/orv/Course");
}

// ---- the environment's load and save ----

class UserOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "orv-opts-XXXXXX").string();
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
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        if (m_hadXdg)
            ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root, ec);
    }

    // An environment as a login reply for loginName leaves it.
    std::unique_ptr<CClientEnv> LoggedIn(const std::string& loginName, uint32_t id = 7) const
    {
        auto env = std::make_unique<CClientEnv>(m_programDir);
        env->m_self.loginName = loginName;
        env->m_self.id = id;
        env->LoadUserOptions();
        return env;
    }

    void WriteFile(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_programDir + name, std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string Get(const std::string& name, const char* section, const char* key) const
    {
        return ProfileGetString(m_programDir + name, section, key, "<missing>");
    }

    // Every file below the test's root, relative to it.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(m_root))
            if (e.is_regular_file())
                out.push_back(fs::relative(e.path(), m_root).string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string m_root;
    std::string m_programDir;
    fs::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
};

TEST_F(UserOptionsTest, MissingFileGivesDefaults)
{
    auto env = LoggedIn("wang");
    EXPECT_EQ(env->KickoutTime, 20);
    EXPECT_EQ(env->ScreenNOVideo, 1);
    EXPECT_EQ(env->PasteBmpScale, 0);
    EXPECT_EQ(env->PasteBmpLimit, 1);
    EXPECT_EQ(env->SeatColor, 0xFF8000u);
    EXPECT_EQ(env->WBColor, 0xFFFFFFu);
    EXPECT_EQ(env->TVoiceStopS, 0);
    EXPECT_EQ(env->AutoAuthoizeCastVideo, 0);
    EXPECT_EQ(env->AutoAuthoizeControlStu, 0);
    EXPECT_EQ(env->m_courseDir, "");
    EXPECT_EQ(env->SizePasteBmp, QSize(320, 240));
    EXPECT_EQ(env->Kickout, 5);
    EXPECT_EQ(env->m_remoteCommands.GetSize(), 0);
}

struct LoadRuleCase
{
    const char* name;
    std::string file;
    std::function<void(const CClientEnv&)> check;
};

void PrintTo(const LoadRuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class UserOptionsLoadRules : public UserOptionsTest, public ::testing::WithParamInterface<LoadRuleCase>
{
};

TEST_P(UserOptionsLoadRules, Load)
{
    WriteFile("wang.dat", GetParam().file);
    GetParam().check(*LoggedIn("wang"));
}

std::string CommandLines(int count, int keys)
{
    std::string out = "[REMOTECMD]\nCOUNT=" + std::to_string(count) + "\n";
    for (int i = 0; i < keys; ++i)
        out += "CMD" + std::to_string(i) + "=c" + std::to_string(i) + ",f,p,d,1\n";
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, UserOptionsLoadRules,
    ::testing::Values(
        LoadRuleCase{"ZeroKickoutTimeIsFive", "[Format]\nKickoutTime=0\n",
                     [](const CClientEnv& e) { EXPECT_EQ(e.KickoutTime, 5); }},
        LoadRuleCase{"ZeroColoursAreDefaults", "[Format]\nSeatColor=0\nWBColor=0\n",
                     [](const CClientEnv& e) {
                         EXPECT_EQ(e.SeatColor, 0xFF8000u);
                         EXPECT_EQ(e.WBColor, 0xFFFFFFu);
                     }},
        LoadRuleCase{"ColoursAsNumbers", "[Format]\nSeatColor=255\nWBColor=65280\n",
                     [](const CClientEnv& e) {
                         EXPECT_EQ(e.SeatColor, 255u);
                         EXPECT_EQ(e.WBColor, 65280u);
                     }},
        LoadRuleCase{"PasteSizeZero", "[Format]\nSizePasteBmp=0 0\n",
                     [](const CClientEnv& e) { EXPECT_EQ(e.SizePasteBmp, QSize(320, 240)); }},
        LoadRuleCase{"PasteSizeWidthOnly", "[Format]\nSizePasteBmp=640\n",
                     [](const CClientEnv& e) { EXPECT_EQ(e.SizePasteBmp, QSize(640, 240)); }},
        LoadRuleCase{"PasteSizeNotNumbers", "[Format]\nSizePasteBmp=big\n",
                     [](const CClientEnv& e) { EXPECT_EQ(e.SizePasteBmp, QSize(320, 240)); }},
        LoadRuleCase{"ZeroScoreIsFive", "[SCORE]\nKickout=0\n", [](const CClientEnv& e) { EXPECT_EQ(e.Kickout, 5); }},
        LoadRuleCase{"CountAboveTwentyReadsTwenty", CommandLines(25, 25),
                     [](const CClientEnv& e) {
                         ASSERT_EQ(e.m_remoteCommands.GetSize(), 20);
                         EXPECT_EQ(e.m_remoteCommands.GetAt(19)->m_name, "c19");
                     }},
        LoadRuleCase{"NegativeCountReadsNone", CommandLines(-1, 3),
                     [](const CClientEnv& e) { EXPECT_EQ(e.m_remoteCommands.GetSize(), 0); }},
        LoadRuleCase{"CountBeyondKeysGivesEmptyEntries", CommandLines(2, 1),
                     [](const CClientEnv& e) {
                         ASSERT_EQ(e.m_remoteCommands.GetSize(), 2);
                         EXPECT_EQ(e.m_remoteCommands.GetAt(1)->m_name, "");
                         EXPECT_EQ(e.m_remoteCommands.GetAt(1)->m_executed, 0);
                     }},
        LoadRuleCase{"OverlongLineCutPerField",
                     "[REMOTECMD]\nCOUNT=1\nCMD0=" + std::string(300, 'n') + "," + std::string(2000, 'f') + "\n",
                     [](const CClientEnv& e) {
                         ASSERT_EQ(e.m_remoteCommands.GetSize(), 1);
                         EXPECT_EQ(e.m_remoteCommands.GetAt(0)->m_name, std::string(259, 'n'));
                         // The line holds 1023 bytes: the name, its comma, 722 bytes of the file.
                         EXPECT_EQ(e.m_remoteCommands.GetAt(0)->m_file, std::string(259, 'f'));
                     }},
        LoadRuleCase{"CourseFolderAbsoluteAsItStands", "[Format]\nCourseName=/srv/Course\n",
                     [](const CClientEnv& e) { EXPECT_EQ(e.m_courseDir, "/srv/Course"); }}),
    [](const ::testing::TestParamInfo<LoadRuleCase>& info) { return std::string(info.param.name); });

TEST_F(UserOptionsTest, RoundTripKeyByKey)
{
    fs::create_directories(m_programDir + "Course/Math");
    {
        auto env = LoggedIn("wang");
        env->PasteBmpScale = 1;
        env->KickoutTime = 33;
        env->ScreenNOVideo = 0;
        env->PasteBmpLimit = 0;
        env->SeatColor = 0x123456;
        env->WBColor = 0x00FF00;
        env->SizePasteBmp = QSize(640, 480);
        env->AutoAuthoizeCastVideo = 1;
        env->AutoAuthoizeCastVoice = 2;
        env->AutoAuthoizeCastScr = 3;
        env->AutoAuthoizeRunCourse = 4;
        env->AutoAuthoizeControlStu = 5;
        env->m_courseDir = m_programDir + "Course/Math";
        env->Kickout = 9;
        env->TVoiceStopS = 1;
        env->m_remoteCommands.Add(std::make_unique<CRemoteCommand>("Editor", "/usr/bin/ed", "-v", "/tmp", 2));
        env->m_remoteCommands.Add(std::make_unique<CRemoteCommand>("Top", "top", "", "", 65535));
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Format/PasteBmpScale", "1"},
        {"Format/KickoutTime", "33"},
        {"Format/ScreenNOVideo", "0"},
        {"Format/PasteBmpLimit", "0"},
        {"Format/SeatColor", "1193046"},
        {"Format/WBColor", "65280"},
        {"Format/SizePasteBmp", "640 480"},
        {"Format/AutoAuthoizeCastVideo", "1"},
        {"Format/AutoAuthoizeCastVoice", "2"},
        {"Format/AutoAuthoizeCastScr", "3"},
        {"Format/AutoAuthoizeRunCourse", "4"},
        {"Format/AutoAuthoizeControlStu", "5"},
        // Letter case stays: "course/math" would name no folder here.
        {"Format/CourseName", "#Course/Math"},
        {"SCORE/Kickout", "9"},
        {"Format/TVoiceStopS", "1"},
        {"REMOTECMD/COUNT", "2"},
        {"REMOTECMD/CMD0", "Editor,/usr/bin/ed,-v,/tmp,2"},
        {"REMOTECMD/CMD1", "Top,top,,,65535"},
    };
    for (const auto& [where, value] : expected) {
        const std::string section = where.substr(0, where.find('/'));
        const std::string key = where.substr(where.find('/') + 1);
        EXPECT_EQ(Get("wang.dat", section.c_str(), key.c_str()), value) << where;
    }

    auto env = LoggedIn("wang");
    EXPECT_EQ(env->PasteBmpScale, 1);
    EXPECT_EQ(env->KickoutTime, 33);
    EXPECT_EQ(env->ScreenNOVideo, 0);
    EXPECT_EQ(env->PasteBmpLimit, 0);
    EXPECT_EQ(env->SeatColor, 0x123456u);
    EXPECT_EQ(env->WBColor, 0x00FF00u);
    EXPECT_EQ(env->SizePasteBmp, QSize(640, 480));
    EXPECT_EQ(env->AutoAuthoizeCastVideo, 1);
    EXPECT_EQ(env->AutoAuthoizeCastVoice, 2);
    EXPECT_EQ(env->AutoAuthoizeCastScr, 3);
    EXPECT_EQ(env->AutoAuthoizeRunCourse, 4);
    EXPECT_EQ(env->AutoAuthoizeControlStu, 5);
    EXPECT_EQ(env->m_courseDir, m_programDir + "Course/Math");
    EXPECT_TRUE(fs::is_directory(env->m_courseDir));
    EXPECT_EQ(env->Kickout, 9);
    EXPECT_EQ(env->TVoiceStopS, 1);
    ASSERT_EQ(env->m_remoteCommands.GetSize(), 2);
    const CRemoteCommand* c = env->m_remoteCommands.GetAt(0);
    EXPECT_EQ(c->m_name, "Editor");
    EXPECT_EQ(c->m_file, "/usr/bin/ed");
    EXPECT_EQ(c->m_parameter, "-v");
    EXPECT_EQ(c->m_directory, "/tmp");
    EXPECT_EQ(c->m_runMode, 2);
    EXPECT_EQ(c->m_executed, 0);
    EXPECT_EQ(env->m_remoteCommands.GetAt(1)->m_runMode, 65535);
}

TEST_F(UserOptionsTest, LowerCaseCourseFolderOfOlderFilesIsFound)
{
    fs::create_directories(m_programDir + "Course/Math");
    WriteFile("wang.dat", "[Format]\nCourseName=#course/math\n");
    EXPECT_EQ(LoggedIn("wang")->m_courseDir, m_programDir + "Course/Math");
    // Saved back in the case the folder has on disk.
    EXPECT_EQ(Get("wang.dat", "Format", "CourseName"), "#Course/Math");
}

TEST_F(UserOptionsTest, SecondLoginReplyKeepsMemoryAndAddsNoDuplicates)
{
    WriteFile("wang.dat", "[Format]\nKickoutTime=10\n" + CommandLines(2, 2));
    {
        auto env = LoggedIn("wang");
        ASSERT_EQ(env->m_remoteCommands.GetSize(), 2);
        env->KickoutTime = 45;
        env->m_remoteCommands.Add(std::make_unique<CRemoteCommand>("new", "f", "", "", 0));
        // The reply after a reconnect.
        env->LoadUserOptions();
        EXPECT_EQ(env->m_remoteCommands.GetSize(), 3);
        EXPECT_EQ(env->KickoutTime, 45);
        env->LoadUserOptions();
        EXPECT_EQ(env->m_remoteCommands.GetSize(), 3);
    }
    EXPECT_EQ(Get("wang.dat", "REMOTECMD", "COUNT"), "3");
    EXPECT_EQ(Get("wang.dat", "REMOTECMD", "CMD2"), "new,f,,,0");
    EXPECT_EQ(Get("wang.dat", "Format", "KickoutTime"), "45");
    EXPECT_EQ(LoggedIn("wang")->m_remoteCommands.GetSize(), 3);
}

TEST_F(UserOptionsTest, LoginAsAnotherNameSavesTheFirstAndLoadsTheSecond)
{
    WriteFile("wang.dat", CommandLines(2, 2));
    WriteFile("li.dat", "[Format]\nKickoutTime=12\n" + CommandLines(1, 1));
    auto env = LoggedIn("wang");
    env->KickoutTime = 50;
    env->m_self.loginName = "li";
    env->LoadUserOptions();
    EXPECT_EQ(env->KickoutTime, 12);
    EXPECT_EQ(env->m_remoteCommands.GetSize(), 1);
    EXPECT_EQ(Get("wang.dat", "Format", "KickoutTime"), "50");
    env.reset();
    EXPECT_EQ(Get("li.dat", "REMOTECMD", "COUNT"), "1");
    EXPECT_EQ(Get("wang.dat", "REMOTECMD", "COUNT"), "2");
}

TEST_F(UserOptionsTest, LaterCommandKeysStayButAreNotRead)
{
    WriteFile("wang.dat", CommandLines(3, 3));
    {
        auto env = LoggedIn("wang");
        env->m_remoteCommands.RemoveAt(0);
    }
    EXPECT_EQ(Get("wang.dat", "REMOTECMD", "COUNT"), "2");
    EXPECT_EQ(Get("wang.dat", "REMOTECMD", "CMD0"), "c1,f,p,d,1");
    EXPECT_EQ(Get("wang.dat", "REMOTECMD", "CMD2"), "c2,f,p,d,1");
    EXPECT_EQ(LoggedIn("wang")->m_remoteCommands.GetSize(), 2);
}

TEST_F(UserOptionsTest, NoLoginWritesNoUserFile)
{
    {
        auto env = std::make_unique<CClientEnv>(m_programDir);
        env->m_self.loginName = "wang";
    }
    // A login reply that ends in the updater sets the id but loads no options: nothing is
    // overwritten with values that never came from the file.
    WriteFile("li.dat", "[Format]\nKickoutTime=12\n");
    {
        auto env = std::make_unique<CClientEnv>(m_programDir);
        env->m_self.loginName = "li";
        env->m_self.id = 3;
        env->SaveUserOptions();
    }
    EXPECT_FALSE(fs::exists(m_programDir + "wang.dat"));
    EXPECT_EQ(Get("li.dat", "Format", "KickoutTime"), "12");
    EXPECT_EQ(Get("li.dat", "REMOTECMD", "COUNT"), "<missing>");
}

struct HostileName
{
    const char* name;
    std::string login;
    std::string file; // the options file below the program folder, empty: none
};

void PrintTo(const HostileName& c, std::ostream* os)
{
    *os << c.name;
}

class UserOptionsHostileNames : public UserOptionsTest, public ::testing::WithParamInterface<HostileName>
{
};

TEST_P(UserOptionsHostileNames, StayInTheProgramFolderAndSpareTheSettings)
{
    const HostileName& c = GetParam();
    {
        auto env = LoggedIn(c.login);
        EXPECT_EQ(env->UserOptionsPath(), c.file.empty() ? std::string() : m_programDir + c.file);
        env->m_remoteCommands.Add(std::make_unique<CRemoteCommand>("x", "y", "", "", 0));
        env->SaveUserOptions();
        env->LoadUserOptions();
        EXPECT_EQ(env->m_remoteCommands.GetSize(), 1);
    }
    std::vector<std::string> expected = {"prog/VelClt.dat"};
    if (!c.file.empty())
        expected.push_back("prog/" + c.file);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> files = Files();
    // The system profile and its key live in the configuration folder.
    std::erase_if(files, [](const std::string& f) { return f.starts_with("config/"); });
    EXPECT_EQ(files, expected);
    // The settings file holds settings only.
    EXPECT_EQ(Get("VelClt.dat", "REMOTECMD", "COUNT"), "<missing>");
    EXPECT_EQ(Get("VelClt.dat", "Format", "KickoutTime"), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Names, UserOptionsHostileNames,
    ::testing::Values(HostileName{"ParentFolder", "../x", ".._x.dat"},
                      HostileName{"DeepClimb", "../../../tmp/y", ".._.._.._tmp_y.dat"},
                      HostileName{"DotDot", "..", "__.dat"}, HostileName{"Backslash", "..\\z", ".._z.dat"},
                      HostileName{"SettingsFile", "VelClt", ""}, HostileName{"SettingsFileOtherCase", "VELCLT", ""}),
    [](const ::testing::TestParamInfo<HostileName>& info) { return std::string(info.param.name); });

} // namespace
