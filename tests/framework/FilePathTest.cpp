#include "platform/framework/FilePath.h"
#include "tests/framework/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

TEST(FilePath, ToNativePathTurnsBackslashes)
{
    EXPECT_EQ(ToNativePath("\\skin\\LargeIcon.bmp"), "/skin/LargeIcon.bmp");
    EXPECT_EQ(ToNativePath("Sound\\handup.wav"), "Sound/handup.wav");
    EXPECT_EQ(ToNativePath("a/b"), "a/b");
}

TEST(FilePath, ResolvesEachComponentIgnoringCase)
{
    TempDir dir;
    fs::create_directories(dir.File("Skin/Default"));
    WriteBytes(dir.File("Skin/Default/1024.ini"), "");
    WriteBytes(dir.File("Skin/LargeIcon.bmp"), "");
    fs::create_directories(dir.File("skinny"));
    struct Case
    {
        std::string in;
        std::string expected;
    };
    const Case cases[] = {
        {dir.Path() + "\\skin\\LargeIcon.bmp", dir.File("Skin/LargeIcon.bmp")},
        {dir.Path() + "/SKIN/default/1024.INI", dir.File("Skin/Default/1024.ini")},
        {dir.Path() + "/Skin/LargeIcon.bmp", dir.File("Skin/LargeIcon.bmp")},
        {dir.Path() + "/skinny", dir.File("skinny")},
        // Nothing matches: the converted path as given.
        {dir.Path() + "\\skin\\Missing.bmp", dir.File("skin/Missing.bmp")},
        {dir.Path() + "/Skin/./default/../Default/1024.ini", dir.File("Skin/./Default/../Default/1024.ini")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePathCaseInsensitive(c.in), c.expected) << c.in;

    const std::string cwd = CurrentDir();
    ASSERT_TRUE(SetCurrentDir(dir.Path()));
    EXPECT_EQ(ResolvePathCaseInsensitive("skin\\largeicon.BMP"), "Skin/LargeIcon.bmp");
    EXPECT_EQ(fs::canonical(CurrentDir()), fs::canonical(dir.Path()));
    ASSERT_TRUE(SetCurrentDir(cwd));
    EXPECT_FALSE(SetCurrentDir(dir.File("no-such-folder")));
}

TEST(FilePath, ConfinesPathsBelowTheirFolder)
{
    TempDir dir;
    const std::string base = dir.File("recv");
    fs::create_directories(base + "/sub");
    fs::create_directories(dir.File("outside"));
    fs::create_symlink(dir.File("outside"), base + "/escape");
    fs::create_symlink(base + "/sub", base + "/inner");
    fs::create_symlink(dir.File("nowhere"), base + "/dangling");
    struct Case
    {
        std::string relative;
        std::string expected; // empty: refused
    };
    const Case cases[] = {
        {"file.txt", base + "/file.txt"},
        {"sub\\file.txt", base + "/sub/file.txt"},
        {"a/./b/../c.txt", base + "/a/c.txt"},
        {"new/deep/file", base + "/new/deep/file"},
        {"inner/file", base + "/inner/file"},
        {"..", ""},
        {"../outside/x", ""},
        {"x\\..\\..\\recv2", ""},
        {"x\\..", ""},
        {".", ""},
        {"", ""},
        {"/etc/passwd", ""},
        {"\\etc\\passwd", ""},
        {"escape/x", ""},
        {"escape", ""},
        {"dangling", ""},
        {std::string("a\0b", 3), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConfinePath(base, c.relative), c.expected) << c.relative;
    EXPECT_EQ(ConfinePath(base + "/", "f"), base + "/f");
    EXPECT_EQ(ConfinePath("", "f"), "");
}

TEST(FilePath, SanitizesNamesForFilePaths)
{
    struct Case
    {
        std::string in;
        std::string expected;
    };
    const Case cases[] = {
        {"alice", "alice"},
        {"Ünïcode名", "Ünïcode名"},
        {"a/b\\c", "a_b_c"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
        {std::string("a\0b\n\x7F", 5), "a_b__"},
        {std::string(300, 'x'), std::string(128, 'x')},
        {std::string(127, 'x') + "\xC3\xA9", std::string(127, 'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SanitizeFileName(c.in), c.expected) << c.in;
    EXPECT_EQ(SanitizeFileName("abcdef", 3), "abc");
}

TEST(FilePath, ProgramDirFromEnvironmentOrExecutable)
{
    const char* old = std::getenv("ORVANTA_PROGRAM_DIR");
    const std::string saved = old ? old : "";
    ::unsetenv("ORVANTA_PROGRAM_DIR");
    EXPECT_EQ(fs::path(ProgramDir()), fs::canonical("/proc/self/exe").parent_path());
    ::setenv("ORVANTA_PROGRAM_DIR", "/opt/orvanta/", 1);
    EXPECT_EQ(ProgramDir(), "/opt/orvanta");
    if (old)
        ::setenv("ORVANTA_PROGRAM_DIR", saved.c_str(), 1);
    else
        ::unsetenv("ORVANTA_PROGRAM_DIR");
}
