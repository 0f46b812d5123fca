#include "tests/media/FakeVideoHost.h"

#include "controls/ZControlBarG.h"
#include "core/wire/ExchangePeers.h"
#include "media/VideoFramePacket.h"
#include "media/VideoPlayWnd.h"
#include "platform/codec/H263Coder.h"
#include "platform/codec/VfwCodec.h"
#include "platform/jpeg/Jpeg.h"
#include "platform/video/TestPatternDevice.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kMember = 201;

std::vector<uint8_t> PatternFrame(int w, int h, uint32_t number)
{
    const QImage image = CTestPatternDevice::Render(w, h, number, 0);
    std::vector<uint8_t> out(size_t(w * h * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = image.pixel(x, y);
            uint8_t* p = out.data() + size_t((h - 1 - y) * w + x) * 3;
            p[0] = uint8_t(qBlue(c));
            p[1] = uint8_t(qGreen(c));
            p[2] = uint8_t(qRed(c));
        }
    return out;
}

std::vector<uint8_t> Packet(uint8_t codec, int w, int h, const uint8_t* payload, size_t n)
{
    ByteWriter writer;
    WriteVideoFrameHeader(writer, codec, uint16_t(w), uint16_t(h));
    writer.Bytes(payload, n);
    return writer.Take();
}

std::vector<uint8_t> JpegPacket(int w, int h, uint32_t number)
{
    const std::vector<uint8_t> frame = PatternFrame(w, h, number);
    std::vector<uint8_t> jpeg(CJpeg::MaxJpegSize(unsigned(w), unsigned(h)));
    const int n = CJpeg::RGB2Jpeg(jpeg.data(), frame.data(), unsigned(w), unsigned(h), 1, 90, jpeg.size());
    return Packet(VideoCodecJpeg, w, h, jpeg.data(), size_t(n));
}

class VideoPlayWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host = std::make_unique<FakeVideoHost>();
        UserRecord member;
        member.id = kMember;
        member.displayName = "Student One";
        m_host->Env().m_userList.AddUser(member);
        m_host->Env().m_userList.AddUser(m_host->Env().m_self);
        m_bar = std::make_unique<CZControlBarG>();
        m_window = std::make_unique<CVideoPlayWnd>();
        m_window->resize(200, 160);
        m_window->SetBar(m_bar.get());
        ASSERT_TRUE(m_window->Create());
    }
    void TearDown() override
    {
        m_window.reset();
        m_bar.reset();
        m_host.reset();
    }

    std::unique_ptr<FakeVideoHost> m_host;
    std::unique_ptr<CZControlBarG> m_bar;
    std::unique_ptr<CVideoPlayWnd> m_window;
};

TEST_F(VideoPlayWndTest, TakesFramesOnlyOfTheWatchedMember)
{
    const std::vector<uint8_t> p = JpegPacket(176, 144, 1);
    EXPECT_FALSE(m_window->PutFrame(p.data(), int(p.size()), kMember)); // idle
    m_window->SetPlaying(true, kMember);
    EXPECT_FALSE(m_window->PutFrame(p.data(), int(p.size()), 202));
    EXPECT_TRUE(m_window->PutFrame(p.data(), int(p.size()), kMember));
    EXPECT_TRUE(m_window->PutFrame(p.data(), int(p.size()), 0xFFFFFFFF));
    EXPECT_TRUE(m_window->IsStarted());
}

TEST_F(VideoPlayWndTest, JpegFramesAreShownCentred)
{
    m_window->SetPlaying(true, kMember);
    const std::vector<uint8_t> p = JpegPacket(176, 144, 77);
    ASSERT_TRUE(m_window->PutFrame(p.data(), int(p.size()), kMember));
    ASSERT_TRUE(WaitUntil([&] { return m_window->ShownCount() >= 1; }));
    EXPECT_EQ(m_window->DestinationRect(), QRect((200 - 176) / 2, (160 - 144) / 2, 176, 144));
    const QImage shown = m_window->ShownFrame();
    ASSERT_EQ(shown.size(), QSize(176, 144));
    // Top row first again: the code cells read back.
    const std::vector<uint8_t> back = [&] {
        std::vector<uint8_t> out(176 * 144 * 3);
        for (int y = 0; y < 144; ++y)
            for (int x = 0; x < 176; ++x) {
                const QRgb c = shown.pixel(x, y);
                uint8_t* q = out.data() + size_t((143 - y) * 176 + x) * 3;
                q[0] = uint8_t(qBlue(c));
                q[1] = uint8_t(qGreen(c));
                q[2] = uint8_t(qRed(c));
            }
        return out;
    }();
    EXPECT_EQ(CTestPatternDevice::ReadFrameNumber(back.data(), 176, 144), 77);
}

TEST_F(VideoPlayWndTest, RejectedPacketsStillCountAndOtherCodecsNeverShow)
{
    m_window->SetPlaying(true, kMember);
    const std::vector<uint8_t> narrow = Packet(VideoCodecJpeg, 159, 120, (const uint8_t*)"x", 1);
    EXPECT_FALSE(m_window->PutFrame(narrow.data(), int(narrow.size()), kMember));
    EXPECT_TRUE(m_window->IsStarted());
    const std::vector<uint8_t> other = Packet(3, 176, 144, (const uint8_t*)"abc", 3);
    EXPECT_TRUE(m_window->PutFrame(other.data(), int(other.size()), kMember));
    ASSERT_TRUE(WaitUntil([&] { return m_window->QueuedPackets() == 0; }));
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(m_window->ShownCount(), 0u);
}

TEST_F(VideoPlayWndTest, Mp42StreamShowsAndCatchesUp)
{
    m_host->Env().SendMpg4Head = 0;
    // The codec's head file from the staged program folder, into the host's own one (where the
    // environment writes its settings at the end).
    std::filesystem::copy_file(std::string(ORVANTA_BUILD_DIR) + "/bin/mpg4head.dat",
                               m_host->Env().m_programDir + "mpg4head.dat",
                               std::filesystem::copy_options::overwrite_existing);
    // A fresh window picks up the settings.
    m_window = std::make_unique<CVideoPlayWnd>();
    m_window->resize(400, 300);
    ASSERT_TRUE(m_window->Create());
    m_window->SetPlaying(true, kMember);
    CVfwCompressor compressor;
    ASSERT_TRUE(compressor.Open(kFourCCMP42, 320, 240, 1, 70));
    std::vector<uint8_t> coded(compressor.MaxPacketSize());
    for (uint32_t n = 0; n < 20; ++n) {
        const std::vector<uint8_t> frame = PatternFrame(320, 240, n);
        const int len = compressor.Compress(frame.data(), coded.data(), coded.size());
        const std::vector<uint8_t> p = Packet(VideoCodecMp42, 320, 240, coded.data(), size_t(len));
        ASSERT_TRUE(m_window->PutFrame(p.data(), int(p.size()), kMember));
    }
    ASSERT_TRUE(WaitUntil([&] { return m_window->QueuedPackets() == 0 && m_window->ShownCount() > 0; }));
    EXPECT_EQ(m_window->FrameSize(), QSize(320, 240));
    // Up to three queued frames at a time pass through the decoder undrawn.
    EXPECT_LT(m_window->ShownCount(), 20u);
}

TEST_F(VideoPlayWndTest, StopWatchTellsTheMemberAndResets)
{
    m_window->RequestWatch(kMember, true);
    ASSERT_EQ(m_host->SessionWords(), (std::vector<uint32_t>{kCmdWatchVideoRequest}));
    EXPECT_EQ(m_host->Env().m_userList.FindUser(kMember)->watching, 1u);
    // The watch exchange runs: the member's answers are taken from it.
    EXPECT_TRUE(ExchangePeers().IsPeer(Exchange::VideoWatch, kMember));
    m_window->SetPlaying(true, kMember);
    const std::vector<uint8_t> p = JpegPacket(176, 144, 2);
    ASSERT_TRUE(m_window->PutFrame(p.data(), int(p.size()), kMember));
    ASSERT_TRUE(WaitUntil([&] { return m_window->ShownCount() >= 1; }));
    m_window->StopWatch();
    EXPECT_FALSE(m_window->IsPlaying());
    EXPECT_EQ(m_window->WatchedUser(), 0u);
    EXPECT_EQ(m_host->SessionWords().back(), kCmdWatchVideoStop);
    EXPECT_EQ(m_host->Env().m_userList.FindUser(kMember)->watching, 0u);
    EXPECT_FALSE(ExchangePeers().IsPeer(Exchange::VideoWatch, kMember));
    EXPECT_EQ(m_window->FrameSize(), QSize(0, 0));
    // The bar's caption goes back to "Video".
    m_bar->SetCaption(QStringLiteral("Student One"));
    ASSERT_TRUE(WaitUntil([&] { return m_bar->GetCaption() == QStringLiteral("Video"); }));
    // Idle now: a second stop sends nothing.
    const size_t sent = m_host->SessionWords().size();
    m_window->StopWatch();
    EXPECT_EQ(m_host->SessionWords().size(), sent);
}

TEST_F(VideoPlayWndTest, WatchRequestCarriesTheOwnSettings)
{
    CClientEnv& env = m_host->Env();
    env.Connect = 0;
    env.ListenPort = 15600;
    env.VideoWidth = 320;
    env.VideoHeight = 240;
    env.VideoCompressionStyle = 1;
    env.VideoFPS = 10;
    env.VideoQuality = 50;
    m_window->RequestWatch(kMember, true);
    env.Connect = 2;
    m_window->RequestWatch(kMember, true);
    const auto session = m_host->Session();
    ASSERT_EQ(session.size(), 2u);
    // A user header to the member, then 13 bytes; address and port only for a direct connection.
    const std::vector<uint8_t> direct(session[0].begin() + 20, session[0].end());
    EXPECT_EQ(WordAt(session[0], 0), 0x01220000u);
    EXPECT_EQ(WordAt(session[0], 4), kMember);
    EXPECT_EQ(direct, (std::vector<uint8_t>{0x40, 0x01, 0xF0, 0, 1, 10, 50, 127, 0, 0, 1, 0xF0, 0x3C}));
    const std::vector<uint8_t> proxied(session[1].begin() + 20, session[1].end());
    EXPECT_EQ(proxied, (std::vector<uint8_t>{0x40, 0x01, 0xF0, 0, 1, 10, 50, 0, 0, 0, 0, 0, 0}));
}

TEST_F(VideoPlayWndTest, WatchdogEndsAStalledStream)
{
    m_window->SetAutoStop(true);
    m_bar->show();
    m_window->SetPlaying(true, kMember);
    const std::vector<uint8_t> p = JpegPacket(176, 144, 3);
    ASSERT_TRUE(m_window->PutFrame(p.data(), int(p.size()), kMember));
    m_window->OnWatchdogTimer(); // samples: frames arrived
    EXPECT_TRUE(m_window->IsPlaying());
    m_window->OnWatchdogTimer(); // none since: the watch ends
    EXPECT_FALSE(m_window->IsPlaying());
}

TEST_F(VideoPlayWndTest, StatisticsShowRatesAndSize)
{
    m_window->SetPlaying(true, kMember);
    const std::vector<uint8_t> p = JpegPacket(176, 144, 4);
    for (int i = 0; i < 4; ++i)
        m_window->PutFrame(p.data(), int(p.size()), kMember);
    ASSERT_TRUE(WaitUntil([&] { return m_window->QueuedPackets() == 0 && m_window->ShownCount() > 0; }));
    m_window->OnStatisticsTimer();
    const int kbps = int(uint64_t(p.size()) * 4 * 8 / 2000);
    EXPECT_EQ(m_window->toolTip(), QStringLiteral("Video:Frame:2fps Flux:%1 kbps Size:176*144").arg(kbps));
}

TEST_F(VideoPlayWndTest, FullScreenNeedsAFrameAndTheBackdropLeavesIt)
{
    m_host->Env().MonitorIndex = 1;
    m_window->SetPlaying(true, kMember);
    m_window->ToggleFullScreen(); // no frame yet: stays windowed
    EXPECT_FALSE(m_window->IsFullScreen());
    const std::vector<uint8_t> p = JpegPacket(176, 144, 5);
    ASSERT_TRUE(m_window->PutFrame(p.data(), int(p.size()), kMember));
    ASSERT_TRUE(WaitUntil([&] { return m_window->ShownCount() >= 1; }));
    m_window->ToggleFullScreen();
    ASSERT_TRUE(m_window->IsFullScreen());
    EXPECT_EQ(CVideoPlayWnd::FullScreenWindow(), m_window.get());
    EXPECT_TRUE(m_window->Backdrop().isVisible());
    EXPECT_EQ(m_window->Backdrop().geometry(), QGuiApplication::primaryScreen()->geometry());
    // A frame now goes to the full-screen picture.
    const uint32_t before = m_window->ShownCount();
    ASSERT_TRUE(m_window->PutFrame(p.data(), int(p.size()), kMember));
    ASSERT_TRUE(WaitUntil([&] { return m_window->ShownCount() > before; }));
    ASSERT_NE(m_window->Renderer().Picture(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return !m_window->Renderer().Picture()->Frame().isNull(); }));

    // A second window cannot take the primary monitor meanwhile.
    CVideoPlayWnd other;
    ASSERT_TRUE(other.Create());
    other.SetPlaying(true, 202);
    const std::vector<uint8_t> q = JpegPacket(176, 144, 6);
    ASSERT_TRUE(other.PutFrame(q.data(), int(q.size()), 202));
    ASSERT_TRUE(WaitUntil([&] { return other.ShownCount() >= 1; }));
    other.ToggleFullScreen();
    EXPECT_FALSE(other.IsFullScreen());

    // Esc on the backdrop comes back as a click and leaves full screen.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&m_window->Backdrop(), &esc);
    ASSERT_TRUE(WaitUntil([&] { return !m_window->IsFullScreen(); }));
    EXPECT_FALSE(m_window->Backdrop().isVisible());
    EXPECT_EQ(CVideoPlayWnd::FullScreenWindow(), nullptr);
}

TEST_F(VideoPlayWndTest, AMissingMonitorFallsBackToThePrimary)
{
    m_host->Env().MonitorIndex = int(QGuiApplication::screens().size()) + 1;
    m_window->SetPlaying(true, kMember);
    const std::vector<uint8_t> p = JpegPacket(176, 144, 5);
    ASSERT_TRUE(m_window->PutFrame(p.data(), int(p.size()), kMember));
    ASSERT_TRUE(WaitUntil([&] { return m_window->ShownCount() >= 1; }));
    m_window->ToggleFullScreen();
    ASSERT_TRUE(m_window->IsFullScreen());
    EXPECT_EQ(m_host->Env().MonitorIndex, 1);
    m_window->ToggleFullScreen();
}

// Closing one window ends its own decoder only.
TEST_F(VideoPlayWndTest, ClosingOneWindowLeavesTheOthersDecoder)
{
    auto first = std::make_unique<CVideoPlayWnd>();
    ASSERT_TRUE(first->Create());
    first->SetPlaying(true, 202);
    m_window->SetPlaying(true, kMember);
    CH263Encoder encoder;
    ASSERT_TRUE(encoder.Start(60, 60, 176, 144));
    for (uint32_t n = 0; n < 3; ++n) {
        const std::vector<uint8_t> frame = PatternFrame(176, 144, n);
        while (!encoder.Put(frame.data()))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::vector<uint8_t> coded;
        ASSERT_TRUE(encoder.Get(coded, 1000));
        const std::vector<uint8_t> p = Packet(VideoCodecH263, 176, 144, coded.data(), coded.size());
        if (n == 1)
            first.reset();
        if (first)
            first->PutFrame(p.data(), int(p.size()), 202);
        ASSERT_TRUE(m_window->PutFrame(p.data(), int(p.size()), kMember));
        ASSERT_TRUE(WaitUntil([&] { return m_window->ShownCount() >= n + 1; })) << "frame " << n;
    }
}

} // namespace
