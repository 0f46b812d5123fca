#pragma once

#include "core/services/ClassroomServices.h"

#include <QMetaObject>
#include <QWidget>

#include <memory>
#include <vector>

class CWindowMapKeeper;
class QScreen;

// One black "Screen locked!" window over one screen.
class CLockScreenWnd : public QWidget
{
public:
    explicit CLockScreenWnd(QScreen* screen);
    QScreen* Screen() const { return m_screen; }
    // The text's band: from the middle of the height less half the font to the same plus the font.
    static QRect TextBand(QSize screen);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Another program's close (WM_DELETE_WINDOW) is refused: only the lock hides its windows.
    void closeEvent(QCloseEvent* event) override;

private:
    QScreen* m_screen;
};

// The lock screen (CDlgLockScreen): a topmost black window with "Screen locked!" on every screen of
// the display, screens that come while it is shown included. On X11 the windows stay as shown
// whatever other programs do: one that is unmapped, moved, resized, put into another program's window
// or covered (an override-redirect window of another program included) is put back, and one that is
// gone (destroyed, also with a window of another program it was put into) is made anew.
// Made once by Create and reused until DestroyWindow. UI thread only.
class CDlgLockScreen : public IClassroomDialog
{
public:
    CDlgLockScreen();
    ~CDlgLockScreen() override;

    // Makes the windows (OnInitDialog) and shows them; again only raises them.
    bool Create();
    bool HasWindow() const override { return !m_windows.empty(); }
    void Hide() override;
    void DestroyWindow() override;

    const std::vector<std::unique_ptr<CLockScreenWnd>>& Windows() const { return m_windows; }

private:
    void AddScreen(QScreen* screen);
    // Shows the window above the others and keeps it so.
    void ShowKept(CLockScreenWnd& window);
    void KeepMapped(CLockScreenWnd& window);
    // A window that is gone: a new one takes its place.
    void Renew(uintptr_t window);

    std::vector<std::unique_ptr<CLockScreenWnd>> m_windows;
    std::unique_ptr<CWindowMapKeeper> m_keeper; // on X11, once a window is shown
    QMetaObject::Connection m_screenAdded;
    QMetaObject::Connection m_screenRemoved;
};
