#pragma once

#include <QPoint>
#include <QRect>

#include <string>
#include <vector>

// The net movie window's skin as "netmovie.ini" describes it: title, pictures, video area, the
// three sliders, up to eight buttons and the outline of the window.

struct NetMovieSkinSlider
{
    QRect rect;             // left, top, right, bottom as written, kept in the file's sense (see RectFromLtrb)
    std::string thumbImage; // at most 259 bytes
    std::string tooltip;    // at most 255 bytes
};

struct NetMovieSkinButton
{
    QRect rect;
    int command = 0;
    std::string tooltip; // at most 255 bytes
};

struct NetMovieSkin
{
    static constexpr int kMaxButtons = 8;
    static constexpr int kMaxPolygonPoints = 200;
    static constexpr size_t kImageNameWidth = 260;
    static constexpr size_t kTooltipWidth = 256;
    static constexpr size_t kTitleWidth = 256;

    std::string title = "NetMovie";
    std::string imageName = "NMBack.jpg";
    std::string imageHot = "NMHot.bmp";
    QRect video;
    NetMovieSkinSlider progress;
    NetMovieSkinSlider volume;
    NetMovieSkinSlider balance;
    std::vector<NetMovieSkinButton> buttons;
    // The window's outline, already moved by (3, 3); empty for a rectangular window.
    std::vector<QPoint> outline;

    NetMovieSkin();
    // Reads the file; a missing file leaves every default. True when the file exists.
    bool Load(const std::string& iniPath);
    // Index of the first button containing the point, else -1.
    int HitTestButton(int x, int y) const;
};

// A rectangle from the file's left, top, right and bottom (right and bottom exclusive).
QRect RectFromLtrb(int left, int top, int right, int bottom);
