#pragma once

#include "controls/Dib.h"
#include "platform/framework/Event.h"
#include "platform/framework/MessageTarget.h"
#include "platform/framework/WorkerThread.h"

#include <QImage>
#include <QRect>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

// One picture of a GIF file: a bitmap of 1, 4 or 8 bits with the frame's own colour table, and
// where it sits on the logical screen.
struct GifFrame
{
    std::unique_ptr<CDIB> dib;
    CPalette palette;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t rowSize = 0;
};

// One composed step of the animation, posted to the owner's thread, which paints it at rect.
struct GifAnimationFrame
{
    QImage image;
    QRect rect;
};

// A GIF87a or GIF89a picture of up to 128 frames, drawn one frame on request or animated. The
// animation runs on a thread of its own that composes each step into an image and hands it to the
// owner's thread for painting; the thread never paints. The owner stops the animation before it
// loads again, resets or destroys the object (Load, Reset and the destructor stop it too).
//
// The graphic control block of a frame: block size, packed byte (bits 2-4 disposal, bit 0
// transparent colour), delay (u16, in units of 8 ms), transparent index, terminator.
class CGifImage
{
public:
    static constexpr int kMaxFrames = 128;
    static constexpr size_t kControlBlockSize = 6;
    // Frames are refused above these sizes; every frame must lie on the logical screen.
    static constexpr int64_t kMaxFramePixels = int64_t(1) << 24;
    static constexpr int64_t kMaxTotalPixels = int64_t(1) << 26;
    static constexpr int64_t kMaxFileSize = int64_t(64) << 20;

    using FrameSink = std::function<void(GifAnimationFrame frame)>;

    CGifImage();
    ~CGifImage();
    CGifImage(const CGifImage&) = delete;
    CGifImage& operator=(const CGifImage&) = delete;

    // Resets, then reads the file. True also when it holds no frame; false when it cannot be read or
    // is not GIF. palette, when given, receives frame 0's colours.
    bool Load(const char* path, CPalette* palette);
    bool LoadFromMemory(const uint8_t* data, size_t length, CPalette* palette);

    void Draw(QPainter* dc, QRect destination, QRect source, bool transparent);
    void DrawFrame(QPainter* dc, int frame, QRect destination, QRect source, bool transparent);
    bool DrawFrameTransparent(QPainter* dc, int frame, QRect destination, QRect source);

    // Starts the animation thread; each step is posted to target as message with a
    // GifAnimationFrame payload. Nothing when there is no frame or it already runs.
    void StartAnimation(const CMessageTargetRef& target, UINT message, QRect rect);
    // The same, handing each step to sink on the animation thread; sink must only pass it on.
    void StartAnimation(FrameSink sink, QRect rect);
    // Stops the thread and returns once it has ended.
    void StopAnimation();
    bool IsAnimating() const { return m_running.load(); }

    // Composes the next step into an image of the rectangle's size, draws it at the rectangle and
    // returns how long it stays, in ms.
    int DrawNextFrame(QPainter* dc, QRect rect, QRect source, bool transparent);
    // The composing part of DrawNextFrame: work becomes the step (of size).
    int ComposeNextFrame(QImage& work, QSize size, QRect source, bool transparent);

    int GetScreenWidth() const { return m_screenWidth; }
    int GetScreenHeight() const { return m_screenHeight; }
    int GetFrameWidth(int frame) const;
    int GetFrameHeight(int frame) const;
    // Frames scanned, including those that could not be built.
    int GetFrameCount() const { return m_frameCount; }
    int GetCurrentFrame() const { return m_current.load(); }
    // Null where the frame was not built.
    const GifFrame* GetFrame(int frame) const;
    const uint8_t* GetControlBlock(int frame) const;

    void Reset();

private:
    struct ColourTable
    {
        std::vector<uint8_t> rgb; // red, green, blue per entry
        int size = 0;
        int bits = 0;
    };
    class Decoder;

    void AnimateLoop();
    bool HasTransparency(int frame) const;
    int Disposal(int frame) const;
    QRect PlaceOnScreen(const GifFrame& f, QRect destination, QRect source) const;

    // Written by the owner's thread only while no animation runs; read by the animation thread.
    std::array<std::unique_ptr<GifFrame>, kMaxFrames> m_frames;
    std::array<std::array<uint8_t, kControlBlockSize>, kMaxFrames> m_control{};
    int m_frameCount = 0;
    int m_screenWidth = 0;
    int m_screenHeight = 0;

    std::atomic<int> m_current{0};
    std::atomic<bool> m_running{false};
    Event m_stop{true, false};
    QRect m_rect;
    FrameSink m_sink;
    CWorkerThread m_thread;
};
