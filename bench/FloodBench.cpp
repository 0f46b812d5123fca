// A classmate's flood at a student's client, and whether the student still answers: the real client
// (the student, every feature linked) on an X server of its own, in a test server's classroom on
// loopback, with a scripted teacher and a scripted classmate who floods it through the server. Before
// each flood the teacher draws 2000 shapes on board page 1, which the student follows it to.
//
// The answer: while a flood runs and after it, the teacher asks the student again and again to let it
// watch the student's video and then to stop (0x0E sub-codes 1 and 0, on the student's session link);
// the student answers each on its session link by asking the server for its viewers' group, or to
// delete it. The time from a request to the server's having that group, or no longer, is the answer's
// time. Memory is the student's resident set (VmRSS); its CPU comes from its process clock.
//
// Each case starts a fresh server, teacher, classmate and student, floods for its length at its rate
// ("max": as fast as the server takes the packets, measured first as the rate at which it passes
// one member's packets on to another that reads at once), and prints one line for each figure, with
// goal, measured figure and ratio:
//   - the longest answer to a request made during the flood (goal 0.5 s where the issue sets it: the
//     page-alternating floods at 1000/s and 50,000/s, the chat floods at 1000/s and 20,000/s; printed
//     for the others),
//   - the answer to a request made 1 s after the flood (goal: at once, 0.1 s; the answer before the
//     flood is printed beside as the anchor),
//   - how long after the flood the student stays busy with it: until half a second of its CPU costs
//     no more than idling did, with a quarter of a core to spare (goal 1 s: work that the UI thread
//     puts off behind other events still holds it after the flood),
//   - the memory growth, peak during or after the flood over the figure before it (goal under 64 MiB;
//     the 60 s floods at the highest rate the server passes on and at the 89,000/s are the
//     issue's case; the others are held to it too),
//   - for the whiteboard floods, the board once the student is idle again: its area of the screen
//     compared pixel for pixel with the same area before the flood, when page 1 with every shape and
//     the flooded shape was shown (goal: no pixel differs),
//   - SIGTERM just after the flood (or 5 s into it, case sigterm-during): the time until the client
//     ended, and whether the server saw its logout (goal 2 s, logged out).
// The chat lines are as long as a receiver shows them and end without a line break, as a classmate's
// own program may send them.
//
// Options (before Google Benchmark's own):
//   --case=NAME   run that case alone (--list names them); several --case options run several
//   --quick       short floods (3 s; 10 s for the 60 s ones) and a 10 s wait after them
//   --list        the cases and what each floods
//   --rate=N, --seconds=N   flood at N a second, or for N seconds, instead of the cases' own (to try
//                 a change; a figure so measured is no case's)
// After a flood the bench waits for the answer and for the student's idling for 30 s (--quick 10 s);
// a figure not reached by then is printed as that lower bound (">"). A student whose memory passes
// 3 GiB has its flood stopped there. ORVANTA_BENCH_SHOTS=DIR keeps the screens judged there.

#include "bench/Median.h"
#include "bench/ProcessStat.h"
#include "board/BoardTypes.h"
#include "classroom/ChatPackets.h"
#include "core/wire/DistributionPackets.h"
#include "core/wire/Protocol.h"
#include "core/wire/UserRecord.h"
#include "media/VideoFramePacket.h"
#include "media/VoicePacket.h"
#include "platform/framework/ByteStream.h"
#include "tests/common/ClientProcess.h"
#include "tests/common/XvfbServer.h"
#include "tests/e2e/E2EServerConfig.h"
#include "tests/testserver/ServerPeer.h"
#include "testserver/TestServer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef ORVANTA_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
using Packet = std::vector<uint8_t>;

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;
constexpr uint32_t kClassmate = 202;
constexpr uint32_t kClassroom = 1;
constexpr uint32_t kInnerWhiteboard = 0x01140100;
constexpr uint32_t kInnerMessage = 0x01340400;
constexpr uint32_t kInnerVoteAnswer = 0x01311701;
constexpr uint32_t kInnerVoiceCastStarted = 0x01340901;
constexpr uint32_t kInnerVoiceCastStopped = 0x01340900;
constexpr uint32_t kShapes = 2000;
constexpr uint32_t kShownPage = 1;
constexpr uint32_t kOtherPage = 2;
constexpr double kAnswerGoal = 0.5;
constexpr double kAtOnceGoal = 0.1;
constexpr double kMemoryGoalMiB = 64;
constexpr double kTermGoal = 2.0;
constexpr double kBusyGoal = 1.0;
constexpr double kMemoryGuardMiB = 3072;
constexpr double kTermWait = 10.0;
constexpr auto kProbeGap = std::chrono::milliseconds(100);

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

Clock::duration Span(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// ---- what the flood and the class send ----

enum class Kind {
    Page,         // one shape whose page alternates 2, 1, 2, 1, ... (ending on 1)
    Chat,         // chat lines
    Message,      // messages for the inbox
    TalkRequest,  // private talk asked for and withdrawn, in turn
    TalkTab,      // the classmate's talk page opened and closed, in turn
    HandUp,       // the classmate's hand raised and lowered, in turn (a flag request the server echoes)
    VoteAnswer,   // vote answers, which a student does not take but still receives
    Voice,        // voice frames
    Video,        // video frames
    CastNotice,   // the classmate's voice cast started and stopped, in turn
    FileAnnounce, // a file of the classmate's folder announced
    SpeakerFiles, // the classmate, made speaker by the teacher, announces and completes new files
};

struct Case
{
    const char* name;
    const char* what;
    Kind kind;
    bool toClass;   // to the class group rather than to the student alone
    double rate;    // a second; 0: as fast as the server takes them
    double seconds; // the flood's length; --quick shortens it
    bool answerJudged;
    bool sigtermDuring = false;
};

// clang-format off
const Case kCases[] = {
    // name                 what                                                             kind                toClass  rate     s   answer judged
    {"page-1k",            "one shape, page 2, 1, 2, ..., to the student alone",            Kind::Page,         false,   1000,    10, true},
    {"page-50k",           "one shape, page 2, 1, 2, ..., to the student alone",            Kind::Page,         false,   50000,   20, true},
    {"page-class-1k",      "one shape, page 2, 1, 2, ..., to the class group",              Kind::Page,         true,    1000,    10, true},
    {"page-class-50k",     "one shape, page 2, 1, 2, ..., to the class group",              Kind::Page,         true,    50000,   20, true},
    {"page-max-60s",       "one shape, page 2, 1, 2, ..., to the student alone",            Kind::Page,         false,   0,       60, false},
    {"page-89k-60s",       "one shape, page 2, 1, 2, ..., to the student alone",            Kind::Page,         false,   89000,   60, false},
    {"page-class-max",     "one shape, page 2, 1, 2, ..., to the class group",              Kind::Page,         true,    0,       20, false},
    {"chat-1k",            "chat lines to the student",                                     Kind::Chat,         false,   1000,    10, true},
    {"chat-20k",           "chat lines to the student",                                     Kind::Chat,         false,   20000,   10, true},
    {"message-20k",        "messages for the student's inbox",                              Kind::Message,      false,   20000,   10, false},
    {"talk-request-20k",   "private talk asked for and withdrawn",                          Kind::TalkRequest,  false,   20000,   10, false},
    {"talk-tab-20k",       "the classmate's talk page opened and closed",                   Kind::TalkTab,      false,   20000,   10, false},
    {"hand-up-20k",        "the classmate's hand up and down (flag echoes to the class)",   Kind::HandUp,       false,   20000,   10, false},
    {"vote-answer-20k",    "vote answers to the student",                                   Kind::VoteAnswer,   false,   20000,   10, false},
    {"voice-20k",          "voice frames to the student",                                   Kind::Voice,        false,   20000,   10, false},
    {"video-20k",          "video frames to the student",                                   Kind::Video,        false,   20000,   10, false},
    {"cast-notice-20k",    "the classmate's voice cast started and stopped",                Kind::CastNotice,   false,   20000,   10, false},
    {"file-announce-20k",  "a file of the classmate's announced to the student",            Kind::FileAnnounce, false,   20000,   10, false},
    {"speaker-files-20k",  "the speaker's new files announced and complete, in turn",       Kind::SpeakerFiles, false,   20000,   10, false},
    {"sigterm-during",     "one shape, page 2, 1, 2, ..., SIGTERM 5 s into the flood",      Kind::Page,         false,   50000,   20, false, true},
};
// clang-format on

struct Options
{
    bool quick = false;
    std::vector<std::string> only;
    double rate = 0;    // instead of the cases' own
    double seconds = 0; // instead of the cases' own
};
Options g_options;
std::string g_display;
double g_maxRate = -1; // measured once, when a case needs it

double FloodSeconds(const Case& c)
{
    if (g_options.seconds > 0)
        return g_options.seconds;
    if (c.sigtermDuring)
        return c.seconds;
    return g_options.quick ? (c.seconds >= 60 ? 10 : 3) : c.seconds;
}

double AfterWait()
{
    return g_options.quick ? 10 : 30;
}

Packet Framed(const Packet& packet)
{
    ByteWriter w(packet.size() + 4);
    w.U32(static_cast<uint32_t>(packet.size())).Bytes(packet.data(), packet.size());
    return w.Take();
}

// A whiteboard message: a line, or a rectangle or an ellipse with its fill.
Packet ShapeMessage(uint32_t page, uint32_t key1, uint32_t key2, uint32_t type, QPoint a, QPoint b, COLORREF colour,
                    uint8_t width, uint8_t fill)
{
    ByteWriter w;
    w.U32(page).U32(key1).U32(key2).U32(type);
    w.U32(colour).U8(0).U8(width);
    if (type != kShapeLine)
        w.U32(0x80FF80).U8(fill);
    w.U32(2).U32(PackPoint(a.x(), a.y())).U32(PackPoint(b.x(), b.y()));
    return w.Take();
}

// The classmate's shape, always the same keys and place, on a page.
Packet FloodShape(uint32_t page, bool toClass)
{
    const Packet m = ShapeMessage(page, kClassmate, 1, kShapeLine, {120, 90}, {560, 400}, 0x0000FF, 4, 0);
    return Routed(toClass ? kRouteToGroup : kRouteToUser, toClass ? kGroupWholeClass : kStudent, kClassmate,
                  kInnerWhiteboard, m);
}

// The teacher's 2000 shapes on the page the student shows: lines, rectangles and ellipses across it.
std::vector<Packet> TeacherShapes()
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> x(0, kPageWidth - 1);
    std::uniform_int_distribution<int> y(0, kPageHeight - 1);
    std::uniform_int_distribution<int> step(-60, 60);
    const uint32_t types[] = {kShapeLine, kShapeRect, kShapeEllipse};
    std::vector<Packet> out;
    for (uint32_t i = 0; i < kShapes; ++i) {
        const QPoint a(x(rng), y(rng));
        const QPoint b = a + QPoint(step(rng), step(rng));
        const Packet m = ShapeMessage(kShownPage, kTeacher, i + 1, types[i % 3], a, b, COLORREF(rng() & 0xFFFFFF),
                                      uint8_t(1 + i % 3), i % 4 == 0 ? uint8_t(kFillSolid) : uint8_t(kFillHollow));
        out.push_back(Routed(kRouteToGroup, kGroupWholeClass, kTeacher, kInnerWhiteboard, m));
    }
    return out;
}

Packet Text(const std::string& text, size_t before = 0)
{
    ByteWriter w;
    w.Zeros(before);
    w.Bytes(text.data(), text.size()).U8(0);
    return w.Take();
}

// The packets the classmate sends over and over, in this order.
std::vector<Packet> FloodCycle(Kind kind, bool toClass)
{
    const uint32_t route = toClass ? kRouteToGroup : kRouteToUser;
    const uint32_t target = toClass ? kGroupWholeClass : kStudent;
    const auto routed = [&](uint32_t inner, const Packet& payload) {
        return Routed(route, target, kClassmate, inner, payload);
    };
    switch (kind) {
    case Kind::Page:
        return {FloodShape(kOtherPage, toClass), FloodShape(kShownPage, toClass)};
    case Kind::Chat: {
        // Lines as long as a receiver shows them (a member types far shorter ones), without the line
        // break that a member's client puts at the end: a classmate's own program need not put one.
        std::string text;
        while (text.size() + 11 < kMaxShownLineBytes - 64)
            text += "the answer ";
        std::vector<Packet> lines;
        for (const char* first : {"look: ", "see: "}) {
            std::string line = UserChatLine("Student Two", "Student One", first + text);
            line.erase(line.find_last_not_of("\r\n") + 1);
            lines.push_back(ChatLinePacket(kClassmate, toClass ? 0 : kStudent, line));
        }
        return lines;
    }
    case Kind::Message:
        return {routed(kInnerMessage, Text("Please look at the board, page two.", 4))};
    case Kind::TalkRequest:
        return {TalkCommandPacket(kClassmate, kStudent, kWordTalkRequest, true, 1),
                TalkCommandPacket(kClassmate, kStudent, kWordTalkRequest, true, 0)};
    case Kind::TalkTab:
        return {TalkCommandPacket(kClassmate, kStudent, kWordTalkOpened),
                TalkCommandPacket(kClassmate, kStudent, kWordTalkClosed)};
    case Kind::HandUp:
        return {FlagRequest(UserFlagHandUp, 1, {kClassmate}), FlagRequest(UserFlagHandUp, 0, {kClassmate})};
    case Kind::VoteAnswer:
        return {routed(kInnerVoteAnswer, {0x01})};
    case Kind::Voice: {
        ByteWriter w;
        w.U8(VoiceCodecG7231).U8(1).U16(uint16_t(VoiceCodecFrameBytes(VoiceCodecG7231)));
        w.Zeros(VoiceCodecFrameBytes(VoiceCodecG7231));
        return {routed(kCmdVoiceFrames, w.Take())};
    }
    case Kind::Video: {
        ByteWriter w;
        WriteVideoFrameHeader(w, VideoCodecJpeg, 160, 120);
        w.Zeros(200);
        return {routed(kCmdVideoFrame, w.Take())};
    }
    case Kind::CastNotice:
        return {routed(kInnerVoiceCastStarted, {}), routed(kInnerVoiceCastStopped, {})};
    case Kind::FileAnnounce: {
        FileNotice notice;
        notice.fileId = 77;
        notice.name = "student2\\notes.txt";
        notice.size = 1000;
        ByteWriter w;
        notice.Write(w);
        return {routed(kCmdFileAnnounce, w.Take())};
    }
    case Kind::SpeakerFiles: {
        // Each file a new one, as the speaker's own program may send them; a student that fetches
        // finished files is asked about each plain one.
        std::vector<Packet> files;
        for (uint32_t id = 1; id <= 4096; ++id) {
            FileNotice notice;
            notice.fileId = id;
            notice.name = "student2\\notes" + std::to_string(id) + ".txt";
            notice.size = 1000;
            ByteWriter w;
            notice.Write(w);
            files.push_back(routed(kCmdFileAnnounce, w.Buffer()));
            files.push_back(routed(kCmdFileComplete, w.Take()));
        }
        return files;
    }
    }
    return {};
}

// ---- the peers' sockets ----

// Reads a peer's link on a thread of its own, so that the server never finds it behind, and counts
// the routed packets whose inner word is the one watched.
class CDrain
{
public:
    CDrain(int fd, uint32_t watchedInner) : m_fd(fd), m_watched(watchedInner)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~CDrain()
    {
        m_stop = true;
        m_thread.join();
    }
    uint64_t Watched() const { return m_count.load(); }
    bool Closed() const { return m_closed.load(); }

private:
    void Run()
    {
        std::vector<uint8_t> in;
        size_t at = 0;
        std::vector<uint8_t> buf(1 << 18);
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t got = ::recv(m_fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                m_closed = true;
                return;
            }
            if (got < 0)
                continue;
            in.insert(in.end(), buf.begin(), buf.begin() + got);
            while (in.size() - at >= 4) {
                const uint32_t n = LoadU32(in.data() + at);
                if (in.size() - at - 4 < n)
                    break;
                const uint8_t* packet = in.data() + at + 4;
                if (n >= CommandHeader::kSize && LoadU32(packet + CommandHeader::kInnerWordOffset) == m_watched)
                    m_count.fetch_add(1, std::memory_order_relaxed);
                at += 4 + size_t(n);
            }
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
            at = 0;
        }
    }

    int m_fd;
    uint32_t m_watched;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    std::atomic<uint64_t> m_count{0};
    std::thread m_thread;
};

// Sends the cycle's packets over and over at a rate (0: as fast as the link takes them) on a thread
// of its own, without blocking on a full link; ends with a whole cycle, so that the last packet is the
// cycle's last.
class CFlood
{
public:
    CFlood(int fd, const std::vector<Packet>& cycle, double rate, double seconds)
        : m_fd(fd), m_rate(rate), m_seconds(seconds)
    {
        for (const Packet& p : cycle)
            m_cycle.push_back(Framed(p));
        m_thread = std::thread([this] { Run(); });
    }
    ~CFlood()
    {
        Stop();
        m_thread.join();
    }
    void Stop() { m_stop = true; }
    bool Done() const { return m_done.load(); }
    uint64_t Sent() const { return m_sent.load(); }
    double SendingSeconds() const { return m_elapsed.load(); }
    bool Broken() const { return m_broken.load(); }
    Clock::time_point Ended() const { return m_ended; } // once Done

private:
    static constexpr uint64_t kBatch = 2048;

    // Writes the bytes whole, waiting for room; false when the link broke or stop came first and
    // force is off.
    bool Write(const std::vector<uint8_t>& bytes, bool force)
    {
        size_t off = 0;
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(20);
        while (off < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + off, bytes.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                off += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                m_broken = true;
                return false;
            }
            // A frame begun is finished, or the stream would be broken for every later packet.
            if ((m_stop && !force && off == 0) || Clock::now() > giveUp) {
                if (off != 0)
                    m_broken = true;
                return false;
            }
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        return true;
    }

    void Run()
    {
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + Span(m_seconds);
        std::vector<uint8_t> batch;
        uint64_t sent = 0;
        const size_t n = m_cycle.size();
        while (!m_stop && !m_broken) {
            const Clock::time_point now = Clock::now();
            if (now >= end)
                break;
            uint64_t due = m_rate > 0 ? uint64_t(m_rate * Seconds(now - start)) : sent + kBatch;
            due = std::min(due, sent + kBatch);
            if (due <= sent) {
                std::this_thread::sleep_for(std::chrono::microseconds(250));
                continue;
            }
            batch.clear();
            for (uint64_t k = sent; k < due; ++k)
                batch.insert(batch.end(), m_cycle[k % n].begin(), m_cycle[k % n].end());
            if (!Write(batch, false))
                break;
            sent = due;
            m_sent.store(sent);
        }
        // The cycle completed, so that the last packet is its last one.
        batch.clear();
        for (uint64_t k = sent; k % n != 0; ++k)
            batch.insert(batch.end(), m_cycle[k % n].begin(), m_cycle[k % n].end());
        if (!m_broken && !batch.empty() && Write(batch, true))
            sent += (n - sent % n) % n;
        m_sent.store(sent);
        m_ended = Clock::now();
        m_elapsed.store(Seconds(m_ended - start));
        m_done = true;
    }

    int m_fd;
    double m_rate;
    double m_seconds;
    std::vector<std::vector<uint8_t>> m_cycle;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_broken{false};
    std::atomic<uint64_t> m_sent{0};
    std::atomic<double> m_elapsed{0};
    Clock::time_point m_ended;
    std::thread m_thread;
};

// ---- the screen ----

struct Screen
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    bool Ok() const { return width > 0; }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

Screen Grab()
{
    Screen s;
#ifdef ORVANTA_HAVE_X11
    Display* d = XOpenDisplay(g_display.c_str());
    if (!d)
        return s;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    if (XImage* image = XGetImage(d, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
        s.width = a.width;
        s.height = a.height;
        s.pixels.resize(size_t(a.width) * size_t(a.height));
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                s.pixels[size_t(y) * size_t(a.width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
        XDestroyImage(image);
    }
    XCloseDisplay(d);
#endif
    return s;
}

// With ORVANTA_BENCH_SHOTS set to a folder, the screens the board is judged by, to look at.
void Keep(const Screen& s, const std::string& name)
{
    const char* dir = std::getenv("ORVANTA_BENCH_SHOTS");
    if (!dir || !s.Ok())
        return;
    std::FILE* f = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", s.width, s.height);
    for (uint32_t p : s.pixels) {
        const uint8_t rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

// The board's part of the screen: the rows and columns in which page 1 and page 2 differ at many
// pixels, among the pixels that stay as they are while one page is shown (the camera preview and the
// clocks move, but at few pixels of a row or column).
struct BoardArea
{
    bool ok = false;
    int left = 0, top = 0, right = -1, bottom = -1;
    std::vector<bool> steady;
    Screen page1;
};

BoardArea FindBoard(const Screen& page1, const Screen& page2, const Screen& page1Again, const Screen& page2Again)
{
    BoardArea area;
    for (const Screen* s : {&page1, &page2, &page1Again, &page2Again})
        if (!s->Ok() || s->width != page1.width || s->height != page1.height)
            return area;
    area.page1 = page1;
    area.steady.assign(page1.pixels.size(), false);
    std::vector<int> rows(size_t(page1.height), 0);
    std::vector<int> columns(size_t(page1.width), 0);
    for (int y = 0; y < page1.height; ++y)
        for (int x = 0; x < page1.width; ++x) {
            const size_t i = size_t(y) * size_t(page1.width) + size_t(x);
            area.steady[i] = page1.pixels[i] == page1Again.pixels[i] && page2.pixels[i] == page2Again.pixels[i];
            if (area.steady[i] && page1.pixels[i] != page2.pixels[i]) {
                ++rows[size_t(y)];
                ++columns[size_t(x)];
            }
        }
    const auto span = [](const std::vector<int>& counts, int* first, int* last) {
        const int most = *std::max_element(counts.begin(), counts.end());
        *first = -1;
        for (int i = 0; i < int(counts.size()); ++i)
            if (most > 0 && counts[size_t(i)] * 20 >= most) {
                if (*first < 0)
                    *first = i;
                *last = i;
            }
        return *first >= 0;
    };
    area.ok = span(rows, &area.top, &area.bottom) && span(columns, &area.left, &area.right);
    return area;
}

// Pixels of the board area that differ from page 1 as it was shown before the flood; -1 when not known.
long BoardDifference(const BoardArea& area, const Screen& now)
{
    if (!area.ok || !now.Ok() || now.width != area.page1.width || now.height != area.page1.height)
        return -1;
    long differ = 0;
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x) {
            const size_t i = size_t(y) * size_t(now.width) + size_t(x);
            if (area.steady[i] && now.pixels[i] != area.page1.pixels[i])
                ++differ;
        }
    return differ;
}

// ---- the class ----

struct ServerEvent
{
    Clock::time_point at;
    std::string line;
};

// Asks the student to be watched and to stop, one request at a time, and times each answer: the
// server's having the student's viewers' group, or no longer having it.
class CProber
{
public:
    struct Answer
    {
        Clock::time_point sent;
        std::optional<Clock::time_point> answered;
    };

    CProber(const CTestServer& server, ServerPeer& teacher) : m_server(server), m_teacher(teacher) {}

    // One step of the exchange; call it often.
    void Step(Clock::time_point now)
    {
        switch (m_state) {
        case State::Idle:
            if (now >= m_next || (m_afterAt && now >= *m_afterAt && !m_afterSent)) {
                ByteWriter w(kVideoWatchRequestSize);
                WriteVideoWatchRequest(w, VideoWatchRequest{320, 240, VideoCodecMp42, 10, 60, 0, 0});
                m_teacher.Send(Routed(kRouteToUser, kStudent, kTeacher, kCmdWatchVideoRequest, w.Take()));
                m_answers.push_back({now, std::nullopt});
                if (m_afterAt && now >= *m_afterAt && !m_afterSent) {
                    m_afterSent = true;
                    m_afterIndex = m_answers.size() - 1;
                }
                m_state = State::Watching;
            }
            break;
        case State::Watching:
            if (GroupSize() >= 1) {
                m_answers.back().answered = now;
                m_teacher.Send(Routed(kRouteToUser, kStudent, kTeacher, kCmdWatchVideoStop));
                m_answers.push_back({now, std::nullopt});
                m_state = State::Stopping;
            }
            break;
        case State::Stopping:
            if (GroupSize() < 0) {
                m_answers.back().answered = now;
                m_state = State::Idle;
                m_next = now + kProbeGap;
            }
            break;
        }
    }
    // The next request at or after t is the one that counts as made then.
    void AskAt(Clock::time_point t) { m_afterAt = t; }
    // The answer to that request, from t.
    std::optional<double> AfterAnswer() const
    {
        if (!m_afterIndex || !m_answers[*m_afterIndex].answered)
            return std::nullopt;
        return Seconds(*m_answers[*m_afterIndex].answered - *m_afterAt);
    }
    bool Idle() const { return m_state == State::Idle; }
    // Runs requests until count of them were answered, or the time is up; the median answer.
    std::optional<double> Settle(int count, double limitSeconds)
    {
        const size_t first = m_answers.size();
        const Clock::time_point limit = Clock::now() + Span(limitSeconds);
        while (Clock::now() < limit) {
            Step(Clock::now());
            size_t answered = 0;
            for (size_t i = first; i < m_answers.size(); ++i)
                answered += m_answers[i].answered ? 1 : 0;
            if (answered >= size_t(count) && m_state == State::Idle)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::vector<double> times;
        for (size_t i = first; i < m_answers.size(); ++i)
            if (m_answers[i].answered)
                times.push_back(Seconds(*m_answers[i].answered - m_answers[i].sent));
        if (times.size() < size_t(count))
            return std::nullopt;
        return Median(times);
    }
    // The longest answer to a request made in [from, to), one still unanswered counting until now;
    // and whether one is still unanswered.
    std::pair<double, bool> Longest(Clock::time_point from, Clock::time_point to, Clock::time_point now) const
    {
        double longest = 0;
        bool open = false;
        for (const Answer& a : m_answers) {
            if (a.sent < from || a.sent >= to)
                continue;
            const Clock::time_point end = a.answered.value_or(now);
            open = open || !a.answered;
            longest = std::max(longest, Seconds(end - a.sent));
        }
        return {longest, open};
    }
    size_t Count(Clock::time_point from, Clock::time_point to) const
    {
        return size_t(std::count_if(m_answers.begin(), m_answers.end(),
                                    [&](const Answer& a) { return a.sent >= from && a.sent < to; }));
    }

private:
    enum class State { Idle, Watching, Stopping };
    int GroupSize() const
    {
        return m_server.Inspect(
            [](const CClassroomServer& s) { return s.GroupSize(kStudent, VideoViewersGroup(kStudent)); });
    }

    const CTestServer& m_server;
    ServerPeer& m_teacher;
    State m_state = State::Idle;
    Clock::time_point m_next{};
    std::optional<Clock::time_point> m_afterAt;
    bool m_afterSent = false;
    std::optional<size_t> m_afterIndex;
    std::vector<Answer> m_answers;
};

std::vector<std::string> g_summary;

void Print(const std::string& caseName, const char* figure, const std::string& goal, const std::string& measured,
           const std::string& ratio, const char* verdict)
{
    char line[512];
    std::snprintf(line, sizeof line, "%-18s %-30s goal %-22s measured %-34s ratio %-7s %s", caseName.c_str(), figure,
                  goal.c_str(), measured.c_str(), ratio.c_str(), verdict);
    std::printf("%s\n", line);
    g_summary.push_back(line);
}

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// One class: server, teacher, classmate and the student's client.
class CClass
{
public:
    bool Start(std::string* error, bool withStudent)
    {
        m_server = std::make_unique<CTestServer>(E2EServerConfig());
        m_server->SetEventLog([this](const std::string& line) {
            std::lock_guard lk(m_eventsMutex);
            m_events.push_back({Clock::now(), line});
        });
        if (!m_server->Start(error))
            return false;
        if (!m_teacher.Connect(m_server->Port()) || m_teacher.Login("teacher", "t-pass") != 0 || !m_teacher.Enter(1) ||
            !m_classmate.Connect(m_server->Port()) || m_classmate.Login("student2", "s2-pass") != 0 ||
            !m_classmate.Enter(1)) {
            *error = "the scripted teacher or classmate could not enter";
            return false;
        }
        m_teacher.Sync();
        m_classmate.Sync();
        if (!withStudent)
            return true;
        m_student = std::make_unique<CClientProcess>();
        m_student->SetEnv("QT_QPA_PLATFORM", "xcb");
        m_student->SetEnv("DISPLAY", QString::fromStdString(g_display));
        if (!m_student->Start("student", "s-pass", m_server->Port(), {})) {
            *error = "the client did not start";
            return false;
        }
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < limit && !InClass())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!InClass()) {
            std::fprintf(stderr, "%s\n", m_student->Log().c_str());
            *error = "the client never entered the classroom";
            return false;
        }
        m_teacher.Sync();
        m_classmate.Sync();
        return true;
    }
    // The peers' links read on threads of their own from now on; the teacher counts what it gets of
    // inner word watched.
    void StartDraining(uint32_t watched)
    {
        m_teacherDrain = std::make_unique<CDrain>(m_teacher.Fd(), watched);
        m_classmateDrain = std::make_unique<CDrain>(m_classmate.Fd(), 0);
    }
    bool InClass() const
    {
        return m_server->Inspect([](const CClassroomServer& s) { return s.ClassroomOf(kStudent) == kClassroom; });
    }
    std::vector<ServerEvent> EventsSince(Clock::time_point t)
    {
        std::lock_guard lk(m_eventsMutex);
        std::vector<ServerEvent> out;
        for (const ServerEvent& e : m_events)
            if (e.at >= t)
                out.push_back(e);
        return out;
    }
    void Stop()
    {
        if (m_student)
            m_student->Stop();
        m_teacherDrain.reset();
        m_classmateDrain.reset();
        m_teacher.Close();
        m_classmate.Close();
        if (m_server)
            m_server->Stop();
    }
    ~CClass() { Stop(); }

    std::unique_ptr<CTestServer> m_server;
    ServerPeer m_teacher;
    ServerPeer m_classmate;
    std::unique_ptr<CClientProcess> m_student;
    std::unique_ptr<CDrain> m_teacherDrain;
    std::unique_ptr<CDrain> m_classmateDrain;

private:
    std::mutex m_eventsMutex;
    std::vector<ServerEvent> m_events;
};

// The rate at which the server passes one member's packets on to another that reads at once.
double MeasureMaxRate()
{
    CClass room;
    std::string error;
    if (!room.Start(&error, false)) {
        std::fprintf(stderr, "rate: %s\n", error.c_str());
        return 0;
    }
    room.StartDraining(kInnerWhiteboard);
    std::vector<Packet> cycle;
    for (uint32_t page : {kOtherPage, kShownPage})
        cycle.push_back(Routed(kRouteToUser, kTeacher, kClassmate, kInnerWhiteboard,
                               ShapeMessage(page, kClassmate, 1, kShapeLine, {120, 90}, {560, 400}, 0xFF, 4, 0)));
    const Clock::time_point start = Clock::now();
    CFlood flood(room.m_classmate.Fd(), cycle, 0, 3.0);
    while (!flood.Done())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // What the server still held for the teacher arrives a little later.
    uint64_t got = room.m_teacherDrain->Watched();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const uint64_t now = room.m_teacherDrain->Watched();
        if (now == got && now >= flood.Sent())
            break;
        got = now;
    }
    const double seconds = Seconds(Clock::now() - start);
    const double rate = double(room.m_teacherDrain->Watched()) / std::max(seconds, 1e-3);
    std::printf("the server passes on %.0f packets a second from one member to another that reads at once "
                "(%llu sent in %.1f s, %llu received)\n",
                rate, (unsigned long long)flood.Sent(), flood.SendingSeconds(),
                (unsigned long long)room.m_teacherDrain->Watched());
    return rate;
}

double MaxRate()
{
    if (g_maxRate < 0)
        g_maxRate = MeasureMaxRate();
    return g_maxRate;
}

void RunCase(benchmark::State& state, const Case& c)
{
    for (auto _ : state) {
        const Clock::time_point caseStart = Clock::now();
        const double rate = g_options.rate > 0 ? g_options.rate : c.rate > 0 ? c.rate : MaxRate();
        if (rate <= 0) {
            state.SkipWithError("the server's rate could not be measured");
            return;
        }
        const double seconds = FloodSeconds(c);
        const std::string name = c.name;
        std::printf("\n%s: %s, %.0f a second for %.0f s\n", c.name, c.what, rate, seconds);

        CClass room;
        std::string error;
        if (!room.Start(&error, true)) {
            state.SkipWithError(error.c_str());
            return;
        }
        room.StartDraining(kInnerWhiteboard);
        CProber prober(*room.m_server, room.m_teacher);
        // The student settles in, and the first watch opens its camera.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        for (const Packet& p : TeacherShapes())
            room.m_teacher.Send(p);
        if (!prober.Settle(3, 120)) {
            state.SkipWithError("the student did not answer after the teacher's shapes");
            return;
        }
        const std::optional<double> idle = prober.Settle(5, 30);
        if (!idle) {
            state.SkipWithError("the student did not answer before the flood");
            return;
        }

        // The board as the flood should leave it: page 1 with every shape and the classmate's one.
        BoardArea board;
        const bool boardCase = c.kind == Kind::Page && !c.sigtermDuring;
        if (boardCase) {
            const auto show = [&](uint32_t page) {
                room.m_classmate.Send(FloodShape(page, c.toClass));
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                return Grab();
            };
            const Screen page2 = show(kOtherPage);
            const Screen page1 = show(kShownPage);
            const Screen page2Again = show(kOtherPage);
            const Screen page1Again = show(kShownPage);
            board = FindBoard(page1, page2, page1Again, page2Again);
            Keep(page1, name + "-1-page1");
            Keep(page2, name + "-2-page2");
            if (board.ok)
                std::printf("  the board's area on the screen: (%d, %d) to (%d, %d)\n", board.left, board.top,
                            board.right, board.bottom);
        }

        if (c.kind == Kind::SpeakerFiles) {
            room.m_teacher.Send(FlagRequest(UserFlagSpeaker, 1, {kClassmate}));
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        const int pid = static_cast<int>(room.m_student->Pid());
        // The student's CPU while it idles, to tell when it has worked the flood off.
        const double idleCpu = [&] {
            const double from = procstat::ProcessCpuSecondsOf(pid);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return procstat::ProcessCpuSecondsOf(pid) - from;
        }();
        const double rssBefore = procstat::RssMiB(pid);
        const double cpuBefore = procstat::ProcessCpuSecondsOf(pid);
        double rssPeak = rssBefore;
        bool guardHit = false;
        const Clock::time_point floodStart = Clock::now();
        CFlood flood(room.m_classmate.Fd(), FloodCycle(c.kind, c.toClass), rate, seconds);
        std::optional<Clock::time_point> floodEnd;
        std::optional<double> termSeconds;
        bool termEnded = false;
        Clock::time_point termAt{};
        std::optional<double> leftClassAt;
        // CPU samples every 100 ms; the student is idle again once half a second costs no more than
        // idle does, with a quarter of a core to spare.
        std::vector<std::pair<Clock::time_point, double>> cpu;
        std::optional<double> idleAgain;
        Clock::time_point nextSample = floodStart;
        bool ended = false;
        const auto afterDeadline = [&] { return *floodEnd + std::chrono::seconds(1) + Span(AfterWait()); };
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (now >= nextSample) {
                const double rss = procstat::RssMiB(pid);
                rssPeak = std::max(rssPeak, rss);
                if (rss > kMemoryGuardMiB && !guardHit) {
                    guardHit = true;
                    flood.Stop();
                }
                if (!leftClassAt && !room.InClass())
                    leftClassAt = Seconds(now - floodStart);
                cpu.emplace_back(now, procstat::ProcessCpuSecondsOf(pid));
                if (floodEnd && !idleAgain && cpu.size() > 5 && cpu[cpu.size() - 6].first >= *floodEnd &&
                    cpu.back().second - cpu[cpu.size() - 6].second <=
                        (idleCpu + 0.25) * Seconds(cpu.back().first - cpu[cpu.size() - 6].first))
                    idleAgain = Seconds(cpu[cpu.size() - 6].first - *floodEnd);
                nextSample = now + std::chrono::milliseconds(100);
            }
            QCoreApplication::processEvents();
            if (!room.m_student->Running()) {
                ended = true;
                break;
            }
            if (c.sigtermDuring && now >= floodStart + std::chrono::seconds(5)) {
                termAt = Clock::now();
                termEnded = room.m_student->Terminate(int(kTermWait * 1000));
                termSeconds = Seconds(Clock::now() - termAt);
                flood.Stop();
                break;
            }
            // After the answer no new request is made, so that the watching costs no CPU.
            if (!prober.AfterAnswer() || !prober.Idle())
                prober.Step(now);
            if (!floodEnd && flood.Done()) {
                floodEnd = flood.Ended();
                prober.AskAt(*floodEnd + std::chrono::seconds(1));
            }
            if (floodEnd && ((prober.AfterAnswer() && idleAgain && prober.Idle()) || now > afterDeadline()))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (!flood.Done())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!floodEnd)
            floodEnd = flood.Ended();
        const Clock::time_point stopAt = Clock::now();
        const double cpuSeconds = ended ? -1 : procstat::ProcessCpuSecondsOf(pid) - cpuBefore;
        // 0 once the client has ended.
        const double rssAfter = ended ? 0 : procstat::RssMiB(pid);
        rssPeak = std::max(rssPeak, rssAfter);

        long boardDiff = -1;
        if (boardCase && !ended && prober.AfterAnswer() && idleAgain) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const Screen after = Grab();
            Keep(after, name + "-3-after");
            boardDiff = BoardDifference(board, after);
        }
        if (!boardCase && !ended)
            Keep(Grab(), name + "-3-after");
        if (!c.sigtermDuring && !ended) {
            termAt = Clock::now();
            termEnded = room.m_student->Terminate(int(kTermWait * 1000));
            termSeconds = Seconds(Clock::now() - termAt);
        }
        bool loggedOut = false;
        std::vector<std::string> notes;
        for (const ServerEvent& e : room.EventsSince(floodStart)) {
            if (e.at >= termAt && termSeconds && e.line == "student logged out")
                loggedOut = true;
            const bool last = termSeconds && e.at >= termAt;
            if (e.line.rfind("student", 0) == 0 && e.line.rfind("student2", 0) != 0 && !last)
                notes.push_back(Format("%+.1f s: ", Seconds(e.at - floodStart)) + e.line);
        }

        // ---- the figures ----
        const double sentRate = double(flood.Sent()) / std::max(flood.SendingSeconds(), 1e-3);
        std::printf("  sent %llu in %.1f s (%.0f a second)%s%s", (unsigned long long)flood.Sent(),
                    flood.SendingSeconds(), sentRate, flood.Broken() ? ", the classmate's link broke" : "",
                    guardHit ? ", stopped at the memory guard" : "");
        if (c.toClass && c.kind == Kind::Page)
            std::printf("; the teacher received %llu of them", (unsigned long long)room.m_teacherDrain->Watched());
        std::printf("\n");
        if (leftClassAt)
            notes.push_back(Format("%+.1f s: the student was no longer in the classroom", *leftClassAt));
        if (ended)
            notes.push_back("the client ended by itself during the case");
        for (const std::string& n : notes)
            std::printf("  %s\n", n.c_str());

        const auto [during, open] = prober.Longest(floodStart, *floodEnd, stopAt);
        const size_t asked = prober.Count(floodStart, *floodEnd);
        if (!c.sigtermDuring) {
            const std::string measured =
                Format(open ? "> %.2f s" : "%.2f s", during) + Format(" (%.0f requests)", double(asked));
            if (c.answerJudged)
                Print(name, "answer during the flood", Format("<= %.2f s", kAnswerGoal), measured,
                      Format(open ? ">%.1f" : "%.2f", during / kAnswerGoal),
                      open || during > kAnswerGoal ? "ABOVE GOAL" : "ok");
            else
                Print(name, "answer during the flood", "not judged", measured, "-", "");
            const std::optional<double> after = prober.AfterAnswer();
            const double afterFigure = after.value_or(Seconds(stopAt - (*floodEnd + std::chrono::seconds(1))));
            Print(name, "answer 1 s after the flood", Format("<= %.2f s", kAtOnceGoal),
                  Format(after ? "%.3f s" : "> %.1f s", afterFigure) + Format(" (before it %.3f s)", *idle),
                  Format(after ? "%.2f" : ">%.0f", afterFigure / kAtOnceGoal),
                  !after || afterFigure > kAtOnceGoal ? "ABOVE GOAL" : "ok");
        }
        if (!c.sigtermDuring) {
            const double busy = idleAgain.value_or(Seconds(stopAt - *floodEnd));
            Print(name, "busy after the flood", Format("<= %.1f s", kBusyGoal),
                  Format(idleAgain ? "%.1f s" : "> %.1f s", busy) + Format(" (CPU %.1f s", cpuSeconds) +
                      Format(" in %.1f s)", Seconds(stopAt - floodStart)),
                  Format(idleAgain ? "%.2f" : ">%.0f", busy / kBusyGoal),
                  !idleAgain || busy > kBusyGoal ? "ABOVE GOAL" : "ok");
        }
        const double growth = rssPeak - rssBefore;
        Print(name, "memory growth, peak", Format("< %.0f MiB", kMemoryGoalMiB),
              Format("%.1f MiB", growth) + Format(" (%.0f", rssBefore) + Format(" -> %.0f", rssPeak) +
                  (rssAfter <= 0 ? std::string(")") : Format(", after %.0f)", rssAfter)),
              Format("%.2f", growth / kMemoryGoalMiB), growth >= kMemoryGoalMiB ? "ABOVE GOAL" : "ok");
        if (boardCase)
            Print(name, "board after the flood", "page 1, all shapes",
                  boardDiff < 0 ? std::string(!board.ok               ? "not checked (no screen)"
                                              : !prober.AfterAnswer() ? "not shown (no answer)"
                                                                      : "not shown (still busy)")
                                : Format("%.0f px differ", double(boardDiff)),
                  boardDiff < 0 ? "-" : Format("%.0f", double(boardDiff)), boardDiff == 0 ? "ok" : "NOT AS BEFORE");
        if (termSeconds)
            Print(name, c.sigtermDuring ? "SIGTERM at 5 s into the flood" : "SIGTERM just after",
                  Format("<= %.1f s, logout", kTermGoal),
                  Format(termEnded ? "%.2f s" : "> %.0f s", *termSeconds) +
                      (loggedOut ? ", logged out" : ", no logout"),
                  Format(termEnded ? "%.2f" : ">%.0f", *termSeconds / kTermGoal),
                  termEnded && loggedOut && *termSeconds <= kTermGoal ? "ok" : "ABOVE GOAL");
        if (!termEnded && room.m_student->Running())
            std::printf("  the client did not end by SIGTERM; it is killed\n");
        room.Stop();
        std::printf("  case time %.0f s\n", Seconds(Clock::now() - caseStart));
        std::fflush(stdout);
        state.counters["answer_during_s"] = during;
        state.counters["memory_growth_MiB"] = growth;
    }
}

bool Selected(const Case& c)
{
    return g_options.only.empty() ||
           std::find(g_options.only.begin(), g_options.only.end(), c.name) != g_options.only.end();
}

} // namespace

int main(int argc, char** argv)
{
    // Our own options come out of the arguments before Google Benchmark reads them.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            g_options.quick = true;
        } else if (a.rfind("--case=", 0) == 0) {
            g_options.only.push_back(a.substr(7));
        } else if (a.rfind("--rate=", 0) == 0) {
            g_options.rate = std::atof(a.c_str() + 7);
        } else if (a.rfind("--seconds=", 0) == 0) {
            g_options.seconds = std::atof(a.c_str() + 10);
        } else if (a == "--list") {
            for (const Case& c : kCases)
                std::printf("%-18s %s, %s for %.0f s\n", c.name, c.what,
                            c.rate > 0 ? Format("%.0f a second", c.rate).c_str() : "as fast as it goes", c.seconds);
            return 0;
        } else {
            rest.push_back(argv[i]);
        }
    }
    for (const std::string& name : g_options.only)
        if (std::none_of(std::begin(kCases), std::end(kCases), [&](const Case& c) { return name == c.name; })) {
            std::fprintf(stderr, "no case %s (--list names them)\n", name.c_str());
            return 2;
        }
    int restCount = int(rest.size());
    rest.push_back(nullptr);
    // The client processes' QProcess objects need an application object, not a display.
    QCoreApplication app(restCount, rest.data());
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    if (!CClientProcess::Built()) {
        std::fprintf(stderr, "the client is not built\n");
        return 1;
    }
    CXvfbServer x({"1280x1024x24"});
    if (!x.Ok()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    g_display = x.Name();
    if (g_options.rate <= 0 &&
        std::any_of(std::begin(kCases), std::end(kCases), [](const Case& c) { return Selected(c) && c.rate <= 0; }))
        MaxRate();
    for (const Case& c : kCases)
        if (Selected(c))
            benchmark::RegisterBenchmark(("Flood/" + std::string(c.name)).c_str(),
                                         [&c](benchmark::State& state) { RunCase(state, c); })
                ->Iterations(1)
                ->Unit(benchmark::kSecond)
                ->UseRealTime();
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nSummary%s:\n", g_options.quick ? " (--quick)" : "");
    for (const std::string& line : g_summary)
        std::printf("%s\n", line.c_str());
    return 0;
}
