#include "controls/ImageDIB.h"

#include <QPainter>
#include <QString>

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, PictureUnknown> kExtensions = {
    ".ico", ".cur", ".wmf", ".emf", ".bmp", ".dib", ".pcx", ".gif", ".jpg", ".tif", ".tga", ".psd",
};

// The extension of the file name, with its dot; empty when the name has none.
std::string_view ExtensionOf(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

PictureType CImageDIB::TypeOfPath(const std::string& path)
{
    const std::string_view ext = ExtensionOf(path);
    for (size_t i = 0; i < kExtensions.size(); ++i)
        if (SameIgnoringCase(ext, kExtensions[i]))
            return static_cast<PictureType>(i);
    return PictureUnknown;
}

bool CImageDIB::Load(const std::string& path, CPalette* palette)
{
    m_type = TypeOfPath(path);
    switch (m_type) {
    case PictureBmp:
    case PictureDib:
        m_loaded = m_dib.Load(QString::fromStdString(path), palette, 0);
        break;
    case PictureGif:
        m_loaded = m_gif.Load(path.c_str(), palette);
        break;
    case PictureJpg:
        m_loaded = m_jpeg.Load(path.c_str(), 0) != 0;
        break;
    default:
        m_loaded = false;
        break;
    }
    return m_loaded;
}

void CImageDIB::Draw(QPainter* dc, int x, int y, CPalette* palette, QRect source, bool transparent)
{
    if (!m_loaded || !dc)
        return;
    switch (m_type) {
    case PictureBmp:
    case PictureDib:
        m_dib.Draw(dc, x, y, palette, source, CDIB::SRCCOPY);
        break;
    case PictureGif:
        m_gif.Draw(dc, QRect(x, y, 0, 0), source, transparent);
        break;
    case PictureJpg:
        m_jpeg.Draw(dc, QRect(), QRect());
        break;
    default:
        break;
    }
}

int CImageDIB::GetWidth() const
{
    switch (m_type) {
    case PictureBmp:
    case PictureDib:
        return m_dib.GetWidth();
    case PictureGif:
        return m_gif.GetScreenWidth();
    case PictureJpg:
        return static_cast<int>(m_jpeg.GetWidth());
    default:
        return 0;
    }
}

int CImageDIB::GetHeight() const
{
    switch (m_type) {
    case PictureBmp:
    case PictureDib:
        return m_dib.GetHeight();
    case PictureGif:
        return m_gif.GetScreenHeight();
    case PictureJpg:
        return static_cast<int>(m_jpeg.GetHeight());
    default:
        return 0;
    }
}

void CImageDIB::Free()
{
    switch (m_type) {
    case PictureBmp:
    case PictureDib:
        m_dib.Free();
        break;
    case PictureGif:
        m_gif.Reset();
        break;
    default:
        break;
    }
}
