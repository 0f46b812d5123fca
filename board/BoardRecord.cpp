#include "board/BoardRecord.h"

#include <algorithm>

void BoardLogFont::Write(ByteWriter& w) const
{
    w.I32(height).I32(width).I32(escapement).I32(orientation).I32(weight);
    w.U8(italic)
        .U8(underline)
        .U8(strikeOut)
        .U8(charSet)
        .U8(outPrecision)
        .U8(clipPrecision)
        .U8(quality)
        .U8(pitchAndFamily);
    w.FixedText(faceName, kFaceSize);
}

BoardLogFont BoardLogFont::Read(ByteReader& r)
{
    BoardLogFont f;
    f.height = r.I32();
    f.width = r.I32();
    f.escapement = r.I32();
    f.orientation = r.I32();
    f.weight = r.I32();
    f.italic = r.U8();
    f.underline = r.U8();
    f.strikeOut = r.U8();
    f.charSet = r.U8();
    f.outPrecision = r.U8();
    f.clipPrecision = r.U8();
    f.quality = r.U8();
    f.pitchAndFamily = r.U8();
    const std::span<const uint8_t> face = r.Span(kFaceSize);
    const auto* text = reinterpret_cast<const char*>(face.data());
    const size_t n = std::find(text, text + std::min(face.size(), kFaceSize - 1), '\0') - text;
    f.faceName.assign(text, n);
    return f;
}

QFont BoardLogFont::ToFont() const
{
    QFont font(QString::fromStdString(faceName));
    font.setPixelSize(std::max(1, std::min(1000, std::abs(height))));
    font.setWeight(QFont::Weight(std::clamp(weight == 0 ? 400 : int(weight), 100, 900)));
    font.setItalic(italic != 0);
    font.setUnderline(underline != 0);
    font.setStrikeOut(strikeOut != 0);
    return font;
}

BoardLogFont BoardLogFont::FromFont(const QFont& font)
{
    BoardLogFont f;
    f.height = -(font.pixelSize() > 0 ? font.pixelSize() : int(font.pointSizeF() * 96.0 / 72.0 + 0.5));
    f.weight = int(font.weight());
    f.italic = font.italic() ? 1 : 0;
    f.underline = font.underline() ? 1 : 0;
    f.strikeOut = font.strikeOut() ? 1 : 0;
    f.faceName = font.family().toStdString().substr(0, kFaceSize - 1);
    return f;
}

void BoardRecordHead::Write(ByteWriter& w) const
{
    w.U8(tool).U8(penStyle).U8(width).U32(penColour).U32(brushColour);
    font.Write(w);
    w.U8(transparentText).U8(reserved);
}

BoardRecordHead BoardRecordHead::Read(ByteReader& r)
{
    BoardRecordHead h;
    h.tool = r.U8();
    h.penStyle = r.U8();
    h.width = r.U8();
    h.penColour = r.U32();
    h.brushColour = r.U32();
    h.font = BoardLogFont::Read(r);
    h.transparentText = r.U8();
    h.reserved = r.U8();
    return h;
}

std::optional<BoardDrawRecord> BoardDrawRecord::Parse(const uint8_t* data, size_t length)
{
    if (!data || length < BoardRecordHead::kSize + 1)
        return std::nullopt;
    ByteReader r(data, length);
    BoardDrawRecord rec;
    rec.head = BoardRecordHead::Read(r);
    if (!r.Ok())
        return std::nullopt;
    const uint8_t tool = rec.head.tool;
    if (tool == BoardToolPencil || tool == BoardToolEraser) {
        const uint32_t n = r.U32();
        // 64-bit arithmetic: a huge count must not wrap into a small length.
        if (!r.Ok() || uint64_t(kStrokeRecordBase) + uint64_t(n) * 8 > uint64_t(length))
            return std::nullopt;
        rec.stroke = true;
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t x = r.I32();
            const int32_t y = r.I32();
            rec.points.emplace_back(x, y);
        }
        // Points are taken in pairs; an odd last one has no partner.
        if (rec.points.size() % 2)
            rec.points.pop_back();
        return r.Ok() ? std::optional(rec) : std::nullopt;
    }
    const uint8_t k = r.U8();
    const size_t expected = tool == BoardToolCallout ? 3 : 2;
    if (!r.Ok() || k != expected || !r.Has(size_t(k) * 8))
        return std::nullopt;
    for (int i = 0; i < k; ++i) {
        const int32_t x = r.I32();
        const int32_t y = r.I32();
        rec.points.emplace_back(x, y);
    }
    // The text (empty for shapes) runs up to its zero byte, which must be inside the record.
    const uint8_t* rest = r.Current();
    const size_t remaining = r.Remaining();
    const uint8_t* end = std::find(rest, rest + remaining, uint8_t(0));
    if (end == rest + remaining)
        return std::nullopt;
    if (tool == BoardToolText)
        rec.text.assign(reinterpret_cast<const char*>(rest), size_t(end - rest));
    return rec;
}

std::vector<uint8_t> BuildStrokeRecord(const BoardRecordHead& head, const std::vector<QPoint>& points)
{
    ByteWriter w(kStrokeRecordBase + points.size() * 8);
    head.Write(w);
    w.U32(uint32_t(points.size()));
    for (const QPoint& p : points)
        w.I32(p.x()).I32(p.y());
    return w.Take();
}

std::vector<uint8_t> BuildShapeRecord(const BoardRecordHead& head, const std::vector<QPoint>& points,
                                      const std::string& text)
{
    ByteWriter w(kTextRecordBase + text.size());
    head.Write(w);
    w.U8(uint8_t(points.size()));
    for (const QPoint& p : points)
        w.I32(p.x()).I32(p.y());
    w.Bytes(text.data(), text.size());
    w.U8(0);
    return w.Take();
}
