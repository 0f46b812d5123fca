// The colour popup's layout, keyboard and outcome, the picker's messages, the image combo box.

#include "controls/ColourPicker.h"
#include "controls/ColourPopup.h"
#include "controls/ImageComboBox.h"
#include "controls/ImageList.h"
#include "platform/desktop/MessageBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

#include <vector>

namespace {

bool HaveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Records what it is sent: message and colour.
class Recorder : public QWidget, public CMessageTarget
{
public:
    struct Message
    {
        UINT msg;
        COLORREF colour;
        LPARAM id;
    };
    std::vector<Message> messages;
    std::vector<UINT> Kinds() const
    {
        std::vector<UINT> k;
        for (const Message& m : messages)
            k.push_back(m.msg);
        return k;
    }

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload*) override
    {
        messages.push_back({msg, COLORREF(wParam), lParam});
        return 1;
    }
};

void Key(QWidget* w, int key)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

class ColourPopupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveWidgets())
            GTEST_SKIP();
        parent.show();
    }
    CColourPopup* Open(COLORREF colour, QPoint at = QPoint(10, 10))
    {
        popup = new CColourPopup(at, colour, &parent, QStringLiteral("More..."));
        return popup;
    }
    Recorder parent;
    QPointer<CColourPopup> popup;
};

TEST_F(ColourPopupTest, TableAndChosenCell)
{
    EXPECT_EQ(CColourPopup::CellName(1, 5), QStringLiteral("Blue"));
    EXPECT_EQ(CColourPopup::CellColour(4, 7), 0xFFFFFFu);
    CColourPopup* p = Open(0xFF0000); // blue
    EXPECT_EQ(p->Rows(), 5);
    EXPECT_EQ(p->Columns(), 8);
    EXPECT_EQ(p->Chosen(), QPoint(5, 1));
    EXPECT_EQ(p->Highlight(), QPoint(-1, -1));
    QRect cell;
    ASSERT_TRUE(p->CellRect(0, 0, &cell));
    EXPECT_EQ(cell.size(), QSize(18, 18));
    EXPECT_GT(cell.top(), p->CustomRect().bottom());
    EXPECT_FALSE(p->CellRect(5, 0, nullptr));
    p->close();
    CColourPopup* q = Open(0x123456);
    EXPECT_EQ(q->Chosen(), QPoint(-2, -2));
    q->close();
}

TEST_F(ColourPopupTest, ArrowKeysWalkTheGridAndTheCustomBox)
{
    CColourPopup* p = Open(0);
    Key(p, Qt::Key_Down);
    EXPECT_EQ(p->Highlight(), QPoint(0, 0)); // Black
    for (int i = 0; i < 4; ++i)
        Key(p, Qt::Key_Down);
    EXPECT_EQ(p->Highlight(), QPoint(0, 4));
    Key(p, Qt::Key_Down);
    EXPECT_EQ(p->Highlight(), QPoint(-2, -2)); // More...
    Key(p, Qt::Key_Down);
    EXPECT_EQ(p->Highlight(), QPoint(0, 0));
    Key(p, Qt::Key_Up);
    EXPECT_EQ(p->Highlight(), QPoint(-2, -2));
    Key(p, Qt::Key_Left);
    EXPECT_EQ(p->Highlight(), QPoint(7, 4)); // White
    Key(p, Qt::Key_Right);
    EXPECT_EQ(p->Highlight(), QPoint(0, 4)); // wraps within the row
    // Each highlight change told the parent; the custom box with the initial colour.
    ASSERT_FALSE(parent.messages.empty());
    EXPECT_EQ(parent.messages.back().msg, WM_COLOURCHANGED);
    EXPECT_EQ(parent.messages.back().colour, CColourPopup::CellColour(4, 0));
    p->close();
}

TEST_F(ColourPopupTest, EscapeCancelsWithTheInitialColourAndDeletesThePopup)
{
    CColourPopup* p = Open(0x0000FF);
    Key(p, Qt::Key_Down);
    parent.messages.clear();
    Key(p, Qt::Key_Escape);
    ASSERT_EQ(parent.messages.size(), 1u);
    EXPECT_EQ(parent.messages[0].msg, WM_COLOURCANCELLED);
    EXPECT_EQ(parent.messages[0].colour, 0x0000FFu);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

TEST_F(ColourPopupTest, ReleaseInsideAcceptsOutsideCancels)
{
    CColourPopup* p = Open(0x00FF00);
    // On the margin, before any highlight: the initial colour.
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(p, &up);
    ASSERT_EQ(parent.messages.size(), 1u);
    EXPECT_EQ(parent.messages[0].msg, WM_COLOURACCEPTED);
    EXPECT_EQ(parent.messages[0].colour, 0x00FF00u);
    parent.messages.clear();
    CColourPopup* q = Open(0x00FF00);
    Key(q, Qt::Key_Down);
    QMouseEvent out(QEvent::MouseButtonRelease, QPointF(-50, -50), QPointF(-50, -50), Qt::LeftButton, Qt::NoButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(q, &out);
    EXPECT_EQ(parent.messages.back().msg, WM_COLOURCANCELLED);
    EXPECT_EQ(parent.messages.back().colour, 0x00FF00u);
}

TEST_F(ColourPopupTest, MoreOpensTheColourDialogAndCancellingItKeepsTheInitialColour)
{
    CScopedMessageBoxScript script;
    script->QueueAnswer(0); // the colour dialog is cancelled
    CColourPopup* p = Open(0x112233);
    Key(p, Qt::Key_Down);
    Key(p, Qt::Key_Up); // More...
    Key(p, Qt::Key_Return);
    EXPECT_EQ(script->Count(), 1u);
    EXPECT_EQ(parent.messages.back().msg, WM_COLOURACCEPTED);
    EXPECT_EQ(parent.messages.back().colour, 0x112233u);
}

TEST_F(ColourPopupTest, OpensAboveWhenItWouldPassTheScreenBottom)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    CColourPopup* p = Open(0, QPoint(screen.right() - 20, screen.bottom() - 20));
    EXPECT_LE(p->geometry().right(), screen.right());
    EXPECT_LT(p->geometry().bottom(), screen.bottom() - 20);
    p->close();
}

TEST(ColourPicker, AcceptedColourReachesTheParentInOrder)
{
    if (!HaveWidgets())
        GTEST_SKIP();
    Recorder parent;
    auto* picker = new CColourPicker(&parent);
    picker->SetControlId(1283);
    picker->setGeometry(0, 0, 20, 10);
    picker->FitSize();
    // Resized to the arrow's height and at least room for the arrow twice.
    EXPECT_EQ(picker->height(), 17 + 8);
    EXPECT_GE(picker->width(), 2 * 2 + 2 * 17);
    picker->SetColour(0x00FF00);
    picker->SendMessage(WM_COLOURACCEPTED, 0x00FF00, 0);
    EXPECT_EQ(parent.Kinds(), (std::vector<UINT>{WM_COLOURCLOSEUP, WM_COLOURACCEPTED, WM_COLOURPICKED}));
    EXPECT_EQ(parent.messages[2].id, 1283);
    parent.messages.clear();
    picker->SendMessage(WM_COLOURACCEPTED, 0x0000FF, 0);
    EXPECT_EQ(parent.Kinds(),
              (std::vector<UINT>{WM_COLOURCLOSEUP, WM_COLOURACCEPTED, WM_COLOURPICKED, WM_COLOURCHANGED}));
    EXPECT_EQ(picker->GetColour(), 0x0000FFu);
    parent.messages.clear();
    picker->SendMessage(WM_COLOURCANCELLED, 0x0000FF, 0);
    EXPECT_EQ(parent.Kinds(), (std::vector<UINT>{WM_COLOURCLOSEUP, WM_COLOURCANCELLED}));
    // A click opens the popup and tells the parent.
    parent.messages.clear();
    picker->OnButtonClicked();
    EXPECT_TRUE(picker->IsPopupOpen());
    EXPECT_EQ(parent.Kinds(), (std::vector<UINT>{WM_COLOURDROPDOWN}));
    auto* popup = picker->findChild<CColourPopup*>();
    ASSERT_NE(popup, nullptr);
    Key(popup, Qt::Key_Escape);
    EXPECT_FALSE(picker->IsPopupOpen());
}

TEST(ImageComboBox, ItemsShowImagesTwoPixelsTaller)
{
    if (!HaveWidgets())
        GTEST_SKIP();
    QImage strip(5 * 20, 12, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    QPainter(&strip).fillRect(22, 2, 10, 5, Qt::black);
    CImageList images;
    ASSERT_TRUE(images.Create(strip, 20, 0xFFFF00FF));
    EXPECT_EQ(images.GetImageCount(), 5);
    // The mask colour is clear.
    EXPECT_EQ(qAlpha(images.Image(1).pixel(0, 0)), 0);
    EXPECT_EQ(images.Image(1).pixelColor(3, 3), QColor(Qt::black));
    CImageComboBox combo;
    combo.SetImageList(&images);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(combo.AddItem(i), i);
    combo.AddItem(7); // no such image
    combo.setCurrentIndex(1);
    EXPECT_EQ(combo.currentData().toInt(), 1);
    QStyleOptionViewItem option;
    const QSize item = combo.view()->itemDelegate()->sizeHint(option, combo.model()->index(0, 0));
    EXPECT_EQ(item, QSize(20, 14));
    combo.show();
    combo.repaint();
}

} // namespace
