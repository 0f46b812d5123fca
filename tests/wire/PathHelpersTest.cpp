#include "core/wire/PathHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A scratch folder of the test's own, removed with everything in it afterwards.
class ScratchDir
{
public:
    ScratchDir()
    {
        m_path = fs::temp_directory_path() / ("rec-paths-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }
    std::string Str() const { return m_path.string(); }

private:
    fs::path m_path;
};

void Touch(const fs::path& p)
{
    std::ofstream(p) << "x";
}

} // namespace

TEST(PathHelpers, TakingPathsApart)
{
    struct Case
    {
        const char* path;
        const char* ext;
        const char* name;
        const char* title;
        const char* dir;
    };
    const Case cases[] = {
        {"C:\\a\\b.txt", ".txt", "b.txt", "b", "C:\\a\\"},
        {"b.txt", ".txt", "b.txt", "b", ""},
        {"noext", "", "noext", "noext", ""},
        {"/x/y.tar.gz", ".gz", "y.tar.gz", "y.tar", "/x/"},
        {"dir.d\\file", "", "file", "file", "dir.d\\"}, // a dot in a folder name is no extension
        {"a\\", "", "", "", "a\\"},
        {"Skin/Normal\\1024.ini", ".ini", "1024.ini", "1024", "Skin/Normal\\"},
        {".hidden", ".hidden", ".hidden", "", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFileExtOfPath(c.path), c.ext) << c.path;
        EXPECT_EQ(GetFileNameOfPath(c.path), c.name) << c.path;
        EXPECT_EQ(GetFileTitleOfPath(c.path), c.title) << c.path;
        EXPECT_EQ(GetDirOfPath(c.path), c.dir) << c.path;
    }
}

TEST(PathHelpers, ShortFileNames)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"My Name!", "MyhNamei"},
        {"teacher_wang.lesson", "ruwang.lesson"}, // the last 13 bytes
        {"\xD5\xC5"
         "A",
         "sjA"},
        {"\x80", "d"},
        {"plain.name", "plain.name"},
        {"", ""},
        {"../x", "..wx"},
        // Names that would be the folder itself or its parent become letters.
        {".", "v"},
        {"..", "vv"},
        {std::string(20, '.'), std::string(13, 'v')},
        {"a/b\\c", "awbrc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeShortFileName(c.in), c.out) << c.in;
}

TEST(PathHelpers, SplitTable)
{
    struct Case
    {
        const char* text;
        size_t n;
        char sep;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"a,b", 4, ',', {"a", "b", "", ""}},
        {"a,b,c,d", 2, ',', {"a", "b,c,d"}}, // later separators stay in the last field
        {"", 3, '|', {"", "", ""}},
        {"|", 2, '|', {"", ""}},
        {"abc", 1, '|', {"abc"}},
        {"x|y|z", 3, '|', {"x", "y", "z"}},
        {"x|y", 0, '|', {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitStringInPlace(c.text, c.n, c.sep), c.fields) << c.text << " n=" << c.n;
}

TEST(PathHelpers, DWordArray)
{
    const uint32_t values[] = {5, 0xFFFFFFFF, 0};
    EXPECT_TRUE(DWordArrayContains(values, 0xFFFFFFFF));
    EXPECT_TRUE(DWordArrayContains(values, 0));
    EXPECT_FALSE(DWordArrayContains(values, 6));
    EXPECT_FALSE(DWordArrayContains({}, 0));
}

TEST(PathHelpers, MakeDirectoryPathCreatesEveryLevel)
{
    ScratchDir scratch;
    EXPECT_TRUE(MakeDirectoryPath(scratch.Str() + "\\Temp\\wang"));
    EXPECT_TRUE(fs::is_directory(scratch.Path() / "Temp" / "wang"));
    EXPECT_TRUE(MakeDirectoryPath(scratch.Str() + "/Temp/wang/")) << "existing levels are no error";
    EXPECT_TRUE(MakeDirectoryPath(scratch.Str() + "//a//b"));
    EXPECT_TRUE(fs::is_directory(scratch.Path() / "a" / "b"));
    Touch(scratch.Path() / "file");
    EXPECT_FALSE(MakeDirectoryPath(scratch.Str() + "/file/sub")) << "a file in the way is a failure";
    EXPECT_FALSE(MakeDirectoryPath(""));
}

TEST(PathHelpers, DeleteDirectoryTree)
{
    ScratchDir scratch;
    const fs::path tree = scratch.Path() / "tree";
    const fs::path outside = scratch.Path() / "outside";
    fs::create_directories(tree / "sub" / "deeper");
    fs::create_directories(outside);
    Touch(tree / "a.txt");
    Touch(tree / ".hiddenfile");
    Touch(tree / "sub" / "b.txt");
    Touch(tree / "sub" / "deeper" / "c.txt");
    Touch(outside / "keep.txt");
    fs::create_directory_symlink(outside, tree / "linkdir");
    fs::create_symlink(outside / "keep.txt", tree / "linkfile");

    EXPECT_TRUE(DeleteDirectoryTree(tree.string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "links are removed, never followed";

    // A dot folder stays, and with it its parent; everything else goes.
    fs::create_directories(tree / ".keep" / "inner");
    fs::create_directories(tree / "gone");
    Touch(tree / ".keep" / "inner" / "f");
    Touch(tree / "gone" / "f");
    EXPECT_TRUE(DeleteDirectoryTree(tree.string() + "\\"));
    EXPECT_TRUE(fs::exists(tree / ".keep" / "inner" / "f"));
    EXPECT_FALSE(fs::exists(tree / "gone"));

    // A folder that is itself a link is not entered.
    fs::create_directory_symlink(outside, scratch.Path() / "dirlink");
    EXPECT_FALSE(DeleteDirectoryTree((scratch.Path() / "dirlink").string()));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    EXPECT_FALSE(DeleteDirectoryTree(""));
    EXPECT_FALSE(DeleteDirectoryTree((scratch.Path() / "missing").string()));
}
