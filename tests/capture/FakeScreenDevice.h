#pragma once

#include "platform/capture/ScreenDevice.h"

#include <QColor>
#include <QImage>

#include <atomic>
#include <cstring>
#include <mutex>

// A screen the test paints: a 32-bit picture it changes between captures, a cursor and windows.
class FakeScreenDevice : public IScreenDevice
{
public:
    explicit FakeScreenDevice(QSize size = QSize(256, 128)) : m_image(size, QImage::Format_RGB32)
    {
        m_image.fill(Qt::black);
    }

    bool Open(std::string& error) override
    {
        if (failOpen)
            error = "No X display is open: the screen cannot be captured.";
        m_open = !failOpen;
        return m_open;
    }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    QSize ScreenSize() const override { return m_image.size(); }
    bool Grab(const QRect& area, ScreenFrame& out) override
    {
        std::lock_guard lock(m_mutex);
        const QRect r = area.intersected(m_image.rect());
        if (r.isEmpty())
            return false;
        out.width = r.width();
        out.height = r.height();
        out.pixels.resize(size_t(r.width()) * r.height() * 4);
        for (int y = 0; y < r.height(); ++y)
            std::memcpy(out.pixels.data() + size_t(y) * r.width() * 4,
                        m_image.constScanLine(r.top() + y) + r.left() * 4, size_t(r.width()) * 4);
        ++grabs;
        return true;
    }
    bool CursorPos(QPoint& pos) override
    {
        std::lock_guard lock(m_mutex);
        pos = cursor;
        return true;
    }
    ScreenWindow ForegroundWindow() override { return foreground; }
    bool IsWindowOrChildOf(ScreenWindow window, ScreenWindow ancestor) override
    {
        return window != 0 && (window == ancestor || (window == child && ancestor == parent));
    }
    bool WindowRect(ScreenWindow window, QRect& rect) override
    {
        if (window != parent || !windowAlive)
            return false;
        rect = windowRect;
        return true;
    }

    void Fill(const QRect& r, QColor c)
    {
        std::lock_guard lock(m_mutex);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                m_image.setPixel(x, y, c.rgb());
    }
    void SetImage(const QImage& image)
    {
        std::lock_guard lock(m_mutex);
        m_image = image.convertToFormat(QImage::Format_RGB32);
    }
    void SetCursor(QPoint p)
    {
        std::lock_guard lock(m_mutex);
        cursor = p;
    }
    QImage Image() const
    {
        std::lock_guard lock(m_mutex);
        return m_image.copy();
    }

    bool failOpen = false;
    // Changed by a test while a capture thread asks for it.
    std::atomic<ScreenWindow> foreground = 0;
    ScreenWindow parent = 0x100;
    ScreenWindow child = 0x101;
    QRect windowRect{10, 20, 100, 60};
    std::atomic<bool> windowAlive = true;
    QPoint cursor;
    int grabs = 0;

private:
    mutable std::mutex m_mutex;
    QImage m_image;
    bool m_open = false;
};
