#include "board/FloodFill.h"

#include <vector>

int FloodFillSurface(QImage& image, QPoint seed, QRgb colour)
{
    if (image.isNull() || !image.rect().contains(seed))
        return 0;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    auto pixel = [&](int x, int y) -> QRgb& { return reinterpret_cast<QRgb*>(image.scanLine(y))[x]; };
    const QRgb target = pixel(seed.x(), seed.y());
    colour |= 0xFF000000u;
    if ((target | 0xFF000000u) == colour)
        return 0;
    int filled = 0;
    std::vector<QPoint> stack{seed};
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        const int y = p.y();
        int x0 = p.x();
        if (pixel(x0, y) != target)
            continue;
        while (x0 > 0 && pixel(x0 - 1, y) == target)
            --x0;
        int x1 = p.x();
        while (x1 + 1 < w && pixel(x1 + 1, y) == target)
            ++x1;
        for (int x = x0; x <= x1; ++x)
            pixel(x, y) = colour;
        filled += x1 - x0 + 1;
        // One seed per run of the rows above and below.
        for (int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            bool inRun = false;
            for (int x = x0; x <= x1; ++x) {
                const bool match = pixel(x, ny) == target;
                if (match && !inRun)
                    stack.push_back(QPoint(x, ny));
                inRun = match;
            }
        }
    }
    return filled;
}
