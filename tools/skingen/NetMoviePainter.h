#pragma once

#include <QString>

// Draws the default skin's net movie window: its layout file "netmovie.ini", the background, the
// highlighted-buttons picture and the slider thumbs, all into the skin folder.
namespace NetMoviePainter {

bool Write(const QString& skinDir);

} // namespace NetMoviePainter
