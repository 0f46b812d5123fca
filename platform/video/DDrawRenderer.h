#pragma once

#include "platform/jpeg/BitmapInfo.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <mutex>

class QScreen;

// The picture of the full-screen display: the last frame stretched over the whole window with
// smooth (bilinear) scaling. Mouse presses and keys pass through to the window beneath.
class CFullScreenPicture : public QWidget
{
    Q_OBJECT

public:
    explicit CFullScreenPicture(QWidget* parent);
    // Any thread: the frame to show next; a repaint is queued.
    void SetFrame(QImage frame);
    QImage Frame() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Keeps the picture the size of its window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    mutable std::mutex m_mutex;
    QImage m_frame; // guarded by m_mutex
};

// Shows the frames of one play window full screen on a chosen monitor: the play window's black
// backdrop is laid over the whole monitor and a picture child inside it draws each frame scaled to
// fill it. The display mode is never changed, and any monitor size works.
//
// Init and Cleanup run on the UI thread; DrawFrame on the play window's decode thread. The play
// window's render lock serialises them; the renderer's own lock guards the picture it hands frames to.
class CDDrawRenderer
{
public:
    CDDrawRenderer() = default;
    ~CDDrawRenderer();
    CDDrawRenderer(const CDDrawRenderer&) = delete;
    CDDrawRenderer& operator=(const CDDrawRenderer&) = delete;

    // Kept for the play window's calls; there is one way of drawing.
    bool SetRenderMode(int mode);
    bool SetCopyMode(int mode);

    // Places window over monitor monitorIndex (1 = the primary monitor, 2 and up the others in the
    // order the system lists them) and shows it; a missing monitor gives the primary one, and
    // MonitorFellBack() then reports it. Without a window or a frame header TRUE after the
    // placement; a frame without a size fails.
    bool Init(QWidget* window, const BitmapInfoHeader* frame, int monitorIndex);
    // Any thread: a bottom-up 24-bit frame of the header's size. FALSE when it was not presented.
    bool DrawFrame(const uint8_t* rgb);
    // Releases the picture; safe at any time.
    bool Cleanup();

    bool MonitorFellBack() const { return m_fellBack; }
    // The screen of monitor index, or none.
    static QScreen* MonitorScreen(int index);
    CFullScreenPicture* Picture() const { return m_picture.data(); }

private:
    int m_copyMode = 2;
    int m_renderMode = 1;
    bool m_fellBack = false;
    QPointer<QWidget> m_window;
    const BitmapInfoHeader* m_frame = nullptr; // the play window's, borrowed
    mutable std::mutex m_mutex;                // guards m_picture for DrawFrame
    QPointer<CFullScreenPicture> m_picture;
};
