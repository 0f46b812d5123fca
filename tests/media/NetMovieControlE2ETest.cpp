// The teacher's control of a net movie, end to end: the test server's caster, as a teacher-role
// member, casts a movie and sends play, pause, seek and stop on its session link; a student's real
// network object, session handler and dispatcher hand them to its net movie window, which plays the
// movie with its stream player.

#include "core/frame/ClassCommandDispatcher.h"
#include "media/DlgNetMovie.h"
#include "tests/common/QuietFrameParts.h"
#include "tests/e2e/E2EClient.h"
#include "tests/e2e/E2EServerConfig.h"
#include "tests/media/PictureCounter.h"
#include "tests/player/TestStreams.h"
#include "testserver/NetMovieCaster.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr uint32_t kRoom = 1;
constexpr int kFrames = 1500; // a minute at 25 pictures a second

// The window reads the default skin from the staged program folder.
const bool g_programDirSet = [] { return setenv("ORVANTA_PROGRAM_DIR", ORVANTA_BUILD_DIR "/bin", 1) == 0; }();

// The student's frame as its dispatcher sees it: a real net movie window and nothing else.
class MovieFrame : public NoPanesCommandFrame
{
public:
    IDlgNetMovie& NetMovie() override { return movie; }
    bool HasWindow(FrameDialog d) const override { return d == FrameDialog::NetMovie && movie.HasWindow(); }
    void ShowDialogWindow(FrameDialog d, bool show) override
    {
        if (d == FrameDialog::NetMovie)
            movie.ShowWindow(show);
    }
    void DestroyDialogWindow(FrameDialog d) override
    {
        if (d == FrameDialog::NetMovie)
            movie.DestroyWindow();
    }
    bool CreateNetMovieWindow() override { return movie.Create(nullptr); }

    CDlgNetMovie movie;
};

class NetMovieControlE2E : public e2e::ServerTest
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        m_movie = teststreams::MakeMpegSystem("control-e2e.mpg", kFrames, 25);
        ASSERT_FALSE(m_movie.empty()) << "ffmpeg could not make the test movie";
        ServerConfig config = E2EServerConfig();
        config.accounts.push_back({102, "assistant", "a-pass", "Assistant", 3});
        ASSERT_NO_FATAL_FAILURE(StartServer("orv-moviecontrol", config));
        student = std::make_unique<e2e::Client>(scratch->path + "/student/", server->Port(), "student", "s-pass");
        ASSERT_TRUE(student->Enter(kRoom));
        dispatcher = std::make_unique<CClassCommandDispatcher>(frame, *student->env);
        student->frame.onClassCommand = [this](WPARAM wParam, const PacketInfo& info) {
            dispatcher->OnClassCommand(wParam, info);
        };
        CNetMovieCaster::Options options;
        options.file = m_movie;
        options.port = server->Port();
        options.password = "a-pass";
        caster = std::make_unique<CNetMovieCaster>(options);
        std::string error;
        ASSERT_TRUE(caster->Start(&error)) << error;
    }
    void TearDown() override
    {
        if (caster)
            caster->Stop();
        if (student)
            student->frame.onClassCommand = {};
        frame.movie.StopAndClose();
        dispatcher.reset();
        student.reset();
        StopServer();
    }

    // The picture a byte position of the cast shows, about.
    int FrameAt(uint32_t position) const
    {
        return static_cast<int>(static_cast<uint64_t>(position) * kFrames / caster->Data().size());
    }

    CPictureCounter pictures;
    MovieFrame frame;
    std::unique_ptr<e2e::Client> student;
    std::unique_ptr<CClassCommandDispatcher> dispatcher;
    std::unique_ptr<CNetMovieCaster> caster;

private:
    std::string m_movie;
};

TEST_F(NetMovieControlE2E, PausePlaySeekAndStopOnTheSessionLinkDriveTheStudentsPlayer)
{
    CDlgNetMovie& movie = frame.movie;
    ASSERT_TRUE(WaitUntil([&] { return movie.HasWindow() && movie.IsPlaying(); }, 60000)) << "the movie never opened";
    ASSERT_TRUE(WaitUntil([&] { return pictures.Count() >= 10 && pictures.Last() >= 0; }, 60000)) << "no picture shown";

    // Pause: the pictures stop; play: they go on.
    caster->Pause();
    EXPECT_TRUE(pictures.HoldsStill()) << "pictures went on after the pause";
    const int paused = pictures.Count();
    caster->Play();
    EXPECT_TRUE(WaitUntil([&] { return pictures.Count() > paused + 10; }, 30000)) << "play did not go on";

    // A burst of seeks, the last one far ahead: the player lands where the last one points, and
    // the seeks before it do not hold up what comes after them.
    const auto size = static_cast<uint32_t>(caster->Data().size());
    for (int i = 0; i < 200; ++i)
        caster->SeekTo(size / 10 + static_cast<uint32_t>(i) * (size / 1000));
    const uint32_t target = size / 10 * 7;
    caster->SeekTo(target);
    EXPECT_TRUE(WaitUntil([&] { return pictures.Last() >= FrameAt(target) - 50; }, 30000))
        << "the seek did not take the player ahead: at picture " << pictures.Last() << ", sought " << FrameAt(target);
    caster->Pause();
    EXPECT_TRUE(pictures.HoldsStill()) << "the pause after the seeks did not hold";
    caster->Play();

    // Stop: the movie ends at the student, and its window stays for the next one.
    caster->StopMovie();
    EXPECT_TRUE(WaitUntil([&] { return !movie.IsPlaying(); }, 30000)) << "the stop never came";
    EXPECT_TRUE(movie.HasWindow());
}

} // namespace
