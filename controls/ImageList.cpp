#include "controls/ImageList.h"

#include <QPainter>

bool CImageList::Create(const QImage& strip, int width, QRgb mask)
{
    m_count = 0;
    if (strip.isNull() || width <= 0)
        return false;
    m_strip = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = mask | 0xFF000000u;
    for (int y = 0; y < m_strip.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(m_strip.scanLine(y));
        for (int x = 0; x < m_strip.width(); ++x)
            if ((line[x] | 0xFF000000u) == key)
                line[x] = 0;
    }
    m_size = QSize(width, m_strip.height());
    m_count = m_strip.width() / width;
    return m_count > 0;
}

QImage CImageList::Image(int index) const
{
    if (index < 0 || index >= m_count)
        return QImage();
    return m_strip.copy(index * m_size.width(), 0, m_size.width(), m_size.height());
}

void CImageList::Draw(QPainter& dc, int index, QPoint p, bool blend50) const
{
    if (index < 0 || index >= m_count)
        return;
    QImage image = Image(index);
    if (blend50) {
        QPainter blend(&image);
        blend.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        blend.setOpacity(0.5);
        blend.fillRect(image.rect(), QColor(0, 0, 255));
    }
    dc.drawImage(p, image);
}
