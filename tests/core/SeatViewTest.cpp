#include "core/frame/SeatView.h"
#include "core/frame/StudentListCtrl.h"
#include "core/settings/ClientEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& done, int limitMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class SeatViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "orv-seat-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(m_root + "/prog");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadXdg = old != nullptr;
        if (old)
            m_oldXdg = old;
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        m_env = std::make_unique<CClientEnv>(m_root + "/prog/");
        m_env->m_self.id = 1000;
        m_env->m_self.role = UserRoleTeacher;
        std::vector<UserRecord> roster;
        for (uint32_t i = 0; i < 40; ++i) {
            UserRecord r;
            r.id = 100 + i;
            r.role = UserRoleStudent;
            r.displayName = "member " + std::to_string(i);
            roster.push_back(r);
        }
        m_env->m_userList.ReplaceAll(roster);
        m_skinFile = m_root + "/1024.ini";
        std::ofstream(m_skinFile) << "[TeacherList]\n"
                                     "Count=2\n"
                                     "Button0=32770 0 0 20 20 1 0 1 List\n"
                                     "Button1=32771 20 0 40 20 1 0 1 Course\n"
                                     "ScrollUp=0 30 20 50\n"
                                     "ScrollDown=0 50 20 70\n"
                                     "ListRect=30 30 130 90\n"
                                     "[Overlap]\n"
                                     "ScrollUp=0 30 20 70\n"
                                     "ScrollDown=0 50 20 90\n"
                                     "ListRect=30 30 130 90\n"
                                     "[Bare]\n"
                                     "ListRect=30 30 130 90\n";
    }

    void TearDown() override
    {
        m_view.reset();
        m_env.reset();
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        if (m_hadXdg)
            ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root, ec);
    }

    void MakeView(const std::string& section = "TeacherList")
    {
        m_view = std::make_unique<CSeatView>(*m_env, nullptr);
        m_view->resize(200, 200);
        m_view->LoadSkin(section, m_skinFile);
        m_view->show();
    }

    void Press(QPoint at)
    {
        QMouseEvent ev(QEvent::MouseButtonPress, at, m_view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &ev);
    }
    void Release(QPoint at)
    {
        QMouseEvent ev(QEvent::MouseButtonRelease, at, m_view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &ev);
    }

    QScrollBar* ListBar() const { return m_view->StudentList()->verticalScrollBar(); }

    std::string m_root;
    std::string m_skinFile;
    fs::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
    std::unique_ptr<CClientEnv> m_env;
    std::unique_ptr<CSeatView> m_view;
};

TEST_F(SeatViewTest, PagesAndTheirButtons)
{
    MakeView();
    EXPECT_EQ(m_view->PageFrame()->geometry(), QRect(30, 30, 100, 60));
    EXPECT_GT(m_view->StudentList()->width(), 100) << "the page's scroll bar lies outside the frame";
    EXPECT_TRUE(m_view->StudentList()->isVisibleTo(m_view.get()));
    EXPECT_EQ(m_view->StudentList()->Model()->rowCount(), 41);

    struct Case
    {
        int show;
        bool list;
    };
    for (const Case c : {Case{0, false}, Case{2, true}, Case{-1, false}, Case{1, true}}) {
        SCOPED_TRACE(c.show);
        m_view->ShowList(c.show);
        EXPECT_EQ(m_view->IsListShown(), c.list ? 1 : 0);
        EXPECT_EQ(m_view->StudentList()->isVisibleTo(m_view.get()), c.list);
        EXPECT_EQ(m_view->CourseTreePage()->isVisibleTo(m_view.get()), !c.list);
        EXPECT_EQ(m_view->FindButton(CSeatView::kCmdShowList)->checked, c.list ? 1u : 0u);
        EXPECT_EQ(m_view->FindButton(CSeatView::kCmdShowCourseTree)->checked, c.list ? 0u : 1u);
        EXPECT_EQ(m_view->GetActiveList() == m_view->StudentList(), c.list);
    }
}

TEST_F(SeatViewTest, HoldingDownScrollsToTheLastPageWithoutBlocking)
{
    MakeView();
    ASSERT_GT(ListBar()->maximum(), 2);
    Press(QPoint(5, 55));
    EXPECT_EQ(ListBar()->value(), 1) << "one line at once";
    EXPECT_TRUE(m_view->IsScrolling());
    // Other timers keep running while the button is held.
    int otherTicks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&otherTicks] { ++otherTicks; });
    other.start(10);
    ASSERT_TRUE(WaitUntil([this] { return !m_view->IsScrolling(); }));
    EXPECT_EQ(ListBar()->value(), ListBar()->maximum());
    EXPECT_GT(otherTicks, 0);
    Release(QPoint(5, 55));
}

TEST_F(SeatViewTest, ReleaseStopsTheRepeat)
{
    MakeView();
    Press(QPoint(5, 55));
    Release(QPoint(5, 55));
    EXPECT_FALSE(m_view->IsScrolling());
    QCoreApplication::processEvents();
    EXPECT_EQ(ListBar()->value(), 1);
}

TEST_F(SeatViewTest, UpAtTheTopScrollsNothingAndEndsAtTheFirstTick)
{
    MakeView();
    Press(QPoint(5, 35));
    EXPECT_EQ(ListBar()->value(), 0);
    ASSERT_TRUE(WaitUntil([this] { return !m_view->IsScrolling(); }));
    EXPECT_EQ(ListBar()->value(), 0);
}

TEST_F(SeatViewTest, PointInBothRectanglesScrollsUpOnly)
{
    MakeView("Overlap");
    ListBar()->setValue(5);
    Press(QPoint(5, 60));
    EXPECT_EQ(ListBar()->value(), 4);
    Release(QPoint(5, 60));
}

TEST_F(SeatViewTest, SkinWithoutScrollKeysHasButtonsThatNeverReact)
{
    MakeView("Bare");
    EXPECT_EQ(m_view->ScrollUpRect(), (SkinRect{25, 8, 10, 40}));
    for (int y = 0; y < 200; y += 5) {
        for (int x = 0; x < 200; x += 5) {
            Press(QPoint(x, y));
            Release(QPoint(x, y));
        }
    }
    EXPECT_EQ(ListBar()->value(), 0);
}

TEST_F(SeatViewTest, CourseTreePageIsScrolledWhenShown)
{
    MakeView();
    m_view->ShowList(0);
    EXPECT_EQ(m_view->GetActiveList(), qobject_cast<QAbstractScrollArea*>(m_view->CourseTreePage()));
    Press(QPoint(5, 55));
    Release(QPoint(5, 55));
    EXPECT_EQ(ListBar()->value(), 0) << "the hidden list is not scrolled";
}

} // namespace
