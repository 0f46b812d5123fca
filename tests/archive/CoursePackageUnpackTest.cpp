// Course packages unpacked beside themselves: a whole package takes its folder's place; a refused
// one (deflated zeros beyond the bound, a damaged entry after good ones) leaves nothing of itself,
// and an earlier unpack of the same course stays as it was.

#include "platform/archive/CoursePackage.h"

#include "tests/common/ZipFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zipfixture::Listing;
using zipfixture::Text;

class CoursePackageUnpackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_recv = fs::temp_directory_path() /
                 ("unpack-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_recv);
        fs::create_directories(m_recv / "teacher");
    }
    void TearDown() override { fs::remove_all(m_recv); }

    // The package teacher/unit1.vmz with these entries.
    std::string Package(const std::vector<zipfixture::Entry>& entries)
    {
        const fs::path path = m_recv / "teacher" / "unit1.vmz";
        EXPECT_TRUE(zipfixture::Write(path, entries));
        return path.string();
    }

    fs::path m_recv;
};

TEST_F(CoursePackageUnpackTest, AWholePackageTakesTheFoldersPlace)
{
    std::string folder;
    ASSERT_TRUE(UnpackCoursePackage(
        Package({{"index.htm", Text("<p>1</p>")}, {"old/page.htm", Text("old")}}), &folder));
    EXPECT_EQ(folder, (m_recv / "teacher" / "unit1").string());
    EXPECT_EQ(Listing(m_recv / "teacher"),
              std::vector<std::string>({"unit1", "unit1/index.htm", "unit1/old", "unit1/old/page.htm"}));

    // A newer package of the course replaces the unpack: nothing of the old one is kept.
    ASSERT_TRUE(UnpackCoursePackage(Package({{"index.htm", Text("<p>2</p>")}}), &folder));
    EXPECT_EQ(Listing(m_recv / "teacher"), std::vector<std::string>({"unit1", "unit1/index.htm"}));
    EXPECT_EQ(zipfixture::Read(m_recv / "teacher" / "unit1" / "index.htm"), Text("<p>2</p>"));
}

TEST_F(CoursePackageUnpackTest, ARefusedPackageLeavesNothingOfItselfBehind)
{
    ASSERT_TRUE(UnpackCoursePackage(Package({{"index.htm", Text("earlier")}}), nullptr));

    struct Case
    {
        const char* what;
        std::vector<zipfixture::Entry> entries;
        bool damaged;
    };
    const std::vector<Case> cases = {
        {"deflated zeros after good pages",
         {{"index.htm", Text("new")},
          {"res/a.gif", zipfixture::Noise(50000)},
          {"res/blank.bmp", std::vector<uint8_t>(40u << 20)}},
         false},
        {"a damaged entry after good pages",
         {{"index.htm", Text("new")},
          {"res/a.gif", zipfixture::Noise(50000)},
          {"res/b.gif", zipfixture::Noise(200000)}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string package = Package(c.entries);
        if (c.damaged) {
            ASSERT_TRUE(zipfixture::DamageLastEntry(package));
        }
        std::string folder = "untouched";
        EXPECT_FALSE(UnpackCoursePackage(package, &folder));
        EXPECT_EQ(folder, "untouched");
        // The package stays for the user; the earlier unpack is as it was; nothing else is there.
        EXPECT_EQ(Listing(m_recv / "teacher"), std::vector<std::string>({"unit1", "unit1.vmz", "unit1/index.htm"}));
        EXPECT_EQ(zipfixture::Read(m_recv / "teacher" / "unit1" / "index.htm"), Text("earlier"));
    }
}

} // namespace
