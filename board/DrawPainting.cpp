#include "board/DrawPainting.h"

#include <QVector>

#include <cstdlib>

QPen MakeGdiPen(uint32_t penStyle, uint32_t width, COLORREF colour)
{
    QPen pen(ColourOf(colour));
    const int w = width == 0 ? 1 : int(std::min<uint32_t>(width, 255));
    pen.setWidth(w);
    if (w > 1) {
        pen.setStyle(Qt::SolidLine);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        return pen;
    }
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    // The dash lengths of GDI's one-pixel pens.
    switch (penStyle) {
    case kPenDash:
        pen.setDashPattern({18, 6});
        break;
    case kPenDot:
        pen.setDashPattern({3, 3});
        break;
    case kPenDashDot:
        pen.setDashPattern({9, 6, 3, 6});
        break;
    case kPenDashDotDot:
        pen.setDashPattern({9, 3, 3, 3, 3, 3});
        break;
    case 5: // null pen
        pen.setStyle(Qt::NoPen);
        break;
    default:
        pen.setStyle(Qt::SolidLine);
        break;
    }
    return pen;
}

QBrush MakeGdiBrush(uint32_t fillStyle, COLORREF colour)
{
    const QColor c = ColourOf(colour);
    switch (fillStyle) {
    case kFillSolid:
        return QBrush(c);
    case kFillHatchHorizontal:
        return QBrush(c, Qt::HorPattern);
    case kFillHatchVertical:
        return QBrush(c, Qt::VerPattern);
    case kFillHatchForward:
        return QBrush(c, Qt::FDiagPattern);
    case kFillHatchBackward:
        return QBrush(c, Qt::BDiagPattern);
    case kFillHatchCross:
        return QBrush(c, Qt::CrossPattern);
    case kFillHatchDiagCross:
        return QBrush(c, Qt::DiagCrossPattern);
    default:
        return QBrush(Qt::NoBrush);
    }
}

QFont FontFromLogFont(const LogFont& lf)
{
    QFont font(QString::fromStdString(lf.FaceName()));
    const int height = std::abs(lf.lfHeight);
    font.setPixelSize(height > 0 ? height : 14);
    if (lf.lfWeight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(lf.lfWeight, 100, 900)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

LogFont LogFontFromFont(const QFont& font, const LogFont& base)
{
    LogFont lf = base;
    const int px = font.pixelSize() > 0 ? font.pixelSize() : int(font.pointSizeF() * 96.0 / 72.0 + 0.5);
    lf.lfHeight = -px;
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = 0;
    lf.lfStrikeOut = 0;
    lf.SetFaceName(font.family().toStdString());
    return lf;
}
