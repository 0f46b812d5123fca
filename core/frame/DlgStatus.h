#pragma once

#include "platform/framework/SpacedCall.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class CClientEnv;
class CMessageTarget;
namespace Ui {
class DlgStatus;
}

// A small panel at the top edge of the screen that hides itself by sliding up until only a 4-pixel
// strip shows. A teacher sees how many hands are up, with a button that opens the hand-up list; a
// student sees the own state in the class. The frame creates it hidden and shows or hides it; the
// panel slides on its one-second timer, on the cursor and on the two operations. UI thread only.
class CDlgStatus : public QWidget
{
    Q_OBJECT

public:
    // Commands posted to the main window.
    static constexpr unsigned kCmdDetails = 1246;
    // What stays visible of a panel that slid up.
    static constexpr int kStripHeight = 4;
    // A panel whose top is at this screen y or lower stays where the user put it.
    static constexpr int kSlideZone = 16;
    // Timer ticks the panel stays down after a new hand once the cursor has left it.
    static constexpr int kLingerTicks = 5;
    // Hands raised closer together than this share one sound.
    static constexpr int kSoundGapMs = 500;

    // Places the panel at the top edge and starts its timer; the window is not shown.
    CDlgStatus(CClientEnv& env, QWidget* parent = nullptr);
    ~CDlgStatus() override;

    // Teacher layout (hand count, Details) or student layout (state text).
    void ShowHandUpControls(bool teacher);
    // A hand went up (raised) or down; the count never goes below 0.
    void CountHandUp(bool raised);
    // false slides up; true slides down, only when slid up.
    void Slide(bool down);

    int HandUpCount() const { return m_handUpCount; }
    bool IsSlidUp() const { return m_slidUp; }
    // The text the student layout shows now.
    QString StateText() const;

    // One tick of the panel's timer.
    void OnTimerTick();
    void OnDetails();
    void OnHide();

    // Seams: where Details goes (without one, the main frame) and where the cursor is.
    void SetCommandTarget(CMessageTarget* target) { m_commandTarget = target; }
    void SetCursorSource(std::function<QPoint()> source) { m_cursor = std::move(source); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void SlideUp();
    void SlideDown();
    void ShowCount();
    void UpdateStateText();

    CClientEnv& m_env;
    std::unique_ptr<Ui::DlgStatus> m_ui;
    CSpacedCall m_handSound;
    int m_handUpCount = 0;
    bool m_slidUp = false;
    bool m_newHand = false;
    int m_lingerTicks = 0;
    QTimer m_timer;
    CMessageTarget* m_commandTarget = nullptr; // borrowed
    std::function<QPoint()> m_cursor;
    // Drag by the body when the window system does not move the panel itself.
    bool m_dragging = false;
    QPoint m_dragOffset;
};
