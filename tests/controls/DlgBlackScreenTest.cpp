#include "controls/DlgBlackScreen.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

namespace {

class Recorder : public CMessageTarget
{
public:
    struct Message
    {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Message> messages;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload*) override
    {
        messages.push_back({msg, wParam, lParam});
        return 0;
    }
};

void Key(QWidget& w, int key, bool autoRepeat = false)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(&w, &e);
}

TEST(DlgBlackScreen, ClicksAndKeysReachTheWindowToNotify)
{
    Recorder owner;
    CDlgBlackScreen backdrop;
    ASSERT_TRUE(backdrop.Create());
    EXPECT_FALSE(backdrop.isVisible());
    backdrop.SetNotifyWnd(&owner);
    backdrop.show();
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(3, 4), QPointF(3, 4), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&backdrop, &click);
    Key(backdrop, Qt::Key_Escape);
    Key(backdrop, Qt::Key_Return);
    Key(backdrop, Qt::Key_Return, true); // auto-repeat posts again
    Key(backdrop, Qt::Key_Space);
    Key(backdrop, Qt::Key_A); // other keys pass by
    QCoreApplication::processEvents();
    ASSERT_EQ(owner.messages.size(), 5u);
    for (const auto& m : owner.messages) {
        EXPECT_EQ(m.msg, WM_LBUTTONDOWN);
        EXPECT_EQ(m.wParam, 100u);
        EXPECT_EQ(m.lParam, 100);
    }
    // Enter and Esc never close it.
    EXPECT_TRUE(backdrop.isVisible());
}

TEST(DlgBlackScreen, WithoutAWindowToNotifyNothingHappens)
{
    CDlgBlackScreen backdrop;
    backdrop.Create();
    backdrop.show();
    Key(backdrop, Qt::Key_Escape);
    EXPECT_TRUE(backdrop.isVisible());
    EXPECT_FALSE(backdrop.HasNotifyWnd());
    {
        Recorder gone;
        backdrop.SetNotifyWnd(&gone);
    }
    // A window that went away is simply not told.
    Key(backdrop, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_TRUE(backdrop.isVisible());
}

} // namespace
