#include "classroom/FileReceiver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class FileReceiverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                ("recv-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                 std::to_string(::getpid()));
        fs::remove_all(m_dir);
        m_receiver = std::make_unique<CFileReceiver>((m_dir / "recv").string(),
                                                     [this](std::vector<uint8_t> p) { m_sent.push_back(std::move(p)); },
                                                     [this] { ++m_finished; });
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::vector<uint8_t> Announce(uint32_t id, const std::string& name, uint32_t size, uint8_t kind = 0)
    {
        ByteWriter w;
        FileNotice{id, name, size, kind}.Write(w);
        return w.Take();
    }
    static std::vector<uint8_t> Content(uint32_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 31 + 7);
        return bytes;
    }
    bool Block(uint32_t id, uint32_t offset, std::span<const uint8_t> data)
    {
        const std::vector<uint8_t> packet = FileBlock{id, offset, data}.Packet();
        return m_receiver->OnNetCommand(DistributionBlock, std::span<const uint8_t>(packet).subspan(4));
    }
    void SendBlocks(uint32_t id, const std::vector<uint8_t>& content, std::initializer_list<uint32_t> blocks)
    {
        for (uint32_t b : blocks)
            Block(id, b * 800, std::span<const uint8_t>(content).subspan(b * 800, BlockLength(content.size(), b)));
    }
    std::string ReadBack(const std::string& rel) const { return ReadBack("recv", rel); }
    std::string ReadBack(const std::string& folder, const std::string& rel) const
    {
        std::ifstream in(m_dir / folder / rel, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Seconds(int n)
    {
        for (int i = 0; i < n; ++i)
            m_receiver->OnSecondTick();
    }

    fs::path m_dir;
    std::unique_ptr<CFileReceiver> m_receiver;
    std::vector<std::vector<uint8_t>> m_sent;
    int m_finished = 0;
};

TEST_F(FileReceiverTest, AFileOfSeveralBlocksWithAShortLastOne)
{
    const std::vector<uint8_t> content = Content(1601);
    ASSERT_TRUE(m_receiver->OnNetCommand(DistributionAnnounce, Announce(5, "Teacher\\notes.txt", 1601)));
    EXPECT_EQ(m_receiver->Blocks(), 3u);
    SendBlocks(5, content, {0, 1});
    EXPECT_EQ(m_finished, 0);
    SendBlocks(5, content, {2});
    EXPECT_EQ(m_finished, 1);
    EXPECT_EQ(ReadBack("Teacher/notes.txt"), std::string(content.begin(), content.end()));
    EXPECT_EQ(m_receiver->LocalPath(), (m_dir / "recv" / "Teacher" / "notes.txt").string());
}

TEST_F(FileReceiverTest, AnnouncesThatAreNotTaken)
{
    const std::vector<uint8_t> refused[] = {
        Announce(5, std::string(1001, 'a'), 10),
        Announce(5, "..\\..\\x.txt", 10),
        Announce(5, "/etc/passwd", 10),
        Announce(5, "C:\\x.txt", 10),
        Announce(5, "T\\x.txt", 0),
        Announce(5, "T\\x.txt", 23068673),
    };
    for (const auto& announce : refused)
        EXPECT_FALSE(m_receiver->OnNetCommand(DistributionAnnounce, announce));
    EXPECT_FALSE(fs::exists(m_dir / "x.txt"));
    EXPECT_TRUE(m_receiver->OnNetCommand(DistributionAnnounce, Announce(5, "T\\x.txt", 23068672)));
    // A dialog serves one file.
    EXPECT_FALSE(m_receiver->OnNetCommand(DistributionAnnounce, Announce(6, "T\\y.txt", 10)));
    // Another file's packets are not its.
    const std::vector<uint8_t> other = FileBlock{6, 0, Content(10)}.Packet();
    EXPECT_FALSE(m_receiver->OnNetCommand(DistributionBlock, std::span<const uint8_t>(other).subspan(4)));
}

TEST_F(FileReceiverTest, BlocksOutsideTheFileUnalignedShortOrRepeatedAreIgnored)
{
    const std::vector<uint8_t> content = Content(1601);
    ASSERT_TRUE(m_receiver->OnNetCommand(DistributionAnnounce, Announce(5, "T\\f.bin", 1601)));
    const std::vector<uint8_t> wrong(800, 0xEE);
    EXPECT_EQ(m_receiver->WriteBlock(std::span<const uint8_t>(wrong).first(1), 2400), 0u); // past the end
    EXPECT_EQ(m_receiver->WriteBlock(wrong, 400), 0u);                                     // unaligned
    EXPECT_EQ(m_receiver->WriteBlock(std::span<const uint8_t>(wrong).first(799), 0), 0u);  // short
    EXPECT_EQ(m_receiver->WriteBlock(wrong, 1600), 0u);                                    // last is 1 byte
    EXPECT_EQ(m_receiver->WriteBlock(std::span<const uint8_t>(content).first(800), 0), 800u);
    EXPECT_EQ(m_receiver->WriteBlock(wrong, 0), 0u); // repeated
    EXPECT_EQ(m_receiver->BlocksWritten(), 1u);
    SendBlocks(5, content, {1, 2});
    EXPECT_EQ(m_finished, 1);
    EXPECT_EQ(ReadBack("T/f.bin"), std::string(content.begin(), content.end()));
}

TEST_F(FileReceiverTest, LostBlocksAreAskedForAfterEveryFourSilentSeconds)
{
    const uint32_t size = 700 * 800 + 5;
    const std::vector<uint8_t> content = Content(size);
    ASSERT_TRUE(m_receiver->OnNetCommand(DistributionAnnounce, Announce(9, "T\\big.bin", size)));
    // The last block comes while 600 earlier ones are lost.
    for (uint32_t b = 0; b < 50; ++b)
        SendBlocks(9, content, {b});
    for (uint32_t b = 650; b <= 700; ++b)
        SendBlocks(9, content, {b});
    EXPECT_EQ(m_finished, 0);
    Seconds(3);
    EXPECT_TRUE(m_sent.empty());
    Seconds(1);
    ASSERT_EQ(m_sent.size(), 1u);
    auto request = MissingBlocks::Read(std::span<const uint8_t>(m_sent[0]).subspan(4));
    ASSERT_TRUE(request);
    EXPECT_EQ(m_sent[0].size(), 1014u);
    EXPECT_EQ(request->blocks.size(), 501u);
    EXPECT_EQ(request->blocks.front(), 50);
    // The whole answer is in: the rest waits for the next four seconds without a block.
    for (uint16_t b : request->blocks)
        SendBlocks(9, content, {b});
    EXPECT_EQ(m_sent.size(), 1u);
    Seconds(3);
    EXPECT_EQ(m_sent.size(), 1u);
    Seconds(1);
    ASSERT_EQ(m_sent.size(), 2u);
    request = MissingBlocks::Read(std::span<const uint8_t>(m_sent[1]).subspan(4));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->blocks.size(), 99u);
    EXPECT_EQ(request->blocks.front(), 551);
    // The answer's last block completes the file and finishes it; the end of the upload that
    // follows changes nothing.
    for (uint16_t b : request->blocks) {
        EXPECT_EQ(m_finished, 0);
        SendBlocks(9, content, {b});
    }
    EXPECT_EQ(m_finished, 1);
    ByteWriter end;
    end.U32(9);
    EXPECT_TRUE(m_receiver->OnNetCommand(DistributionEnd, end.Buffer()));
    EXPECT_EQ(m_finished, 1);
    EXPECT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(ReadBack("T/big.bin"), std::string(content.begin(), content.end()));
    Seconds(8);
    EXPECT_EQ(m_sent.size(), 2u);
}

// The end of the upload and the file's completion change nothing of the pace: the request still
// comes after four seconds without a block, and a partial answer is asked again four seconds later.
TEST_F(FileReceiverTest, AfterTheUploadsEndTheMissingBlocksStillWaitForFourSilentSeconds)
{
    for (const uint8_t notice : {uint8_t(DistributionEnd), uint8_t(DistributionComplete)}) {
        SCOPED_TRACE(int(notice));
        m_sent.clear();
        m_finished = 0;
        m_receiver = std::make_unique<CFileReceiver>((m_dir / ("recv" + std::to_string(notice))).string(),
                                                     [this](std::vector<uint8_t> p) { m_sent.push_back(std::move(p)); },
                                                     [this] { ++m_finished; });
        const std::vector<uint8_t> content = Content(8 * 800);
        ASSERT_TRUE(m_receiver->OnNetCommand(DistributionAnnounce, Announce(6, "T\\end.bin", 8 * 800)));
        SendBlocks(6, content, {0, 2, 4, 6, 7});
        Seconds(1);
        ByteWriter end;
        end.U32(6);
        ASSERT_TRUE(m_receiver->OnNetCommand(notice, end.Buffer()));
        // The notice is no block: the silence it came in goes on being counted.
        Seconds(2);
        EXPECT_TRUE(m_sent.empty());
        Seconds(1);
        ASSERT_EQ(m_sent.size(), 1u);
        auto request = MissingBlocks::Read(std::span<const uint8_t>(m_sent[0]).subspan(4));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->blocks, (std::vector<uint16_t>{1, 3, 5}));
        // The server answered 1 and 5 but not 3: 3 is asked for after the next four silent seconds.
        SendBlocks(6, content, {1, 5});
        Seconds(3);
        EXPECT_EQ(m_sent.size(), 1u);
        Seconds(1);
        ASSERT_EQ(m_sent.size(), 2u);
        request = MissingBlocks::Read(std::span<const uint8_t>(m_sent[1]).subspan(4));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->blocks, (std::vector<uint16_t>{3}));
        EXPECT_EQ(m_finished, 0);
        // An answer lost altogether: asked for again after four more.
        Seconds(3);
        EXPECT_EQ(m_sent.size(), 2u);
        Seconds(1);
        EXPECT_EQ(m_sent.size(), 3u);
        // The notice came long ago: the block that completes the file finishes it, and nothing is
        // asked for any more.
        SendBlocks(6, content, {3});
        EXPECT_EQ(m_finished, 1);
        Seconds(8);
        EXPECT_EQ(m_finished, 1);
        EXPECT_EQ(m_sent.size(), 3u);
        EXPECT_EQ(ReadBack("recv" + std::to_string(notice), "T/end.bin"), std::string(content.begin(), content.end()));
    }
}

// The file finishes at the block that completes it, wherever that block lies: no silence has to
// pass first, and nothing is asked for after it.
TEST_F(FileReceiverTest, TheBlockThatCompletesTheFileFinishesItWhereverItLies)
{
    struct Order
    {
        const char* name;
        std::vector<uint32_t> blocks; // of a file of four, the last one short
    };
    const Order orders[] = {
        {"in order", {0, 1, 2, 3}},
        {"the first last", {3, 2, 1, 0}},
        {"a middle one last", {0, 3, 1, 2}},
        {"a middle one last, after a repeat of another", {2, 0, 3, 0, 3, 1}},
    };
    const uint32_t size = 3 * 800 + 17;
    const std::vector<uint8_t> content = Content(size);
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        const std::string folder = std::string("recv-") + std::to_string(&order - orders);
        m_sent.clear();
        m_finished = 0;
        m_receiver = std::make_unique<CFileReceiver>((m_dir / folder).string(),
                                                     [this](std::vector<uint8_t> p) { m_sent.push_back(std::move(p)); },
                                                     [this] { ++m_finished; });
        ASSERT_TRUE(m_receiver->OnNetCommand(DistributionAnnounce, Announce(4, "T\\a.bin", size)));
        for (size_t i = 0; i + 1 < order.blocks.size(); ++i)
            SendBlocks(4, content, {order.blocks[i]});
        EXPECT_EQ(m_finished, 0);
        SendBlocks(4, content, {order.blocks.back()});
        EXPECT_EQ(m_finished, 1);
        EXPECT_TRUE(m_receiver->IsFinished());
        EXPECT_FALSE(m_receiver->Failed());
        EXPECT_EQ(ReadBack(folder, "T/a.bin"), std::string(content.begin(), content.end()));
        Seconds(8);
        EXPECT_EQ(m_finished, 1);
        EXPECT_TRUE(m_sent.empty());
    }
}

// A block lost on the way is asked for after the silence; the answer, a block in the middle of the
// file, finishes it at once.
TEST_F(FileReceiverTest, ARepairedMiddleBlockFinishesTheFile)
{
    const uint32_t size = 5 * 800;
    const std::vector<uint8_t> content = Content(size);
    ASSERT_TRUE(m_receiver->OnNetCommand(DistributionAnnounce, Announce(7, "T\\lost.bin", size)));
    SendBlocks(7, content, {0, 1, 3, 4});
    EXPECT_EQ(m_finished, 0);
    Seconds(4);
    ASSERT_EQ(m_sent.size(), 1u);
    const auto request = MissingBlocks::Read(std::span<const uint8_t>(m_sent[0]).subspan(4));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->blocks, (std::vector<uint16_t>{2}));
    SendBlocks(7, content, {2});
    EXPECT_EQ(m_finished, 1);
    EXPECT_EQ(ReadBack("T/lost.bin"), std::string(content.begin(), content.end()));
    // The class's end and completion notices that come after change nothing.
    ByteWriter id;
    id.U32(7);
    EXPECT_TRUE(m_receiver->OnNetCommand(DistributionEnd, id.Buffer()));
    EXPECT_TRUE(m_receiver->OnNetCommand(DistributionComplete, id.Buffer()));
    Seconds(8);
    EXPECT_EQ(m_finished, 1);
    EXPECT_EQ(m_sent.size(), 1u);
}

TEST_F(FileReceiverTest, AFileOfTheNameAlreadyThereIsReplacedOnlyByAWholeOne)
{
    fs::create_directories(m_dir / "recv" / "T");
    std::ofstream(m_dir / "recv" / "T" / "own.txt") << "kept";
    const std::vector<uint8_t> content = Content(2000);
    // A receive that goes before it is whole (a stop, a class reset) leaves nothing of itself.
    ASSERT_TRUE(m_receiver->OnNetCommand(DistributionAnnounce, Announce(3, "T\\own.txt", 2000)));
    SendBlocks(3, content, {0, 1});
    EXPECT_EQ(ReadBack("T/own.txt"), "kept");
    m_receiver.reset();
    EXPECT_EQ(ReadBack("T/own.txt"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "recv" / "T"), fs::directory_iterator()), 1);

    m_receiver = std::make_unique<CFileReceiver>((m_dir / "recv").string(), [](std::vector<uint8_t>) {},
                                                 [this] { ++m_finished; });
    ASSERT_TRUE(m_receiver->OnNetCommand(DistributionAnnounce, Announce(4, "T\\own.txt", 2000)));
    SendBlocks(4, content, {0, 1, 2});
    EXPECT_EQ(m_finished, 1);
    EXPECT_FALSE(m_receiver->Failed());
    EXPECT_EQ(ReadBack("T/own.txt"), std::string(content.begin(), content.end()));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "recv" / "T"), fs::directory_iterator()), 1);
}

} // namespace
