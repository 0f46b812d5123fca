#include "controls/ZControlBar.h"

#include "platform/framework/Profile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr DWORD kVideoBarStyle = CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT | CBRS_FLYBY | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC;

// Runs the event loop until pred holds or a generous time has passed; true when it held.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets posted layout requests and deferred size changes run.
void Settle()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

class ZControlBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_frame = std::make_unique<QMainWindow>();
        m_frame->setCentralWidget(new QLabel("work area"));
        m_frame->resize(900, 700);
        m_frame->show();
        Settle();
    }

    // A left-docking video bar, shown in the frame.
    std::unique_ptr<CZControlBar> MakeVideoBar(UINT id, QMainWindow* frame = nullptr)
    {
        auto bar = std::make_unique<CZControlBar>();
        EXPECT_TRUE(
            bar->CreateWithSize("Video", frame ? frame : m_frame.get(), QSize(200, 200), true, id, kVideoBarStyle));
        bar->EnableDocking(CBRS_ALIGN_ANY);
        return bar;
    }

    std::unique_ptr<QMainWindow> m_frame;
};

TEST_F(ZControlBarTest, CreateNamesTheBarAndLaysItOutOnItsSide)
{
    CZControlBar top;
    ASSERT_TRUE(top.CreateWithSize("Top", m_frame.get(), QSize(10, 30), false, 115,
                                   CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM | CBRS_TOOLTIPS | 0x10000000));
    Settle();
    EXPECT_EQ(top.objectName(), "ZBar-115");
    EXPECT_EQ(top.GetBarStyle(), DWORD(CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM | CBRS_TOOLTIPS));
    EXPECT_EQ(m_frame->dockWidgetArea(&top), Qt::TopDockWidgetArea);
    EXPECT_EQ(top.GetDockSideId(), kDockBarTop);
    EXPECT_TRUE(top.IsHorzDocked());
    EXPECT_FALSE(top.IsFloating());
    // Never docked elsewhere: the bar cannot be moved, floated or closed by the user.
    EXPECT_EQ(top.features(), QDockWidget::NoDockWidgetFeatures);

    EXPECT_FALSE(top.Create("Again", m_frame.get(), 116, CBRS_ALIGN_TOP));
    CZControlBar orphan;
    EXPECT_FALSE(orphan.Create("No frame", nullptr, 117, CBRS_ALIGN_TOP));
    EXPECT_TRUE(orphan.IsFloating()); // not in any dock bar
}

TEST_F(ZControlBarTest, KeepsItsThreeSizesAcrossDockAndUndock)
{
    auto bar = MakeVideoBar(109);
    bar->SetBarSizes(33, 32, 33, 32, 300, 120, 160, 250);
    ASSERT_TRUE(WaitFor([&] { return bar->width() == 160; })) << bar->width();
    EXPECT_TRUE(bar->IsVertDocked());
    EXPECT_EQ(bar->GetDockSideId(), kDockBarLeft);

    // The user widens the row; that becomes the bar's vertical docked size.
    m_frame->resizeDocks({bar.get()}, {190}, Qt::Horizontal);
    ASSERT_TRUE(WaitFor([&] { return bar->width() == 190; }));
    Settle();
    EXPECT_EQ(bar->GetVertDockedSize().width(), 190);

    bar->setFloating(true);
    ASSERT_TRUE(WaitFor([&] { return bar->IsFloating() && bar->size() == QSize(200, 200); })) << bar->width();
    EXPECT_EQ(bar->GetDockSideId(), kDockBarFloat);

    bar->resize(260, 180);
    Settle();
    EXPECT_EQ(bar->GetFloatingSize(), QSize(260, 180));
    EXPECT_EQ(bar->GetVertDockedSize().width(), 190) << "floating must not touch the docked size";

    bar->setFloating(false);
    ASSERT_TRUE(WaitFor([&] { return !bar->isFloating() && bar->width() == 190; })) << bar->width();
    EXPECT_EQ(bar->GetFloatingSize(), QSize(260, 180)) << "docking must not touch the floating size";

    bar->setFloating(true);
    ASSERT_TRUE(WaitFor([&] { return bar->size() == QSize(260, 180); })) << bar->width() << "x" << bar->height();

    // Docked in a top row the bar takes its horizontal size's thickness.
    bar->setFloating(false);
    m_frame->addDockWidget(Qt::TopDockWidgetArea, bar.get());
    ASSERT_TRUE(WaitFor([&] { return bar->IsHorzDocked() && bar->height() == 120; })) << bar->height();
    EXPECT_EQ(bar->GetVertDockedSize().width(), 190);
    EXPECT_EQ(bar->GetFloatingSize(), QSize(260, 180));
}

TEST_F(ZControlBarTest, NeverGoesBelowTheMinimumOfItsOrientation)
{
    auto bar = MakeVideoBar(109);
    bar->SetBarSizes(40, 80, 120, 40, 300, 120, 160, 250);
    ASSERT_TRUE(WaitFor([&] { return bar->width() == 160; }));

    m_frame->resizeDocks({bar.get()}, {30}, Qt::Horizontal);
    Settle();
    EXPECT_EQ(bar->width(), 120);
    EXPECT_EQ(bar->GetVertDockedSize().width(), 120);

    bar->setFloating(true);
    ASSERT_TRUE(WaitFor([&] { return bar->IsFloating(); }));
    Settle();
    bar->resize(10, 10);
    Settle();
    EXPECT_GE(bar->width(), 50);
    EXPECT_GE(bar->height(), 50);
    EXPECT_GE(bar->GetFloatingSize().width(), 50);

    bar->setFloating(false);
    m_frame->addDockWidget(Qt::TopDockWidgetArea, bar.get());
    ASSERT_TRUE(WaitFor([&] { return bar->IsHorzDocked() && bar->height() == 120; }));
    m_frame->resizeDocks({bar.get()}, {10}, Qt::Vertical);
    Settle();
    EXPECT_EQ(bar->height(), 80);
}

TEST_F(ZControlBarTest, SkinSizesBecomeSizeAndMinimumOfAPinnedBar)
{
    CZControlBar bottom;
    ASSERT_TRUE(
        bottom.CreateWithSize("Bottom", m_frame.get(), QSize(10, 30), false, 117, CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP));
    bottom.SetBarSizes(400, 64, 400, 64, 400, 64, 400, 64);
    ASSERT_TRUE(WaitFor([&] { return bottom.height() == 64; })) << bottom.height();
    m_frame->resizeDocks({&bottom}, {20}, Qt::Vertical);
    Settle();
    EXPECT_EQ(bottom.height(), 64);
    EXPECT_EQ(bottom.GetFloatingSize(), QSize(10, 30));
}

TEST_F(ZControlBarTest, LoadSizesRaisesStoredValuesToTheMinimums)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("app.ini").toStdString();
    ASSERT_TRUE(ProfileWriteInt(file, "Main-ZSCBar-109", "sizeHorzCX", 10));
    ASSERT_TRUE(ProfileWriteInt(file, "Main-ZSCBar-109", "sizeVertCY", 321));
    ASSERT_TRUE(ProfileWriteInt(file, "Main-ZSCBar-109", "sizeFloatCX", 20));

    auto bar = MakeVideoBar(109);
    bar->LoadSizes(file, "Main");
    EXPECT_EQ(bar->GetHorzDockedSize(), QSize(33, 200));
    EXPECT_EQ(bar->GetVertDockedSize(), QSize(200, 321));
    EXPECT_EQ(bar->GetFloatingSize(), QSize(50, 200));

    bar->SetBarSizes(33, 32, 33, 32, 250, 90, 170, 260);
    Settle();
    ASSERT_TRUE(bar->SaveSizes(file, "Main"));
    auto other = MakeVideoBar(109);
    other->LoadSizes(file, "Main");
    EXPECT_EQ(other->GetHorzDockedSize(), bar->GetHorzDockedSize());
    EXPECT_EQ(other->GetVertDockedSize(), bar->GetVertDockedSize());
    EXPECT_EQ(other->GetFloatingSize(), bar->GetFloatingSize());
    EXPECT_EQ(ProfileGetInt(file, "Main-ZSCBar-109", "sizeVertCX", 0), bar->GetVertDockedSize().width());
}

TEST_F(ZControlBarTest, SavedLayoutRestoresBarsByTheirIds)
{
    QByteArray state;
    {
        auto own = MakeVideoBar(109);
        auto video0 = MakeVideoBar(500);
        auto video1 = MakeVideoBar(501);
        auto classBar = std::make_unique<CZControlBar>();
        ASSERT_TRUE(classBar->CreateWithSize("Classroom", m_frame.get(), QSize(150, 200), false, 110,
                                             CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT));
        Settle();
        m_frame->addDockWidget(Qt::TopDockWidgetArea, video0.get());
        video1->setFloating(true);
        video1->move(40, 50);
        classBar->hide();
        Settle();
        state = m_frame->saveState();
        ASSERT_FALSE(state.isEmpty());
    }

    // A new frame makes its bars in another order, at their default places.
    QMainWindow frame;
    frame.setCentralWidget(new QLabel("work area"));
    frame.resize(900, 700);
    frame.show();
    auto classBar = std::make_unique<CZControlBar>();
    ASSERT_TRUE(classBar->CreateWithSize("Classroom", &frame, QSize(150, 200), false, 110,
                                         CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT));
    auto video1 = MakeVideoBar(501, &frame);
    auto video0 = MakeVideoBar(500, &frame);
    auto own = MakeVideoBar(109, &frame);
    Settle();
    ASSERT_EQ(frame.dockWidgetArea(video0.get()), Qt::LeftDockWidgetArea);
    ASSERT_FALSE(video1->isFloating());

    ASSERT_TRUE(frame.restoreState(state));
    Settle();
    EXPECT_EQ(frame.dockWidgetArea(own.get()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame.dockWidgetArea(video0.get()), Qt::TopDockWidgetArea);
    EXPECT_TRUE(WaitFor([&] { return video0->IsHorzDocked(); }));
    EXPECT_TRUE(video1->isFloating());
    EXPECT_TRUE(WaitFor([&] { return video1->IsFloating() && video1->GetDockSideId() == kDockBarFloat; }));
    EXPECT_TRUE(classBar->isHidden());
    EXPECT_EQ(frame.dockWidgetArea(classBar.get()), Qt::RightDockWidgetArea);
}

TEST_F(ZControlBarTest, OnlyADockableBarFloats)
{
    auto bar = MakeVideoBar(109);
    Settle();
    EXPECT_TRUE(bar->features() & QDockWidget::DockWidgetFloatable);
    EXPECT_FALSE(bar->features() & QDockWidget::DockWidgetClosable);
    bar->close();
    Settle();
    EXPECT_TRUE(bar->isVisible()) << "the user cannot close a bar";

    bar->EnableDocking(0);
    EXPECT_EQ(bar->features(), QDockWidget::NoDockWidgetFeatures);
    EXPECT_EQ(bar->allowedAreas(), Qt::LeftDockWidgetArea);
}

} // namespace
