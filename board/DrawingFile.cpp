#include "board/DrawingFile.h"

#include "board/BoardTypes.h"
#include "board/DrawGroup.h"
#include "platform/framework/ByteStream.h"

#include <filesystem>
#include <fstream>

DrawingContents ParseDrawing(const uint8_t* data, size_t length)
{
    DrawingContents c;
    ByteReader r(data, length);
    if (r.U32() != kDrawingMagic || !r.Ok())
        return c;
    const uint32_t skip = r.U32();
    if (!r.Skip(skip)) {
        c.status = DrawingStatus::NoOrigin;
        return c;
    }
    const uint32_t a = r.U32();
    if (!r.Ok()) {
        c.status = DrawingStatus::NoOrigin;
        return c;
    }
    const uint32_t b = r.U32();
    const uint32_t n = r.U32();
    c.a = UnpackPoint(a);
    c.b = UnpackPoint(b);
    if (!r.Ok() || n == 0) {
        c.status = DrawingStatus::Empty;
        return c;
    }
    // Every item takes at least its eight header bytes.
    if (uint64_t(n) * 8 > r.Remaining()) {
        c.status = DrawingStatus::Broken;
        return c;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t type = r.U32();
        const uint32_t size = r.U32();
        const uint8_t* body = r.Current();
        if (!r.Skip(size)) {
            c.items.clear();
            c.status = DrawingStatus::Broken;
            return c;
        }
        if (CDrawGroup::IsChildType(type))
            c.items.push_back({i, type, body, size});
    }
    c.status = DrawingStatus::Items;
    return c;
}

bool ReadDrawingFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxDrawingFileBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.resize(size_t(size));
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size));
    out.resize(size_t(in.gcount()));
    return true;
}

std::string DrawingNameOf(const uint8_t* data, size_t length, const std::string& fallback)
{
    ByteReader r(data, length);
    if (r.U32() != kDrawingMagic || !r.Ok())
        return fallback;
    const uint32_t skip = r.U32();
    if (!r.Ok() || skip <= 4 || r.U32() != kDrawingNameMark || !r.Ok())
        return fallback;
    const std::string name = r.FixedText(kDrawingNameSize);
    return r.Ok() ? name : fallback;
}

std::string ReadDrawingName(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    const std::string fallback = std::filesystem::path(path).filename().string();
    std::vector<uint8_t> head(12 + kDrawingNameSize);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    return DrawingNameOf(head.data(), head.size(), fallback);
}
