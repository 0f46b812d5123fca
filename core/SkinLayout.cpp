#include "core/SkinLayout.h"

#include "platform/jpeg/Jpeg.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <atomic>

namespace {

std::atomic<int> g_screenWidth{0};

} // namespace

const char* SkinLayoutFileName(int screenWidth)
{
    return screenWidth <= 800 ? "800.ini" : "1024.ini";
}

int SkinScreenWidth()
{
    if (const int width = g_screenWidth.load(); width > 0)
        return width;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return screen->geometry().width();
    return 1024;
}

void SetSkinScreenWidth(int width)
{
    g_screenWidth.store(width > 0 ? width : 0);
}

bool LoadSkinPicture(const std::string& path, QImage& bitmap)
{
    if (path.empty())
        return false;
    CJpeg jpeg;
    if (!jpeg.Load(path.c_str(), 1) || !jpeg.IsOpen())
        return false;
    QImage image(static_cast<int>(jpeg.GetWidth()), static_cast<int>(jpeg.GetHeight()), QImage::Format_RGB32);
    if (image.isNull())
        return false;
    image.fill(Qt::black);
    {
        QPainter dc(&image);
        jpeg.Draw(&dc, QRect(), QRect());
    }
    bitmap = std::move(image);
    return true;
}
