#include "classroom/FileSender.h"

#include "core/wire/Protocol.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;

class FakeLink : public IFileSendLink
{
public:
    bool Send(std::span<const uint8_t> packet) override
    {
        std::lock_guard lock(m_mutex);
        m_packets.emplace_back(packet.begin(), packet.end());
        return true;
    }
    int RemainSize() const override { return m_remain.load(); }
    std::vector<std::vector<uint8_t>> Packets() const
    {
        std::lock_guard lock(m_mutex);
        return m_packets;
    }
    // Words of the packets, the inner word for routed ones.
    std::vector<uint32_t> Words() const
    {
        std::vector<uint32_t> words;
        for (const auto& p : Packets()) {
            const uint32_t w = LoadU32(p.data());
            words.push_back(CommandWord(w).Class() == kClassToGroup ? LoadU32(p.data() + 12) : w);
        }
        return words;
    }
    std::atomic<int> m_remain{0};

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_packets;
};

class FileSenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                ("send-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                 std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_sender = std::make_unique<CFileSender>(m_link, [this](int code, int) {
            std::lock_guard lock(m_mutex);
            m_progress.push_back(code);
        });
        m_sender->SetSettings({101, "Teacher", false, 0});
    }
    void TearDown() override
    {
        m_sender.reset();
        fs::remove_all(m_dir);
    }
    std::string MakeFile(const std::string& name, uint32_t size)
    {
        const fs::path path = m_dir / name;
        std::ofstream out(path, std::ios::binary);
        for (uint32_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i));
        return path.string();
    }
    void Accept(uint32_t id)
    {
        ByteWriter w;
        w.U8(OfferAccepted).U32(id);
        ASSERT_EQ(m_sender->OnServerReply(DistributionAnnounce, w.Buffer()), CFileSender::ReplyAction::StartUpload);
    }
    bool WaitFor(int code)
    {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(m_mutex);
                if (std::find(m_progress.begin(), m_progress.end(), code) != m_progress.end())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path m_dir;
    FakeLink m_link;
    std::unique_ptr<CFileSender> m_sender;
    std::mutex m_mutex;
    std::vector<int> m_progress;
};

TEST_F(FileSenderTest, BlocksOf800BytesThenTheEnd)
{
    struct Case
    {
        uint32_t size;
        std::vector<uint32_t> offsets;
        uint32_t lastLength;
    };
    for (const Case& c : {Case{1600, {0, 800}, 800}, Case{1601, {0, 800, 1600}, 1}}) {
        m_link.Packets();
        FakeLink link;
        CFileSender sender(link, [this](int code, int) {
            std::lock_guard lock(m_mutex);
            m_progress.push_back(code);
        });
        sender.SetSettings({101, "Teacher", false, 0});
        {
            std::lock_guard lock(m_mutex);
            m_progress.clear();
        }
        ASSERT_EQ(sender.Offer(MakeFile("notes.txt", c.size), 1), CFileSender::OfferResult::Offered);
        ByteWriter w;
        w.U8(OfferAccepted).U32(33);
        ASSERT_EQ(sender.OnServerReply(DistributionAnnounce, w.Buffer()), CFileSender::ReplyAction::StartUpload);
        ASSERT_TRUE(sender.StartUpload());
        ASSERT_TRUE(WaitFor(CFileSender::kProgressEnd));
        const auto packets = link.Packets();
        // Offer, the blocks, the end; no announce without multicast distribution.
        ASSERT_EQ(packets.size(), 1 + c.offsets.size() + 1) << c.size;
        const auto offer = FileOffer::Read(std::span<const uint8_t>(packets[0]).subspan(4));
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->name, "Teacher\\notes.txt");
        EXPECT_EQ(offer->size, c.size);
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            const auto block = FileBlock::Read(std::span<const uint8_t>(packets[1 + i]).subspan(4));
            ASSERT_TRUE(block);
            EXPECT_EQ(block->fileId, 33u);
            EXPECT_EQ(block->offset, c.offsets[i]);
            EXPECT_EQ(block->data.size(), i + 1 == c.offsets.size() ? c.lastLength : 800u);
        }
        EXPECT_EQ(packets.back(), FileIdRequest(kCmdFileEnd, 33));
        sender.OnUploadEnd();
        EXPECT_EQ(link.Words().back(), kCmdFileComplete);
    }
}

TEST_F(FileSenderTest, SizeLimitsAndFilesThatCannotBeSent)
{
    const std::string limit = (m_dir / "limit.bin").string();
    std::ofstream(limit).close();
    fs::resize_file(limit, 23068672);
    EXPECT_EQ(m_sender->Offer(limit, 1), CFileSender::OfferResult::Offered);
    fs::resize_file(limit, 23068673);
    EXPECT_EQ(m_sender->Offer(limit, 1), CFileSender::OfferResult::TooBig);
    EXPECT_EQ(m_sender->Offer(MakeFile("empty.txt", 0), 1), CFileSender::OfferResult::EmptyFile);
    EXPECT_EQ(m_sender->Offer("", 1), CFileSender::OfferResult::EmptyPath);
    EXPECT_EQ(m_sender->Offer((m_dir / "missing").string(), 1), CFileSender::OfferResult::CannotOpen);
    // Only the one acceptable offer went out.
    EXPECT_EQ(m_link.Packets().size(), 1u);
}

TEST_F(FileSenderTest, MulticastAnnouncesAndACoursePackageIsNeverCompleted)
{
    m_sender->SetSettings({101, "Teacher", true, 0});
    m_sender->SetKind(DistributionCoursePackage);
    ASSERT_EQ(m_sender->Offer(MakeFile("unit1.vmz", 10), 99), CFileSender::OfferResult::Offered);
    Accept(8);
    EXPECT_EQ(m_link.Words(), (std::vector<uint32_t>{kCmdFileOffer, kCmdFileAnnounce}));
    const auto packets = m_link.Packets();
    EXPECT_EQ(LoadU32(packets[1].data() + 4), kGroupWholeClass);
    const auto notice = FileNotice::Read(std::span<const uint8_t>(packets[1]).subspan(20), kMaxReceivedNameBytes);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->name, "Teacher\\unit1.vmz");
    EXPECT_EQ(notice->fileId, 8u);
    m_sender->OnUploadEnd();
    EXPECT_EQ(m_link.Words().size(), 2u);
}

// The send thread's word that the upload ended reaches the dialog through its event queue, and the
// server's "stored" can come first. The class hears of the file once, as the kind it was sent as,
// even though the dialog turns to plain files as soon as the server holds it.
TEST_F(FileSenderTest, TheServersStoredBeforeTheThreadsEndCompletesTheFileOnceAsItsKind)
{
    m_sender->SetKind(DistributionCoursePage);
    ASSERT_EQ(m_sender->Offer(MakeFile("lesson.htm", 1601), 7), CFileSender::OfferResult::Offered);
    Accept(21);
    ASSERT_TRUE(m_sender->StartUpload());
    ASSERT_TRUE(WaitFor(CFileSender::kProgressEnd)); // posted, not yet handled
    EXPECT_EQ(m_sender->OnServerReply(DistributionEnd, {}), CFileSender::ReplyAction::Stored);
    m_sender->SetKind(DistributionPlainFile);
    m_sender->OnUploadEnd(); // the thread's word comes late
    std::vector<std::vector<uint8_t>> completes;
    for (const auto& p : m_link.Packets())
        if (CommandWord(LoadU32(p.data())).Class() == kClassToGroup && LoadU32(p.data() + 12) == kCmdFileComplete)
            completes.push_back(p);
    ASSERT_EQ(completes.size(), 1u);
    const auto notice = FileNotice::Read(std::span<const uint8_t>(completes[0]).subspan(20), kMaxReceivedNameBytes);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, DistributionCoursePage);
    EXPECT_EQ(notice->fileId, 21u);
}

TEST_F(FileSenderTest, RefusalsStoredFilesAndStops)
{
    ASSERT_EQ(m_sender->Offer(MakeFile("a.txt", 5000), 1), CFileSender::OfferResult::Offered);
    EXPECT_EQ(m_sender->OnServerReply(DistributionAnnounce, std::vector<uint8_t>{OfferRefused}),
              CFileSender::ReplyAction::Refused);
    // Nothing was accepted: a stop names no file.
    m_sender->Stop(1000);
    EXPECT_EQ(m_link.Words(), (std::vector<uint32_t>{kCmdFileOffer}));

    m_link.m_remain = 100; // the link is full: the thread waits
    ASSERT_EQ(m_sender->Offer(MakeFile("a.txt", 5000), 1), CFileSender::OfferResult::Offered);
    Accept(12);
    // A second acceptance does not start a second upload.
    ByteWriter again;
    again.U8(OfferAccepted).U32(13);
    EXPECT_EQ(m_sender->OnServerReply(DistributionAnnounce, again.Buffer()), CFileSender::ReplyAction::None);
    ASSERT_TRUE(m_sender->StartUpload());
    EXPECT_TRUE(m_sender->Stop(3000));
    const auto words = m_link.Words();
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(words[words.size() - 2], kCmdFileStop);
    EXPECT_EQ(words.back(), kCmdFileStopped);
    EXPECT_EQ(m_link.Packets()[words.size() - 2], FileIdRequest(kCmdFileStop, 12));

    // Already on the server: announced complete under no id.
    ASSERT_EQ(m_sender->Offer(MakeFile("a.txt", 5000), 1), CFileSender::OfferResult::Offered);
    EXPECT_EQ(m_sender->OnServerReply(DistributionAnnounce, std::vector<uint8_t>{OfferAlreadyStored}),
              CFileSender::ReplyAction::Stored);
    EXPECT_TRUE(m_sender->IsDone());
    const auto last = m_link.Packets().back();
    EXPECT_EQ(LoadU32(last.data() + 12), kCmdFileComplete);
    EXPECT_EQ(LoadU32(last.data() + 20), 0u);
}

TEST_F(FileSenderTest, AFileCutShortFailsInsteadOfCompleting)
{
    const std::string path = MakeFile("cut.bin", 4000);
    ASSERT_EQ(m_sender->Offer(path, 1), CFileSender::OfferResult::Offered);
    fs::resize_file(path, 1000);
    Accept(21);
    ASSERT_TRUE(m_sender->StartUpload());
    ASSERT_TRUE(WaitFor(CFileSender::kProgressFailed));
    EXPECT_TRUE(m_sender->Failed());
    for (uint32_t word : m_link.Words())
        EXPECT_NE(word, kCmdFileEnd);
    // The thread is done with it, and the server and the class are told to drop it.
    EXPECT_FALSE(m_sender->IsRunning());
    m_sender->Stop(3000);
    const auto words = m_link.Words();
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[words.size() - 2], kCmdFileStop);
    EXPECT_EQ(words.back(), kCmdFileStopped);
}

TEST_F(FileSenderTest, AFinishedUploadNoLongerRunsAndIsNeverStopped)
{
    for (uint32_t id : {40u, 41u}) {
        ASSERT_EQ(m_sender->Offer(MakeFile("twice.txt", 2000), 1), CFileSender::OfferResult::Offered);
        Accept(id);
        EXPECT_TRUE(m_sender->IsRunning());
        ASSERT_TRUE(m_sender->StartUpload());
        ASSERT_TRUE(WaitFor(CFileSender::kProgressEnd));
        {
            std::lock_guard lock(m_mutex);
            m_progress.clear();
        }
        EXPECT_FALSE(m_sender->IsRunning());
        m_sender->Stop(1000);
        EXPECT_EQ(m_link.Packets().back(), FileIdRequest(kCmdFileEnd, id));
    }
}

TEST_F(FileSenderTest, TheUploadIsPacedToTheRate)
{
    // 10 blocks of 816 bytes at 81600 bits per second: 80 ms each.
    m_sender->SetSettings({101, "Teacher", false, 81600});
    ASSERT_EQ(m_sender->Offer(MakeFile("paced.bin", 8000), 1), CFileSender::OfferResult::Offered);
    Accept(3);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_sender->StartUpload());
    ASSERT_TRUE(WaitFor(CFileSender::kProgressEnd));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(750));
}

// The schedule on a clock of the test's own: a block's time comes from the pass's start, not from
// the end of the block before.
class BlockScheduleTest : public ::testing::Test
{
protected:
    using Clock = CBlockSchedule::Clock;
    static constexpr std::chrono::milliseconds kShare{2};
    const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
    CBlockSchedule schedule;
};

TEST_F(BlockScheduleTest, WorkAndLateWakeUpsDoNotAddToEachBlock)
{
    schedule.Restart(t0);
    Clock::time_point due = t0;
    // Each block is sent 0.16 ms after its time (its work, a sleep that ended late).
    for (int i = 0; i < 1000; ++i)
        due = schedule.Sent(kShare, due + std::chrono::microseconds(160));
    EXPECT_EQ(due, t0 + 1000 * kShare);
}

TEST_F(BlockScheduleTest, ABlockSentLateLeavesTheNextLessTime)
{
    schedule.Restart(t0);
    EXPECT_EQ(schedule.Sent(kShare, t0), t0 + kShare);
    // Sent 30 ms after its time: the pass is behind by less than it may catch up on, so the next
    // blocks go at once, each at its own place in the pass.
    const Clock::time_point late = t0 + kShare + std::chrono::milliseconds(30);
    EXPECT_EQ(schedule.Sent(kShare, late), t0 + 2 * kShare);
    EXPECT_EQ(schedule.Sent(kShare, late), t0 + 3 * kShare);
}

TEST_F(BlockScheduleTest, AStallOrAHoldIsNotMadeUpInABurst)
{
    schedule.Restart(t0);
    schedule.Sent(kShare, t0);
    // A second's stall: the pass goes on from then.
    const Clock::time_point stalled = t0 + std::chrono::seconds(1);
    EXPECT_EQ(schedule.Sent(kShare, stalled), stalled);
    EXPECT_EQ(schedule.Sent(kShare, stalled), stalled + kShare);
    // A pause or a full queue restarts it.
    const Clock::time_point resumed = stalled + std::chrono::seconds(5);
    schedule.Restart(resumed);
    EXPECT_EQ(schedule.Sent(kShare, resumed), resumed + kShare);
    // No rate, no wait.
    EXPECT_EQ(schedule.Sent(std::chrono::milliseconds(0), resumed + kShare), resumed + kShare);
}

// The time left that the send window shows: what the pacing still has to spread over, or the pace
// the pass has really gone at when that is slower.
TEST(UploadTimeLeftTest, ThePacedSharesOfWhatIsLeftOrThePaceSoFarWhenSlower)
{
    using std::chrono::milliseconds;
    struct Case
    {
        const char* name;
        uint32_t sent, size;
        int64_t rate;
        milliseconds elapsed;
        std::optional<milliseconds> left;
    };
    // At the default 512000 bits a second a block packet of 816 bytes has 12 ms: 66.7 kB of the
    // file a second, a 4.4 MB package 66 s.
    const Case cases[] = {
        {"a 4.4 MB package at the start", 0, 4400000, 512000, milliseconds(0), milliseconds(66000)},
        {"on pace at nine tenths", 3960000, 4400000, 512000, milliseconds(59400), milliseconds(6600)},
        {"held back to half the pace", 2200000, 4400000, 512000, milliseconds(66000), milliseconds(66000)},
        {"a short last block counts its own share", 0, 1601, 512000, milliseconds(0), milliseconds(24)},
        {"the last 17 bytes of a file", 1600, 1617, 81600, milliseconds(160), milliseconds(3)},
        {"the class bandwidth's 256 kbit/s", 0, 8000, PacingRate(512000, 256), milliseconds(0), milliseconds(240)},
        {"no rate: the pace so far", 1000, 4000, 0, milliseconds(500), milliseconds(1500)},
        {"no rate and nothing sent: nothing tells", 0, 4000, 0, milliseconds(0), std::nullopt},
        {"all sent", 4000, 4000, 512000, milliseconds(60), milliseconds(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UploadTimeLeft(c.sent, c.size, c.rate, c.elapsed), c.left);
    }
}

} // namespace
