#pragma once

#include <QPoint>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The drawing file (".vgp"), read only: u32 magic, u32 skip and that many bytes (which may hold the
// drawing's name), point A, point B, u32 n, then n items of {u32 type, u32 length, shape body}.

constexpr uint32_t kDrawingMagic = 0x1979A315u;
constexpr uint32_t kDrawingNameMark = 0x00EFA001u;
constexpr size_t kDrawingNameSize = 32;
// Larger files are not read: the group they make must still fit one message.
constexpr size_t kMaxDrawingFileBytes = (size_t(16) << 20) - 4096;

enum class DrawingStatus {
    NotDrawing, // cannot be read or the magic is wrong
    NoOrigin,   // ends before point A
    Empty,      // no items (or no count)
    Items,
    Broken, // an item runs past the end of the file
};

struct DrawingItem
{
    uint32_t index = 0; // position among the file's items; the child's keys
    uint32_t type = 0;
    const uint8_t* body = nullptr;
    size_t length = 0;
};

struct DrawingContents
{
    DrawingStatus status = DrawingStatus::NotDrawing;
    QPoint a;
    QPoint b;
    // Items of the shape types a drawing may hold (2 to 8); others are passed over by their length.
    std::vector<DrawingItem> items;
};

// The items point into data, which must outlive them.
DrawingContents ParseDrawing(const uint8_t* data, size_t length);

// The whole file, refused when it cannot be read or is larger than kMaxDrawingFileBytes.
bool ReadDrawingFile(const std::string& path, std::vector<uint8_t>& out);

// The name a drawing file gives itself in its skipped area, or its file name when it gives none.
std::string ReadDrawingName(const std::string& path);
std::string DrawingNameOf(const uint8_t* data, size_t length, const std::string& fallback);
