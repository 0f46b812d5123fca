#include "media/DlgCastScreen.h"
#include "media/ScreenSender.h"
#include "platform/desktop/MessageBox.h"
#include "tests/capture/FakeScreenDevice.h"
#include "tests/media/MediaTestEnv.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

struct TestBlock
{
    int x, y, w, h;
    Bytes data;
};

// A payload as the wire carries it.
Bytes MakePayload(uint8_t style, int width, int height, int bits, const std::vector<TestBlock>& blocks,
                  uint32_t clrUsed = 0, int paletteEntries = -1, int count = -1)
{
    ByteWriter w;
    BitmapInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = uint16_t(bits);
    h.biClrUsed = clrUsed;
    w.U8(style);
    WriteBitmapHeader(w, h);
    const int entries = paletteEntries >= 0 ? paletteEntries : (bits <= 8 ? int(clrUsed ? clrUsed : 1u << bits) : 0);
    for (int i = 0; i < entries; ++i)
        w.U32(uint32_t(i) * 0x010101u);
    w.U8(uint8_t(count >= 0 ? count : int(blocks.size())));
    for (const TestBlock& b : blocks) {
        w.U16(uint16_t(b.x)).U16(uint16_t(b.y)).U16(uint16_t(b.w)).U16(uint16_t(b.h)).U32(uint32_t(b.data.size()));
        w.Bytes(b.data);
    }
    return w.Take();
}

Bytes RawBlock24(int w, int h, uint8_t b, uint8_t g, uint8_t r)
{
    Bytes bits(size_t(CGetMotionScreen::ImageSize(w, h, 24)), 0);
    const int stride = DibStride(w, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bits[size_t(y * stride + x * 3)] = b;
            bits[size_t(y * stride + x * 3 + 1)] = g;
            bits[size_t(y * stride + x * 3 + 2)] = r;
        }
    return bits;
}

QImage Black(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

class ScreenSenderTest : public MediaTestEnv
{
protected:
    void SetUp() override
    {
        MediaTestEnv::SetUp();
        m_device = std::make_shared<FakeScreenDevice>(QSize(256, 128));
        m_sender = std::make_unique<CScreenSender>(m_device, std::string(ORVANTA_BUILD_DIR) + "/bin/");
        m_sender->SetTransport(m_transport);
        m_sender->SetChunkWriter(&m_chunks);
        m_settings.ownId = kOwnId;
        m_settings.receiveProtocol = 1;
        m_settings.serverAddress = 0x0100007F;
        m_settings.serverScreenPort = 4321;
        m_settings.serverHost = "127.0.0.1";
        m_settings.serverPort = 11015;
        m_settings.blockByBlock = 0;
        m_sender->SetSettings(m_settings);
    }
    void TearDown() override
    {
        m_sender.reset();
        MediaTestEnv::TearDown();
    }

    std::shared_ptr<FakeScreenDevice> m_device;
    std::shared_ptr<FakeTransport> m_transport = std::make_shared<FakeTransport>();
    FakeChunkWriter m_chunks;
    ScreenCastSettings m_settings;
    std::unique_ptr<CScreenSender> m_sender;
};

// ---- payload layout ----

TEST_F(ScreenSenderTest, RawTwoByTwoBlockByteForByte)
{
    auto device = std::make_shared<FakeScreenDevice>(QSize(2, 2));
    device->Fill(QRect(0, 0, 1, 1), QColor(10, 20, 30));
    CScreenSender sender(device);
    sender.SetSettings(m_settings);
    sender.SetFormat(4, 0);
    ASSERT_EQ(sender.StartGetScreen(), 1);
    Bytes out(4096);
    const uint32_t n = sender.CaptureFrame(out.data(), out.size(), 1);
    const Bytes expected = {
        0,                                                  // style: block codec
        40, 0,  0,  0, 2, 0, 0, 0, 2,  0, 0, 0,             // header size, width, height
        1,  0,  24, 0, 0, 0, 0, 0, 16, 0, 0, 0,             // planes, bits, compression, image size
        0,  0,  0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, // resolution, colours
        1,                                                  // one block
        0,  0,  0,  0, 2, 0, 2, 0, 16, 0, 0, 0,             // x, y, w, h, len (raw: the image size)
        0,  0,  0,  0, 0, 0, 0, 0,                          // bottom row, padded
        30, 20, 10, 0, 0, 0, 0, 0,                          // top row
    };
    ASSERT_EQ(n, 70u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), expected);
}

TEST_F(ScreenSenderTest, JpegBlockCarriesItsLengthAndDecodesWithinTolerance)
{
    m_device->Fill(QRect(0, 0, 256, 128), QColor(40, 120, 200));
    m_sender->StartScreenCast(ScreenTargetGroup, kGroupWholeClass, kScreenStyleJpeg, 50, 100, 0, {}, 0, 0);
    m_sender->StopScreenCast();
    m_sender->SetSettings(m_settings);
    m_sender->SetFormat(4, 50);
    ASSERT_EQ(m_sender->StartGetScreen(), 1);
    // The style of a cast is what StartScreenCast stored.
    Bytes out(CScreenSender::kFrameBufferSize);
    const uint32_t n = m_sender->CaptureFrame(out.data(), out.size(), 1);
    ASSERT_GT(n, 54u);
    EXPECT_EQ(out[0], kScreenStyleJpeg);
    EXPECT_EQ(out[15], 24); // bits per pixel
    EXPECT_EQ(out[41], 1);  // one block
    const uint32_t len = LoadU32(out.data() + 42 + 8);
    EXPECT_EQ(42 + 12 + len, n);
    EXPECT_EQ(out[54], 0xFF);
    EXPECT_EQ(out[55], 0xD8);
    QImage image = Black(256, 128);
    EXPECT_EQ(CScreenSender::DecodeFrame(image, out.data(), n), QRect(0, 0, 256, 128));
    const QColor c = image.pixelColor(100, 60);
    EXPECT_NEAR(c.red(), 40, 8);
    EXPECT_NEAR(c.green(), 120, 8);
    EXPECT_NEAR(c.blue(), 200, 8);
}

TEST_F(ScreenSenderTest, QualityAndIntervalTables)
{
    struct Q
    {
        int q, style, depth, percentage;
    };
    for (const Q& c : {Q{50, 0, 2, 50}, Q{50, 1, 4, 50}, Q{99, 0, 4, 95}, Q{10, 0, 0, 50}, Q{60, 0, 3, 0}}) {
        int depth = -1, percentage = -1;
        CScreenSender::QualityFormat(c.q, c.style, depth, percentage);
        EXPECT_EQ(depth, c.depth) << c.q;
        EXPECT_EQ(percentage, c.percentage) << c.q;
    }
    struct F
    {
        int fps, interval;
    };
    for (const F& c : {F{25, 120}, F{0, 100}, F{3, 999}, F{10, 300}, F{1, 3000}})
        EXPECT_EQ(CDlgCastScreen::IntervalForFps(c.fps), c.interval) << c.fps;
    // A whole screen within three seconds, whatever the pace.
    EXPECT_EQ(CScreenSender::FullRefreshEvery(300), 10);
    EXPECT_EQ(CScreenSender::FullRefreshEvery(120), 25);
    EXPECT_EQ(CScreenSender::FullRefreshEvery(5000), 1);
}

TEST_F(ScreenSenderTest, BlocksTravelRawWhenTheCodecDoesNotShrinkThem)
{
    Bytes noise(4096);
    uint32_t seed = 12345;
    for (uint8_t& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    Bytes out(noise.size());
    EXPECT_EQ(CScreenSender::EncodeBlock(noise.data(), uint32_t(noise.size()), out.data(), out.size()), noise.size());
    EXPECT_EQ(out, noise);
    // Raw data is copied, not decoded.
    Bytes back(noise.size());
    EXPECT_EQ(CScreenSender::DecodeBlock(out.data(), uint32_t(out.size()), back.data(), back.size(), 4096), 4096u);
    EXPECT_EQ(back, noise);
    // A uniform block shrinks, and comes back whole.
    ASSERT_TRUE(m_sender->HasBlockCodec());
    const Bytes flat(65536, 0x5A);
    Bytes packed(flat.size());
    const uint32_t n = CScreenSender::EncodeBlock(flat.data(), uint32_t(flat.size()), packed.data(), packed.size());
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, flat.size() / 10);
    Bytes unpacked(flat.size());
    EXPECT_EQ(CScreenSender::DecodeBlock(packed.data(), n, unpacked.data(), unpacked.size(), 65536), 65536u);
    EXPECT_EQ(unpacked, flat);
    // Data that would decode to another size is not taken.
    EXPECT_EQ(CScreenSender::DecodeBlock(packed.data(), n, unpacked.data(), unpacked.size(), 65000), 0u);
}

// ---- decoding ----

TEST_F(ScreenSenderTest, DecodedFrameMatchesTheCapturedScreen)
{
    m_device->Fill(QRect(0, 0, 256, 128), QColor(0, 0, 128));
    m_device->Fill(QRect(20, 10, 100, 50), QColor(250, 250, 0));
    m_device->Fill(QRect(130, 70, 60, 40), QColor(1, 2, 3));
    struct Case
    {
        int quality;
        int tolerance;
    };
    for (const Case& c : {Case{80, 0}, Case{50, 8}}) {
        m_sender->SetSettings(m_settings);
        int depth = 0, percentage = 0;
        CScreenSender::QualityFormat(c.quality, 0, depth, percentage);
        m_sender->SetFormat(depth, percentage);
        ASSERT_EQ(m_sender->StartGetScreen(), 1);
        Bytes out(CScreenSender::kFrameBufferSize);
        const uint32_t n = m_sender->CaptureFrame(out.data(), out.size(), 1);
        ASSERT_GT(n, 0u);
        EXPECT_LT(n, 256u * 128u * 3u / 4u) << "the codec shrinks a flat screen";
        QImage image = Black(300, 200);
        EXPECT_EQ(CScreenSender::DecodeFrame(image, out.data(), n), QRect(0, 0, 256, 128));
        const QImage want = m_device->Image();
        int worst = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x) {
                const QColor a = image.pixelColor(x, y), b = want.pixelColor(x, y);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        EXPECT_LE(worst, c.tolerance) << c.quality;
        EXPECT_EQ(CScreenSender::GetFrameSize(out.data(), n), QSize(256, 128));
    }
}

TEST_F(ScreenSenderTest, MalformedFramesAreDroppedWhole)
{
    const Bytes good = RawBlock24(2, 2, 9, 9, 9);
    struct Case
    {
        const char* name;
        Bytes payload;
    };
    Bytes truncated = MakePayload(0, 16, 16, 24, {{0, 0, 2, 2, good}});
    truncated.resize(truncated.size() - 1);
    Bytes longLength = MakePayload(0, 16, 16, 24, {{0, 0, 2, 2, good}});
    longLength[42 + 8] = 200; // len past the packet
    const std::vector<Case> cases = {
        {"block right of the area", MakePayload(0, 16, 16, 24, {{0, 0, 2, 2, good}, {15, 0, 2, 2, good}})},
        {"block below the area", MakePayload(0, 16, 16, 24, {{0, 15, 2, 2, good}})},
        {"length past the packet", longLength},
        {"truncated block", truncated},
        {"zero-size block", MakePayload(0, 16, 16, 24, {{0, 0, 0, 2, {}}})},
        {"palette over 256", MakePayload(0, 16, 16, 8, {{0, 0, 4, 1, Bytes(4, 1)}}, 300, 300)},
        {"no blocks", MakePayload(0, 16, 16, 24, {})},
        {"33 blocks", MakePayload(0, 16, 16, 24, {{0, 0, 2, 2, good}}, 0, -1, 33)},
        {"side wider than four screens", MakePayload(0, 16385, 16, 24, {{0, 0, 2, 2, good}})},
        {"area over an 8K screen", MakePayload(0, 8192, 8192, 24, {{0, 0, 2, 2, good}})},
        {"blocks covering more than the area", MakePayload(0, 2, 2, 24, {{0, 0, 2, 2, good}, {0, 0, 2, 2, good}})},
        {"w times h overflow", MakePayload(0, 65535, 65535, 24, {{0, 0, 65535, 65535, Bytes(8, 1)}})},
        {"decodes to the wrong size", MakePayload(0, 16, 16, 24, {{0, 0, 4, 4, Bytes(20, 0x28)}})},
        {"unknown depth", MakePayload(0, 16, 16, 32, {{0, 0, 2, 2, Bytes(16, 1)}})},
        {"unknown style", MakePayload(7, 16, 16, 24, {{0, 0, 2, 2, good}})},
    };
    for (const Case& c : cases) {
        QImage image = Black(32, 32);
        const QImage before = image.copy();
        // A good first block is not drawn either when a later one is bad.
        Bytes payload = c.payload;
        EXPECT_TRUE(CScreenSender::DecodeFrame(image, payload.data(), payload.size()).isEmpty()) << c.name;
        EXPECT_EQ(image, before) << c.name;
    }
    QImage image = Black(32, 32);
    const Bytes ok = MakePayload(0, 16, 16, 24, {{3, 4, 2, 2, good}});
    EXPECT_EQ(CScreenSender::DecodeFrame(image, ok.data(), ok.size()), QRect(3, 4, 2, 2));
    EXPECT_EQ(image.pixelColor(4, 5), QColor(9, 9, 9));
}

// ---- the cast: threads, routes, recording ----

TEST_F(ScreenSenderTest, BlockByBlockSendsOnePacketPerBlockWithTheWholeHead)
{
    m_settings.blockByBlock = 1;
    m_sender->SetSettings(m_settings);
    ASSERT_TRUE(m_sender->StartScreenCast(ScreenTargetGroup, kGroupWholeClass, 0, 80, 50, 0, {}, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return !m_transport->Packets(kCmdScreenFrame).empty(); }));
    // Three changes far apart: three blocks.
    const size_t before = m_transport->Packets(kCmdScreenFrame).size();
    m_chunks.Clear();
    m_device->Fill(QRect(2, 2, 4, 4), Qt::red);
    m_device->Fill(QRect(130, 40, 4, 4), Qt::green);
    m_device->Fill(QRect(250, 120, 4, 4), Qt::blue);
    ASSERT_TRUE(WaitUntil([&] { return m_transport->Packets(kCmdScreenFrame).size() >= before + 3; }));
    m_sender->StopScreenCast();
    const auto packets = m_transport->Packets(kCmdScreenFrame);
    std::vector<QRect> seen;
    for (size_t i = before; i < before + 3; ++i) {
        const Bytes& p = packets[i].bytes;
        ASSERT_GE(p.size(), 20u + 42u + 12u);
        EXPECT_EQ(packets[i].path, "udp");
        EXPECT_EQ(packets[i].port, 4321u);
        EXPECT_EQ(p[20 + 41], 1) << "count";
        EXPECT_EQ(LoadU32(p.data() + 20 + 5), 256u) << "the area's width";
        const uint8_t* b = p.data() + 20 + 42;
        seen.emplace_back(b[0] | b[1] << 8, b[2] | b[3] << 8, b[4] | b[5] << 8, b[6] | b[7] << 8);
        EXPECT_EQ(p.size(), 20u + 42u + 12u + LoadU32(b + 8));
    }
    EXPECT_TRUE(seen[0].contains(QPoint(3, 3)));
    EXPECT_TRUE(seen[1].contains(QPoint(131, 41)));
    EXPECT_TRUE(seen[2].contains(QPoint(251, 121)));
    int screenChunks = 0;
    for (const auto& [type, bytes] : m_chunks.Chunks())
        screenChunks += type == kChunkScreen ? 1 : 0;
    EXPECT_GE(screenChunks, 3);
}

TEST_F(ScreenSenderTest, RoutesByTargetModeAndReceiveProtocol)
{
    AddUser(9, UserRoleStudent, 0x0200007F, 6000);
    struct Case
    {
        const char* name;
        int protocol;
        int mode;
        uint32_t target;
        bool multicast;
        bool peerTcp;
        std::string path;
        uint32_t port;
    };
    const Case cases[] = {
        {"group over TCP links", 0, ScreenTargetGroup, kGroupWholeClass, false, false, "link0", 0},
        {"group over UDP", 1, ScreenTargetGroup, kGroupScreenViewers, false, false, "udp", 4321},
        {"class in multicast mode", 2, ScreenTargetGroup, kGroupWholeClass, true, false, "multicast", 0},
        {"viewers group in multicast mode", 2, ScreenTargetGroup, kGroupScreenViewers, true, false, "udp", 4321},
        {"peer over UDP", 1, ScreenTargetPeer, 0, false, false, "udp", 6000},
        {"peer over TCP", 0, ScreenTargetPeer, 0, false, true, "link0", 0},
        {"peer without its TCP address", 0, ScreenTargetPeer, 0, false, false, "udp", 6000},
    };
    for (const Case& c : cases) {
        auto transport = std::make_shared<FakeTransport>();
        CScreenSender sender(m_device);
        sender.SetTransport(transport);
        sender.SetChunkWriter(&m_chunks);
        ScreenCastSettings s = m_settings;
        s.receiveProtocol = c.protocol;
        s.multicast = c.multicast;
        sender.SetSettings(s);
        sender.SetPeerAddress(c.peerTcp ? 0x0300007F : 0, c.peerTcp ? 7000 : 0);
        ASSERT_TRUE(sender.StartScreenCast(c.mode, c.target, 0, 80, 50, 0, {}, 0, c.mode == ScreenTargetPeer ? 9 : 0))
            << c.name;
        ASSERT_TRUE(WaitUntil([&] { return !transport->Packets(kCmdScreenFrame).empty(); })) << c.name;
        sender.StopScreenCast();
        const auto frame = transport->Packets(kCmdScreenFrame).front();
        EXPECT_EQ(frame.path, c.path) << c.name;
        if (c.path == "udp") {
            EXPECT_EQ(frame.port, c.port) << c.name;
        }
        // The header: short in peer mode, routed otherwise.
        EXPECT_EQ(LoadU32(frame.bytes.data()), c.mode == ScreenTargetPeer ? kCmdScreenFrame : kRouteToGroup) << c.name;
        if (c.path == "link0") {
            ASSERT_EQ(transport->connects.size(), 2u) << c.name;
            EXPECT_EQ(transport->connects[0], c.mode == ScreenTargetPeer ? "127.0.0.3:7000" : "127.0.0.1:11015");
            EXPECT_EQ(transport->closes, (std::vector<int>{0, 1})) << c.name;
        }
    }
}

TEST_F(ScreenSenderTest, FailingLinkLeavesTheSenderIdle)
{
    CScopedMessageBoxScript script;
    m_transport->failLink = 1;
    m_settings.receiveProtocol = 0;
    m_sender->SetSettings(m_settings);
    EXPECT_FALSE(m_sender->StartScreenCast(ScreenTargetGroup, kGroupWholeClass, 0, 50, 100, 0, {}, 0, 0));
    EXPECT_FALSE(m_sender->IsCasting());
    EXPECT_EQ(m_transport->closes, std::vector<int>{0});
    ASSERT_EQ(script->Count(), 1u);
    EXPECT_EQ(script->Last().text, "Failed to connect the server!");
    // Stopping an idle sender changes nothing.
    m_sender->StopScreenCast();
    EXPECT_EQ(m_transport->closes, std::vector<int>{0});
}

TEST_F(ScreenSenderTest, CursorPacketsOnlyWhenThePointerMovesAndRecordedOnlyThroughTheServer)
{
    for (int mode : {ScreenTargetGroup, ScreenTargetPeer}) {
        auto transport = std::make_shared<FakeTransport>();
        FakeChunkWriter chunks;
        CScreenSender sender(m_device);
        sender.SetTransport(transport);
        sender.SetChunkWriter(&chunks);
        sender.SetSettings(m_settings);
        m_device->SetCursor(QPoint(30, 40));
        ASSERT_TRUE(sender.StartScreenCast(mode, kGroupWholeClass, 0, 80, 40, 0, {}, 0, 0));
        ASSERT_TRUE(WaitUntil([&] { return !transport->Packets(kCmdScreenCursor).empty(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(transport->Packets(kCmdScreenCursor).size(), 1u) << "an unchanged pointer is sent once";
        m_device->SetCursor(QPoint(31, 40));
        ASSERT_TRUE(WaitUntil([&] { return transport->Packets(kCmdScreenCursor).size() == 2; }));
        sender.StopScreenCast();
        const Bytes p = transport->Packets(kCmdScreenCursor).back().bytes;
        const size_t hl = mode == ScreenTargetPeer ? 8 : 20;
        ASSERT_EQ(p.size(), hl + RemoteInputEvent::kSize);
        const auto e = RemoteInputEvent::Read(p.data() + hl, p.size() - hl);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, 0);
        EXPECT_EQ(e->message, WM_MOUSEMOVE);
        EXPECT_EQ(e->lParam, 31u | 40u << 16);
        int cursorChunks = 0;
        for (const auto& [type, bytes] : chunks.Chunks())
            if (type == kChunkCursor) {
                ++cursorChunks;
                EXPECT_EQ(bytes.size(), RemoteInputEvent::kSize);
            }
        EXPECT_EQ(cursorChunks > 0, mode != ScreenTargetPeer) << mode;
    }
}

TEST_F(ScreenSenderTest, WindowCastSendsNothingWhileAnotherProgramIsInFront)
{
    m_device->foreground = 0x999;
    m_device->SetCursor(QPoint(5, 5)); // outside the window
    ASSERT_TRUE(m_sender->StartScreenCast(ScreenTargetGroup, kGroupWholeClass, 0, 80, 40, 2, {}, m_device->parent, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(m_transport->Packets(kCmdScreenFrame).empty());
    EXPECT_TRUE(m_transport->Packets(kCmdScreenCursor).empty());
    // A child of the cast window in front counts as the window.
    m_device->foreground = m_device->child;
    m_device->SetCursor(QPoint(30, 40));
    ASSERT_TRUE(WaitUntil([&] { return !m_transport->Packets(kCmdScreenFrame).empty(); }));
    ASSERT_TRUE(WaitUntil([&] { return !m_transport->Packets(kCmdScreenCursor).empty(); }));
    m_sender->StopScreenCast();
    const Bytes frame = m_transport->Packets(kCmdScreenFrame).front().bytes;
    EXPECT_EQ(CScreenSender::GetFrameSize(frame.data() + 20, frame.size() - 20), QSize(100, 60));
    const Bytes cursor = m_transport->Packets(kCmdScreenCursor).front().bytes;
    // Relative to the window's corner (10, 20).
    EXPECT_EQ(LoadU32(cursor.data() + 20 + 13), 20u | 20u << 16);
}

TEST_F(ScreenSenderTest, StartingTwiceChangesNothingAndWithoutAScreenNothingStarts)
{
    ASSERT_TRUE(m_sender->StartScreenCast(ScreenTargetGroup, kGroupWholeClass, 0, 80, 100, 0, {}, 0, 0));
    EXPECT_FALSE(m_sender->StartScreenCast(ScreenTargetUser, 5, 1, 20, 300, 0, {}, 0, 0));
    EXPECT_EQ(m_sender->Style(), 0);
    EXPECT_EQ(m_sender->Interval(), 100);
    m_sender->StopScreenCast();
    EXPECT_FALSE(m_sender->IsCasting());

    m_device->failOpen = true;
    EXPECT_FALSE(m_sender->StartScreenCast(ScreenTargetGroup, kGroupWholeClass, 0, 80, 100, 0, {}, 0, 0));
    EXPECT_NE(m_sender->LastError().find("No X display"), std::string::npos);
    EXPECT_TRUE(m_transport->connects.empty());
}

} // namespace
