#include "core/settings/Language.h"

#include "platform/framework/ByteStream.h"

#include "platform/desktop/MessageBox.h"
#include "platform/framework/FilePath.h"
#include "platform/framework/Profile.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>

#include <mutex>

namespace {

constexpr size_t kMaxPathBytes = 259;  // the kept path, without its terminator
constexpr size_t kResultBuffer = 1024; // translations hold at most 1023 bytes
constexpr size_t kTabTextBuffer = 256; // tab and header texts hold at most 255 bytes
constexpr size_t kMenuTextBytes = 127;

std::mutex g_langMutex;
std::string g_langFile; // empty: translation off

std::string LanguageFile()
{
    std::lock_guard lock(g_langMutex);
    return g_langFile;
}

std::string Cut(std::string text, size_t maxBytes)
{
    text.resize(Utf8PrefixLength(text, maxBytes));
    return text;
}

// Replaces each backslash-n pair by a line feed, left to right; any other backslash stays.
void ExpandLineBreaks(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    text = std::move(out);
}

QString Translated(const QString& text, size_t maxBytes)
{
    const QByteArray utf8 = text.toUtf8();
    std::string in = Cut(std::string(utf8.constData(), static_cast<size_t>(utf8.size())), maxBytes);
    return QString::fromStdString(Cut(LangString(in), maxBytes));
}

// The one text a window shows as its own: caption of a label, button or group, or title.
bool ReadWindowText(QWidget* w, QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        text = button->text();
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        text = group->title();
    else
        text = w->windowTitle();
    return !text.isEmpty();
}

void WriteWindowText(QWidget* w, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else
        w->setWindowTitle(text);
}

// Parts of a compound control that the control's own translation already covers.
bool IsCoveredByParent(QWidget* w)
{
    QWidget* parent = w->parentWidget();
    if (qobject_cast<QHeaderView*>(w))
        return true;
    if (qobject_cast<QTabBar*>(w) && qobject_cast<QTabWidget*>(parent))
        return true;
    for (QWidget* p = parent; p; p = p->parentWidget())
        if (qobject_cast<QComboBox*>(p))
            return true;
    return false;
}

bool IsOwnerDrawn(QComboBox* combo)
{
    if (combo->property(kOwnerDrawProperty).toBool())
        return true;
    // The built-in delegates draw plain text; any other was set by a control that draws its items.
    const QByteArray cls =
        combo->itemDelegate() ? QByteArray(combo->itemDelegate()->metaObject()->className()) : QByteArray();
    return !cls.isEmpty() && cls != "QComboBoxDelegate" && cls != "QComboMenuDelegate";
}

} // namespace

std::string SetLanguageFile(std::string_view path)
{
    std::string kept = Cut(std::string(path), kMaxPathBytes);
    // Settings name the file with '\' and in any case ("Language\ChineseGB.ini").
    if (!kept.empty())
        kept = ResolvePathCaseInsensitive(kept);
    std::lock_guard lock(g_langMutex);
    g_langFile = std::move(kept);
    return g_langFile;
}

std::string GetLanguageFile()
{
    return LanguageFile();
}

std::string LangString(std::string_view text)
{
    const std::string file = LanguageFile();
    std::string key = Cut(std::string(text), kResultBuffer - 1);
    std::string result = file.empty() ? key : ProfileGetString(file, "Language", key, key, kResultBuffer);
    if (result.empty())
        result = key;
    ExpandLineBreaks(result);
    return result;
}

QString LangQString(std::string_view text)
{
    return QString::fromStdString(LangString(text));
}

void LangSetWindowText(QWidget* window, std::string_view text)
{
    if (window)
        WriteWindowText(window, LangQString(text));
}

int LangMessageBox(QWidget* owner, std::string_view text, std::string_view caption, uint32_t flags)
{
    // The text is translated into a copy of its own before the caption is looked up.
    const std::string translatedText = LangString(text);
    return ShowMessageBox(owner, translatedText, LangString(caption), flags);
}

void LangNoticeBox(QWidget* owner, std::string_view key, std::string_view text, std::string_view caption, uint32_t icon)
{
    const std::string translatedText = LangString(text);
    ShowNoticeBox(owner, key, translatedText, LangString(caption), icon);
}

void LangTranslateWindow(QWidget* window, bool recurse)
{
    if (!window)
        return;
    QString text;
    if (ReadWindowText(window, text)) {
        const QString translated = Translated(text, kResultBuffer - 1);
        if (translated != text)
            WriteWindowText(window, translated);
    }
    if (auto* tabWidget = qobject_cast<QTabWidget*>(window))
        LangTranslateTabs(tabWidget);
    else if (auto* tabBar = qobject_cast<QTabBar*>(window))
        LangTranslateTabs(tabBar);
    else if (auto* combo = qobject_cast<QComboBox*>(window))
        LangTranslateCombo(combo);
    else if (auto* view = qobject_cast<QAbstractItemView*>(window))
        LangTranslateHeader(view);
    if (!recurse)
        return;
    // Child windows only: owned top-level windows (dialogs, menus) are translated on their own.
    for (QObject* child : window->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || qobject_cast<QMenu*>(w) || IsCoveredByParent(w))
            continue;
        LangTranslateWindow(w, true);
    }
}

void LangTranslateTabs(QTabBar* tabs)
{
    if (!tabs)
        return;
    for (int i = 0; i < tabs->count(); ++i)
        tabs->setTabText(i, Translated(tabs->tabText(i), kTabTextBuffer - 1));
}

void LangTranslateTabs(QTabWidget* tabs)
{
    if (!tabs)
        return;
    for (int i = 0; i < tabs->count(); ++i)
        tabs->setTabText(i, Translated(tabs->tabText(i), kTabTextBuffer - 1));
}

void LangTranslateCombo(QComboBox* combo)
{
    if (!combo || IsOwnerDrawn(combo))
        return;
    // Changing the text in place keeps the item's data, icon and the current selection.
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemText(i, Translated(combo->itemText(i), kResultBuffer - 1));
}

void LangTranslateHeader(QAbstractItemView* list)
{
    if (!list || !list->model())
        return;
    QHeaderView* header = nullptr;
    if (auto* tree = qobject_cast<QTreeView*>(list))
        header = tree->header();
    else if (auto* table = qobject_cast<QTableView*>(list))
        header = table->horizontalHeader();
    if (!header)
        return;
    QAbstractItemModel* model = list->model();
    for (int col = 0; col < model->columnCount(); ++col) {
        const QString text = model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
        const QString translated = Translated(text, kTabTextBuffer - 1);
        // Models invent numbered headers; only a real translation is written back.
        if (translated != text)
            model->setHeaderData(col, Qt::Horizontal, translated, Qt::DisplayRole);
    }
}

void LangTranslateMenu(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        action->setText(Translated(action->text(), kMenuTextBytes));
        if (QMenu* sub = action->menu()) {
            LangTranslateMenu(sub);
        } else {
            action->setEnabled(true);
            action->setChecked(false);
        }
    }
}
