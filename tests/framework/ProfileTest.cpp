#include "platform/framework/Profile.h"
#include "tests/framework/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace {

const char* const kSample = "; settings of the client\n"
                            "[Network]\n"
                            "Server = 10.0.0.1  \n"
                            "\tPort=8000\n"
                            "Path=Sound\\handup.wav\n"
                            "List=a,b, c\n"
                            "Quoted=\"x y\"\n"
                            "Empty=\n"
                            "Spaced Key = v w \n"
                            "garbage line without equals\n"
                            "=no name\n"
                            "[Skin]\n"
                            "Name=Blue\n"
                            "Server=other\n";

} // namespace

TEST(Profile, ReadsValuesLikePrivateProfile)
{
    TempDir dir;
    const std::string file = dir.File("a.ini");
    WriteBytes(file, kSample);
    struct Case
    {
        const char* section;
        const char* key;
        const char* def;
        size_t buffer;
        std::string expected;
    };
    const Case cases[] = {
        {"Network", "Server", "d", 0, "10.0.0.1"},
        {"network", "SERVER", "d", 0, "10.0.0.1"},
        {" Network ", " Server ", "d", 0, "10.0.0.1"},
        {"Network", "Port", "d", 0, "8000"},
        {"Network", "Path", "d", 0, "Sound\\handup.wav"},
        {"Network", "List", "d", 0, "a,b, c"},
        {"Network", "Quoted", "d", 0, "\"x y\""},
        {"Network", "Empty", "d", 0, ""},
        {"Network", "Spaced Key", "d", 0, "v w"},
        {"Network", "Missing", "fallback", 0, "fallback"},
        {"Nowhere", "Server", "fallback", 0, "fallback"},
        {"Network", "garbage line without equals", "d", 0, "d"},
        {"Network", "", "d", 0, "d"},
        {"Skin", "Server", "d", 0, "other"},
        {"Network", "Server", "d", 5, "10.0"},
        {"Network", "Server", "d", 1, ""},
        {"Network", "Missing", "longdefault", 5, "long"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfileGetString(file, c.section, c.key, c.def, c.buffer), c.expected)
            << c.section << "/" << c.key << " buffer " << c.buffer;
}

TEST(Profile, BufferLimitCutsOnCharacterBoundary)
{
    TempDir dir;
    const std::string file = dir.File("u.ini");
    // "aé€😀" = 1 + 2 + 3 + 4 bytes.
    WriteBytes(file, "[S]\nK=a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\nL=\xFF\xFE\x80\x80\x80\x80\x80\n");
    struct Case
    {
        size_t buffer;
        std::string expected;
    };
    const Case cases[] = {
        {2, "a"},
        {3, "a"},
        {4, "a\xC3\xA9"},
        {5, "a\xC3\xA9"},
        {6, "a\xC3\xA9"},
        {7, "a\xC3\xA9\xE2\x82\xAC"},
        {10, "a\xC3\xA9\xE2\x82\xAC"},
        {11, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfileGetString(file, "S", "K", "", c.buffer), c.expected) << "buffer " << c.buffer;
    // Bytes that are not UTF-8 are cut at the byte limit rather than lost.
    EXPECT_EQ(ProfileGetString(file, "S", "L", "", 6), "\xFF\xFE\x80\x80\x80");
}

TEST(Profile, ReadsNumbersLikeAtoi)
{
    TempDir dir;
    const std::string file = dir.File("n.ini");
    WriteBytes(file, "[N]\nA=42\nB= -17xyz\nC=abc\nD=+5\nE=99999999999999\nF=-99999999999999\nG=\nH=0x10\n");
    struct Case
    {
        const char* key;
        int expected;
    };
    const Case cases[] = {{"A", 42},      {"B", -17}, {"C", 0},       {"D", 5}, {"E", INT_MAX},
                          {"F", INT_MIN}, {"G", 7},   {"Missing", 7}, {"H", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ProfileGetInt(file, "N", c.key, 7), c.expected) << c.key;
}

TEST(Profile, ToleratesCrlfBomAndOddBytes)
{
    TempDir dir;
    const std::string file = dir.File("w.ini");
    std::string bytes = "\xEF\xBB\xBF[Main]\r\nA=1\r\n";
    bytes += std::string(100000, 'x') + "\r\n";
    bytes += std::string("\x00\xFF\xFE=\x01\r\n", 6);
    bytes += "[Broken\r\nB=2\r\nC=\xE9t\xE9\r\n";
    WriteBytes(file, bytes);
    EXPECT_EQ(ProfileGetString(file, "Main", "A", ""), "1");
    EXPECT_EQ(ProfileGetString(file, "Main", "B", ""), "2");
    EXPECT_EQ(ProfileGetString(file, "Main", "C", ""), "\xE9t\xE9");
    EXPECT_EQ(ProfileSections(file), std::vector<std::string>{"Main"});

    ASSERT_TRUE(ProfileWriteString(file, "Main", "D", "4"));
    const std::string after = ReadBytes(file);
    EXPECT_EQ(after.substr(0, 3), "\xEF\xBB\xBF");
    // The added line uses the file's own line end and the other lines keep theirs.
    EXPECT_NE(after.find("C=\xE9t\xE9\r\nD=4\r\n"), std::string::npos);
    EXPECT_EQ(after.size(), bytes.size() + 5);
}

TEST(Profile, MissingFileGivesDefaultsAndWriteCreatesIt)
{
    TempDir dir;
    const std::string file = dir.File("new.ini");
    EXPECT_EQ(ProfileGetString(file, "S", "K", "def"), "def");
    EXPECT_EQ(ProfileGetInt(file, "S", "K", -3), -3);
    EXPECT_TRUE(ProfileKeys(file, "S").empty());
    EXPECT_TRUE(ProfileDeleteKey(file, "S", "K"));
    ASSERT_TRUE(ProfileWriteInt(file, "S", "K", 12));
    EXPECT_EQ(ReadBytes(file), "[S]\nK=12\n");
    EXPECT_FALSE(ProfileWriteString(dir.File("no/such/dir.ini"), "S", "K", "v"));
}

TEST(Profile, WritesInPlaceKeepingOtherLines)
{
    TempDir dir;
    const std::string file = dir.File("p.ini");
    WriteBytes(file, kSample);

    ASSERT_TRUE(ProfileWriteString(file, "NETWORK", "server", "192.168.1.9"));
    ASSERT_TRUE(ProfileWriteString(file, "Network", "NewKey", "C:\\dir\\f, \"q\""));
    ASSERT_TRUE(ProfileWriteString(file, "Skin", "Name", "Red"));
    ASSERT_TRUE(ProfileWriteString(file, "Added", "X", "1"));

    const std::string expected = "; settings of the client\n"
                                 "[Network]\n"
                                 "Server =192.168.1.9\n"
                                 "\tPort=8000\n"
                                 "Path=Sound\\handup.wav\n"
                                 "List=a,b, c\n"
                                 "Quoted=\"x y\"\n"
                                 "Empty=\n"
                                 "Spaced Key = v w \n"
                                 "NewKey=C:\\dir\\f, \"q\"\n"
                                 "garbage line without equals\n"
                                 "=no name\n"
                                 "[Skin]\n"
                                 "Name=Red\n"
                                 "Server=other\n"
                                 "[Added]\n"
                                 "X=1\n";
    EXPECT_EQ(ReadBytes(file), expected);
    EXPECT_EQ(ProfileGetString(file, "Network", "NewKey", ""), "C:\\dir\\f, \"q\"");
    EXPECT_EQ(ProfileKeys(file, "network"),
              (std::vector<std::string>{"Server", "Port", "Path", "List", "Quoted", "Empty", "Spaced Key", "NewKey"}));
    EXPECT_EQ(ProfileSections(file), (std::vector<std::string>{"Network", "Skin", "Added"}));
}

TEST(Profile, RefusesNamesAndValuesThatWouldBreakTheFile)
{
    TempDir dir;
    const std::string file = dir.File("r.ini");
    EXPECT_FALSE(ProfileWriteString(file, "S", "a=b", "v"));
    EXPECT_FALSE(ProfileWriteString(file, "S", "", "v"));
    EXPECT_FALSE(ProfileWriteString(file, "S", "k\nX", "v"));
    EXPECT_FALSE(ProfileWriteString(file, "S]x", "k", "v"));
    // A line break in a value would make a second key; it is flattened.
    ASSERT_TRUE(ProfileWriteString(file, "S", "k", "one\nInjected=1"));
    EXPECT_EQ(ProfileGetString(file, "S", "Injected", "none"), "none");
    EXPECT_EQ(ProfileGetString(file, "S", "k", ""), "one Injected=1");
}

TEST(Profile, DeletesKeysAndSections)
{
    TempDir dir;
    const std::string file = dir.File("d.ini");
    WriteBytes(file, "[A]\nx=1\n; note\ny=2\n[B]\nz=3\n[a]\nX=4\n");
    ASSERT_TRUE(ProfileDeleteKey(file, "a", "X"));
    EXPECT_EQ(ReadBytes(file), "[A]\n; note\ny=2\n[B]\nz=3\n[a]\n");
    ASSERT_TRUE(ProfileDeleteSection(file, "A"));
    EXPECT_EQ(ReadBytes(file), "[B]\nz=3\n");
}

TEST(Profile, WriteKeepsFileModeAndLeavesNoTemporaryFiles)
{
    TempDir dir;
    const std::string file = dir.File("m.ini");
    WriteBytes(file, "[S]\nk=1\n");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(ProfileWriteString(file, "S", "k", "2"));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(Profile, ConcurrentWritersInOneProcessAllLand)
{
    TempDir dir;
    const std::string file = dir.File("c.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                ProfileWriteInt(file, "S", "k" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ProfileKeys(file, "S").size(), 100u);
    EXPECT_EQ(ProfileGetInt(file, "S", "k3_24", -1), 24);
}
