// Received annotation records, replayed on a viewer's board: malformed ones are ignored.
#include "board/BoardCanvas.h"

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Text records load fonts: fontconfig gives up part of the configuration it loads, which the leak
// checker would take for a leak of the input that first needed a font. fontconfig calls no code of
// ours, so its module names its own allocations only; the toolkit's and the font renderers' caches
// stay reachable, and a pattern naming the toolkit would hide every leak of ours made through it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: in the exit handlers Qt's thread storage is already gone, and tearing the
    // application down then crashes once the web engine (linked with the board library) has made
    // its shared GL context.
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QImage screen = [] {
        QImage i(200, 150, QImage::Format_RGB32);
        i.fill(Qt::darkCyan);
        return i;
    }();
    CBoardCanvas canvas;
    canvas.SetBackground(screen, screen.width(), screen.height());
    QImage dc = screen.copy();
    // The input may hold several records, each prefixed by a length byte.
    size_t at = 0;
    while (at < size) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        canvas.PlayRecord(&dc, data + at + 1, n);
        at += 1 + n;
        if (!canvas.HasImages())
            canvas.SetBackground(screen, screen.width(), screen.height());
    }
    // One record of the whole input too.
    canvas.PlayRecord(&dc, data, size);
    return 0;
}
