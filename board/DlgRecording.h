#pragma once

#include "core/services/BoardServices.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class CCourseRecorder;
class QWidget;

// The "Recording course......" status dialog of a running recording: the time used and the size
// written, refreshed every second, and a Stop button. It slides up off the screen's top edge while
// the cursor is elsewhere (4 pixels stay visible) and comes back when the cursor touches it. The main
// frame holds the one object; its window is made when a recording starts. UI thread only.
class CDlgRecording : public IDlgRecording
{
public:
    CDlgRecording();
    ~CDlgRecording() override;

    // Makes and shows the window over parent for the recorder, which must outlive it; an old window
    // goes first. onStop runs for the Stop button (the frame's record command stops the recording).
    bool Create(QWidget* parent, const CCourseRecorder& recorder, std::function<void()> onStop);
    bool HasWindow() const;
    void DestroyWindow();
    // The window while it exists.
    QWidget* Window() const;

    // Where the window's frame (title bar included) goes inside the screen's available area, given
    // the frame's and the client area's rectangles on the screen: shown, at x 200 and the top; slid
    // away, as high as leaves only the bottom 4 pixels of its client area on the screen.
    static QPoint FramePosition(const QRect& available, const QRect& frame, const QRect& client, bool hidden);

    // The size text: "1023 B", "1.0 KB", "1.000 MB".
    static QString SizeText(uint32_t bytes);
    // The time text "hh:mm:ss" of the seconds, the hours modulo 24.
    static QString TimeText(int seconds);

private:
    class CWindow;
    // Owned here; the parent may take it down first (the main window going).
    QPointer<QWidget> m_window;
};
