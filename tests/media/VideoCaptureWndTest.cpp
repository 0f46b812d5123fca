#include "tests/media/FakeVideoHost.h"

#include "media/VideoCaptureWnd.h"
#include "media/VideoFramePacket.h"
#include "platform/codec/VfwCodec.h"
#include "platform/desktop/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kOwn = 101;
constexpr GroupId kGroup = kOwn << 8;

class VideoCaptureWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host = std::make_unique<FakeVideoHost>();
        m_window = std::make_unique<CVideoCaptureWnd>();
        m_window->resize(200, 160);
    }
    void TearDown() override
    {
        m_window.reset();
        m_host.reset();
    }

    std::vector<std::string> GroupRequests()
    {
        std::vector<std::string> out;
        for (const auto& r : m_host->Requests()) {
            if (r.what.find("Group") == std::string::npos)
                continue;
            std::string line = r.what;
            for (uint32_t id : r.ids)
                line += " " + std::to_string(id);
            out.push_back(line);
        }
        return out;
    }

    std::unique_ptr<FakeVideoHost> m_host;
    std::unique_ptr<CVideoCaptureWnd> m_window;
};

TEST_F(VideoCaptureWndTest, OpensThePatternCentred)
{
    ASSERT_TRUE(m_window->OpenCapture());
    EXPECT_TRUE(m_window->IsCaptureOpen());
    EXPECT_EQ(m_window->PreviewRect(), QRect(20, 20, 160, 120));
    EXPECT_TRUE(m_window->Capture().UsesTestPattern());
    m_window->CloseCapture();
    EXPECT_FALSE(m_window->IsCaptureOpen());
}

TEST_F(VideoCaptureWndTest, CastGoesToEveryoneButTheOwnUserAndRestartsWithANewGroup)
{
    ASSERT_TRUE(m_window->StartCast({201, kOwn, 202}, 1));
    EXPECT_TRUE(m_window->IsCasting());
    EXPECT_TRUE(m_window->IsCastRunning());
    EXPECT_TRUE(m_window->IsSending());
    EXPECT_EQ(m_window->Recipients(), (std::vector<uint32_t>{201, 202}));
    EXPECT_EQ(m_window->ViewerGroup(), kGroup);
    EXPECT_EQ(GroupRequests(), (std::vector<std::string>{"CreateGroup 201 202"}));
    EXPECT_EQ(m_host->SessionWords(), (std::vector<uint32_t>{kCmdVideoCastStarted}));
    m_host->Clear();
    ASSERT_TRUE(m_window->StartCast({203}, 1));
    EXPECT_EQ(GroupRequests(), (std::vector<std::string>{"DeleteGroup", "CreateGroup 203"}));
    EXPECT_EQ(m_window->Recipients(), (std::vector<uint32_t>{203}));
    m_host->Clear();
    m_window->StopCast();
    EXPECT_FALSE(m_window->IsCasting());
    EXPECT_FALSE(m_window->IsCastRunning());
    EXPECT_EQ(m_host->SessionWords(), (std::vector<uint32_t>{kCmdVideoCastStopped}));
    EXPECT_EQ(GroupRequests(), (std::vector<std::string>{"DeleteGroup"}));
}

TEST_F(VideoCaptureWndTest, AWatcherWhoReceivesAlreadyChangesNothing)
{
    ASSERT_TRUE(m_window->StartCastToUser(201));
    EXPECT_FALSE(m_window->IsCasting());
    EXPECT_TRUE(m_window->IsViewer(201));
    ASSERT_TRUE(m_window->StartCastToUser(201));
    ASSERT_TRUE(m_window->StartCastToUser(202));
    EXPECT_EQ(GroupRequests(), (std::vector<std::string>{"CreateGroup 201", "AddGroupMembers 202"}));
    // No announcement for a watch.
    EXPECT_TRUE(m_host->SessionWords().empty());
    m_window->RemoveViewer(201);
    m_window->RemoveViewer(999);
    m_window->RemoveViewer(202);
    EXPECT_EQ(GroupRequests(),
              (std::vector<std::string>{"CreateGroup 201", "AddGroupMembers 202", "RemoveGroupMembers 201",
                                        "RemoveGroupMembers 202", "DeleteGroup"}));
    // The threads keep running without recipients; nothing is queued.
    EXPECT_TRUE(m_window->IsCastRunning());
    EXPECT_FALSE(m_window->IsSending());
}

TEST_F(VideoCaptureWndTest, PausingStopsTheCastAndRefusesStarts)
{
    ASSERT_TRUE(m_window->StartCast({201}, 1));
    m_host->Clear();
    m_window->TogglePause();
    EXPECT_TRUE(m_window->IsPaused());
    EXPECT_EQ(m_host->SessionWords(), (std::vector<uint32_t>{kCmdWatchVideoPaused, kCmdVideoCastStopped}));
    EXPECT_FALSE(m_window->StartCast({201}, 1));
    EXPECT_FALSE(m_window->StartCastToUser(201));
    m_window->TogglePause();
    EXPECT_TRUE(m_window->StartCast({201}, 1));
}

TEST_F(VideoCaptureWndTest, AddViewerOnlyIntoARunningCast)
{
    ASSERT_TRUE(m_window->OpenCapture());
    m_window->AddViewer(204);
    EXPECT_TRUE(GroupRequests().empty());
    ASSERT_TRUE(m_window->StartCast({201}, 1));
    m_host->Clear();
    m_window->AddViewer(204);
    EXPECT_EQ(GroupRequests(), (std::vector<std::string>{"AddGroupMembers 204"}));
    EXPECT_EQ(m_host->SessionWords(), (std::vector<uint32_t>{kCmdVideoCastStarted}));
    EXPECT_EQ(m_window->Recipients(), (std::vector<uint32_t>{201}));
}

TEST_F(VideoCaptureWndTest, TcpModeNeedsTheVideoLinks)
{
    CScopedMessageBoxScript script;
    m_host->Env().ReceiveProtocol = 0;
    m_host->linksWork = false;
    EXPECT_FALSE(m_window->StartCast({201}, 1));
    ASSERT_EQ(script->Count(), 1u);
    EXPECT_EQ(script->Last().text, "Failed to connect the server!");
    // A watcher without an address uses the server path and needs no link.
    EXPECT_TRUE(m_window->StartCastToUser(201));
}

// Frames go out behind the group header, at no more than the frame rate, and decode.
TEST_F(VideoCaptureWndTest, SendsDecodableFramesAtTheFrameRate)
{
    m_host->Env().VideoFPS = 5;
    ASSERT_TRUE(m_window->StartCast({201}, 1));
    ASSERT_TRUE(WaitUntil([&] { return m_host->MediaCount() >= 4; }));
    QElapsedTimer timer;
    timer.start();
    const size_t first = m_host->MediaCount();
    WaitUntil([] { return false; }, 2000);
    const size_t sent = m_host->MediaCount() - first;
    // 5 frames a second at most (plus one for the boundaries), never a flood.
    EXPECT_LE(sent, size_t(timer.elapsed() / 200 + 2));
    m_window->StopCast();
    const auto media = m_host->Media();
    CVfwDecompressor decoder;
    decoder.SetSendHeader(false);
    decoder.SetProgramDir(std::string(ORVANTA_BUILD_DIR) + "/bin/");
    ASSERT_TRUE(decoder.Open(kFourCCMP42, 160, 120));
    int shown = 0;
    for (const auto& p : media) {
        ASSERT_GT(p.size(), 25u);
        EXPECT_EQ(WordAt(p, 0), 0x01230000u);
        EXPECT_EQ(WordAt(p, 4), kGroup);
        EXPECT_EQ(WordAt(p, 12), kCmdVideoFrame);
        const auto info = ParseVideoFrame(p.data() + 20, p.size() - 20);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->codec, VideoCodecMp42);
        EXPECT_EQ(info->width, 160);
        std::vector<uint8_t> out(160 * 120 * 3);
        shown += decoder.Decompress(info->payload, int(info->payloadLength), 160, 120, out.data(), 160, 120) > 0;
    }
    EXPECT_GE(shown, 2);
}

// With SendMpg4Head the header goes out besides the frames, never in place of one.
TEST_F(VideoCaptureWndTest, Mp42HeadersAreSentBesidesTheFrames)
{
    m_host->Env().SendMpg4Head = 1;
    m_host->Env().VideoFPS = 30;
    ASSERT_TRUE(m_window->StartCastToUser(201));
    ASSERT_TRUE(WaitUntil([&] { return m_host->MediaCount() >= 3; }));
    m_window->AddViewer(201); // a viewer joins: a header with the next frame
    const size_t before = m_host->MediaCount();
    ASSERT_TRUE(WaitUntil([&] { return m_host->MediaCount() >= before + 3; }));
    m_window->StopCast();
    m_window->RemoveViewer(-1);
    std::vector<int> sequence;
    for (const auto& p : m_host->Media())
        sequence.push_back(p[20 + 5]);
    ASSERT_GE(sequence.size(), 6u);
    EXPECT_EQ(sequence[0], 0); // the stream's first packet is its header
    // Frame counters run on without a gap: no frame was replaced by a header.
    std::vector<int> frames;
    for (int s : sequence)
        if (s != 0)
            frames.push_back(s);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], std::min(frames[i - 1] + 1, 255)) << "packet " << i;
    EXPECT_GE(std::count(sequence.begin(), sequence.end(), 0), 2);
}

TEST_F(VideoCaptureWndTest, FramesThatDoNotEncodeAreNotSent)
{
    m_host->Env().VideoCompressionStyle = 3; // no coder
    ASSERT_TRUE(m_window->StartCast({201}, 1));
    WaitUntil([] { return false; }, 800);
    EXPECT_EQ(m_host->MediaCount(), 0u);
}

TEST_F(VideoCaptureWndTest, JpegAndH263CastsSendFrames)
{
    for (int codec : {5, 0}) {
        m_host->Clear();
        m_host->Env().VideoCompressionStyle = codec;
        m_host->Env().VideoWidth = 176;
        m_host->Env().VideoHeight = 144;
        auto window = std::make_unique<CVideoCaptureWnd>();
        window->resize(200, 160);
        ASSERT_TRUE(window->StartCast({201}, 1));
        ASSERT_TRUE(WaitUntil([&] { return m_host->MediaCount() >= 2; })) << "codec " << codec;
        window->StopCast();
        const auto media = m_host->Media();
        EXPECT_EQ(media.front()[20], codec);
    }
}

} // namespace
