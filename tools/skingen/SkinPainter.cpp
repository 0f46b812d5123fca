#include "tools/skingen/SkinPainter.h"

#include "platform/framework/Profile.h"
#include "tools/skingen/Glyphs.h"
#include "tools/skingen/PictureWriters.h"
#include "tools/skingen/Theme.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr int kJpegQuality = 95;
constexpr size_t kBuffer = 1024;
const QRgb kThumbKey = qRgb(255, 0, 255);

// "l t r b" as a rectangle; an unset rectangle (all four 0) is a null QRect.
QRect ToRect(int l, int t, int r, int b)
{
    if (l == 0 && t == 0 && r == 0 && b == 0)
        return QRect();
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

QRect ReadRect(const std::string& file, const std::string& section, const char* key, std::string* name = nullptr)
{
    const std::string value = ProfileGetString(file, section, key, "0 0 0 0", kBuffer);
    int l = 0, t = 0, r = 0, b = 0;
    char word[128] = {};
    const int n = std::sscanf(value.c_str(), "%d %d %d %d %127s", &l, &t, &r, &b, word);
    if (n < 4)
        return QRect();
    if (name)
        *name = n >= 5 ? word : "";
    return ToRect(l, t, r, b);
}

QFont UiFont(double pixels, int weight = QFont::Normal)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QImage NewImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Theme().chromeBottom);
    return image;
}

// The chrome: a vertical gradient with a highlight along the top and a dark edge at the bottom.
void FillChrome(QPainter& p, QRect area, bool highlightTop, bool edgeBottom, bool edgeTop = false)
{
    QLinearGradient g(area.topLeft(), area.bottomLeft());
    g.setColorAt(0, Theme().chromeTop);
    g.setColorAt(1, Theme().chromeBottom);
    p.fillRect(area, g);
    if (highlightTop)
        p.fillRect(QRect(area.left(), area.top(), area.width(), 1), Theme().chromeHighlight);
    if (edgeTop)
        p.fillRect(QRect(area.left(), area.top(), area.width(), 1), Theme().chromeEdge);
    if (edgeBottom)
        p.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), Theme().chromeEdge);
}

// A recessed field of the chrome.
void DrawField(QPainter& p, QRect area, double radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, Theme().field);
    p.setPen(QPen(Theme().fieldBorder, 1));
    p.drawPath(path);
    p.setPen(QPen(QColor(255, 255, 255, 20), 1));
    p.drawLine(QPointF(r.left() + radius, r.bottom() + 1), QPointF(r.right() - radius, r.bottom() + 1));
    p.restore();
}

} // namespace

CSkinPainter::CSkinPainter(std::string layoutFile, QString skinFolder)
    : m_layout(std::move(layoutFile)), m_skinFolder(std::move(skinFolder))
{
    const std::string size = ProfileGetString(m_layout, "Main", "size", "800 600", kBuffer);
    int w = 800, h = 600;
    std::sscanf(size.c_str(), "%d %d", &w, &h);
    m_scale = std::max(1.0, w / 800.0);
}

QString CSkinPainter::PathOf(const std::string& name) const
{
    QString relative = QString::fromStdString(name);
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return m_skinFolder + QLatin1Char('/') + relative;
}

bool CSkinPainter::Save(const QImage& image, const std::string& name)
{
    if (name.empty()) {
        std::fprintf(stderr, "skingen: %s names an empty picture\n", m_layout.c_str());
        return false;
    }
    const auto it = m_written.find(name);
    if (it != m_written.end()) {
        if (it->second != image) {
            std::fprintf(stderr, "skingen: %s is named for two different pictures\n", name.c_str());
            return false;
        }
        return true;
    }
    const QString path = PathOf(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool ok = false;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        ok = PictureWriters::WriteJpeg(image, path, kJpegQuality);
    else if (suffix == QLatin1String("bmp"))
        ok = PictureWriters::WriteBmp24(image, path);
    if (!ok) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
        return false;
    }
    m_written.emplace(name, image);
    return true;
}

bool CSkinPainter::ReadRoleKey(const std::string& role, const std::string& key, QSize& size, std::string& hot,
                               std::string& cold) const
{
    const std::string value = ProfileGetString(m_layout, role, key, "", kBuffer);
    int l = 0, t = 0, r = 0, b = 0;
    char a[128] = {}, c[128] = {};
    if (std::sscanf(value.c_str(), "%d %d %d %d %127s %127s", &l, &t, &r, &b, a, c) != 6 || r <= l || b <= t) {
        std::fprintf(stderr, "skingen: %s [%s] %s is not \"l t r b hot cold\"\n", m_layout.c_str(), role.c_str(),
                     key.c_str());
        return false;
    }
    size = QSize(r - l, b - t);
    hot = a;
    cold = c;
    return true;
}

bool CSkinPainter::ReadPane(const std::string& section, PaneSpec& pane) const
{
    pane.section = section;
    pane.browser = ReadRect(m_layout, section, "Browser");
    pane.nickName = ReadRect(m_layout, section, "NickName");
    pane.className = ReadRect(m_layout, section, "ClassName");
    pane.loginTime = ReadRect(m_layout, section, "LoginTime");
    pane.mic = ReadRect(m_layout, section, "MicRect", &pane.micThumb);
    pane.wave = ReadRect(m_layout, section, "WaveRect", &pane.waveThumb);
    pane.banner = ReadRect(m_layout, section, "Banner", &pane.bannerFile);
    pane.scrollUp = ReadRect(m_layout, section, "ScrollUp");
    pane.scrollDown = ReadRect(m_layout, section, "ScrollDown");
    pane.listRect = ReadRect(m_layout, section, "ListRect");
    const int count = ProfileGetInt(m_layout, section, "Count", 0);
    for (int i = 0; i < count; ++i) {
        const std::string value = ProfileGetString(m_layout, section, "Button" + std::to_string(i), "", kBuffer);
        int cmd = 0, l = 0, t = 0, r = 0, b = 0, kind = 0, reserved = 0, enabled = 1;
        char tip[128] = {};
        if (std::sscanf(value.c_str(), "%d %d %d %d %d %d %d %d %127s", &cmd, &l, &t, &r, &b, &kind, &reserved,
                        &enabled, tip) < 5 ||
            r <= l || b <= t) {
            std::fprintf(stderr, "skingen: %s [%s] Button%d has no rectangle\n", m_layout.c_str(), section.c_str(), i);
            return false;
        }
        pane.buttons.push_back({cmd, ToRect(l, t, r, b), kind, tip});
    }
    return true;
}

// ---- buttons ----

void CSkinPainter::DrawKey(QPainter& p, const SkinButtonSpec& button, Surface surface, Look look) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = QRectF(button.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(5.0 * m_scale, r.height() * 0.22);
    QPainterPath key;
    key.addRoundedRect(r, radius, radius);
    QColor glyph;
    if (look == Look::Hot) {
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0, Theme().accentTop);
        fill.setColorAt(1, Theme().accentBottom);
        p.fillPath(key, fill);
        p.setPen(QPen(Theme().accentBorder, 1));
        p.drawPath(key);
        p.setPen(QPen(QColor(255, 255, 255, 80), 1));
        p.drawLine(QPointF(r.left() + radius, r.top() + 1), QPointF(r.right() - radius, r.top() + 1));
        glyph = Theme().glyphHot;
    } else if (surface == Surface::Dark) {
        p.fillPath(key, Theme().key);
        p.setPen(QPen(Theme().keyBorder, 1));
        p.drawPath(key);
        p.setPen(QPen(QColor(255, 255, 255, 24), 1));
        p.drawLine(QPointF(r.left() + radius, r.top() + 1), QPointF(r.right() - radius, r.top() + 1));
        glyph = Theme().glyph;
    } else {
        p.fillPath(key, Theme().lightKey);
        p.setPen(QPen(Theme().lightKeyBorder, 1));
        p.drawPath(key);
        glyph = Theme().glyphOnLight;
    }
    p.restore();

    // The page tabs of the classroom pane carry their name beside the glyph.
    QString label;
    if (button.command == 32770)
        label = QStringLiteral("Seats");
    else if (button.command == 32771)
        label = QStringLiteral("Courses");
    const double side = std::round(std::min(button.rect.width(), button.rect.height()) * 0.68);
    if (label.isEmpty()) {
        const QRectF box(button.rect.left() + (button.rect.width() - side) / 2.0,
                         button.rect.top() + (button.rect.height() - side) / 2.0, side, side);
        if (!Glyphs::Draw(p, button.command, box, glyph))
            std::fprintf(stderr, "skingen: no glyph for command %d\n", button.command);
        return;
    }
    const QFont font = UiFont(11 * m_scale, QFont::DemiBold);
    const QFontMetrics metrics(font);
    const double textWidth = metrics.horizontalAdvance(label);
    const double glyphSide = std::round(button.rect.height() * 0.62);
    const double gap = 4 * m_scale;
    const bool withGlyph = glyphSide + gap + textWidth + 8 <= button.rect.width();
    const double total = withGlyph ? glyphSide + gap + textWidth : textWidth;
    double x = button.rect.left() + (button.rect.width() - total) / 2.0;
    if (withGlyph) {
        Glyphs::Draw(p, button.command,
                     QRectF(x, button.rect.top() + (button.rect.height() - glyphSide) / 2.0, glyphSide, glyphSide),
                     glyph);
        x += glyphSide + gap;
    }
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font);
    p.setPen(glyph);
    p.drawText(QRectF(x, button.rect.top(), textWidth + 2, button.rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
               label);
    p.restore();
}

void CSkinPainter::DrawButtons(QImage& image, const PaneSpec& pane, Surface surface, Look look) const
{
    QPainter p(&image);
    for (const SkinButtonSpec& b : pane.buttons)
        DrawKey(p, b, surface, look);
}

// A thin line between groups: elements of one row that stand 8 pixels or more apart.
void CSkinPainter::DrawSeparators(QPainter& p, const PaneSpec& pane, Surface surface) const
{
    std::vector<QRect> items;
    for (const SkinButtonSpec& b : pane.buttons)
        items.push_back(b.rect);
    for (const QRect& r : {pane.browser, pane.mic, pane.wave})
        if (!r.isNull())
            items.push_back(r);
    std::sort(items.begin(), items.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    for (size_t i = 0; i < items.size(); ++i) {
        // The nearest element to the right in the same row.
        const QRect& a = items[i];
        const QRect* next = nullptr;
        for (size_t j = i + 1; j < items.size(); ++j) {
            const QRect& b = items[j];
            if (b.top() > a.bottom() || b.bottom() < a.top() || b.left() <= a.right())
                continue;
            next = &b;
            break;
        }
        if (!next || next->left() - a.right() - 1 < 8 || next->left() - a.right() - 1 > 40)
            continue;
        const int x = (a.right() + next->left()) / 2;
        const int top = std::max(a.top(), next->top()) + 3;
        const int bottom = std::min(a.bottom(), next->bottom()) - 3;
        if (surface == Surface::Dark) {
            p.fillRect(QRect(x, top, 1, bottom - top + 1), Theme().chromeEdge);
            p.fillRect(QRect(x + 1, top, 1, bottom - top + 1), QColor(255, 255, 255, 16));
        } else {
            p.fillRect(QRect(x, top, 1, bottom - top + 1), Theme().lightEdge);
        }
    }
}

// ---- panes ----

QImage CSkinPainter::DrawTop(const PaneSpec& pane, Look look) const
{
    QImage image = NewImage(pane.size);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        FillChrome(p, image.rect(), true, true);

        // Logo and name of the product.
        const double side = std::round(pane.size.height() * 0.54);
        const QRectF logo(12 * m_scale, (pane.size.height() - side) / 2.0, side, side);
        Glyphs::DrawLogo(p, logo);
        const QFont word = UiFont(pane.size.height() * 0.36, QFont::Bold);
        p.setFont(word);
        p.setPen(Theme().text);
        p.drawText(QRectF(logo.right() + 10 * m_scale, 0, 200 * m_scale, pane.size.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Orvanta"));

        // The field behind the classroom name, the own name and the clock, with a mark before each.
        const QRect info = ReadRect(m_layout, "Pictures", "InfoPanel");
        if (!info.isNull())
            DrawField(p, info, 6 * m_scale);
        const double mark = 13 * m_scale;
        const auto markBefore = [&](const QRect& text, int glyph) {
            if (!text.isNull())
                Glyphs::Draw(p, glyph, QRectF(text.left() - mark - 5 * m_scale, text.top() + 0.5, mark, mark),
                             Theme().textMuted);
        };
        markBefore(pane.className, 32817);
        markBefore(pane.nickName, Glyphs::kPerson);
        markBefore(pane.loginTime, Glyphs::kClock);
        DrawSeparators(p, pane, Surface::Dark);
    }
    DrawButtons(image, pane, Surface::Dark, look);
    return image;
}

QImage CSkinPainter::DrawBottom(const PaneSpec& pane, Look look) const
{
    QImage image = NewImage(pane.size);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        FillChrome(p, image.rect(), false, false, true);
        p.fillRect(QRect(0, 1, pane.size.width(), 1), Theme().chromeHighlight);
        // Grooves of the two sliders, as tall as the thumb and centred in it.
        for (const QRect& s : {pane.mic, pane.wave}) {
            if (s.isNull())
                continue;
            const double h = 4 * m_scale;
            const QRectF groove(s.left() + 1, s.top() + (s.height() - h) / 2.0, s.width() - 2, h);
            QPainterPath path;
            path.addRoundedRect(groove, h / 2, h / 2);
            p.fillPath(path, Theme().field);
            p.setPen(QPen(Theme().fieldBorder, 1));
            p.drawPath(path);
        }
        if (!pane.banner.isNull())
            DrawField(p, pane.banner, 5 * m_scale);
        DrawSeparators(p, pane, Surface::Dark);
    }
    DrawButtons(image, pane, Surface::Dark, look);
    return image;
}

QImage CSkinPainter::DrawList(const PaneSpec& pane, Look look) const
{
    QImage image = NewImage(pane.size);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        FillChrome(p, image.rect(), true, false);
        p.fillRect(QRect(0, 0, 1, pane.size.height()), Theme().chromeEdge);

        // One light card holding the scroll-up strip, the list and the scroll-down strip.
        const QRect card = pane.scrollUp.united(pane.listRect).united(pane.scrollDown);
        const QRectF c = QRectF(card).adjusted(-0.5, -0.5, 0.5, 0.5);
        const double radius = 5 * m_scale;
        QPainterPath path;
        path.addRoundedRect(c, radius, radius);
        p.fillPath(path, Theme().panel);
        p.save();
        p.setClipPath(path);
        const QColor strip = Theme().panelStrip;
        for (const QRect& s : {pane.scrollUp, pane.scrollDown}) {
            p.fillRect(s, strip);
            const double side = s.height() * 1.7;
            Glyphs::Draw(p, s == pane.scrollUp ? Glyphs::kChevronUp : Glyphs::kChevronDown,
                         QRectF(s.center().x() - side / 2 + 0.5, s.top() + (s.height() - side) / 2.0, side, side),
                         Theme().panelGlyph);
        }
        p.fillRect(QRect(card.left(), pane.scrollUp.bottom() + 1, card.width(), 1), Theme().panelLine);
        p.fillRect(QRect(card.left(), pane.scrollDown.top() - 1, card.width(), 1), Theme().panelLine);
        p.restore();
        p.setPen(QPen(Theme().fieldBorder, 1));
        p.drawPath(path);

        // A caption over the tool buttons below the card.
        int toolsTop = pane.size.height();
        for (const SkinButtonSpec& b : pane.buttons)
            if (b.rect.top() > card.bottom())
                toolsTop = std::min(toolsTop, b.rect.top());
        if (toolsTop < pane.size.height()) {
            QFont font = UiFont(9.5 * m_scale, QFont::Bold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
            p.setFont(font);
            p.setPen(Theme().label);
            const QRect label(card.left() + 1, card.bottom() + 2, card.width(), toolsTop - card.bottom() - 3);
            p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("CLASS TOOLS"));
            const int textEnd = label.left() + QFontMetrics(font).horizontalAdvance(QStringLiteral("CLASS TOOLS")) + 6;
            p.fillRect(QRect(textEnd, label.center().y(), card.right() - textEnd, 1), Theme().chromeHighlight);
        }
    }
    DrawButtons(image, pane, Surface::Dark, look);
    return image;
}

QImage CSkinPainter::DrawToolBar(const PaneSpec& pane, Look look) const
{
    QImage image = NewImage(pane.size);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Columns stay uniform from left to right, so the stretched part matches the rest.
        QLinearGradient g(0, 0, 0, pane.size.height());
        g.setColorAt(0, Theme().lightTop);
        g.setColorAt(1, Theme().lightBottom);
        p.fillRect(image.rect(), g);
        p.fillRect(QRect(0, pane.size.height() - 1, pane.size.width(), 1), Theme().lightEdge);
        p.fillRect(QRect(0, 0, pane.size.width(), 1), Theme().lightShine);
        if (!pane.browser.isNull()) {
            const QRectF r = QRectF(pane.browser).adjusted(0.5, 0.5, -0.5, -0.5);
            QPainterPath path;
            path.addRoundedRect(r, 3, 3);
            p.fillPath(path, Theme().addressField);
            p.setPen(QPen(Theme().lightKeyBorder, 1));
            p.drawPath(path);
        }
        DrawSeparators(p, pane, Surface::Light);
    }
    DrawButtons(image, pane, Surface::Light, look);
    return image;
}

QImage CSkinPainter::DrawVideoBar() const
{
    const std::string value = ProfileGetString(m_layout, "VideoBar", "back", "", kBuffer);
    int il = 0, it = 0, ir = 0, ib = 0, xt = 0, xb = 0;
    std::sscanf(value.c_str(), "%d %d %d %d %d %d", &il, &it, &ir, &ib, &xt, &xb);
    const std::string size = ProfileGetString(m_layout, "Pictures", "VideoBar", "200 160", kBuffer);
    int w = 200, h = 160;
    std::sscanf(size.c_str(), "%d %d", &w, &h);
    QImage image = NewImage(QSize(w, h));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(image.rect(), Theme().chromeBottom);
    FillChrome(p, QRect(0, 0, w, it), true, true);
    p.fillRect(QRect(il, it, ir - il, ib - it), Theme().video);
    p.fillRect(QRect(0, 0, 1, h), Theme().chromeEdge);
    p.fillRect(QRect(w - 1, 0, 1, h), Theme().chromeEdge);
    p.fillRect(QRect(0, h - 1, w, 1), Theme().chromeEdge);
    p.fillRect(QRect(il - 1, it, 1, ib - it), Theme().chromeEdge);
    p.fillRect(QRect(ir, it, 1, ib - it), Theme().chromeEdge);
    p.fillRect(QRect(il - 1, ib, ir - il + 2, 1), Theme().chromeEdge);
    const double mark = 12;
    Glyphs::Draw(p, Glyphs::kCamera, QRectF(5, (it - mark) / 2.0, mark, mark), Theme().textMuted);
    const QRect level = ReadRect(m_layout, "VideoBar", "Volume");
    if (!level.isNull()) {
        p.fillRect(level, Theme().field);
        p.setPen(QPen(Theme().fieldBorder, 1));
        p.setRenderHint(QPainter::Antialiasing, false);
        p.drawRect(level.adjusted(-1, -1, 0, 0));
    }
    return image;
}

QImage CSkinPainter::DrawSplash(QSize size) const
{
    QImage image = NewImage(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = size.height() / 300.0;
    QLinearGradient bg(0, 0, size.width(), size.height());
    bg.setColorAt(0, Theme().splashTop);
    bg.setColorAt(1, Theme().splashBottom);
    p.fillRect(image.rect(), bg);
    // Soft rings of the accent in the right half.
    const auto glow = [&](QPointF centre, double radius, int alpha) {
        QRadialGradient g(centre, radius);
        QColor c = Theme().accentTop;
        c.setAlpha(alpha);
        g.setColorAt(0, c);
        c.setAlpha(0);
        g.setColorAt(1, c);
        p.fillRect(image.rect(), g);
    };
    glow(QPointF(size.width() * 0.84, size.height() * 0.22), size.height() * 0.75, 70);
    glow(QPointF(size.width() * 1.02, size.height() * 1.05), size.height() * 0.6, 55);
    p.setPen(QPen(QColor(255, 255, 255, 28), 1.5 * s));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(size.width() * 0.84, size.height() * 0.22), size.height() * 0.42, size.height() * 0.42);
    p.drawEllipse(QPointF(size.width() * 0.84, size.height() * 0.22), size.height() * 0.62, size.height() * 0.62);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 190));
    const double orbit = size.height() * 0.42;
    p.drawEllipse(QPointF(size.width() * 0.84 - orbit * std::cos(0.7), size.height() * 0.22 + orbit * std::sin(0.7)),
                  5 * s, 5 * s);

    const QRectF logo(40 * s, 46 * s, 58 * s, 58 * s);
    Glyphs::DrawLogo(p, logo);
    p.setFont(UiFont(44 * s, QFont::Bold));
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRectF(logo.right() + 18 * s, logo.top() - 8 * s, 400 * s, logo.height() * 0.78),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Orvanta"));
    p.setFont(UiFont(16 * s));
    p.setPen(Theme().textMuted);
    p.drawText(QRectF(logo.right() + 20 * s, logo.top() + logo.height() * 0.62, 400 * s, 24 * s),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Virtual classroom"));

    p.setFont(UiFont(12 * s));
    p.setPen(QColor(190, 204, 217));
    const QRectF lines(40 * s, size.height() - 92 * s, size.width() * 0.55, 60 * s);
    p.drawText(lines, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Whiteboard, courseware, voice, video and screen sharing for one class."));
    QLinearGradient bar(0, 0, size.width(), 0);
    bar.setColorAt(0, Theme().accentTop);
    bar.setColorAt(1, Theme().accentBottom);
    p.fillRect(QRectF(0, size.height() - 5 * s, size.width(), 5 * s), bar);
    return image;
}

QImage CSkinPainter::DrawThumb(const QImage& track, QSize size) const
{
    // The thumb is drawn with its key colour left out; its soft edge is blended with the groove
    // it moves along, so nothing fringes.
    QImage shape(size, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF r(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
        const double radius = size.width() * 0.42;
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0, QColor(248, 250, 252));
        fill.setColorAt(1, QColor(206, 216, 226));
        p.fillPath(path, fill);
        p.setPen(QPen(QColor(12, 18, 26), 1));
        p.drawPath(path);
        p.fillRect(QRectF(size.width() / 2.0 - 1, size.height() * 0.28, 2, size.height() * 0.44), Theme().accentBottom);
    }
    QImage out(size, QImage::Format_RGB32);
    QPainter p(&out);
    p.drawImage(0, 0, track);
    p.drawImage(0, 0, shape);
    p.end();
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (qAlpha(shape.pixel(x, y)) < 40)
                out.setPixel(x, y, kThumbKey);
    out.setPixel(0, size.height() - 1, kThumbKey);
    return out;
}

std::vector<QImage> CSkinPainter::DrawBannerSteps(const QImage& base, std::vector<int>& delays) const
{
    const QStringList tips = {
        QStringLiteral("Welcome to Orvanta"),
        QStringLiteral("F2 or Esc: screen view full size and back"),
        QStringLiteral("Esc brings hidden panels back"),
        QStringLiteral("Double-click a classmate to watch the video"),
        QStringLiteral("Right-click the top bar for window options"),
    };
    std::vector<QImage> steps;
    delays.clear();
    const QFont font = UiFont(base.height() * 0.46);
    constexpr int kFade = 4;
    for (const QString& tip : tips) {
        for (int i = 0; i <= 2 * kFade + 1; ++i) {
            // Fade in, hold twice (the players cap one frame's delay), fade out.
            double alpha = 1.0;
            int delay = 8;
            if (i < kFade)
                alpha = (i + 1) / double(kFade + 1);
            else if (i <= kFade + 1)
                delay = 240;
            else
                alpha = (2 * kFade + 2 - i) / double(kFade + 1);
            QImage frame = base.copy();
            QPainter p(&frame);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setOpacity(alpha);
            const double dot = base.height() * 0.22;
            p.setPen(Qt::NoPen);
            p.setBrush(Theme().accentTop);
            p.drawEllipse(QPointF(base.height() * 0.5, base.height() / 2.0), dot / 2, dot / 2);
            p.setFont(font);
            p.setPen(Theme().text);
            p.drawText(QRectF(base.height() * 0.9, 0, base.width() - base.height(), base.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, tip);
            p.end();
            steps.push_back(frame);
            delays.push_back(delay);
        }
    }
    return steps;
}

// ---- the whole layout ----

bool CSkinPainter::Run()
{
    if (ProfileSections(m_layout).empty()) {
        std::fprintf(stderr, "skingen: cannot read %s\n", m_layout.c_str());
        return false;
    }
    for (const std::string role : {"Teacher", "Student"}) {
        QSize size;
        std::string hot, cold;

        PaneSpec top;
        if (!ReadRoleKey(role, "top", size, hot, cold) || !ReadPane(role + "Top", top))
            return false;
        top.size = size;
        if (!Save(DrawTop(top, Look::Hot), hot) || !Save(DrawTop(top, Look::Cold), cold))
            return false;
        m_panes[role + "Top"] = top;

        PaneSpec list;
        if (!ReadRoleKey(role, "list", size, hot, cold) || !ReadPane(role + "List", list))
            return false;
        list.size = size;
        if (list.listRect.isNull() || list.scrollUp.isNull() || list.scrollDown.isNull()) {
            std::fprintf(stderr, "skingen: [%sList] needs ListRect, ScrollUp and ScrollDown\n", role.c_str());
            return false;
        }
        if (!Save(DrawList(list, Look::Hot), hot) || !Save(DrawList(list, Look::Cold), cold))
            return false;
        m_panes[role + "List"] = list;

        PaneSpec bottom;
        if (!ReadRoleKey(role, "bottom", size, hot, cold) || !ReadPane(role + "Bottom", bottom))
            return false;
        bottom.size = size;
        const QImage bottomCold = DrawBottom(bottom, Look::Cold);
        if (!Save(DrawBottom(bottom, Look::Hot), hot) || !Save(bottomCold, cold))
            return false;
        m_panes[role + "Bottom"] = bottom;
        const std::string thumbSize = ProfileGetString(m_layout, "Pictures", "Thumb", "11 16", kBuffer);
        int tw = 11, th = 16;
        std::sscanf(thumbSize.c_str(), "%d %d", &tw, &th);
        for (const auto& [rect, name] :
             {std::pair(bottom.mic, bottom.micThumb), std::pair(bottom.wave, bottom.waveThumb)}) {
            if (rect.isNull())
                continue;
            if (!Save(DrawThumb(bottomCold.copy(QRect(rect.topLeft(), QSize(tw, th))), QSize(tw, th)), name))
                return false;
        }
        if (!bottom.banner.isNull() && m_written.find(bottom.bannerFile) == m_written.end()) {
            std::vector<int> delays;
            m_bannerSteps = DrawBannerSteps(bottomCold.copy(bottom.banner), delays);
            std::vector<PictureWriters::GifStep> steps;
            for (size_t i = 0; i < m_bannerSteps.size(); ++i)
                steps.push_back({m_bannerSteps[i], delays[i]});
            const QString path = PathOf(bottom.bannerFile);
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (!PictureWriters::WriteAnimatedGif(steps, path)) {
                std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
                return false;
            }
            m_written.emplace(bottom.bannerFile, m_bannerSteps.front());
        }

        PaneSpec tool;
        const std::string value = ProfileGetString(m_layout, role, "toolBar", "", kBuffer);
        char a[128] = {}, c[128] = {};
        if (std::sscanf(value.c_str(), "%d %d %127s %127s", &tool.stretchFrom, &tool.stretchTo, a, c) != 4 ||
            !ReadPane(role + "ToolBar", tool))
            return false;
        const std::string toolSize = ProfileGetString(m_layout, "Pictures", "ToolBar", "", kBuffer);
        int w = 0, h = 0;
        if (std::sscanf(toolSize.c_str(), "%d %d", &w, &h) != 2 || w <= 0 || h <= 0) {
            std::fprintf(stderr, "skingen: %s [Pictures] ToolBar is not \"width height\"\n", m_layout.c_str());
            return false;
        }
        tool.size = QSize(w, h);
        if (!Save(DrawToolBar(tool, Look::Hot), a) || !Save(DrawToolBar(tool, Look::Cold), c))
            return false;
        m_panes[role + "ToolBar"] = tool;
    }

    std::string bar;
    {
        const std::string value = ProfileGetString(m_layout, "VideoBar", "back", "", kBuffer);
        int n[6];
        char name[128] = {};
        if (std::sscanf(value.c_str(), "%d %d %d %d %d %d %127s", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], name) !=
            7) {
            std::fprintf(stderr, "skingen: %s [VideoBar] back is incomplete\n", m_layout.c_str());
            return false;
        }
        bar = name;
    }
    if (!Save(DrawVideoBar(), bar))
        return false;

    const std::string splashSize = ProfileGetString(m_layout, "Pictures", "Splash", "480 300", kBuffer);
    int sw = 480, sh = 300;
    std::sscanf(splashSize.c_str(), "%d %d", &sw, &sh);
    return Save(DrawSplash(QSize(sw, sh)), ProfileGetString(m_layout, "Main", "Splash", "Skin\\splash.jpg", 260));
}

QImage CSkinPainter::Preview() const
{
    const auto pane = [&](const std::string& section) -> const PaneSpec& { return m_panes.at(section); };
    const auto picture = [&](const std::string& role, const std::string& key, bool hot) {
        QSize size;
        std::string h, c;
        if (key == "toolBar") {
            const std::string value = ProfileGetString(m_layout, role, key, "", kBuffer);
            char a[128] = {}, b[128] = {};
            int f = 0, t = 0;
            std::sscanf(value.c_str(), "%d %d %127s %127s", &f, &t, a, b);
            h = a;
            c = b;
        } else {
            ReadRoleKey(role, key, size, h, c);
        }
        return m_written.at(hot ? h : c);
    };
    const std::string size = ProfileGetString(m_layout, "Main", "size", "800 600", kBuffer);
    int fw = 800, fh = 600;
    std::sscanf(size.c_str(), "%d %d", &fw, &fh);
    fh -= 28;

    std::vector<QImage> rows;
    for (const std::string role : {"Teacher", "Student"}) {
        QImage frame(fw, fh, QImage::Format_RGB32);
        frame.fill(QColor(255, 255, 255));
        QPainter p(&frame);
        const QImage top = picture(role, "top", false);
        const QImage topHot = picture(role, "top", true);
        const QImage bottom = picture(role, "bottom", false);
        const QImage list = picture(role, "list", false);
        const QImage listHot = picture(role, "list", true);
        const QImage tool = picture(role, "toolBar", false);
        const QImage toolHot = picture(role, "toolBar", true);
        p.drawImage(0, 0, top);
        p.drawImage(0, fh - bottom.height(), bottom);
        p.drawImage(fw - list.width(), top.height(), list);

        // Own video and three video bars on the left.
        const QImage bar = m_written.at([&] {
            const std::string v = ProfileGetString(m_layout, "VideoBar", "back", "", kBuffer);
            char name[128] = {};
            int n[6];
            std::sscanf(v.c_str(), "%d %d %d %d %d %d %127s", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], name);
            return std::string(name);
        }());
        const int middle = fh - top.height() - bottom.height();
        const int barH = middle / 3;
        p.setFont(UiFont(12));
        const QStringList captions = {QStringLiteral("My Video"), QStringLiteral("Video"), QStringLiteral("Video")};
        for (int i = 0; i < 3; ++i) {
            const QRect target(0, top.height() + i * barH, bar.width(), barH);
            p.drawImage(target, bar);
            p.setPen(Theme().text);
            p.drawText(QPoint(20, target.top() + 15), captions[i]);
        }
        // Work area: the button bar stretched to its width, whiteboard below, discussion at the bottom.
        const int workL = bar.width();
        const int workW = fw - bar.width() - list.width();
        const PaneSpec& tb = pane(role + "ToolBar");
        const int L = tb.stretchFrom, R = tb.stretchTo;
        const int y0 = top.height();
        p.drawImage(QPoint(workL, y0), tool, QRect(0, 0, L, tool.height()));
        const int M = workW - tool.width() + (R - L);
        p.drawImage(QRect(workL + L, y0, M, tool.height()), tool, QRect(L, 0, R - L, tool.height()));
        p.drawImage(QPoint(workL + L + M, y0), tool, QRect(R, 0, tool.width() - R, tool.height()));
        for (const SkinButtonSpec& b : tb.buttons)
            if (b.command == 32776)
                p.drawImage(b.rect.translated(workL, y0), toolHot, b.rect);
        const int discussionTop = y0 + (fh - y0 - bottom.height()) * 5 / 6;
        p.fillRect(QRect(workL, discussionTop - 4, workW, 4), QColor(58, 80, 104));
        p.fillRect(QRect(workL, discussionTop, workW, fh - bottom.height() - discussionTop), QColor(250, 250, 250));
        p.setPen(QColor(60, 60, 60));
        p.drawText(QPoint(workL + 8, discussionTop + 16),
                   QStringLiteral("System message: Alice logined the classroom"));

        // Sample texts where the client writes them, the lit page tab, list rows, thumbs, banner.
        const PaneSpec& tp = pane(role + "Top");
        p.setPen(QColor(226, 233, 240));
        p.drawText(tp.className.topLeft() + QPoint(0, 11), QStringLiteral("Physics 101 - Optics"));
        p.drawText(tp.nickName.topLeft() + QPoint(0, 11), QStringLiteral("Alice Martin"));
        p.drawText(tp.loginTime.topLeft() + QPoint(0, 11), QStringLiteral("00:42:17"));
        const PaneSpec& lp = pane(role + "List");
        const QPoint lo(fw - list.width(), top.height());
        for (const SkinButtonSpec& b : lp.buttons)
            if (b.command == 32770 || b.command == 32773)
                p.drawImage(b.rect.translated(lo), listHot, b.rect);
        const QStringList names = {QStringLiteral("Alice Martin"), QStringLiteral("Ben Okafor"),
                                   QStringLiteral("Chen Wei"), QStringLiteral("Dana Silva")};
        for (int i = 0; i < names.size(); ++i) {
            const QRect row(lo.x() + lp.listRect.left(), lo.y() + lp.listRect.top() + 2 + i * 18, lp.listRect.width(),
                            17);
            if (i == 0) {
                p.fillRect(row, QColor(238, 194, 81));
                p.setPen(Qt::black);
                p.drawRect(row.adjusted(0, 0, -1, -1));
            }
            p.setPen(Qt::black);
            p.drawText(row.adjusted(20, 0, 0, 0), Qt::AlignVCenter, names[i]);
        }
        const PaneSpec& bp = pane(role + "Bottom");
        const QPoint bo(0, fh - bottom.height());
        const QImage thumb = m_written.at(bp.micThumb);
        for (const QRect& s : {bp.mic, bp.wave}) {
            const QPoint at = bo + s.topLeft() + QPoint(s.width() * 2 / 3 - thumb.width() / 2, 0);
            for (int y = 0; y < thumb.height(); ++y)
                for (int x = 0; x < thumb.width(); ++x)
                    if ((thumb.pixel(x, y) & 0xFFFFFF) != (kThumbKey & 0xFFFFFF))
                        frame.setPixel(at + QPoint(x, y), thumb.pixel(x, y));
        }
        if (!m_bannerSteps.empty())
            p.drawImage(bo + bp.banner.topLeft(), m_bannerSteps[5]);
        p.end();
        rows.push_back(frame);
        // Every hot picture of the role.
        for (const char* key : {"top", "toolBar", "list", "bottom"})
            rows.push_back(picture(role, key, true));
    }
    rows.push_back(m_written.at(ProfileGetString(m_layout, "Main", "Splash", "", 260)));
    int width = 0, height = 0;
    for (const QImage& r : rows) {
        width = std::max(width, r.width());
        height += r.height() + 10;
    }
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(QColor(120, 120, 120));
    QPainter p(&out);
    int y = 0;
    for (const QImage& r : rows) {
        p.drawImage(0, y, r);
        y += r.height() + 10;
    }
    return out;
}
