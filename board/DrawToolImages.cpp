#include "board/DrawToolImages.h"

#include "board/DrawPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <array>

namespace {

QImage Strip(int count, int width, int height)
{
    QImage image(count * width, height, QImage::Format_RGB32);
    image.fill(kToolImageMask);
    return image;
}

QPen Pen(int width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(Qt::black, width, style, Qt::FlatCap);
    return pen;
}

} // namespace

QImage PenWidthImages()
{
    const std::array<int, 5> widths = {1, 2, 5, 8, 15};
    QImage image = Strip(int(widths.size()), kComboImageWidth, kComboImageHeight);
    QPainter p(&image);
    for (size_t i = 0; i < widths.size(); ++i) {
        const int x = int(i) * kComboImageWidth;
        const int w = std::min(widths[i], kComboImageHeight - 2);
        p.fillRect(x + 4, (kComboImageHeight - w) / 2, kComboImageWidth - 8, w, Qt::black);
    }
    return image;
}

QImage PenStyleImages()
{
    const std::array<uint32_t, 5> styles = {kPenSolid, kPenDot, kPenDash, kPenDashDot, kPenDashDotDot};
    QImage image = Strip(int(styles.size()), kComboImageWidth, kComboImageHeight);
    QPainter p(&image);
    for (size_t i = 0; i < styles.size(); ++i) {
        const int x = int(i) * kComboImageWidth;
        p.setPen(MakeGdiPen(styles[i], 1, 0));
        p.drawLine(x + 3, kComboImageHeight / 2, x + kComboImageWidth - 4, kComboImageHeight / 2);
    }
    return image;
}

QImage FillStyleImages()
{
    const std::array<uint32_t, 8> fills = {kFillHollow,        kFillSolid,          kFillHatchForward,
                                           kFillHatchBackward, kFillHatchDiagCross, kFillHatchHorizontal,
                                           kFillHatchVertical, kFillHatchCross};
    QImage image = Strip(int(fills.size()), kComboImageWidth, kComboImageHeight);
    QPainter p(&image);
    for (size_t i = 0; i < fills.size(); ++i) {
        const QRect box(int(i) * kComboImageWidth + 3, 1, kComboImageWidth - 7, kComboImageHeight - 3);
        p.fillRect(box, Qt::white);
        p.setPen(Qt::black);
        p.setBrush(MakeGdiBrush(fills[i], 0));
        p.drawRect(box);
    }
    return image;
}

QImage ShapeToolImages()
{
    constexpr int w = kToolImageWidth;
    QImage image = Strip(8, w, kComboImageHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Pen(1));
    // Delete: a cross.
    p.setPen(QPen(Qt::red, 2));
    p.drawLine(3, 3, 12, 12);
    p.drawLine(12, 3, 3, 12);
    // Pencil: a stroke.
    p.setPen(Pen(1));
    QPainterPath stroke;
    stroke.moveTo(w + 2, 12);
    stroke.cubicTo(w + 5, 2, w + 9, 14, w + 13, 3);
    p.drawPath(stroke);
    // Line, rectangle, round rectangle, circle, ellipse.
    p.drawLine(2 * w + 2, 13, 2 * w + 13, 2);
    p.drawRect(3 * w + 2, 3, 11, 9);
    p.drawRoundedRect(4 * w + 2, 3, 11, 9, 3, 3);
    p.drawEllipse(5 * w + 2, 2, 11, 11);
    p.drawEllipse(6 * w + 1, 4, 13, 7);
    // Text: a letter.
    QFont font;
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(7 * w, 0, w, kComboImageHeight), Qt::AlignCenter, QStringLiteral("A"));
    return image;
}

QImage ToolBarImages()
{
    constexpr int w = kToolButtonWidth;
    constexpr int h = kToolButtonHeight;
    QImage image = Strip(5, w, h);
    QPainter p(&image);
    p.setPen(Pen(1));
    // Object: an arrow.
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon(
        {QPoint(4, 1), QPoint(4, 12), QPoint(7, 9), QPoint(9, 13), QPoint(11, 12), QPoint(9, 8), QPoint(12, 8)}));
    // Refresh: a page with a fold.
    p.drawRect(w + 3, 1, 9, 12);
    p.drawLine(w + 5, 5, w + 10, 5);
    p.drawLine(w + 5, 8, w + 10, 8);
    // Font: a serif letter.
    QFont font(QStringLiteral("Serif"));
    font.setPixelSize(13);
    p.setFont(font);
    p.drawText(QRect(2 * w, 0, w, h), Qt::AlignCenter, QStringLiteral("F"));
    // Paste: a clipboard.
    p.setBrush(QColor(200, 160, 90));
    p.drawRect(3 * w + 2, 2, 11, 12);
    p.setBrush(Qt::white);
    p.drawRect(3 * w + 5, 5, 7, 8);
    // Open: a folder.
    p.setBrush(QColor(240, 210, 90));
    p.drawPolygon(QPolygon({QPoint(4 * w + 1, 4), QPoint(4 * w + 6, 4), QPoint(4 * w + 7, 6), QPoint(4 * w + 14, 6),
                            QPoint(4 * w + 14, 13), QPoint(4 * w + 1, 13)}));
    return image;
}

QCursor BoardCursorShape(BoardCursor cursor)
{
    switch (cursor) {
    case BoardCursor::Cross:
        return QCursor(Qt::CrossCursor);
    case BoardCursor::Move:
        return QCursor(Qt::SizeAllCursor);
    case BoardCursor::Resize:
        return QCursor(Qt::SizeBDiagCursor);
    case BoardCursor::Text:
        return QCursor(Qt::IBeamCursor);
    case BoardCursor::Pencil: {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(250, 210, 80));
        p.drawPolygon(QPolygonF({QPointF(1, 30), QPointF(4, 22), QPointF(22, 4), QPointF(27, 9), QPointF(9, 27)}));
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF({QPointF(1, 30), QPointF(2.5, 26), QPointF(5, 28.5)}));
        p.end();
        return QCursor(QPixmap::fromImage(image), 1, 30);
    }
    case BoardCursor::Delete: {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(240, 120, 140));
        p.drawPolygon(QPolygonF({QPointF(2, 22), QPointF(14, 10), QPointF(24, 20), QPointF(12, 30)}));
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(14, 10), QPointF(22, 2), QPointF(30, 12), QPointF(24, 20)}));
        p.end();
        return QCursor(QPixmap::fromImage(image), 2, 22);
    }
    default:
        return QCursor(Qt::ArrowCursor);
    }
}
