#pragma once

#include "core/services/BoardServices.h"
#include "core/services/MediaServices.h"
#include "media/ScreenPayload.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CDlgScreenToolBar;

// Shows the screen another member casts: a full-size copy of the remote screen that every received
// frame updates, the remote pointer over it, scaling to the window and full screen, the annotation
// overlay, and in remote-control mode the forwarding of this user's mouse and keys to the machine
// it shows.
//
// Threads: everything runs on the UI thread (the dispatcher hands received frames, pointers and
// records over to it); m_lock guards the image for a decoder on another thread.
class CScreenWnd : public QAbstractScrollArea, public IScreenWnd
{
    Q_OBJECT

public:
    static constexpr int kPointerSize = 50;
    static constexpr int kResizeMargin = 50;
    // An announced screen whose image (with its margin) has at most this many pixels is allocated
    // at once; a larger one grows in steps of at least kGrowStep pixels as its blocks reach further,
    // so that a header alone never costs a large picture.
    static constexpr int64_t kWholeImagePixels = int64_t(1) << 22;
    static constexpr int kGrowStep = 1024;

    explicit CScreenWnd(QWidget* parent);
    ~CScreenWnd() override;

    // ---- IScreenWnd ----
    QWidget* Widget() override { return this; }
    int IsWindowed() const override { return m_windowed ? 1 : 0; }
    void SetFullScreen(int full) override;
    int IsFit() const override { return m_fit ? 1 : 0; }
    void ToggleFit() override;
    void OnScreenFrame(const uint8_t* data, size_t len) override;
    void OnRemoteCursor(const uint8_t* data, size_t len) override;
    void OnAnnotationRecord(const uint8_t* data, size_t len) override;
    void StartRemoteControl(uint32_t userId) override;
    void StopRemoteControl() override;
    uint32_t ControlledUser() const override { return m_controlled; }
    void ForwardInput(QEvent* event) override;

    // Sends one message record to the controlled machine (the view's own handlers call it).
    void ForwardMessage(uint32_t message, uint32_t wParam, uint32_t lParam);

    // The fitted rectangle of an image of size inside client, and its scale factors.
    static QRect FittedRect(QSize image, const QRect& client);
    QRect FittedRect() const;
    // Where the frame commands the view asks for go; the main frame unless replaced (tests).
    void SetCommandSink(std::function<void(uint32_t)> sink) { m_commandSink = std::move(sink); }

    const QImage& ScreenImage() const { return m_image; }
    QSize ScreenSize() const { return m_screenSize; }
    QPoint PointerPos() const { return m_pointer; }
    bool IsOverlayActive() const;
    CDlgScreenToolBar* ToolBar() const { return m_toolBar.get(); }
    IBoardWnd* Board() const { return m_board.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdateScrollSizes();
    // The image a newly announced screen starts with.
    static QSize FirstImageSize(QSize screen);
    // Grows the image (keeping its picture) so that it holds blocks; under m_lock.
    void GrowImage(const QRect& blocks);
    // The part of the remote screen that source holds.
    QRect HeldRect(const QImage& source) const { return QRect(QPoint(0, 0), m_screenSize).intersected(source.rect()); }
    // A point of the viewport as a pixel of the remote screen.
    QPoint ToRemote(const QPoint& viewportPos) const;
    // A rectangle of the remote screen as the viewport shows it.
    QRect ToViewport(const QRect& remote) const;
    void ForwardMouse(QMouseEvent* event, uint32_t message);
    void ForwardKey(QKeyEvent* event, bool down);
    void PostFrameCommand(uint32_t id);

    mutable std::mutex m_lock;
    // The remote screen, 32 bits per pixel, black where nothing arrived yet; for a large screen only
    // as far as its blocks have reached.
    QImage m_image;
    QSize m_screenSize;
    bool m_windowed = true;
    bool m_fit = false;
    QPointer<QWidget> m_parent;
    Qt::WindowFlags m_childFlags;
    QPixmap m_pointerIcon;
    QPoint m_pointer{-1, -1};
    QRect m_lastPointer;
    std::unique_ptr<CDlgScreenToolBar> m_toolBar;
    uint32_t m_controlled = kNoUser;
    uint32_t m_controlledAddress = 0;
    uint32_t m_controlledPort = 0;
    bool m_remoteControl = false;
    std::unique_ptr<IBoardWnd> m_board;
    std::function<void(uint32_t)> m_commandSink;
};
