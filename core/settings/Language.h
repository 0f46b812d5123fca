#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

class QComboBox;
class QAbstractItemView;
class QMenu;
class QTabBar;
class QTabWidget;
class QWidget;

// Every text the client shows is written in English and translated at run time: the English text
// is the key of section "Language" of the language file, and a text without a translation is shown
// as written. The language file is set once while the settings load and never changes afterwards.
// Results are returned by value, so a caller may hold any number of translations at once and any
// thread may translate.

// Keeps the path of the language file (at most 259 bytes; "\" separators and names in another case
// than on disk are accepted) and turns translation on when the path is not empty. Returns the kept
// path as it opens here.
std::string SetLanguageFile(std::string_view path);
// The kept path; empty while translation is off.
std::string GetLanguageFile();

// The translation of text (at most 1023 bytes), or text itself when there is none or it is empty;
// the two characters backslash and n become a line break.
std::string LangString(std::string_view text);
// The same as a QString for widget code.
QString LangQString(std::string_view text);

// Sets a window's own text (title, label, button or group caption) to the translation of text.
void LangSetWindowText(QWidget* window, std::string_view text);

// Shows a modal message box with text and caption translated; flags are the framework's
// message-box flags and the result its answer.
int LangMessageBox(QWidget* owner, std::string_view text, std::string_view caption, uint32_t flags);
// The same for a notice that does not wait for its answer: one box per key, the newest text shown
// (ShowNoticeBox).
void LangNoticeBox(QWidget* owner, std::string_view key, std::string_view text, std::string_view caption,
                   uint32_t icon);

// Translates a window's own text and, with recurse, every descendant's; tab bars and tab widgets,
// combo boxes and list headers have their items translated too.
void LangTranslateWindow(QWidget* window, bool recurse);
void LangTranslateTabs(QTabBar* tabs);
void LangTranslateTabs(QTabWidget* tabs);
// Combo boxes that draw their own items (marked with the property "ownerDraw" or given a delegate
// of their own) keep their items; others keep every item's data and icon.
void LangTranslateCombo(QComboBox* combo);
// The horizontal header of a list, tree or table view.
void LangTranslateHeader(QAbstractItemView* list);
// Every item of a menu and its submenus. A translated command item is left enabled and unchecked,
// so callers set check marks and grey states afterwards; separators stay as they are.
void LangTranslateMenu(QMenu* menu);

// Marks a combo box whose items are drawn by the control itself.
inline constexpr char kOwnerDrawProperty[] = "ownerDraw";
