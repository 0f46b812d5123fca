#include "platform/archive/ZipArchive.h"

#include "tests/common/ZipFixtures.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Entry
{
    std::string name;
    std::string content;
    uint32_t unixMode = 0; // 0: as libzip writes it
};

// An archive written with libzip itself, entry names and attributes as given, nothing checked.
void WriteRawArchive(const fs::path& path, const std::vector<Entry>& entries)
{
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    for (const Entry& e : entries) {
        zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
        const zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << e.name;
        if (e.unixMode)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, e.unixMode << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ZipArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_base = fs::temp_directory_path() /
                 ("zip-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_base);
        fs::create_directories(m_base / "recv" / "out");
    }
    void TearDown() override { fs::remove_all(m_base); }

    size_t FilesBelow(const fs::path& dir) const
    {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            n += e.is_regular_file() || e.is_symlink() ? 1 : 0;
        return n;
    }

    fs::path m_base;
};

TEST_F(ZipArchiveTest, AddedFilesComeBackWithTheirPathsAndBytes)
{
    std::ofstream(m_base / "page.htm", std::ios::binary) << "<html>page</html>";
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    std::ofstream(m_base / "big.bin", std::ios::binary) << big;
    {
        CZipArchive archive;
        ASSERT_TRUE(archive.Open((m_base / "unit1.vmz").string(), CZipArchive::CreateNew));
        EXPECT_TRUE(archive.AddNewFile((m_base / "page.htm").string(), "unit1/page.htm"));
        EXPECT_TRUE(archive.AddNewFile((m_base / "big.bin").string(), "unit1/res/big.bin"));
        EXPECT_FALSE(archive.AddNewFile((m_base / "page.htm").string(), "../evil.htm"));
        EXPECT_TRUE(archive.Close());
    }
    CZipArchive archive;
    ASSERT_TRUE(archive.Open((m_base / "unit1.vmz").string()));
    ASSERT_EQ(archive.GetNoEntries(), 2);
    const fs::path out = m_base / "recv" / "unit1";
    for (int i = 0; i < archive.GetNoEntries(); ++i)
        EXPECT_TRUE(archive.ExtractFile(i, out.string(), 65535));
    archive.Close();
    EXPECT_EQ(ReadFile(out / "unit1" / "page.htm"), "<html>page</html>");
    EXPECT_EQ(ReadFile(out / "unit1" / "res" / "big.bin"), big);
}

TEST_F(ZipArchiveTest, HostileEntriesWriteNothingOutsideTheFolder)
{
    const std::vector<Entry> hostile = {
        {"../escape.txt", "x"},      {"../../etc/cron.d/x", "x"}, {"/tmp/absolute.txt", "x"},
        {"C:\\Windows\\x.dll", "x"}, {"a\\..\\..\\x.txt", "x"},   {"link", (m_base / "outside").string(), 0120777},
        {"dev", "", 0020644},        {"ok/../../x", "x"},
    };
    for (const Entry& e : hostile) {
        const fs::path zip = m_base / "hostile.zip";
        WriteRawArchive(zip, {e});
        CZipArchive archive;
        ASSERT_TRUE(archive.Open(zip.string()));
        ASSERT_EQ(archive.GetNoEntries(), 1);
        EXPECT_FALSE(archive.ExtractFile(0, (m_base / "recv" / "out").string())) << e.name;
        archive.Close();
    }
    EXPECT_EQ(FilesBelow(m_base / "recv"), 0u);
    fs::remove(m_base / "hostile.zip");
    EXPECT_EQ(FilesBelow(m_base), 0u);
}

TEST_F(ZipArchiveTest, FolderEntriesAndBrokenArchives)
{
    WriteRawArchive(m_base / "dirs.zip", {{"sub/", ""}, {"sub/a.txt", "a"}});
    CZipArchive archive;
    ASSERT_TRUE(archive.Open((m_base / "dirs.zip").string()));
    EXPECT_TRUE(archive.ExtractFile(0, (m_base / "recv" / "out").string()));
    EXPECT_TRUE(archive.ExtractFile(1, (m_base / "recv" / "out").string()));
    EXPECT_FALSE(archive.ExtractFile(2, (m_base / "recv" / "out").string()));
    EXPECT_FALSE(archive.ExtractFile(-1, (m_base / "recv" / "out").string()));
    EXPECT_EQ(ReadFile(m_base / "recv" / "out" / "sub" / "a.txt"), "a");
    archive.Close();

    std::ofstream(m_base / "junk.vmz", std::ios::binary) << "PK\x03\x04 not really";
    EXPECT_FALSE(archive.Open((m_base / "junk.vmz").string()));
    EXPECT_FALSE(archive.Open((m_base / "missing.vmz").string()));
    EXPECT_EQ(archive.GetNoEntries(), 0);
}

// A few kilobytes of deflated zeros would fill the disk: what may be inflated is bounded by the
// archive's own size, and the same bytes kept as they are (no gain from deflating) still unpack.
TEST_F(ZipArchiveTest, DeflatedZerosBeyondTheRatioAreRefusedAndTheSameBytesStoredAreNot)
{
    const std::vector<uint8_t> zeros(24u << 20, 0);
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "deflated");
        const fs::path zip = m_base / "zeros.vmz";
        ASSERT_TRUE(zipfixture::Write(zip, {{"unit/blank.bmp", zeros, stored}}));
        CZipArchive archive;
        ASSERT_TRUE(archive.Open(zip.string()));
        const fs::path out = m_base / "recv" / (stored ? "stored" : "deflated");
        EXPECT_EQ(archive.ExtractFile(0, out.string()), stored);
        archive.Close();
        EXPECT_EQ(FilesBelow(out), stored ? 1u : 0u);
        if (!stored) {
            EXPECT_LT(archive.InflateLimit(), zeros.size());
        }
        fs::remove(zip);
    }
}

TEST_F(ZipArchiveTest, CapsHoldOnTheEntriesAndOnWhatIsInflated)
{
    CZipArchive::Limits limits;
    limits.entries = 3;
    limits.entryBytes = 1000;
    limits.totalBytes = 2500;
    const fs::path out = m_base / "recv" / "out";

    ASSERT_TRUE(zipfixture::Write(m_base / "four.zip", {{"a", {1}}, {"b", {2}}, {"c", {3}}, {"d", {4}}}));
    CZipArchive archive;
    archive.SetLimits(limits);
    EXPECT_FALSE(archive.Open((m_base / "four.zip").string())) << "more entries than the cap";

    ASSERT_TRUE(zipfixture::Write(
        m_base / "sizes.zip",
        {{"one", zipfixture::Noise(1001)}, {"two", zipfixture::Noise(900)}, {"three", zipfixture::Noise(900)}}));
    ASSERT_TRUE(archive.Open((m_base / "sizes.zip").string()));
    EXPECT_FALSE(archive.ExtractFile(0, out.string())) << "an entry above the cap";
    EXPECT_TRUE(archive.ExtractFile(1, out.string()));
    EXPECT_TRUE(archive.ExtractFile(2, out.string()));
    archive.Close();
    EXPECT_EQ(zipfixture::Listing(out), std::vector<std::string>({"three", "two"}));

    limits.entryBytes = 950;
    limits.totalBytes = 1500;
    archive.SetLimits(limits);
    ASSERT_TRUE(archive.Open((m_base / "sizes.zip").string()));
    EXPECT_TRUE(archive.ExtractFile(1, (out / "again").string()));
    EXPECT_FALSE(archive.ExtractFile(2, (out / "again").string())) << "beyond the total";
    EXPECT_EQ(archive.ExtractedBytes(), 900u);
    archive.Close();
    EXPECT_EQ(zipfixture::Listing(out / "again"), std::vector<std::string>({"two"}))
        << "the refused entry left nothing";
}

} // namespace
