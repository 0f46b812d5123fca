// The server's part of a file distribution, over a transport of the test's own: the slow part
// (storing, unpacking) runs where the transport says, away from the server, which keeps serving;
// no upload's content is held in memory; missing blocks are answered from disk, at each member's
// paced share; and a hostile course package leaves nothing on the server.

#include "TestServerFixture.h"

#include "core/wire/DistributionPackets.h"
#include "core/wire/Protocol.h"
#include "platform/framework/ByteStream.h"
#include "tests/common/ZipFixtures.h"
#include "testserver/ClassroomServer.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTeacherLink = 1, kStudentALink = 2, kStudentBLink = 3, kAssistantLink = 4;

// Packets by link, and the slow jobs the server handed over, held until the test runs them.
class HeldLinks : public IServerLinks
{
public:
    void SendToLink(uint32_t link, const std::vector<uint8_t>& packet) override { sent[link].push_back(packet); }
    void SendUdp(uint32_t, uint16_t, const std::vector<uint8_t>&) override {}
    void RunOutside(std::function<bool()> work, std::function<void(bool)> done) override
    {
        if (holdJobs)
            jobs.push_back({std::move(work), std::move(done)});
        else
            done(work());
    }
    // Runs the held jobs as the transport's worker would: the work, then done.
    void RunJobs()
    {
        for (auto& [work, done] : std::exchange(jobs, {}))
            done(work());
    }
    // The packets of link with that word (mask applied), taken out of what was sent.
    std::vector<std::vector<uint8_t>> Take(uint32_t link, uint32_t word, uint32_t mask = 0xFFFFFFFF)
    {
        std::vector<std::vector<uint8_t>> out, rest;
        for (auto& p : sent[link])
            ((WordOf(p) & mask) == (word & mask) ? out : rest).push_back(std::move(p));
        sent[link] = std::move(rest);
        return out;
    }

    bool holdJobs = true;
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> sent;
    std::vector<std::pair<std::function<bool()>, std::function<void(bool)>>> jobs;
};

class FileRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() /
                   ("relay-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_folder);
        ServerConfig c = MakeConfig();
        c.fileFolder = m_folder.string();
        m_server = std::make_unique<CClassroomServer>(c, m_links);
        for (auto [link, name, password] : {std::tuple{kTeacherLink, "teacher", "t-pass"},
                                            {kStudentALink, "student1", "s1"},
                                            {kStudentBLink, "student2", "s2"},
                                            {kAssistantLink, "assistant", "a-pass"}}) {
            m_server->OnLinkOpened(link, 0x0100007F, 40000);
            Feed(link, LoginRequest(name, password));
            Feed(link, WordAndU32(0x01210300, 1));
        }
        m_links.sent.clear();
    }
    void TearDown() override
    {
        m_server.reset();
        fs::remove_all(m_folder);
    }

    void Feed(uint32_t link, const std::vector<uint8_t>& packet)
    {
        m_server->OnLinkPacket(link, packet.data(), packet.size());
    }

    // Offers and uploads content as name through link; the file id (0 when refused). The end is
    // sent when end.
    uint32_t Upload(const std::string& name, const std::vector<uint8_t>& content, uint8_t kind, bool end = true,
                    uint32_t link = kTeacherLink)
    {
        Feed(link, OfferPacket(name, content.size(), kind));
        auto replies = m_links.Take(link, kCmdFileOffer);
        if (replies.size() != 1 || replies[0].size() < 9 || replies[0][4] != OfferAccepted)
            return 0;
        const uint32_t id = U32At(replies[0], 5);
        for (const ServerPeer::Packet& block : BlockPackets(id, content))
            Feed(link, block);
        if (end)
            Feed(link, FileIdRequest(kCmdFileEnd, id));
        return id;
    }
    // The member's missing-block request; the answered blocks, by offset.
    std::map<uint32_t, std::vector<uint8_t>> AskMissing(uint32_t link, uint32_t id, uint32_t first, uint32_t count)
    {
        MissingBlocks request;
        request.fileId = id;
        for (uint32_t b = first; b < first + count; ++b)
            request.blocks.push_back(static_cast<uint16_t>(b));
        Feed(link, request.Packet());
        std::map<uint32_t, std::vector<uint8_t>> blocks;
        for (const auto& p : m_links.Take(link, kCmdFileBlock))
            blocks[U32At(p, 8)] = std::vector<uint8_t>(p.begin() + 16, p.end());
        return blocks;
    }

    fs::path m_folder;
    HeldLinks m_links;
    std::unique_ptr<CClassroomServer> m_server;
};

TEST_F(FileRelayTest, StoringRunsAwayFromTheServerWhichKeepsServingMeanwhile)
{
    const std::vector<uint8_t> content = zipfixture::Noise(5 * kFileBlockBytes + 17);
    const uint32_t id = Upload("teacher\\notes.bin", content, DistributionPlainFile);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(m_links.jobs.size(), 1u) << "the store was handed to the transport";
    EXPECT_TRUE(m_links.Take(kTeacherLink, kCmdFileEnd).empty()) << "not stored yet";
    EXPECT_FALSE(fs::exists(m_folder / "teacher" / "notes.bin"));

    // Meanwhile the server answers: a keep-alive, and missing blocks from what was uploaded.
    Feed(kStudentALink, WordAndU32(0x01211100, kStudent1));
    EXPECT_EQ(m_links.Take(kStudentALink, 0x01211200).size(), 1u);
    auto blocks = AskMissing(kStudentALink, id, 5, 1);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[5 * kFileBlockBytes], std::vector<uint8_t>(content.end() - 17, content.end()));

    // The uploader's notice that the file is complete follows at once; its receivers fetch the file
    // then, so it waits for the store.
    ByteWriter complete;
    CommandHeader::ToGroup(kGroupWholeClass, kTeacher, CommandWord(kCmdFileComplete)).Write(complete);
    FileNotice{id, "teacher\\notes.bin", static_cast<uint32_t>(content.size()), DistributionPlainFile}.Write(complete);
    Feed(kTeacherLink, complete.Take());
    EXPECT_TRUE(m_links.Take(kStudentBLink, kRouteToGroup).empty());

    m_links.RunJobs();
    EXPECT_EQ(zipfixture::Read(m_folder / "teacher" / "notes.bin"), content);
    EXPECT_EQ(m_links.Take(kStudentBLink, kRouteToGroup).size(), 1u) << "the notice goes on once the file is there";
    const auto stored = m_links.Take(kTeacherLink, kCmdFileEnd);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(U32At(stored[0], 4), id);
    const auto told = m_links.Take(kStudentBLink, kCmdFileEnd);
    ASSERT_EQ(told.size(), 1u) << "the class learns the end once it is stored";
    EXPECT_EQ(U32At(told[0], 4), kTeacher);
    EXPECT_EQ(U32At(told[0], 8), id);
    // Now the blocks come from the stored file.
    blocks = AskMissing(kStudentBLink, id, 0, 6);
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[0], std::vector<uint8_t>(content.begin(), content.begin() + kFileBlockBytes));
}

// Each member stores only into its own folder, whatever name it gives, so that nobody replaces
// another's file or leaves one at the root; and tells the class only of files in its own folder,
// which the receivers file and fetch by that name.
TEST_F(FileRelayTest, UploadsAndTheirNoticesStayInTheSendersOwnFolder)
{
    m_links.holdJobs = false;
    Feed(kTeacherLink, FlagRequest(0x1000, 1, {kStudent1})); // student1 is the speaker
    const std::vector<uint8_t> lesson = zipfixture::Noise(1000, 1), forged = zipfixture::Noise(900, 2);
    ASSERT_NE(Upload("teacher\\lesson.html", lesson, DistributionCoursePage), 0u);
    struct Case
    {
        const char* what;
        uint32_t link;
        const char* name;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"the assistant over the teacher's file", kAssistantLink, "teacher\\lesson.html", false},
        {"the speaker over the teacher's file", kStudentALink, "teacher\\lesson.html", false},
        {"the speaker at the root", kStudentALink, "lesson.html", false},
        {"the assistant at the root", kAssistantLink, "lesson.html", false},
        {"the teacher at the root", kTeacherLink, "lesson.html", false},
        {"the speaker as its folder", kStudentALink, "student1", false},
        {"the speaker in a folder named like its own", kStudentALink, "student1x\\lesson.html", false},
        {"the speaker out of its folder", kStudentALink, "student1\\..\\teacher\\lesson.html", false},
        {"the speaker in its own folder", kStudentALink, "student1\\lesson.html", true},
        {"the assistant in its own folder", kAssistantLink, "assistant/unit/lesson.html", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t id = Upload(c.name, forged, DistributionCoursePage, true, c.link);
        EXPECT_EQ(id != 0, c.stored);
        if (c.stored) {
            std::string path = c.name;
            std::replace(path.begin(), path.end(), '\\', '/');
            EXPECT_EQ(zipfixture::Read(m_folder / path), forged);
        }
    }
    EXPECT_EQ(zipfixture::Read(m_folder / "teacher" / "lesson.html"), lesson) << "the teacher's file stays";
    EXPECT_FALSE(fs::exists(m_folder / "lesson.html"));

    // The notices to the class name a file of the sender's own folder, or go nowhere.
    struct Notice
    {
        const char* what;
        uint32_t link;
        uint32_t sender;
        const char* name;
        bool passes;
    };
    const std::vector<Notice> notices = {
        {"the assistant's notice of the teacher's file", kAssistantLink, kAssistant, "teacher\\lesson.html", false},
        {"the speaker's notice of the teacher's file", kStudentALink, kStudent1, "teacher\\lesson.html", false},
        {"a notice of a file at the root", kAssistantLink, kAssistant, "lesson.html", false},
        {"the teacher's notice of its own file", kTeacherLink, kTeacher, "teacher\\lesson.html", true},
        {"the speaker's notice of its own file", kStudentALink, kStudent1, "student1\\lesson.html", true},
    };
    for (const Notice& n : notices) {
        for (uint32_t word : {kCmdFileAnnounce, kCmdFileComplete}) {
            SCOPED_TRACE(std::string(n.what) + (word == kCmdFileAnnounce ? ", announce" : ", complete"));
            ByteWriter w;
            CommandHeader::ToGroup(kGroupWholeClass, n.sender, CommandWord(word)).Write(w);
            FileNotice{7, n.name, 900, DistributionCoursePage}.Write(w);
            m_links.sent.clear();
            Feed(n.link, w.Take());
            EXPECT_EQ(m_links.Take(kStudentBLink, kRouteToGroup).size(), n.passes ? 1u : 0u);
        }
    }
}

// Four open offers of the largest size and three finished uploads: not their bytes in memory.
TEST_F(FileRelayTest, NoUploadHoldsItsContentInMemory)
{
    m_links.holdJobs = false;
    const std::vector<uint8_t> content = zipfixture::Noise(4u << 20);
    const std::vector<uint8_t> block(kFileBlockBytes, 1);
    const auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t before = inUse();
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(Upload("teacher\\file" + std::to_string(i) + ".bin", content, DistributionPlainFile), 0u);
    EXPECT_EQ(m_links.Take(kTeacherLink, kCmdFileEnd).size(), 3u);
    for (int i = 0; i < 4; ++i) {
        Feed(kTeacherLink, OfferPacket("teacher\\open" + std::to_string(i) + ".bin", CFileRelay::kMaxFileBytes,
                                       DistributionPlainFile));
        const auto reply = m_links.Take(kTeacherLink, kCmdFileOffer);
        ASSERT_EQ(reply.size(), 1u);
        ASSERT_EQ(reply[0][4], OfferAccepted);
        FileBlock last;
        last.fileId = U32At(reply[0], 5);
        last.offset = (CFileRelay::kMaxFileBytes / kFileBlockBytes - 1) * kFileBlockBytes;
        last.data = block;
        Feed(kTeacherLink, last.Packet());
    }
    m_links.sent.clear();
    const size_t after = inUse();
    EXPECT_LT(after > before ? after - before : 0, size_t(4) << 20)
        << "the relay holds " << (after - before) / 1024 << " KiB";
}

TEST_F(FileRelayTest, MissingBlocksAreAnsweredAtEachMembersShare)
{
    m_links.holdJobs = false;
    // The pacing reads a clock of the test's own, so that the counts hold however slowly this runs.
    CFileRelay::Clock::time_point now{};
    m_server->FileRelay().SetClock([&now] { return now; });
    const std::vector<uint8_t> content = zipfixture::Noise(1600 * kFileBlockBytes);
    const uint32_t id = Upload("teacher\\big.bin", content, DistributionPlainFile);
    ASSERT_NE(id, 0u);
    // Three full requests at once: the burst is answered, the rest not.
    size_t answered = 0;
    for (uint32_t first : {0u, 501u, 1002u})
        answered += AskMissing(kStudentALink, id, first, 501).size();
    EXPECT_EQ(answered, size_t(CFileRelay::kMissingBlocksBurst));
    EXPECT_EQ(m_server->FileRelay().MissingBlocksRefused(), 3 * 501 - CFileRelay::kMissingBlocksBurst);
    // Another member has a share of its own.
    EXPECT_EQ(AskMissing(kStudentBLink, id, 1002, 501).size(), 501u);
    // The share comes back at its steady rate, and no faster than that.
    now += std::chrono::seconds(1);
    EXPECT_EQ(AskMissing(kStudentALink, id, 1002, 501).size(), size_t(CFileRelay::kMissingBlocksPerSecond));
    now += std::chrono::seconds(60);
    EXPECT_EQ(AskMissing(kStudentALink, id, 0, 501).size(), 501u);
}

// Course packages are unpacked on the server so that it serves their pages. One that is refused
// there is refused to its sender, and leaves nothing: neither the package, nor any of its pages.
TEST_F(FileRelayTest, ARefusedCoursePackageLeavesNothingOnTheServer)
{
    m_links.holdJobs = false;
    struct Case
    {
        const char* what;
        std::vector<zipfixture::Entry> entries;
        bool damaged;
    };
    const std::vector<Case> cases = {
        {"deflated zeros",
         {{"index.htm", zipfixture::Text("<p>x</p>")}, {"blank.bmp", std::vector<uint8_t>(40u << 20)}},
         false},
        {"damaged after good pages",
         {{"index.htm", zipfixture::Text("<p>x</p>")}, {"res/b.gif", zipfixture::Noise(200000)}},
         true},
    };
    const fs::path scratch = m_folder.string() + "-packages";
    fs::create_directories(scratch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path package = scratch / "unit.vmz";
        ASSERT_TRUE(zipfixture::Write(package, c.entries));
        if (c.damaged) {
            ASSERT_TRUE(zipfixture::DamageLastEntry(package));
        }
        ASSERT_NE(Upload("teacher\\unit.vmz", zipfixture::Read(package), DistributionCoursePackage), 0u);
        EXPECT_TRUE(m_links.Take(kTeacherLink, kCmdFileEnd).empty());
        const auto refused = m_links.Take(kTeacherLink, kCmdFileOffer);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0][4], OfferRefused);
        EXPECT_TRUE(m_links.Take(kStudentALink, kCmdFileEnd).empty()) << "the class is told nothing";
        // The uploader's folder may stay; nothing is in it.
        EXPECT_EQ(zipfixture::Listing(m_folder), std::vector<std::string>({"teacher"}));
    }
    fs::remove_all(scratch);

    // A whole package is kept and served as its pages.
    const fs::path good = m_folder.string() + "-good.vmz";
    ASSERT_TRUE(zipfixture::Write(good, {{"index.htm", zipfixture::Text("<p>ok</p>")}}));
    ASSERT_NE(Upload("teacher\\unit.vmz", zipfixture::Read(good), DistributionCoursePackage), 0u);
    EXPECT_EQ(m_links.Take(kTeacherLink, kCmdFileEnd).size(), 1u);
    EXPECT_EQ(zipfixture::Listing(m_folder),
              std::vector<std::string>({"teacher", "teacher/unit", "teacher/unit.vmz", "teacher/unit/index.htm"}));
    fs::remove(good);
}

} // namespace
