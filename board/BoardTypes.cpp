#include "board/BoardTypes.h"

#include "platform/framework/ByteStream.h"

#include <cstring>

LogFont LogFont::BoardDefault()
{
    LogFont f;
    f.lfHeight = -14;
    f.lfWeight = 100;
    f.lfCharSet = 1;
    f.lfOutPrecision = 5;
    f.SetFaceName("Times New Roman");
    return f;
}

std::string LogFont::FaceName() const
{
    size_t n = 0;
    while (n < lfFaceName.size() && lfFaceName[n] != '\0')
        ++n;
    return std::string(lfFaceName.data(), n);
}

void LogFont::SetFaceName(const std::string& face)
{
    lfFaceName.fill('\0');
    const size_t n = Utf8PrefixLength(face, kFaceSize - 1);
    std::memcpy(lfFaceName.data(), face.data(), n);
}

void LogFont::Write(ByteWriter& w) const
{
    w.I32(lfHeight).I32(lfWidth).I32(lfEscapement).I32(lfOrientation).I32(lfWeight);
    w.U8(lfItalic).U8(lfUnderline).U8(lfStrikeOut).U8(lfCharSet);
    w.U8(lfOutPrecision).U8(lfClipPrecision).U8(lfQuality).U8(lfPitchAndFamily);
    w.Bytes(lfFaceName.data(), lfFaceName.size());
}

bool LogFont::Read(ByteReader& r)
{
    LogFont f;
    f.lfHeight = r.I32();
    f.lfWidth = r.I32();
    f.lfEscapement = r.I32();
    f.lfOrientation = r.I32();
    f.lfWeight = r.I32();
    f.lfItalic = r.U8();
    f.lfUnderline = r.U8();
    f.lfStrikeOut = r.U8();
    f.lfCharSet = r.U8();
    f.lfOutPrecision = r.U8();
    f.lfClipPrecision = r.U8();
    f.lfQuality = r.U8();
    f.lfPitchAndFamily = r.U8();
    if (!r.Bytes(f.lfFaceName.data(), f.lfFaceName.size()))
        return false;
    *this = f;
    return true;
}
