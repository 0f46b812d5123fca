#include "tools/skingen/Theme.h"

#include "platform/framework/Profile.h"

#include <cstdio>
#include <strings.h>

namespace {

struct ColourKey
{
    const char* name;
    QColor SkinTheme::*colour;
};

constexpr ColourKey kKeys[] = {
    {"ChromeTop", &SkinTheme::chromeTop},
    {"ChromeBottom", &SkinTheme::chromeBottom},
    {"ChromeEdge", &SkinTheme::chromeEdge},
    {"ChromeHighlight", &SkinTheme::chromeHighlight},
    {"Key", &SkinTheme::key},
    {"KeyBorder", &SkinTheme::keyBorder},
    {"Glyph", &SkinTheme::glyph},
    {"GlyphHot", &SkinTheme::glyphHot},
    {"Label", &SkinTheme::label},
    {"AccentTop", &SkinTheme::accentTop},
    {"AccentBottom", &SkinTheme::accentBottom},
    {"AccentBorder", &SkinTheme::accentBorder},
    {"LightTop", &SkinTheme::lightTop},
    {"LightBottom", &SkinTheme::lightBottom},
    {"LightEdge", &SkinTheme::lightEdge},
    {"LightShine", &SkinTheme::lightShine},
    {"LightKey", &SkinTheme::lightKey},
    {"LightKeyBorder", &SkinTheme::lightKeyBorder},
    {"GlyphOnLight", &SkinTheme::glyphOnLight},
    {"AddressField", &SkinTheme::addressField},
    {"Field", &SkinTheme::field},
    {"FieldBorder", &SkinTheme::fieldBorder},
    {"Panel", &SkinTheme::panel},
    {"PanelStrip", &SkinTheme::panelStrip},
    {"PanelLine", &SkinTheme::panelLine},
    {"PanelGlyph", &SkinTheme::panelGlyph},
    {"Video", &SkinTheme::video},
    {"Record", &SkinTheme::record},
    {"Text", &SkinTheme::text},
    {"TextMuted", &SkinTheme::textMuted},
    {"SplashTop", &SkinTheme::splashTop},
    {"SplashBottom", &SkinTheme::splashBottom},
};

SkinTheme g_theme;

} // namespace

bool SkinTheme::Load(const std::string& file)
{
    for (const std::string& name : ProfileKeys(file, "Colors")) {
        const ColourKey* found = nullptr;
        for (const ColourKey& k : kKeys) {
            if (strcasecmp(k.name, name.c_str()) == 0)
                found = &k;
        }
        const std::string value = ProfileGetString(file, "Colors", name, "", 256);
        int r = -1, g = -1, b = -1;
        char rest = 0;
        const int n = std::sscanf(value.c_str(), "%d %d %d %c", &r, &g, &b, &rest);
        if (!found || n != 3 || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) {
            std::fprintf(stderr, "skingen: %s: [Colors] %s=%s is no colour\n", file.c_str(), name.c_str(),
                         value.c_str());
            return false;
        }
        this->*(found->colour) = QColor(r, g, b);
    }
    return true;
}

const SkinTheme& Theme()
{
    return g_theme;
}

void SetTheme(const SkinTheme& theme)
{
    g_theme = theme;
}
