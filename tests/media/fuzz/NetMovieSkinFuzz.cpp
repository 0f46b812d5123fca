// The net movie skin file: any bytes as "netmovie.ini", loaded and hit-tested.
#include "media/NetMovieSkin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("netmovie.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    NetMovieSkin skin;
    skin.Load(path.toStdString());
    for (int x = -5; x < 700; x += 37)
        (void)skin.HitTestButton(x, x / 2);
    return 0;
}
