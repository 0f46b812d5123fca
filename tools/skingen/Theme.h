#pragma once

#include <QColor>

#include <string>

// The colours a skin's pictures are drawn in. The defaults are the Normal skin's: slate chrome
// around the work area, a teal accent for lit buttons, light panels where the client writes black
// text. A theme file replaces any of them for another skin.
struct SkinTheme
{
    QColor chromeTop{38, 54, 74};
    QColor chromeBottom{28, 40, 55};
    QColor chromeEdge{17, 25, 35};
    QColor chromeHighlight{55, 74, 96};

    QColor key{45, 62, 82};
    QColor keyBorder{22, 32, 44};
    QColor glyph{200, 211, 222};
    QColor glyphHot{255, 255, 255};
    QColor label{141, 160, 179};

    QColor accentTop{78, 186, 178};
    QColor accentBottom{42, 143, 137};
    QColor accentBorder{30, 108, 103};

    // The button bar's surface and its keys.
    QColor lightTop{246, 248, 250};
    QColor lightBottom{228, 233, 239};
    QColor lightEdge{190, 200, 211};
    QColor lightShine{255, 255, 255};
    QColor lightKey{252, 253, 254};
    QColor lightKeyBorder{205, 213, 222};
    QColor glyphOnLight{60, 78, 98};
    QColor addressField{255, 255, 255};

    QColor field{22, 32, 44};
    QColor fieldBorder{13, 19, 27};
    // The classroom card behind the student list, which writes black text, and its scroll strips.
    QColor panel{247, 249, 251};
    QColor panelStrip{233, 237, 241};
    QColor panelLine{213, 220, 227};
    QColor panelGlyph{60, 78, 98};
    QColor video{14, 20, 27};
    QColor record{227, 106, 95};
    QColor text{226, 233, 240};
    QColor textMuted{159, 179, 198};

    QColor splashTop{26, 38, 53};
    QColor splashBottom{36, 62, 86};

    // Reads section "Colors" of file over these values: each key names a colour above in
    // PascalCase ("ChromeTop") and holds "red green blue". False, with a message on stderr, for
    // a key that names no colour or a value that is not three numbers from 0 to 255.
    bool Load(const std::string& file);
};

// The theme this run draws with; the Normal skin's until SetTheme.
const SkinTheme& Theme();
void SetTheme(const SkinTheme& theme);
