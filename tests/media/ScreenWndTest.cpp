#include "board/BoardFeature.h"
#include "board/BoardRecord.h"
#include "core/services/ServiceRegistry.h"
#include "media/DlgScreenToolBar.h"
#include "media/ScreenCommands.h"
#include "media/ScreenWnd.h"
#include "tests/media/MediaTestEnv.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// One 24-bit frame of a single raw block.
Bytes Frame(int width, int height, QRect block, QColor colour)
{
    ByteWriter w;
    BitmapInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 24;
    w.U8(0);
    WriteBitmapHeader(w, h);
    w.U8(1);
    const int stride = DibStride(block.width(), 24);
    Bytes bits(size_t(stride) * block.height(), 0);
    for (int y = 0; y < block.height(); ++y)
        for (int x = 0; x < block.width(); ++x) {
            bits[size_t(y * stride + x * 3)] = uint8_t(colour.blue());
            bits[size_t(y * stride + x * 3 + 1)] = uint8_t(colour.green());
            bits[size_t(y * stride + x * 3 + 2)] = uint8_t(colour.red());
        }
    w.U16(uint16_t(block.x())).U16(uint16_t(block.y())).U16(uint16_t(block.width())).U16(uint16_t(block.height()));
    w.U32(uint32_t(bits.size())).Bytes(bits);
    return w.Take();
}

Bytes Cursor(int x, int y)
{
    RemoteInputEvent e;
    e.message = WM_MOUSEMOVE;
    e.lParam = uint32_t(x) | uint32_t(y) << 16;
    ByteWriter w;
    e.Write(w);
    return w.Take();
}

class ScreenWndTest : public MediaTestEnv
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        MediaTestEnv::SetUp();
        SetMediaLinkForTests(&m_link);
        m_view = std::make_unique<CScreenWnd>(nullptr);
        m_view->SetCommandSink([this](uint32_t id) { m_commands.push_back(id); });
        m_view->resize(402, 302);
        m_view->show();
    }
    void TearDown() override
    {
        m_view.reset();
        RegisterBoardServices(nullptr);
        MediaTestEnv::TearDown();
    }
    void Click(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(type, QPointF(at), m_view->viewport()->mapToGlobal(QPointF(at)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QApplication::sendEvent(m_view->viewport(), &e);
    }
    void Key(int key, QEvent::Type type = QEvent::KeyPress)
    {
        QKeyEvent e(type, key, Qt::NoModifier);
        QApplication::sendEvent(m_view.get(), &e);
    }

    FakeMediaLink m_link;
    std::unique_ptr<CScreenWnd> m_view;
    std::vector<uint32_t> m_commands;
};

TEST(ScreenWndGeometry, FittedRectangleTable)
{
    struct Case
    {
        QSize image;
        QRect client;
        QRect fitted;
    };
    const Case cases[] = {
        {{200, 100}, {0, 0, 400, 300}, {100, 100, 200, 100}}, // smaller: centred
        {{1024, 768}, {0, 0, 400, 300}, {0, 0, 400, 300}},    // same ratio
        {{1000, 500}, {0, 0, 400, 300}, {0, 50, 400, 200}},   // wider: full width
        {{500, 1000}, {0, 0, 400, 300}, {125, 0, 150, 300}},  // taller: full height
    };
    for (const Case& c : cases)
        EXPECT_EQ(CScreenWnd::FittedRect(c.image, c.client), c.fitted) << c.image.width() << "x" << c.image.height();
}

TEST_F(ScreenWndTest, ANewScreenSizeReallocatesABlackImageWithAMargin)
{
    m_view->OnScreenFrame(Frame(800, 600, {0, 0, 8, 8}, Qt::red).data(), Frame(800, 600, {0, 0, 8, 8}, Qt::red).size());
    EXPECT_EQ(m_view->ScreenImage().size(), QSize(850, 650));
    const Bytes frame = Frame(1024, 768, {100, 100, 4, 4}, Qt::green);
    m_view->OnScreenFrame(frame.data(), frame.size());
    EXPECT_EQ(m_view->ScreenSize(), QSize(1024, 768));
    EXPECT_EQ(m_view->ScreenImage().size(), QSize(1074, 818));
    EXPECT_EQ(m_view->ScreenImage().pixelColor(0, 0), QColor(Qt::black)) << "the old picture is gone";
    EXPECT_EQ(m_view->ScreenImage().pixelColor(101, 101), QColor(Qt::green));
    // A frame of the same size only draws its blocks.
    const Bytes next = Frame(1024, 768, {0, 0, 2, 2}, Qt::blue);
    m_view->OnScreenFrame(next.data(), next.size());
    EXPECT_EQ(m_view->ScreenImage().size(), QSize(1074, 818));
    EXPECT_EQ(m_view->ScreenImage().pixelColor(101, 101), QColor(Qt::green));
    // A broken frame changes nothing.
    Bytes broken = Frame(1024, 768, {1020, 0, 8, 8}, Qt::white);
    m_view->OnScreenFrame(broken.data(), broken.size());
    EXPECT_EQ(m_view->ScreenImage().pixelColor(1021, 1), QColor(Qt::black));
}

TEST_F(ScreenWndTest, AHeaderAloneNeverCostsALargePicture)
{
    const QSize before = m_view->ScreenImage().size();
    struct Case
    {
        QSize announced;
        bool accepted;
    };
    const Case cases[] = {
        {{8192, 8192}, false}, // more than any real screen: dropped
        {{16385, 600}, false},
        {{7680, 4320}, true}, // an 8K screen
        {{16384, 2025}, true},
    };
    for (const Case& c : cases) {
        const Bytes frame = Frame(c.announced.width(), c.announced.height(), {0, 0, 1, 1}, Qt::red);
        m_view->OnScreenFrame(frame.data(), frame.size());
        const QImage& image = m_view->ScreenImage();
        if (!c.accepted) {
            EXPECT_EQ(image.size(), before) << c.announced.width() << "x" << c.announced.height();
            continue;
        }
        EXPECT_EQ(m_view->ScreenSize(), c.announced);
        EXPECT_LE(image.sizeInBytes(), CScreenWnd::kWholeImagePixels * 4) << c.announced.width();
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    }
    // Nor does an annotation over it: the board is as large as what arrived.
    RegisterBoardFeature();
    const uint8_t opened = BoardRecordOpened;
    m_view->OnAnnotationRecord(&opened, 1);
    ASSERT_NE(m_view->Board(), nullptr);
    EXPECT_LE(m_view->Board()->CanvasImage().sizeInBytes(), CScreenWnd::kWholeImagePixels * 4);
}

TEST_F(ScreenWndTest, AScreenWiderThanFourScreensGrowsAsItsBlocksArrive)
{
    // Five screens of 1920 x 1080 side by side.
    const Bytes left = Frame(9600, 1080, {0, 0, 4, 4}, Qt::green);
    m_view->OnScreenFrame(left.data(), left.size());
    const Bytes right = Frame(9600, 1080, {9596, 0, 4, 4}, Qt::red);
    m_view->OnScreenFrame(right.data(), right.size());
    EXPECT_EQ(m_view->ScreenImage().width(), 9600 + CScreenWnd::kResizeMargin);
    EXPECT_EQ(m_view->ScreenImage().pixelColor(9599, 3), QColor(Qt::red));
    const Bytes bottom = Frame(9600, 1080, {0, 1076, 4, 4}, Qt::blue);
    m_view->OnScreenFrame(bottom.data(), bottom.size());
    EXPECT_EQ(m_view->ScreenImage().size(), QSize(9650, 1130));
    // Growing keeps what arrived before.
    EXPECT_EQ(m_view->ScreenImage().pixelColor(1, 1), QColor(Qt::green));
    EXPECT_EQ(m_view->ScreenImage().pixelColor(9599, 3), QColor(Qt::red));
    EXPECT_EQ(m_view->ScreenImage().pixelColor(1, 1079), QColor(Qt::blue));
    EXPECT_EQ(m_view->ScreenImage().pixelColor(5000, 500), QColor(Qt::black));
    // The whole remote screen still scrolls, and a repaint shows what arrived.
    EXPECT_EQ(m_view->horizontalScrollBar()->maximum(), 9600 - m_view->viewport()->width());
    m_view->horizontalScrollBar()->setValue(m_view->horizontalScrollBar()->maximum());
    const QImage shown = m_view->viewport()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(m_view->viewport()->width() - 2, 2), QColor(Qt::red));
}

TEST_F(ScreenWndTest, InFitModeAClickAtTheCentreIsTheRemoteCentre)
{
    AddUser(12, UserRoleStudent, 0x0400007F, 7777);
    const Bytes frame = Frame(1024, 768, {0, 0, 4, 4}, Qt::green);
    m_view->OnScreenFrame(frame.data(), frame.size());
    m_view->ToggleFit();
    m_view->StartRemoteControl(12);
    ASSERT_EQ(m_view->ControlledUser(), 12u);
    EXPECT_EQ(m_link.log.front(), "call 12");
    const QRect fit = m_view->FittedRect();
    Click(QEvent::MouseButtonPress, fit.center() + QPoint(1, 1));
    Click(QEvent::MouseButtonRelease, fit.center() + QPoint(1, 1), Qt::LeftButton);
    Click(QEvent::MouseButtonPress, fit.center(), Qt::MiddleButton);
    Click(QEvent::MouseButtonRelease, fit.center(), Qt::MiddleButton);
    ASSERT_EQ(m_link.udp.size(), 4u);
    for (const Bytes& p : m_link.udp) {
        ASSERT_EQ(p.size(), 20u + RemoteInputEvent::kSize);
        EXPECT_EQ(LoadU32(p.data()), kRouteToUser);
        EXPECT_EQ(LoadU32(p.data() + 4), 12u);
        EXPECT_EQ(LoadU32(p.data() + 12), kCmdRemoteInput);
    }
    const auto down = RemoteInputEvent::Read(m_link.udp[0].data() + 20, RemoteInputEvent::kSize);
    EXPECT_EQ(down->kind, RemoteInputEvent::kMouse);
    EXPECT_EQ(down->message, WM_LBUTTONDOWN);
    EXPECT_NEAR(int(down->lParam & 0xFFFF), 512, 4);
    EXPECT_NEAR(int(down->lParam >> 16), 384, 4);
    // The middle button's release travels like every other mouse message.
    EXPECT_EQ(RemoteInputEvent::Read(m_link.udp[3].data() + 20, 29)->message, WM_MBUTTONUP);
    EXPECT_NE(m_link.log.back().find("udp 0400007F:7777"), std::string::npos);
    EXPECT_TRUE(m_commands.empty()) << "under remote control clicks do not leave full screen";

    Key(Qt::Key_A);
    const auto key = RemoteInputEvent::Read(m_link.udp.back().data() + 20, 29);
    EXPECT_EQ(key->kind, RemoteInputEvent::kKeyboard);
    EXPECT_EQ(key->message, WM_KEYDOWN);
    EXPECT_EQ(key->wParam, 0x41u);
    // A teacher's bar has Stop enabled.
    ASSERT_NE(m_view->ToolBar(), nullptr);
    EXPECT_EQ(m_view->ToolBar()->Mode(), 1);
    EXPECT_TRUE(m_view->ToolBar()->StopAction()->isEnabled());
    m_view->StopRemoteControl();
    EXPECT_EQ(m_view->ToolBar(), nullptr);
    Key(Qt::Key_B);
    EXPECT_EQ(m_link.udp.size(), 5u) << "nothing is forwarded after the end";
}

TEST_F(ScreenWndTest, RemotePointerIsDrawnButNotUnderRemoteControl)
{
    const Bytes cursor = Cursor(300, 200);
    m_view->OnRemoteCursor(cursor.data(), cursor.size());
    EXPECT_EQ(m_view->PointerPos(), QPoint(300, 200));
    AddUser(12, UserRoleStudent);
    m_view->StartRemoteControl(12);
    const Bytes moved = Cursor(10, 10);
    m_view->OnRemoteCursor(moved.data(), moved.size());
    EXPECT_EQ(m_view->PointerPos(), QPoint(300, 200));
    // A user missing from the roster leaves remote control off.
    m_view->StopRemoteControl();
    m_view->StartRemoteControl(99);
    EXPECT_EQ(m_view->ControlledUser(), IScreenWnd::kNoUser);
}

TEST_F(ScreenWndTest, FullScreenIsLeftBySpaceEnterOrAClickAndEnteredByADoubleClick)
{
    Click(QEvent::MouseButtonDblClick, {20, 20});
    EXPECT_EQ(m_commands, std::vector<uint32_t>{ID_SCREEN_FULLSCREEN});
    m_commands.clear();
    m_view->SetFullScreen(1);
    EXPECT_EQ(m_view->IsWindowed(), 0);
    for (int key : {int(Qt::Key_Space), int(Qt::Key_Return)})
        Key(key);
    Click(QEvent::MouseButtonPress, {20, 20});
    EXPECT_EQ(m_commands, (std::vector<uint32_t>{ID_SCREEN_FULLSCREEN, ID_SCREEN_FULLSCREEN, ID_SCREEN_FULLSCREEN}));
    m_view->SetFullScreen(0);
    EXPECT_EQ(m_view->IsWindowed(), 1);
}

TEST_F(ScreenWndTest, AnnotationOverlayFromTheFirstRecordToRecordTwentySix)
{
    RegisterBoardFeature();
    const Bytes frame = Frame(320, 240, {0, 0, 320, 240}, QColor(0, 0, 200));
    m_view->OnScreenFrame(frame.data(), frame.size());
    const uint8_t opened = BoardRecordOpened;
    m_view->OnAnnotationRecord(&opened, 1);
    ASSERT_TRUE(m_view->IsOverlayActive());
    BoardRecordHead h;
    h.tool = BoardToolFilledRect;
    h.penColour = 0x00FFFF; // yellow
    const Bytes rect = BuildShapeRecord(h, {{10, 10}, {50, 50}});
    m_view->OnAnnotationRecord(rect.data(), rect.size());
    // The overlay starts from the screen picture and draws over it.
    const QImage& canvas = m_view->Board()->CanvasImage();
    EXPECT_EQ(canvas.pixelColor(30, 30), QColor(255, 255, 0));
    EXPECT_EQ(canvas.pixelColor(100, 100), QColor(0, 0, 200));
    EXPECT_EQ(m_view->ScreenImage().pixelColor(30, 30), QColor(0, 0, 200)) << "the screen image stays clean";
    const uint8_t closed = BoardRecordClosed;
    m_view->OnAnnotationRecord(&closed, 1);
    EXPECT_FALSE(m_view->IsOverlayActive());
}

} // namespace
