#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

class QPainter;

// A row of equally wide images cut from one strip picture, with one colour drawn transparent.
class CImageList
{
public:
    CImageList() = default;

    // strip holds the images side by side, each width wide; mask is the transparent colour.
    bool Create(const QImage& strip, int width, QRgb mask);
    int GetImageCount() const { return m_count; }
    QSize ImageSize() const { return m_size; }
    // Image index at p: transparent where the strip has the mask colour; blend50 mixes it half with
    // the highlight colour as a selected item shows it. Nothing for an index outside the list.
    void Draw(QPainter& dc, int index, QPoint p, bool blend50) const;
    QImage Image(int index) const;

private:
    QImage m_strip; // with an alpha channel: the mask colour is clear
    QSize m_size;
    int m_count = 0;
};
