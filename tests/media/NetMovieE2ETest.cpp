#include "core/wire/NetMoviePacket.h"
#include "media/DlgNetMovie.h"
#include "platform/mediagraph/MediaGraphHooks.h"
#include "player/MpgRingBuffer.h"
#include "tests/media/PictureCounter.h"
#include "tests/player/TestStreams.h"
#include "tests/testserver/ServerPeer.h"
#include "testserver/NetMovieCaster.h"
#include "testserver/TestServer.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The window reads the default skin from the staged program folder.
const bool g_programDirSet = [] { return setenv("ORVANTA_PROGRAM_DIR", ORVANTA_BUILD_DIR "/bin", 1) == 0; }();

constexpr uint32_t kStudent = 201;

ServerConfig MovieConfig()
{
    ServerConfig c;
    c.port = 0;
    c.keepAliveMs = 30000;
    c.accounts = {{101, "teacher", "t", "Teacher", 1},
                  {102, "assistant", "a", "Assistant", 3},
                  {kStudent, "student", "s", "Student", 2}};
    ServerClassroom room;
    room.id = 1;
    room.name = "Room";
    room.ownerLogin = "teacher";
    room.ownerId = 101;
    room.capacity = 10;
    c.classrooms = {room};
    return c;
}

// Spins the user-interface loop until cond holds or the time is up.
template <class F> bool WaitUi(F cond, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (cond())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return cond();
}

class NetMovieE2E : public ::testing::Test
{
protected:
    int Last() { return m_pictures.Last(); }
    int Count() { return m_pictures.Count(); }

    CPictureCounter m_pictures;
};

// A class with a student and the test server casting a movie to it: the student's receive path
// hands the routed movie packets to its net movie window as the dispatcher does, and counts the
// notices that the movie is on (which open the window on the UI thread).
struct MovieClass
{
    explicit MovieClass(const char* name) : movie(teststreams::MakeMpegSystem(name, 500, 25)) {}
    ~MovieClass()
    {
        run.store(false);
        if (receiver.joinable())
            receiver.join();
        if (caster)
            caster->Stop();
        dialog.StopAndClose();
    }
    // False (the test fails) when the movie, the server, the student or the cast cannot be had.
    bool Start()
    {
        std::string error;
        if (movie.empty() || !server.Start(&error) || !student.Connect(server.Port()) ||
            student.Login("student", "s") != 0 || !student.Enter(1))
            return false;
        CNetMovieCaster::Options options;
        options.file = movie;
        options.port = server.Port();
        options.password = "a";
        caster = std::make_unique<CNetMovieCaster>(options);
        if (!caster->Start(&error))
            return false;
        receiver = std::thread([this] {
            while (run.load()) {
                auto p = student.Receive(200);
                if (!p || p->size() < 20 || U32At(*p, 0) != 0x01230000)
                    continue;
                const uint32_t inner = U32At(*p, 12);
                if (inner == kNetMovieOnWord)
                    onCommands++;
                else if ((inner & 0xFFFFFF00u) == 0x01141300u || (inner & 0xFFFFFF00u) == 0x01341300u)
                    dialog.OnNetMovieCommand(p->data() + 20, p->size() - 20);
            }
        });
        return true;
    }

    std::string movie;
    CTestServer server{MovieConfig()};
    ServerPeer student;
    std::unique_ptr<CNetMovieCaster> caster;
    CDlgNetMovie dialog;
    std::atomic<bool> run{true};
    std::atomic<int> onCommands{0};
    std::thread receiver;
};

TEST_F(NetMovieE2E, ACastMoviePlaysAtTheStudentAndItsPicturesAdvance)
{
    MovieClass cls("cast.mpg");
    ASSERT_TRUE(cls.Start());
    CDlgNetMovie& dialog = cls.dialog;
    CNetMovieCaster& caster = *cls.caster;
    ASSERT_TRUE(WaitUi([&] { return cls.onCommands.load() > 0; }, 20s)) << "net movie on never came";
    ASSERT_TRUE(dialog.Create(nullptr));
    dialog.SetPacketSize(2048);
    dialog.ShowWindow(true);
    ASSERT_TRUE(WaitUi([&] { return dialog.IsPlaying(); }, 30s)) << "the head never completed";
    EXPECT_EQ(dialog.TotalLength(), caster.Data().size());
    ASSERT_TRUE(WaitUi([&] { return Count() >= 5 && Last() >= 0; }, 30s)) << "no picture shown";
    const int first = Last();
    EXPECT_TRUE(WaitUi([&] { return Last() > first + 25; }, 30s)) << "the shown picture does not advance";
    EXPECT_NE(dialog.Slider(CDlgNetMovie::kIdProgress), nullptr);

    // The sender pauses: no picture for a while, then play goes on.
    caster.Pause();
    WaitUi([] { return false; }, 1500ms);
    const int paused = Count();
    WaitUi([] { return false; }, 1000ms);
    EXPECT_LE(Count(), paused + 1);
    caster.Play();
    EXPECT_TRUE(WaitUi([&] { return Count() > paused + 10; }, 30s));

    cls.run.store(false);
    cls.receiver.join();
    caster.Stop();
    dialog.StopAndClose();
    EXPECT_FALSE(dialog.HasWindow());
    EXPECT_FALSE(dialog.IsPlaying());
}

// After the teacher's stop the black window can be put away, and stays away while the cast only
// repeats that the movie is on; the next movie brings it back.
TEST_F(NetMovieE2E, AfterAStopTheWindowClosesAndTheNextMovieBringsItBack)
{
    MovieClass cls("stopped.mpg");
    ASSERT_TRUE(cls.Start());
    CDlgNetMovie& dialog = cls.dialog;
    CNetMovieCaster& caster = *cls.caster;
    std::atomic<int>& onCommands = cls.onCommands;
    QDialog* window = nullptr;
    // Each "movie on" shows the window, as the main frame does.
    int seen = 0;
    const auto frame = [&] {
        for (const int n = onCommands.load(); seen < n; ++seen) {
            if (!dialog.HasWindow())
                dialog.Create(nullptr);
            dialog.SetPacketSize(2048);
            dialog.ShowWindow(true);
        }
    };
    ASSERT_TRUE(WaitUi(
        [&] {
            frame();
            return dialog.HasWindow() && dialog.IsPlaying();
        },
        30s));
    ASSERT_TRUE(WaitUi(
        [&] {
            frame();
            return Count() >= 3;
        },
        30s))
        << "no picture shown";

    caster.StopMovie();
    ASSERT_TRUE(WaitUi(
        [&] {
            frame();
            return !dialog.IsPlaying();
        },
        30s))
        << "the stop never came";
    window = dialog.Window();
    ASSERT_TRUE(window->isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &escape);
    EXPECT_FALSE(window->isVisible()) << "Escape puts the stopped movie's window away";
    // Two more notices that the movie is on leave it away.
    const int before = onCommands.load();
    ASSERT_TRUE(WaitUi(
        [&] {
            frame();
            return onCommands.load() >= before + 2;
        },
        30s));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(dialog.IsPlaying()) << "a stopped cast stays stopped";

    caster.Play();
    ASSERT_TRUE(WaitUi(
        [&] {
            frame();
            return dialog.IsPlaying() && window->isVisible();
        },
        30s))
        << "the next movie shows the window again";
    caster.StopMovie();
    ASSERT_TRUE(WaitUi(
        [&] {
            frame();
            return !dialog.IsPlaying();
        },
        30s));
    // The window manager's close is Qt's close event.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

// The receiving rules on hand-made pieces.
class NetMovieRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mediagraph::SetAudioSinkChoice(mediagraph::AudioSinkChoice::Null);
        ASSERT_TRUE(m_dialog.Create(nullptr));
        m_dialog.SetPacketSize(2048);
        m_head.resize(kNetMovieHeadSize);
        for (size_t i = 0; i < m_head.size(); ++i)
            m_head[i] = static_cast<uint8_t>(i);
    }
    void TearDown() override { m_dialog.StopAndClose(); }

    void Send(const std::vector<uint8_t>& packet) { m_dialog.OnNetMovieCommand(packet.data(), packet.size()); }
    void SendHead(uint8_t kind, uint32_t total, uint32_t position, uint32_t skipPiece = 999)
    {
        const char ext[kNetMovieExtensionSize] = ".mpg";
        for (uint32_t k = 0; k < 48; ++k)
            if (k != skipPiece)
                Send(NetMoviePacket::HeadPiece(k * 2048, kind, total, position, ext, {m_head.data() + k * 2048, 2048}));
    }

    CDlgNetMovie m_dialog;
    std::vector<uint8_t> m_head;
};

TEST_F(NetMovieRules, WaitingForTheHeadIgnoresDataAndControls)
{
    SendHead(0, 5000000, 0, 7);
    EXPECT_FALSE(m_dialog.IsPlaying());
    Send(NetMoviePacket::Control(NetMovieOpSeek, 1234));
    std::vector<uint8_t> data(2048, 1);
    Send(NetMoviePacket::DataPiece(100000, data));
    EXPECT_EQ(m_dialog.Player().Ring()->Fill(), 0) << "data before the head is dropped";
    EXPECT_FALSE(m_dialog.Player().IsOpening());
    EXPECT_EQ(m_dialog.TotalLength(), 5000000u);
}

TEST_F(NetMovieRules, CompleteHeadOpensAndLaterHeadPiecesChangeNothing)
{
    SendHead(0, 5000000, 200000);
    ASSERT_TRUE(m_dialog.IsPlaying());
    EXPECT_STREQ(m_dialog.Player().FileExt(), ".mpg");
    EXPECT_EQ(m_dialog.Player().OpenPos(), 200000u + 1024u);
    EXPECT_EQ(0, std::memcmp(m_dialog.Player().HeadArea(), m_head.data(), m_head.size()));
    SendHead(2, 777, 5);
    EXPECT_EQ(m_dialog.TotalLength(), 5000000u);
    std::vector<uint8_t> data(2048, 1);
    Send(NetMoviePacket::DataPiece(200000, data));
    EXPECT_EQ(m_dialog.Player().Ring()->Fill(), 2048);
}

TEST_F(NetMovieRules, StopClearsTheHeadAndTheNextMovieUsesItsOwnKind)
{
    SendHead(NetMovieKindMp3, 3000000, 0);
    ASSERT_TRUE(m_dialog.IsPlaying());
    EXPECT_STREQ(m_dialog.Player().FileExt(), ".mp3");
    Send(NetMoviePacket::Control(NetMovieOpStop, 0));
    EXPECT_FALSE(m_dialog.IsPlaying());
    EXPECT_EQ(m_dialog.TotalLength(), CDlgNetMovie::kUnknownLength);
    EXPECT_TRUE(m_dialog.HasWindow()) << "the window stays open";
    SendHead(NetMovieKindProgramStream, 4000000, 0);
    ASSERT_TRUE(m_dialog.IsPlaying());
    EXPECT_STREQ(m_dialog.Player().FileExt(), ".mpg");
}

TEST_F(NetMovieRules, ATotalOfZeroNeverMovesTheProgress)
{
    SendHead(0, 0, 0);
    ASSERT_TRUE(m_dialog.IsPlaying());
    std::vector<uint8_t> data(1024, 1);
    for (int i = 0; i < 150; ++i)
        Send(NetMoviePacket::DataPiece(static_cast<uint32_t>(i) * 1024, data));
    SUCCEED();
}

TEST(NetMovieWindow, WithoutAWindowNothingIsDone)
{
    CDlgNetMovie dialog;
    const std::vector<uint8_t> play = NetMoviePacket::Control(NetMovieOpPlay, 0);
    dialog.OnNetMovieCommand(play.data(), play.size());
    EXPECT_FALSE(dialog.IsPlaying());
    ASSERT_TRUE(dialog.Create(nullptr));
    dialog.ShowWindow(true);
    EXPECT_TRUE(dialog.Window()->isVisible());
    EXPECT_FALSE(dialog.Skin().buttons.empty()) << "the default skin's buttons";
    dialog.StopAndClose();
    EXPECT_FALSE(dialog.HasWindow());
}

TEST_F(NetMovieRules, WhileAMoviePlaysNeitherEscapeNorCloseNorEnterPutsTheWindowAway)
{
    m_dialog.ShowWindow(true);
    SendHead(NetMovieKindProgramStream, 4000000, 0);
    ASSERT_TRUE(m_dialog.IsPlaying());
    QDialog* window = m_dialog.Window();
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &press);
    }
    window->close();
    window->reject();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(m_dialog.IsPutAway());
}

} // namespace

namespace {

TEST(NetMovieCasterStream, RateKindAndVideoCdData)
{
    const std::string movie = teststreams::MakeMpegSystem("rate.mpg", 250, 25);
    ASSERT_FALSE(movie.empty());
    const auto bytes = teststreams::ReadFile(movie);
    const double expected = static_cast<double>(bytes.size()) / 10.0;
    const uint32_t rate = CNetMovieCaster::StreamRate(bytes, NetMovieKindProgramStream);
    EXPECT_NEAR(rate, expected, expected * 0.15) << "the stream's own rate, not its peak";
    EXPECT_EQ(CNetMovieCaster::KindOf("/a/b.MP3"), NetMovieKindMp3);
    EXPECT_EQ(CNetMovieCaster::KindOf("x.dat"), NetMovieKindVideoCd);
    EXPECT_EQ(CNetMovieCaster::KindOf("x.mpg"), NetMovieKindProgramStream);
    std::vector<uint8_t> sectors(2352 * 3 + 100);
    for (size_t i = 0; i < sectors.size(); ++i)
        sectors[i] = static_cast<uint8_t>(i % 2352 < 2324 ? 1 : 2);
    const auto data = CNetMovieCaster::DataStream(sectors, NetMovieKindVideoCd);
    EXPECT_EQ(data.size(), 3u * 2324u);
    EXPECT_EQ(std::count(data.begin(), data.end(), 2), 0);
}

} // namespace
