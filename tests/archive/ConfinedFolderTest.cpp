#include "platform/archive/ConfinedFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class ConfinedFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_base = fs::temp_directory_path() /
                 ("confined-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_base);
        fs::create_directories(m_base / "root");
        fs::create_directories(m_base / "outside");
    }
    void TearDown() override { fs::remove_all(m_base); }

    std::string Root() const { return (m_base / "root").string(); }
    // Every file below the base folder but those below root.
    size_t FilesOutsideRoot() const
    {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(m_base / "outside"))
            n += e.is_regular_file() ? 1 : 0;
        for (const auto& e : fs::directory_iterator(m_base))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }

    fs::path m_base;
};

struct NameCase
{
    const char* name;
    bool taken;
};

TEST(ConfinedName, RefusesEveryNameThatLeavesItsFolder)
{
    const NameCase cases[] = {
        {"Teacher\\notes.txt", true},
        {"Teacher/12345notes.txt", true},
        {"a/b/c.txt", true},
        {"..\\..\\etc\\passwd", false},
        {"Teacher\\..\\..\\x", false},
        {"../x", false},
        {"a/../../x", false},
        {"/etc/passwd", false},
        {"\\server\\share", false},
        {"C:\\Windows\\x.dll", false},
        {"c:x", false},
        {"a//b", false},
        {"a\\\\b", false},
        {"a/./b", false},
        {".", false},
        {"..", false},
        {"a/", false},
        {"", false},
        {"a\nb", false},
        {"a\x7f", false},
        {"file:stream", false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(SplitConfinedName(c.name).has_value(), c.taken) << c.name;
    EXPECT_FALSE(SplitConfinedName(std::string(1001, 'a')).has_value());
    EXPECT_FALSE(SplitConfinedName(std::string(256, 'a')).has_value());
    EXPECT_TRUE(SplitConfinedName("x/" + std::string(255, 'a')).has_value());
    const auto parts = SplitConfinedName("Teacher\\sub/notes.txt");
    ASSERT_TRUE(parts);
    EXPECT_EQ(*parts, (std::vector<std::string>{"Teacher", "sub", "notes.txt"}));
}

TEST_F(ConfinedFolderTest, CreatesFoldersAndTheFileBelowTheRoot)
{
    const CConfinedFolder folder(Root());
    CConfinedFile file = folder.CreateFile("Teacher\\notes.txt");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.WriteAt(3, "def", 3));
    EXPECT_TRUE(file.WriteAt(0, "abc", 3));
    EXPECT_TRUE(file.Close());
    std::ifstream in(fs::path(Root()) / "Teacher" / "notes.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "abcdef");
    EXPECT_EQ(folder.PathOf("Teacher\\notes.txt"), Root() + "/Teacher/notes.txt");
    EXPECT_EQ((fs::status(fs::path(Root()) / "Teacher" / "notes.txt").permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ConfinedFolderTest, HostileNamesAndPlantedLinksWriteNothingOutside)
{
    const CConfinedFolder folder(Root());
    // A link inside the folder that points out of it, as a folder and as a file.
    fs::create_directory_symlink(m_base / "outside", fs::path(Root()) / "Teacher");
    fs::create_symlink(m_base / "outside" / "victim.txt", fs::path(Root()) / "victim.txt");
    for (const char* name :
         {"Teacher/notes.txt", "victim.txt", "../outside/x.txt", "/tmp/x.txt", "C:\\x.txt", "Teacher\\..\\..\\x.txt"}) {
        CConfinedFile file = folder.CreateFile(name);
        EXPECT_FALSE(file.IsOpen()) << name;
        EXPECT_FALSE(folder.CreateFolders(name)) << name;
    }
    EXPECT_EQ(FilesOutsideRoot(), 0u);
    EXPECT_FALSE(fs::exists(m_base / "outside" / "victim.txt"));
}

TEST_F(ConfinedFolderTest, RemovesOnlyFilesBelowTheRoot)
{
    const CConfinedFolder folder(Root());
    std::ofstream(m_base / "outside" / "keep.txt") << "keep";
    fs::create_directories(fs::path(Root()) / "dir");
    CConfinedFile file = folder.CreateFile("a/b.txt");
    file.Close();
    EXPECT_FALSE(folder.RemoveFile("../outside/keep.txt"));
    EXPECT_FALSE(folder.RemoveFile("dir"));
    EXPECT_FALSE(folder.RemoveFile("."));
    EXPECT_TRUE(fs::exists(m_base / "outside" / "keep.txt"));
    EXPECT_TRUE(fs::is_directory(fs::path(Root()) / "dir"));
    EXPECT_TRUE(folder.RemoveFile("a\\b.txt"));
    EXPECT_FALSE(fs::exists(fs::path(Root()) / "a" / "b.txt"));
    EXPECT_TRUE(fs::is_directory(Root()));
}

TEST_F(ConfinedFolderTest, AFileWrittenUnderItsOwnNameReplacesTheNamedOneOnlyWhenRenamed)
{
    const CConfinedFolder folder(Root());
    fs::create_directories(fs::path(Root()) / "Teacher");
    std::ofstream(fs::path(Root()) / "Teacher" / "notes.txt") << "old";
    std::string first, second;
    CConfinedFile a = folder.CreateTempFile("Teacher\\notes.txt", &first);
    CConfinedFile b = folder.CreateTempFile("Teacher\\notes.txt", &second);
    ASSERT_TRUE(a.IsOpen());
    ASSERT_TRUE(b.IsOpen());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind("Teacher/.", 0), 0u) << first;
    EXPECT_TRUE(a.Append("new", 3));
    EXPECT_TRUE(a.Close());
    std::ifstream kept(fs::path(Root()) / "Teacher" / "notes.txt");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "old");
    ASSERT_TRUE(folder.RenameFile(first, "Teacher\\notes.txt"));
    std::ifstream replaced(fs::path(Root()) / "Teacher" / "notes.txt");
    replaced >> text;
    EXPECT_EQ(text, "new");
    EXPECT_FALSE(fs::exists(fs::path(Root()) / first));
    // Nothing leaves the folder, and a folder is never replaced.
    fs::create_directories(fs::path(Root()) / "dir");
    EXPECT_FALSE(folder.RenameFile(second, "../outside/x.txt"));
    EXPECT_FALSE(folder.RenameFile(second, "dir"));
    EXPECT_FALSE(folder.RenameFile("../outside/keep.txt", "Teacher/x.txt"));
    EXPECT_FALSE(folder.CreateTempFile("../x.txt", nullptr).IsOpen());
    EXPECT_EQ(FilesOutsideRoot(), 0u);
}

} // namespace
