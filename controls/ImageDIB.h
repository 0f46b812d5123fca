#pragma once

#include "controls/Dib.h"
#include "controls/GifImage.h"
#include "platform/jpeg/Jpeg.h"

#include <QRect>

#include <string>

class QPainter;

// The file types a picture file may have, in the order the extension table lists them.
enum PictureType : int {
    PictureIco = 0,
    PictureCur,
    PictureWmf,
    PictureEmf,
    PictureBmp,
    PictureDib,
    PicturePcx,
    PictureGif,
    PictureJpg,
    PictureTif,
    PictureTga,
    PicturePsd,
    PictureUnknown,
};

// One picture file, read by the reader its extension names: .bmp and .dib through CDIB, .gif
// through CGifImage (frame 0) and .jpg through CJpeg. Other types are not read. UI thread only.
class CImageDIB
{
public:
    CImageDIB() = default;
    ~CImageDIB() = default;
    CImageDIB(const CImageDIB&) = delete;
    CImageDIB& operator=(const CImageDIB&) = delete;

    // The type of a path by its extension, compared without regard to case.
    static PictureType TypeOfPath(const std::string& path);

    bool Load(const std::string& path, CPalette* palette = nullptr);
    // The whole picture at (x, y) for an empty source; nothing when the last load failed. A JPEG
    // picture is always drawn whole at the painter's origin.
    void Draw(QPainter* dc, int x, int y, CPalette* palette, QRect source, bool transparent);
    // The loaded picture's size; a GIF picture gives its logical screen size.
    int GetWidth() const;
    int GetHeight() const;
    // Releases a bitmap or GIF picture; a JPEG picture stays until the next load.
    void Free();

    PictureType Type() const { return m_type; }
    bool IsLoaded() const { return m_loaded; }

private:
    CDIB m_dib;
    CGifImage m_gif;
    CJpeg m_jpeg;
    PictureType m_type = PictureDib;
    bool m_loaded = false;
};
