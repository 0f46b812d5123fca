#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One captured picture: 32 bits per pixel (blue, green, red, unused), top row first, rows packed.
struct ScreenFrame
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // width * height * 4 bytes

    int Stride() const { return width * 4; }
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
    // Copies area (screen coordinates, clipped to the screen) into out; false when nothing could be
    // read. out keeps its buffer between calls so that a steady area costs no allocation.
    virtual bool Grab(const QRect& area, ScreenFrame& out) = 0;
    virtual bool CursorPos(QPoint& pos) = 0;

    // The window the window manager reports as active (its client window), 0 when none is known.
    virtual ScreenWindow ForegroundWindow() = 0;
    // True when window is ancestor itself or lies below it in the window tree.
    virtual bool IsWindowOrChildOf(ScreenWindow window, ScreenWindow ancestor) = 0;
    // The window's outer rectangle in screen coordinates; false when it no longer exists.
    virtual bool WindowRect(ScreenWindow window, QRect& rect) = 0;
};

// The real display when one can be opened; with ORVANTA_SCREEN_DEVICE=null, or without any X
// display, a device whose Open fails with the reason.
std::unique_ptr<IScreenDevice> CreateScreenDevice();
std::unique_ptr<IScreenDevice> CreateX11ScreenDevice();
std::unique_ptr<IScreenDevice> CreateNullScreenDevice();
