#include "core/settings/SkinLayout.h"

#include "platform/jpeg/Jpeg.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>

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

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void SkipBlanks(std::string_view text, size_t& i)
{
    while (i < text.size() && IsBlank(text[i]))
        ++i;
}

bool ScanNumber(std::string_view text, size_t& i, int& out)
{
    SkipBlanks(text, i);
    size_t j = i;
    bool negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
        negative = text[j] == '-';
        ++j;
    }
    if (j >= text.size() || !std::isdigit(static_cast<unsigned char>(text[j])))
        return false;
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
        value = std::min(value * 10 + (text[j] - '0'), kLimit);
        ++j;
    }
    if (negative)
        value = -value;
    out = static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    i = j;
    return true;
}

bool ScanWord(std::string_view text, size_t& i, std::string& out)
{
    SkipBlanks(text, i);
    size_t j = i;
    while (j < text.size() && !IsBlank(text[j]) && j - i < kSkinWordMax)
        ++j;
    if (j == i)
        return false;
    out.assign(text.substr(i, j - i));
    i = j;
    return true;
}

} // namespace

int ScanSkinValue(std::string_view text, std::span<int> numbers, std::span<std::string> words)
{
    // A NUL ends the value, as it ends a C buffer.
    text = text.substr(0, text.find('\0'));
    size_t i = 0;
    int converted = 0;
    for (int& n : numbers) {
        if (!ScanNumber(text, i, n))
            return converted;
        ++converted;
    }
    for (std::string& w : words) {
        if (!ScanWord(text, i, w))
            return converted;
        ++converted;
    }
    return converted;
}
