#include "tests/media/FakeVideoHost.h"

#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/wire/PacketInfo.h"
#include "media/AVView.h"
#include "media/RVideoBar.h"
#include "media/VideoCaptureWnd.h"
#include "media/VideoFramePacket.h"
#include "media/VideoPlayWnd.h"
#include "media/VideoWindows.h"
#include "platform/desktop/MessageBox.h"
#include "platform/jpeg/Jpeg.h"

#include <QMainWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> JpegFrame()
{
    std::vector<uint8_t> rgb(176 * 144 * 3, 90);
    std::vector<uint8_t> jpeg(CJpeg::MaxJpegSize(176, 144));
    const int n = CJpeg::RGB2Jpeg(jpeg.data(), rgb.data(), 176, 144, 1, 80, jpeg.size());
    ByteWriter w;
    WriteVideoFrameHeader(w, VideoCodecJpeg, 176, 144);
    w.Bytes(jpeg.data(), size_t(n));
    return w.Take();
}

// A frame whose only pane is the own-video view the test gives it.
class CAVViewFrame : public CNullFrameServices
{
public:
    IAVView* AVView() override { return view; }
    IAVView* view = nullptr;
};

class VideoWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterFrameServices(&m_avFrame);
        m_host = std::make_unique<FakeVideoHost>();
        CClientEnv& env = m_host->Env();
        for (uint32_t id : {201u, 202u, 203u, 204u, 205u, 206u, 207u, 208u, 209u}) {
            UserRecord r;
            r.id = id;
            r.role = UserRoleStudent;
            r.displayName = "Member " + std::to_string(id);
            env.m_userList.AddUser(r);
        }
        m_frame = std::make_unique<QMainWindow>();
        m_frame->resize(600, 1200);
        for (int i = 0; i < 8; ++i) {
            auto bar = std::make_unique<CRVideoBar>(500 + i);
            bar->CreateWithSize(QStringLiteral("Video"), m_frame.get(), QSize(200, 120), true, UINT(500 + i),
                                CBRS_ALIGN_LEFT);
            m_bars.push_back(std::move(bar));
        }
        m_frame->show();
        // Bars 3 to 7 hidden, as the frame starts.
        for (int i = 3; i < 8; ++i)
            m_bars[size_t(i)]->hide();
        WaitUntil([] { return false; }, 50);
        for (auto& bar : m_bars)
            bar->NoteGeometry();
        VideoWindows().ClearMonitoredIds();
    }
    void TearDown() override
    {
        UnregisterFrameServices(&m_avFrame);
        m_bars.clear();
        m_frame.reset();
        m_host.reset();
    }

    CRVideoBar* BarOf(CVideoPlayWnd* play)
    {
        for (auto& bar : m_bars)
            if (&bar->Play() == play)
                return bar.get();
        return nullptr;
    }
    void Deliver(uint32_t sender)
    {
        const std::vector<uint8_t> frame = JpegFrame();
        PacketInfo info = PacketInfo::Borrow(frame.data(), uint32_t(frame.size()), sender);
        VideoWindows().OnVideoPacket(info, 0);
    }

    std::unique_ptr<FakeVideoHost> m_host;
    std::unique_ptr<QMainWindow> m_frame;
    std::vector<std::unique_ptr<CRVideoBar>> m_bars;
    CAVViewFrame m_avFrame;
};

TEST_F(VideoWindowsTest, ANewSenderGetsTheHighestFreeDockedBar)
{
    // The second bar is the highest docked one once the first is moved below the others.
    m_frame->removeDockWidget(m_bars[0].get());
    m_frame->addDockWidget(Qt::LeftDockWidgetArea, m_bars[0].get());
    m_bars[0]->show();
    WaitUntil([] { return false; }, 50);
    for (auto& bar : m_bars)
        bar->NoteGeometry();
    CVideoPlayWnd* play = VideoWindows().FindOrAllocVideoWindow(201, 0);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(BarOf(play), m_bars[1].get());
    EXPECT_TRUE(play->IsPlaying());
    EXPECT_EQ(play->WatchedUser(), 201u);
    ASSERT_TRUE(WaitUntil([&] { return m_bars[1]->GetCaption() == QStringLiteral("Member 201"); }));
    // The same member finds the same bar.
    EXPECT_EQ(VideoWindows().FindOrAllocVideoWindow(201, 0), play);
    EXPECT_EQ(BarOf(VideoWindows().FindOrAllocVideoWindow(202, 0)), m_bars[2].get());
    EXPECT_EQ(BarOf(VideoWindows().FindOrAllocVideoWindow(203, 0)), m_bars[0].get());
    // No visible free bar: a hidden one is floated.
    EXPECT_EQ(BarOf(VideoWindows().FindOrAllocVideoWindow(204, 0)), m_bars[3].get());
    EXPECT_EQ(m_host->RequestNames().back(), "FloatBar");
    for (uint32_t id = 205; id <= 208; ++id)
        EXPECT_NE(VideoWindows().FindOrAllocVideoWindow(id, 0), nullptr);
    EXPECT_EQ(VideoWindows().FindOrAllocVideoWindow(209, 0), nullptr);
}

TEST_F(VideoWindowsTest, OutsideMasterModeOnlyMonitoredMembersAreShown)
{
    m_host->Env().m_masterMode.store(0);
    Deliver(201);
    EXPECT_EQ(VideoWindows().FindVideoBarOfUser(201), nullptr);
    VideoWindows().AddMonitoredId(201);
    Deliver(201);
    EXPECT_NE(VideoWindows().FindVideoBarOfUser(201), nullptr);
    // In master-control mode every sender gets a bar.
    m_host->Env().m_masterMode.store(1);
    Deliver(202);
    EXPECT_NE(VideoWindows().FindVideoBarOfUser(202), nullptr);
}

// In master-control mode every frame of a member whose bar is not shown asks the frame to float it;
// while the UI thread is busy those asks wait as one, and none is left once the bar shows.
TEST_F(VideoWindowsTest, AHiddenBarIsAskedToFloatOnceHoweverManyFramesCome)
{
    m_host->Env().m_masterMode.store(1);
    const auto floats = [&] {
        const auto names = m_host->RequestNames();
        return std::count(names.begin(), names.end(), "FloatBar");
    };
    // Bars 0 to 2 are taken; 204 gets hidden bar 3, which its first frame floats.
    for (uint32_t id : {201u, 202u, 203u, 204u})
        ASSERT_NE(VideoWindows().FindOrAllocVideoWindow(id, 0), nullptr);
    ASSERT_EQ(floats(), 1);
    // The receive thread's frames while the UI thread is busy.
    std::thread([] {
        for (int i = 0; i < 2000; ++i)
            VideoWindows().FindOrAllocVideoWindow(204, 0);
    }).join();
    EXPECT_EQ(floats(), 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(floats(), 2);
    // Shown, it is asked no more.
    m_bars[3]->show();
    WaitUntil([] { return false; }, 50);
    for (int i = 0; i < 100; ++i)
        VideoWindows().FindOrAllocVideoWindow(204, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(floats(), 2);
}

// Lesson playback replays video with sender 0: it takes a bar of its own and shows.
TEST_F(VideoWindowsTest, ReplayedLessonVideoShows)
{
    m_host->Env().m_masterMode.store(0);
    Deliver(0);
    CRVideoBar* bar = VideoWindows().FindVideoBarOfUser(0);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return bar->Play().ShownCount() >= 1; }));
    // A free bar is not taken for the lesson's.
    EXPECT_NE(BarOf(VideoWindows().FindOrAllocVideoWindow(201, 0)), bar);
    // Stopping the lesson's bar tells nobody.
    bar->StopWatch();
    EXPECT_TRUE(m_host->SessionWords().empty());
}

TEST_F(VideoWindowsTest, MonitorVideoTogglesTheWatch)
{
    CScopedMessageBoxScript script;
    m_host->selected = {202};
    VideoWindows().OnMonitorVideo();
    EXPECT_TRUE(VideoWindows().IsMonitoredId(202));
    EXPECT_TRUE(VideoWindows().IsWatchingUser(202));
    EXPECT_EQ(m_host->SessionWords(), (std::vector<uint32_t>{kCmdWatchVideoRequest}));
    bool enabled = false, checked = false;
    ASSERT_TRUE(VideoWindows().UpdateCommand(CVideoWindows::kIdMonitorVideo, enabled, checked));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(checked);
    VideoWindows().OnMonitorVideo();
    EXPECT_FALSE(VideoWindows().IsMonitoredId(202));
    EXPECT_FALSE(VideoWindows().IsWatchingUser(202));
    EXPECT_EQ(m_host->SessionWords().back(), kCmdWatchVideoStop);
    // Refused in master-control mode.
    m_host->Env().m_masterMode.store(1);
    VideoWindows().OnMonitorVideo();
    ASSERT_EQ(script->Count(), 1u);
    EXPECT_EQ(script->Last().text, "Don't view other video on the adminmode!");
}

TEST_F(VideoWindowsTest, AllowCastVideoTogglesTheMembersRight)
{
    CScopedMessageBoxScript script;
    m_host->selected = {203};
    VideoWindows().OnAllowCastVideo();
    EXPECT_EQ(script->Last().text, "You can't cast other video on the no adminmode!");
    m_host->Env().m_masterMode.store(1);
    m_host->lessonPlaying = true;
    VideoWindows().OnAllowCastVideo();
    EXPECT_EQ(m_host->SessionWords().back(), kCmdAllowCastVideo);
    EXPECT_EQ(m_host->RequestNames().front(), "StopLesson");
    EXPECT_EQ(m_host->RequestNames().back(), "SetUserFlag 8 on");
    m_host->Env().m_userList.UpdateUser(203, [](UserRecord& r) { r.flags |= UserFlagVideo; });
    VideoWindows().OnAllowCastVideo();
    EXPECT_EQ(m_host->SessionWords().back(), kCmdStopCastVideo);
    EXPECT_EQ(m_host->RequestNames().back(), "SetUserFlag 8 off");
}

TEST_F(VideoWindowsTest, OwnCastNeedsMasterModeAndATeacher)
{
    CScopedMessageBoxScript script;
    CAVView view;
    view.resize(200, 160);
    m_avFrame.view = &view;
    m_host->all = {101, 201, 202};
    VideoWindows().OnVideoCast();
    EXPECT_EQ(script->Last().text, "You can't use this function on the no adminmode!");
    m_host->Env().m_masterMode.store(1);
    VideoWindows().OnVideoCast();
    EXPECT_TRUE(view.CaptureWnd().IsCasting());
    EXPECT_EQ(view.Capture().Recipients(), (std::vector<uint32_t>{201, 202}));
    const auto names = m_host->RequestNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "SetUserFlag 8 on"), names.end());
    VideoWindows().OnVideoCast();
    EXPECT_FALSE(view.CaptureWnd().IsCasting());
    EXPECT_EQ(m_host->RequestNames().back(), "Check 0:32772 off");
    // 32811 of the bottom pane is the lesson's play button: no cast lights it or lets it go.
    for (const std::string& name : m_host->RequestNames())
        EXPECT_EQ(name.find(":32811 "), std::string::npos) << name;
    // A student is refused.
    m_host->Env().m_self.role = UserRoleStudent;
    m_host->Clear();
    VideoWindows().OnVideoCast();
    EXPECT_FALSE(view.CaptureWnd().IsCasting());
    EXPECT_EQ(m_host->RequestNames(), (std::vector<std::string>{"Check 0:32772 off"}));
    view.CaptureWnd().CloseCapture();
}

// Outside a classroom the own cast is refused; classroom 0 is a classroom like any other.
TEST_F(VideoWindowsTest, OwnCastNeedsAClassroom)
{
    CScopedMessageBoxScript script;
    CAVView view;
    view.resize(200, 160);
    m_avFrame.view = &view;
    m_host->all = {101, 201};
    m_host->Env().m_masterMode.store(1);
    const struct
    {
        uint32_t classroom;
        bool casts;
    } cases[] = {{kNoClassroomId, false}, {0, true}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.classroom);
        m_host->Env().m_classroom.id = c.classroom;
        m_host->Clear();
        VideoWindows().OnVideoCast();
        EXPECT_EQ(view.CaptureWnd().IsCasting(), c.casts);
        if (!c.casts) {
            EXPECT_EQ(m_host->RequestNames(), (std::vector<std::string>{"Check 0:32772 off"}));
        }
        if (view.CaptureWnd().IsCasting())
            VideoWindows().OnVideoCast();
    }
    view.CaptureWnd().CloseCapture();
}

TEST_F(VideoWindowsTest, TheMeterKeepsItsStripEitherWay)
{
    for (int show : {0, 1}) {
        m_host->Env().ShowVolumn = show;
        CAVView view;
        view.resize(200, 150);
        view.show();
        WaitUntil([] { return false; }, 20);
        EXPECT_EQ(view.Capture().geometry(), QRect(0, 0, 195, 150)) << "ShowVolumn " << show;
    }
}

} // namespace
