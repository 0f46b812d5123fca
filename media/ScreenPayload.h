#pragma once

#include "platform/framework/ByteStream.h"
#include "platform/framework/WindowMessages.h"
#include "platform/jpeg/BitmapInfo.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// Command words of the screen broadcast and their payload records.
constexpr uint32_t kCmdScreenFrame = 0x01040500;     // ScreenFramePayload
constexpr uint32_t kCmdScreenCursor = 0x01040700;    // RemoteInputEvent, a mouse move
constexpr uint32_t kCmdRemoteInput = 0x01341500;     // RemoteInputEvent to the controlled machine
constexpr uint32_t kCmdScreenViewOn = 0x01340A01;    // viewers show their screen view
constexpr uint32_t kCmdScreenViewOff = 0x01340A00;   // viewers return to the whiteboard
constexpr uint32_t kCmdAnnotation = 0x01141C00;      // + one annotation record
constexpr uint32_t kCmdScreenCastGrant = 0x01242201; // + ScreenCastRightGrant
constexpr uint32_t kCmdRemotePreset = 0x01342300;    // + u8 preset
constexpr uint32_t kCmdRemoteBlock = 0x01342301;     // + RemoteSettingsBlock
// Greeting on a screen link to the server, naming the link's user (as on the second link).
constexpr uint32_t kCmdScreenLinkGreeting = 0x01211E00;

// Where a screen cast goes.
enum ScreenTargetMode : int {
    ScreenTargetPeer = 0,  // straight to one peer (short header)
    ScreenTargetUser = 1,  // to one user through the server
    ScreenTargetGroup = 2, // to a send group or the whole class through the server
};

// Styles of the screen frame payload.
constexpr uint8_t kScreenStyleBlockCodec = 0;
constexpr uint8_t kScreenStyleJpeg = 1;

// Offsets of the screen frame payload.
constexpr size_t kFrameHeaderOffset = 1;
constexpr size_t kFramePaletteOffset = 1 + kBitmapInfoHeaderSize;
constexpr size_t kBlockHeadSize = 12; // u16 x, y, w, h, u32 len

// One keyboard or mouse message (29 bytes).
struct RemoteInputEvent
{
    static constexpr size_t kSize = 29;
    static constexpr uint8_t kMouse = 0;
    static constexpr uint8_t kKeyboard = 1;

    uint8_t kind = kMouse;
    uint32_t window = 0;
    uint32_t message = 0;
    uint32_t wParam = 0;
    uint32_t lParam = 0;
    uint32_t time = 0;
    int32_t x = 0;
    int32_t y = 0;

    void Write(ByteWriter& w) const
    {
        w.U8(kind).U32(window).U32(message).U32(wParam).U32(lParam).U32(time).I32(x).I32(y);
    }
    // None when fewer than 29 bytes are given.
    static std::optional<RemoteInputEvent> Read(const uint8_t* data, size_t length)
    {
        ByteReader r(data, length);
        RemoteInputEvent e;
        e.kind = r.U8();
        e.window = r.U32();
        e.message = r.U32();
        e.wParam = r.U32();
        e.lParam = r.U32();
        e.time = r.U32();
        e.x = r.I32();
        e.y = r.I32();
        if (!r.Ok())
            return std::nullopt;
        return e;
    }
    static bool IsMouseMessage(uint32_t message) { return message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK; }
};

// Writes the 40 bytes of a bitmap header.
inline void WriteBitmapHeader(ByteWriter& w, const BitmapInfoHeader& h)
{
    w.U32(h.biSize)
        .I32(h.biWidth)
        .I32(h.biHeight)
        .U16(h.biPlanes)
        .U16(h.biBitCount)
        .U32(h.biCompression)
        .U32(h.biSizeImage)
        .I32(h.biXPelsPerMeter)
        .I32(h.biYPelsPerMeter)
        .U32(h.biClrUsed)
        .U32(h.biClrImportant);
}

inline BitmapInfoHeader ReadBitmapHeader(ByteReader& r)
{
    BitmapInfoHeader h;
    h.biSize = r.U32();
    h.biWidth = r.I32();
    h.biHeight = r.I32();
    h.biPlanes = r.U16();
    h.biBitCount = r.U16();
    h.biCompression = r.U32();
    h.biSizeImage = r.U32();
    h.biXPelsPerMeter = r.I32();
    h.biYPelsPerMeter = r.I32();
    h.biClrUsed = r.U32();
    h.biClrImportant = r.U32();
    return h;
}
