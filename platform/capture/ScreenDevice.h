#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Memory a device captures into and keeps with a frame from one capture to the next (shared memory
// with the display server), so that a picture need not be copied out of it.
class IFrameStorage
{
public:
    virtual ~IFrameStorage() = default;
    // The picture, or null when the device copied it into the frame's pixels instead.
    virtual const uint8_t* Data() const = 0;
    virtual int Stride() const = 0;
};

// One captured picture: 32 bits per pixel (blue, green, red, unused), top row first. It lies in the
// frame's pixels (rows packed) or in the storage the device keeps with the frame (rows Stride()
// bytes apart), and stays valid until the next capture into the same frame. Frames move, they are
// not copied: a copy would share the storage that the next capture overwrites.
struct ScreenFrame
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // width * height * 4 bytes when the frame holds its own copy
    std::shared_ptr<IFrameStorage> storage;

    ScreenFrame() = default;
    ScreenFrame(ScreenFrame&&) = default;
    ScreenFrame& operator=(ScreenFrame&&) = default;
    ScreenFrame(const ScreenFrame&) = delete;
    ScreenFrame& operator=(const ScreenFrame&) = delete;

    const uint8_t* Data() const { return Lent() ? storage->Data() : pixels.data(); }
    int Stride() const { return Lent() ? storage->Stride() : width * 4; }

private:
    bool Lent() const { return storage && storage->Data(); }
};

// A top-level window of the display, as the window system names it; 0 for none.
using ScreenWindow = uint64_t;

// The screen as the capture engine and the broadcast window see it. Every call may come from any
// thread; an implementation serialises its own calls.
class IScreenDevice
{
public:
    virtual ~IScreenDevice() = default;

    // Connects to the display; false with a reason for the user when no screen can be captured.
    virtual bool Open(std::string& error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    virtual QSize ScreenSize() const = 0;
    // Captures area (screen coordinates, clipped to the screen) into out; false when nothing could be
    // read. out keeps its buffer or storage between calls so that a steady area costs no allocation,
    // and a caller that alternates two frames compares them where they lie.
    virtual bool Grab(const QRect& area, ScreenFrame& out) = 0;
    virtual bool CursorPos(QPoint& pos) = 0;

    // The window the window manager reports as active (its client window), 0 when none is known.
    virtual ScreenWindow ForegroundWindow() = 0;
    // True when window is ancestor itself or lies below it in the window tree.
    virtual bool IsWindowOrChildOf(ScreenWindow window, ScreenWindow ancestor) = 0;
    // The window's outer rectangle in screen coordinates; false when it no longer exists.
    virtual bool WindowRect(ScreenWindow window, QRect& rect) = 0;
    // True when the window is shown and no other window of the desktop lies over any part of it, so
    // that its place on the screen shows the window itself (also when it is not the active window:
    // some programs never take the keyboard). A device that cannot tell says false.
    virtual bool IsWindowUncovered(ScreenWindow) { return false; }
};

// The real display when one can be opened; with ORVANTA_SCREEN_DEVICE=null, or without any X
// display, a device whose Open fails with the reason.
std::unique_ptr<IScreenDevice> CreateScreenDevice();
std::unique_ptr<IScreenDevice> CreateX11ScreenDevice();
std::unique_ptr<IScreenDevice> CreateNullScreenDevice();
