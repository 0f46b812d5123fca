#include "media/NetMovieSkin.h"

#include "platform/framework/ByteStream.h"
#include "platform/framework/Profile.h"

#include <QFileInfo>

#include <cstdio>
#include <sstream>

namespace {

constexpr size_t kValueBuffer = 1024;
constexpr size_t kPointBuffer = 260;
constexpr int kOutlineShift = 3;

std::string Cut(const std::string& text, size_t width)
{
    return text.substr(0, Utf8PrefixLength(text, width - 1));
}

// "%d %d %d %d" and what follows, split at blanks.
struct Fields
{
    std::vector<long long> numbers;
    std::vector<std::string> words;
};

Fields Split(const std::string& value, size_t numberCount)
{
    Fields f;
    std::istringstream in(value);
    std::string token;
    while (in >> token) {
        if (f.numbers.size() < numberCount) {
            char* end = nullptr;
            const long long v = std::strtoll(token.c_str(), &end, 10);
            if (end == token.c_str() || *end)
                break; // a field that is not a number ends the numbers, as a scanf would
            f.numbers.push_back(v);
        } else {
            f.words.push_back(token);
        }
    }
    return f;
}

int Clamp(long long v)
{
    constexpr long long kLimit = 1 << 20;
    return static_cast<int>(v < -kLimit ? -kLimit : v > kLimit ? kLimit : v);
}

bool ReadRect(const Fields& f, QRect& rect)
{
    if (f.numbers.size() < 4)
        return false;
    rect = RectFromLtrb(Clamp(f.numbers[0]), Clamp(f.numbers[1]), Clamp(f.numbers[2]), Clamp(f.numbers[3]));
    return true;
}

void ReadSlider(const std::string& ini, const char* key, NetMovieSkinSlider& slider)
{
    slider.tooltip.clear();
    const std::string value = ProfileGetString(ini, "Slider", key, "", kValueBuffer);
    const Fields f = Split(value, 4);
    if (!ReadRect(f, slider.rect)) {
        slider = NetMovieSkinSlider{};
        return;
    }
    if (!f.words.empty())
        slider.thumbImage = Cut(f.words[0], NetMovieSkin::kImageNameWidth);
    if (f.words.size() > 1)
        slider.tooltip = Cut(f.words[1], NetMovieSkin::kTooltipWidth);
}

} // namespace

QRect RectFromLtrb(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

NetMovieSkin::NetMovieSkin() : video(RectFromLtrb(48, 70, 552, 391)) {}

bool NetMovieSkin::Load(const std::string& ini)
{
    *this = NetMovieSkin();
    if (!QFileInfo(QString::fromStdString(ini)).isFile())
        return false;
    title = ProfileGetString(ini, "Main", "Title", "NetMovie", kTitleWidth);
    imageName = Cut(ProfileGetString(ini, "Main", "ImageName", "NMBack.jpg", kValueBuffer), kImageNameWidth);
    imageHot = Cut(ProfileGetString(ini, "Main", "ImageHot", "NMHot.bmp", kValueBuffer), kImageNameWidth);
    ReadRect(Split(ProfileGetString(ini, "Main", "Video", "48  70  552 391", kValueBuffer), 4), video);
    ReadSlider(ini, "Progress", progress);
    ReadSlider(ini, "Volume", volume);
    ReadSlider(ini, "Balance", balance);

    int count = ProfileGetInt(ini, "Button", "Count", 0);
    count = count < 0 ? 0 : count > kMaxButtons ? kMaxButtons : count;
    for (int i = 1; i <= count; ++i) {
        const std::string value = ProfileGetString(ini, "Button", "Button" + std::to_string(i), "", kValueBuffer);
        const Fields f = Split(value, 5);
        NetMovieSkinButton button;
        ReadRect(f, button.rect);
        if (f.numbers.size() >= 5)
            button.command = Clamp(f.numbers[4]);
        if (!f.words.empty())
            button.tooltip = Cut(f.words[0], kTooltipWidth);
        buttons.push_back(button);
    }

    const int points = ProfileGetInt(ini, "PolyPoint", "count", 0);
    // More than 200 points would take the outline from a bitmap resource that the client has not.
    if (points >= 1 && points <= kMaxPolygonPoints) {
        for (int i = 1; i <= points; ++i) {
            const Fields f =
                Split(ProfileGetString(ini, "PolyPoint", "Point" + std::to_string(i), "", kPointBuffer), 2);
            const int x = f.numbers.size() > 0 ? Clamp(f.numbers[0]) : 0;
            const int y = f.numbers.size() > 1 ? Clamp(f.numbers[1]) : 0;
            outline.emplace_back(x + kOutlineShift, y + kOutlineShift);
        }
    }
    return true;
}

int NetMovieSkin::HitTestButton(int x, int y) const
{
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].rect.contains(x, y))
            return static_cast<int>(i);
    return -1;
}
