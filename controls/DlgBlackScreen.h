#pragma once

#include "platform/framework/MessageTarget.h"

#include <QDialog>

// Posted to the window to notify for a click, Space, Enter or Esc on the backdrop: WM_LBUTTONDOWN
// with these words.
constexpr WPARAM kBlackScreenClickWParam = 100;
constexpr LPARAM kBlackScreenClickLParam = 100;

// A borderless modeless window that paints nothing but black: the background of a full-screen
// video display. Every click on it and every Space, Enter or Esc key press is passed to the window
// to notify as one posted WM_LBUTTONDOWN (100, 100), so the display can be left with the mouse or
// the keyboard; Enter and Esc never close it. Without a window to notify they do nothing.
class CDlgBlackScreen : public QDialog
{
    Q_OBJECT

public:
    explicit CDlgBlackScreen(QWidget* parent = nullptr);
    // Creates the window hidden (users pass no parent).
    bool Create(QWidget* parent = nullptr);

    // m_pNotifyWnd: the window to notify, or none. Held as a handle, so a window that went away
    // is simply not told.
    void SetNotifyWnd(CMessageTarget* target);
    bool HasNotifyWnd() const { return m_notify.IsAlive(); }

    void accept() override {}
    void reject() override {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Notify();

    CMessageTargetRef m_notify;
};
