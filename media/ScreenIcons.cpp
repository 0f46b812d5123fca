#include "media/ScreenIcons.h"

#include <QPainter>
#include <QPixmap>

#include <functional>

namespace {

QIcon Drawn(const std::function<void(QPainter&)>& draw)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return QIcon(pixmap);
}

} // namespace

QIcon StopIcon()
{
    return Drawn([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        p.drawRoundedRect(QRectF(6, 6, 20, 20), 3, 3);
    });
}

QIcon AnnotateIcon()
{
    // A pen over a page.
    return Drawn([](QPainter& p) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 4, 20, 24));
        p.setPen(QPen(QColor(220, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 22), QPointF(27, 6));
    });
}

QIcon FullScreenIcon()
{
    // A screen with its corners drawn out.
    return Drawn([](QPainter& p) {
        p.setPen(QPen(QColor(30, 30, 30), 2));
        p.setBrush(QColor(120, 170, 230));
        p.drawRect(QRectF(4, 7, 24, 18));
        p.drawLine(QPointF(8, 11), QPointF(12, 11));
        p.drawLine(QPointF(8, 11), QPointF(8, 14));
        p.drawLine(QPointF(24, 21), QPointF(20, 21));
        p.drawLine(QPointF(24, 21), QPointF(24, 18));
    });
}
