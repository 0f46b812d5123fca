// End to end: the own camera (the test pattern) is captured, encoded and sent by UDP to the test
// classroom server, which routes it to the viewer group; the viewer's link delivers it to a play
// window, which decodes and shows it. The shown frame is compared with the frame that was sent.

#include "tests/media/FakeVideoHost.h"
#include "tests/testserver/ServerPeer.h"

#include "media/VideoCaptureWnd.h"
#include "media/VideoFramePacket.h"
#include "media/VideoPlayWnd.h"
#include "platform/net/UDPSocket.h"
#include "platform/video/TestPatternDevice.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;

ServerConfig MakeConfig()
{
    ServerConfig c;
    c.bindAddress = "127.0.0.1";
    c.port = 0;
    c.accounts = {{kTeacher, "teacher", "t-pass", "Teacher", 1}, {kStudent, "student", "s-pass", "Student", 2}};
    ServerClassroom room;
    room.id = 1;
    room.name = "Room";
    room.ownerLogin = "teacher";
    room.ownerId = kTeacher;
    room.capacity = 10;
    c.classrooms = {room};
    return c;
}

// The teacher's client as the capture window reaches it: the session requests go on the
// teacher's link, the frames by UDP to the server.
class TeacherHost : public FakeVideoHost
{
public:
    TeacherHost(ServerPeer& link, CUDPCastSocket& udp, uint16_t serverUdpPort)
        : m_link(link), m_udp(udp), m_serverUdpPort(serverUdpPort)
    {
    }
    void SendSession(std::span<const uint8_t> packet) override
    {
        FakeVideoHost::SendSession(packet);
        m_link.Send(ServerPeer::Packet(packet.begin(), packet.end()));
    }
    void SendMedia(std::span<const uint8_t> packet, int bandwidth) override
    {
        FakeVideoHost::SendMedia(packet, bandwidth);
        m_udp.Send(0x0100007F, m_serverUdpPort, packet.data(), int(packet.size()));
    }
    void CreateGroup(GroupId g, std::span<const uint32_t> ids) override
    {
        m_link.Send(IdListRequest(0x01210600, g, {ids.begin(), ids.end()}));
    }
    void DeleteGroup(GroupId g) override { m_link.Send(WordAndU32(0x01210700, g)); }

private:
    ServerPeer& m_link;
    CUDPCastSocket& m_udp;
    uint16_t m_serverUdpPort;
};

// The student's UDP socket: the server passes frames that came by UDP on to the receivers' UDP ports.
class StudentUdp
{
public:
    StudentUdp()
    {
        m_udp.Create(
            [this](const uint8_t* d, int32_t n, CNetSocket*) {
                if (d && n > 0) {
                    std::lock_guard lk(m_mutex);
                    m_packets.emplace_back(d, d + n);
                }
            },
            nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, "127.0.0.1");
    }
    ~StudentUdp() { m_udp.Close(); }
    uint16_t Port() const { return m_udp.GetLocalPort(); }
    // The next packet that came, waiting up to ms for it.
    std::optional<std::vector<uint8_t>> Receive(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            {
                std::lock_guard lk(m_mutex);
                if (!m_packets.empty()) {
                    std::vector<uint8_t> p = std::move(m_packets.front());
                    m_packets.pop_front();
                    return p;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }

private:
    CUDPCastSocket m_udp;
    std::mutex m_mutex;
    std::deque<std::vector<uint8_t>> m_packets;
};

// The teacher and the student logged in and in the classroom; both UDP ports are named at login,
// so that the server knows where the teacher's datagrams come from and where the student's go.
void EnterBoth(ServerPeer& teacher, ServerPeer& student, uint16_t port, uint16_t teacherUdpPort,
               uint16_t studentUdpPort)
{
    ASSERT_TRUE(teacher.Connect(port));
    ASSERT_EQ(teacher.Login("teacher", "t-pass", 4, teacherUdpPort), 0);
    ASSERT_TRUE(teacher.Enter(1));
    ASSERT_TRUE(student.Connect(port));
    ASSERT_EQ(student.Login("student", "s-pass", 4, studentUdpPort), 0);
    ASSERT_TRUE(student.Enter(1));
}

std::vector<uint8_t> BottomUp(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    std::vector<uint8_t> out(size_t(w * h * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = rgb.pixel(x, y);
            uint8_t* p = out.data() + size_t((h - 1 - y) * w + x) * 3;
            p[0] = uint8_t(qBlue(c));
            p[1] = uint8_t(qGreen(c));
            p[2] = uint8_t(qRed(c));
        }
    return out;
}

// PSNR over the rows above the pattern's clock band (the clock shows the time of capture).
double PsnrAboveClock(const QImage& a, const QImage& b)
{
    const int band = std::max(12, a.height() / 6);
    double sum = 0;
    int n = 0;
    for (int y = 0; y < a.height() - band; ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += double(d) * d;
                ++n;
            }
        }
    const double mse = sum / n;
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(VideoE2E, ThePatternTravelsThroughTheServerAndShows)
{
    CTestServer server(MakeConfig());
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;

    CUDPCastSocket udp;
    ASSERT_TRUE(udp.Create([](const uint8_t*, int32_t, CNetSocket*) {}, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                           nullptr, "127.0.0.1"));
    ServerPeer teacher, student;
    StudentUdp studentUdp;
    ASSERT_NO_FATAL_FAILURE(EnterBoth(teacher, student, server.Port(), udp.GetLocalPort(), studentUdp.Port()));

    TeacherHost host(teacher, udp, server.UdpPort());
    host.Env().VideoCompressionStyle = VideoCodecMp42;
    host.Env().VideoWidth = 320;
    host.Env().VideoHeight = 240;
    host.Env().VideoFPS = 10;
    host.Env().VideoQuality = 80;
    // The codec's head file from the staged program folder, into the host's own one (where the
    // environment writes its settings at the end).
    std::filesystem::copy_file(std::string(ORVANTA_BUILD_DIR) + "/bin/mpg4head.dat",
                               host.Env().m_programDir + "mpg4head.dat",
                               std::filesystem::copy_options::overwrite_existing);

    CVideoCaptureWnd capture;
    capture.resize(340, 260);
    ASSERT_TRUE(capture.StartCast({kStudent}, 1));

    // The viewer's play window, fed with what its UDP socket receives.
    CVideoPlayWnd play;
    play.resize(320, 240);
    ASSERT_TRUE(play.Create());
    play.SetPlaying(true, kTeacher);
    int frames = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::optional<std::vector<uint8_t>> p = studentUdp.Receive(50);
            if (p && p->size() > 25 && WordAt(*p, 12) == kCmdVideoFrame) {
                // The server stamped the sender; the payload follows the 20-byte header.
                EXPECT_EQ(WordAt(*p, 16), kTeacher);
                play.PutFrame(p->data() + 20, int(p->size() - 20), WordAt(*p, 16));
                ++frames;
            }
            return frames >= 8 && play.ShownCount() >= 3;
        },
        60000))
        << frames << " frames, " << play.ShownCount() << " shown";
    capture.StopCast();

    const QImage shown = play.ShownFrame();
    ASSERT_EQ(shown.size(), QSize(320, 240));
    const std::vector<uint8_t> bgr = BottomUp(shown);
    const int number = CTestPatternDevice::ReadFrameNumber(bgr.data(), 320, 240);
    ASSERT_GE(number, 0);
    const QImage sent = CTestPatternDevice::Render(320, 240, uint32_t(number), 0);
    EXPECT_GT(PsnrAboveClock(shown, sent), 28.0) << "frame " << number;
    // Another frame's bars are elsewhere: the comparison tells frames apart.
    const QImage other = CTestPatternDevice::Render(320, 240, uint32_t(number + 5), 0);
    EXPECT_LT(PsnrAboveClock(shown, other), PsnrAboveClock(shown, sent) - 5);
    udp.Close();
}

// A datagram whose sender dword names another member than the one it came from is dropped.
TEST(VideoE2E, TheServerDropsFramesFromAnotherAddress)
{
    CTestServer server(MakeConfig());
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    CUDPCastSocket teacherUdp, intruderUdp;
    auto none = [](const uint8_t*, int32_t, CNetSocket*) {};
    ASSERT_TRUE(teacherUdp.Create(none, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, "127.0.0.1"));
    ASSERT_TRUE(intruderUdp.Create(none, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, "127.0.0.1"));
    ServerPeer teacher, student;
    StudentUdp studentUdp;
    ASSERT_NO_FATAL_FAILURE(EnterBoth(teacher, student, server.Port(), teacherUdp.GetLocalPort(), studentUdp.Port()));
    ServerPeer::Packet frame = Routed(0x01230000, 0xFFFFFFFD, kTeacher, kCmdVideoFrame, {1, 0xA0, 0, 0x78, 0, 9});
    intruderUdp.Send(0x0100007F, server.UdpPort(), frame.data(), int(frame.size()));
    teacherUdp.Send(0x0100007F, server.UdpPort(), frame.data(), int(frame.size()));
    std::optional<std::vector<uint8_t>> got = studentUdp.Receive(10000);
    ASSERT_TRUE(got);
    EXPECT_EQ(WordAt(*got, 16), kTeacher);
    // Only one came through: the teacher's own.
    EXPECT_FALSE(studentUdp.Receive(500));
    teacherUdp.Close();
    intruderUdp.Close();
}

} // namespace
