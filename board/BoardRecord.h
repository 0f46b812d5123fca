#pragma once

#include "platform/framework/ByteStream.h"

#include <QFont>
#include <QPoint>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Tool codes of the annotation board.
enum BoardTool : int {
    BoardToolPointer = 2,
    BoardToolPencil = 3,
    BoardToolLine = 5,
    BoardToolRectangle = 6,
    BoardToolRoundRect = 7,
    BoardToolEllipse = 8,
    BoardToolFilledRect = 9,
    BoardToolFilledRoundRect = 10,
    BoardToolFilledEllipse = 11,
    BoardToolEraser = 12,
    BoardToolFiller = 13,
    BoardToolArrow = 14,
    BoardToolText = 15,
    BoardToolCallout = 16,
};

// One-byte (and the five-byte) records of the board.
enum BoardRecordKind : uint8_t {
    BoardRecordNothing = 0,
    BoardRecordUndo = 18,
    BoardRecordRefresh = 19,
    BoardRecordBlackboard = 21,
    BoardRecordWhiteboard = 22,
    BoardRecordAllowStudents = 24, // + u32 state
    BoardRecordOpened = 25,
    BoardRecordClosed = 26,
};

// The font description of a text record: five i32, eight u8, 32 bytes of face name (60 bytes).
struct BoardLogFont
{
    static constexpr size_t kSize = 60;
    static constexpr size_t kFaceSize = 32;

    int32_t height = -14;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 100;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 1;
    uint8_t outPrecision = 5;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::string faceName = "Times New Roman"; // at most 31 bytes

    void Write(ByteWriter& w) const;
    // A face name without its terminator is cut at 31 bytes.
    static BoardLogFont Read(ByteReader& r);
    QFont ToFont() const;
    static BoardLogFont FromFont(const QFont& font);
    bool operator==(const BoardLogFont&) const = default;
};

// The 73-byte head of every drawing record.
struct BoardRecordHead
{
    static constexpr size_t kSize = 73;

    uint8_t tool = BoardToolPencil;
    uint8_t penStyle = 0;
    uint8_t width = 2;
    uint32_t penColour = 0x0000FF;
    uint32_t brushColour = 0xFFFFFF;
    BoardLogFont font;
    uint8_t transparentText = 1;
    uint8_t reserved = 0;

    void Write(ByteWriter& w) const;
    static BoardRecordHead Read(ByteReader& r);
};

// A drawing record as read: the head and its points (stroke pairs, or the shape's two or three
// points) with the text of a text record.
struct BoardDrawRecord
{
    BoardRecordHead head;
    bool stroke = false;
    std::vector<QPoint> points;
    std::string text;

    // None when the length does not cover the layout (counts are checked in 64 bits).
    static std::optional<BoardDrawRecord> Parse(const uint8_t* data, size_t length);
};

// Sizes of the bodies.
constexpr size_t kStrokeRecordBase = BoardRecordHead::kSize + 4; // + 8 per point
constexpr size_t kShapeRecordSize = BoardRecordHead::kSize + 1 + 16 + 1;
constexpr size_t kCalloutRecordSize = BoardRecordHead::kSize + 1 + 24 + 1;
constexpr size_t kTextRecordBase = BoardRecordHead::kSize + 1 + 16 + 1; // + the text
// The room a text record has in the board window's buffer.
constexpr size_t kTextRecordLimit = 1024;
constexpr size_t kMaxRecordText = kTextRecordLimit - kTextRecordBase;

std::vector<uint8_t> BuildStrokeRecord(const BoardRecordHead& head, const std::vector<QPoint>& points);
std::vector<uint8_t> BuildShapeRecord(const BoardRecordHead& head, const std::vector<QPoint>& points,
                                      const std::string& text = {});
