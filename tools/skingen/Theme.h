#pragma once

#include <QColor>

// The colours of the Normal skin: slate chrome around the work area, a teal accent for lit
// buttons, light panels where the client writes black text.
namespace Theme {

inline const QColor kChromeTop{38, 54, 74};
inline const QColor kChromeBottom{28, 40, 55};
inline const QColor kChromeEdge{17, 25, 35};
inline const QColor kChromeHighlight{55, 74, 96};

inline const QColor kKey{45, 62, 82};
inline const QColor kKeyBorder{22, 32, 44};
inline const QColor kGlyph{200, 211, 222};
inline const QColor kGlyphHot{255, 255, 255};
inline const QColor kLabel{141, 160, 179};

inline const QColor kAccentTop{78, 186, 178};
inline const QColor kAccentBottom{42, 143, 137};
inline const QColor kAccentBorder{30, 108, 103};

inline const QColor kLightTop{246, 248, 250};
inline const QColor kLightBottom{228, 233, 239};
inline const QColor kLightEdge{190, 200, 211};
inline const QColor kLightKey{252, 253, 254};
inline const QColor kLightKeyBorder{205, 213, 222};
inline const QColor kGlyphOnLight{60, 78, 98};

inline const QColor kField{22, 32, 44};
inline const QColor kFieldBorder{13, 19, 27};
inline const QColor kPanel{247, 249, 251};
inline const QColor kVideo{14, 20, 27};
inline const QColor kRecord{227, 106, 95};
inline const QColor kText{226, 233, 240};
inline const QColor kTextMuted{159, 179, 198};

} // namespace Theme
