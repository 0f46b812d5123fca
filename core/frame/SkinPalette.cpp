#include "core/frame/SkinPalette.h"

#include "controls/ColourPopup.h"
#include "core/settings/SkinLayout.h"
#include "platform/framework/Profile.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QVariant>
#include <QWidget>

#include <array>

namespace {

// Set on a dialog: the palette it had of its own before a skin palette came, and the skin palette
// generation it carries.
constexpr char kOwnPaletteProperty[] = "skinOwnPalette";
constexpr char kGenerationProperty[] = "skinPaletteGeneration";

std::optional<QColor> ReadColour(const std::string& file, const char* key)
{
    std::array<int, 3> rgb{};
    if (ScanSkinValue(ProfileGetString(file, "Color", key, "", kSkinValueBuffer), rgb, {}) != 3)
        return std::nullopt;
    return ColourFromRef(SkinColor(rgb[0], rgb[1], rgb[2]));
}

// Dark text on a light colour, light text on a dark one.
QColor TextOn(const QColor& background)
{
    return background.lightness() < 128 ? QColor(240, 240, 240) : QColor(16, 16, 16);
}

// Halfway between two colours: disabled texts fade towards their background.
QColor Between(const QColor& a, const QColor& b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// The skin's palette with the colours a dialog set itself laid over it.
QPalette Over(const QPalette& skin, const QPalette& own)
{
    QPalette merged = skin;
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            if (own.isBrushSet(g, r))
                merged.setBrush(g, r, own.brush(g, r));
        }
    return merged;
}

// Gives each top-level dialog the skin's palette as it is shown.
class CSkinPaletteFilter : public QObject
{
public:
    explicit CSkinPaletteFilter(QObject* parent) : QObject(parent) {}

    void Set(const std::optional<QPalette>& palette)
    {
        m_palette = palette;
        ++m_generation;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (IsDialog(w) && w->isVisible())
                Apply(*w);
    }
    const std::optional<QPalette>& Palette() const { return m_palette; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(watched); w && IsDialog(w))
                Apply(*w);
        return false;
    }

private:
    static bool IsDialog(const QWidget* w)
    {
        return w->isWindow() && (qobject_cast<const QDialog*>(w) || w->property(kSkinDialogProperty).toBool());
    }

    void Apply(QWidget& dialog) const
    {
        if (dialog.property(kGenerationProperty).toInt() == m_generation)
            return;
        QVariant own = dialog.property(kOwnPaletteProperty);
        if (!own.isValid()) {
            own = QVariant::fromValue(dialog.palette());
            dialog.setProperty(kOwnPaletteProperty, own);
        }
        const QPalette ownPalette = own.value<QPalette>();
        dialog.setPalette(m_palette ? Over(*m_palette, ownPalette) : ownPalette);
        dialog.setProperty(kGenerationProperty, m_generation);
    }

    std::optional<QPalette> m_palette;
    int m_generation = 0;
};

CSkinPaletteFilter* g_filter = nullptr;

} // namespace

std::optional<QPalette> ReadSkinPalette(const std::string& layoutFile)
{
    const std::optional<QColor> dialog = ReadColour(layoutFile, "Dialog");
    if (!dialog)
        return std::nullopt;
    const QColor dialogText = ReadColour(layoutFile, "DialogText").value_or(TextOn(*dialog));
    const QColor field =
        ReadColour(layoutFile, "Field").value_or(dialog->lightness() < 128 ? dialog->darker(130) : QColor(Qt::white));
    const QColor fieldText = ReadColour(layoutFile, "FieldText").value_or(TextOn(field));
    const QColor button = ReadColour(layoutFile, "Button").value_or(dialog->lighter(115));
    const QColor buttonText = ReadColour(layoutFile, "ButtonText").value_or(TextOn(button));
    const QColor highlight = ReadColour(layoutFile, "Highlight").value_or(QColor(48, 140, 198));
    const QColor highlightText = ReadColour(layoutFile, "HighlightText").value_or(TextOn(highlight));

    // The bevels and frames come from the button and background colours; the texts are set over.
    QPalette p(button, *dialog);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::WindowText, off ? Between(dialogText, *dialog) : dialogText);
        p.setColor(group, QPalette::Base, off ? *dialog : field);
        p.setColor(group, QPalette::AlternateBase, Between(field, *dialog));
        p.setColor(group, QPalette::Text, off ? Between(fieldText, field) : fieldText);
        p.setColor(group, QPalette::PlaceholderText, Between(fieldText, field));
        p.setColor(group, QPalette::ButtonText, off ? Between(buttonText, button) : buttonText);
        p.setColor(group, QPalette::BrightText, highlightText);
        p.setColor(group, QPalette::Highlight, off ? Between(highlight, *dialog) : highlight);
        p.setColor(group, QPalette::HighlightedText, highlightText);
        p.setColor(group, QPalette::Link, highlight.lighter(dialog->lightness() < 128 ? 140 : 100));
        p.setColor(group, QPalette::ToolTipBase, field);
        p.setColor(group, QPalette::ToolTipText, fieldText);
    }
    return p;
}

void ApplySkinPalette(const std::optional<QPalette>& palette)
{
    if (!g_filter) {
        if (!palette || !qApp)
            return;
        // A style sheet on an owner (the main frame's) would otherwise keep the dialog's palette
        // from its fields, buttons and pages.
        QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
        g_filter = new CSkinPaletteFilter(qApp);
        qApp->installEventFilter(g_filter);
        QObject::connect(g_filter, &QObject::destroyed, [] { g_filter = nullptr; });
    }
    g_filter->Set(palette);
}

std::optional<QPalette> CurrentSkinPalette()
{
    return g_filter ? g_filter->Palette() : std::nullopt;
}
