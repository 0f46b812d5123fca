#include "tools/skingen/NetMoviePainter.h"

#include "tools/skingen/PictureWriters.h"

#include <QFile>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 440;
constexpr int kCorner = 12;
const QRect kVideo(QPoint(48, 70), QPoint(551, 390));
const QRect kProgress(QPoint(48, 400), QPoint(551, 411));
const QRect kVolume(QPoint(372, 418), QPoint(461, 429));
const QRect kBalance(QPoint(472, 418), QPoint(551, 429));
const QRect kFullScreen(QPoint(48, 416), QPoint(135, 433));
const QColor kFace(38, 52, 74);
const QColor kEdge(120, 150, 190);
const QColor kText(226, 233, 240);
const QColor kThumbKey(255, 0, 255);

QString Ltrb(const QRect& r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.left()).arg(r.top()).arg(r.right() + 1).arg(r.bottom() + 1);
}

void DrawGroove(QPainter& p, const QRect& r, const QString& label)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 28, 40));
    p.drawRoundedRect(r.adjusted(0, 3, 0, -3), 3, 3);
    p.setPen(QPen(kEdge, 1));
    p.drawLine(r.left() + 2, r.center().y(), r.right() - 2, r.center().y());
    if (!label.isEmpty()) {
        p.setPen(kText);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
        p.drawText(QRect(r.left() - 70, r.top() - 2, 64, r.height() + 4), Qt::AlignRight | Qt::AlignVCenter, label);
    }
}

void DrawButton(QPainter& p, const QRect& r, bool hot)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, hot ? QColor(110, 170, 230) : QColor(70, 92, 124));
    g.setColorAt(1, hot ? QColor(60, 120, 190) : QColor(46, 62, 88));
    p.setPen(QPen(hot ? QColor(200, 230, 255) : kEdge, 1));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 4, 4);
    // Four corner marks: the full-screen sign.
    p.setPen(QPen(kText, 2));
    const QRect s(r.left() + 8, r.top() + 4, 14, r.height() - 8);
    p.drawLine(s.topLeft(), s.topLeft() + QPoint(4, 0));
    p.drawLine(s.topLeft(), s.topLeft() + QPoint(0, 3));
    p.drawLine(s.bottomRight(), s.bottomRight() - QPoint(4, 0));
    p.drawLine(s.bottomRight(), s.bottomRight() - QPoint(0, 3));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    p.drawText(r.adjusted(26, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Full screen"));
}

QImage Background(bool hot)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(0, 0, 0, kHeight);
    body.setColorAt(0, QColor(52, 70, 98));
    body.setColorAt(1, kFace);
    p.setPen(QPen(kEdge, 2));
    p.setBrush(body);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(1, 1, kWidth - 2, kHeight - 2), kCorner, kCorner);
    p.drawPath(outline);
    p.setPen(kText);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 14, QFont::Bold));
    p.drawText(QRect(48, 18, 400, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Net movie"));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    p.drawText(QRect(300, 18, 252, 36), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Cast by the teacher"));
    p.setPen(QPen(kEdge, 1));
    p.setBrush(Qt::black);
    p.drawRect(kVideo.adjusted(-2, -2, 1, 1));
    DrawGroove(p, kProgress, QString());
    DrawGroove(p, kVolume, QStringLiteral("Volume"));
    DrawGroove(p, kBalance, QString());
    p.setPen(kText);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    p.drawText(QRect(kBalance.left(), kBalance.bottom() + 1, kBalance.width(), 9), Qt::AlignCenter,
               QStringLiteral("L    balance    R"));
    DrawButton(p, kFullScreen, hot);
    return image;
}

QImage Thumb()
{
    QImage image(10, 12, QImage::Format_RGB32);
    image.fill(kThumbKey);
    QPainter p(&image);
    p.setPen(QPen(QColor(40, 60, 90), 1));
    p.setBrush(QColor(200, 220, 245));
    p.drawRoundedRect(QRect(1, 0, 7, 10), 2, 2);
    p.end();
    // The bottom-left pixel is the transparent colour.
    image.setPixel(0, image.height() - 1, kThumbKey.rgb());
    return image;
}

bool WriteIni(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "; Net movie window of the Normal skin, drawn by tools/skingen.\n"
           "; Rectangles are left top right bottom; tooltips and file names are single words.\n\n";
    out << "[Main]\nTitle=NetMovie\nImageName=NMBack.jpg\nImageHot=NMHot.bmp\nVideo=" << Ltrb(kVideo) << "\n\n";
    out << "[Slider]\n";
    out << "Progress=" << Ltrb(kProgress) << " NMThumb.bmp Progress\n";
    out << "Volume=" << Ltrb(kVolume) << " NMThumb.bmp Volume\n";
    out << "Balance=" << Ltrb(kBalance) << " NMThumb.bmp Balance\n\n";
    out << "[Button]\nCount=1\nButton1=" << Ltrb(kFullScreen) << " 4004 Full_screen\n\n";
    // The outline is moved by (3, 3) when the window takes it.
    const QPoint points[] = {{kCorner, 0},
                             {kWidth - kCorner, 0},
                             {kWidth, kCorner},
                             {kWidth, kHeight - kCorner},
                             {kWidth - kCorner, kHeight},
                             {kCorner, kHeight},
                             {0, kHeight - kCorner},
                             {0, kCorner}};
    out << "[PolyPoint]\ncount=" << std::size(points) << "\n";
    int i = 1;
    for (const QPoint& pt : points)
        out << "Point" << i++ << "=" << pt.x() - 3 << " " << pt.y() - 3 << "\n";
    return out.status() == QTextStream::Ok;
}

} // namespace

namespace NetMoviePainter {

bool Write(const QString& skinDir)
{
    const QString dir = skinDir + QLatin1Char('/');
    return WriteIni(dir + QStringLiteral("netmovie.ini")) &&
           PictureWriters::WriteJpeg(Background(false), dir + QStringLiteral("NMBack.jpg"), 92) &&
           PictureWriters::WriteBmp24(Background(true), dir + QStringLiteral("NMHot.bmp")) &&
           PictureWriters::WriteBmp24(Thumb(), dir + QStringLiteral("NMThumb.bmp"));
}

} // namespace NetMoviePainter
