#include "core/settings/Language.h"

#include "platform/desktop/MessageBox.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const std::string kLanguageFile = std::string(ORVANTA_TEST_DATA_DIR) + "/rec-language.ini";

// Translation is process-wide; each test starts with it off and leaves it off.
class LanguageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_core";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    void SetUp() override { SetLanguageFile(""); }
    void TearDown() override { SetLanguageFile(""); }
    static bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }
};

} // namespace

TEST_F(LanguageTest, WithoutAFileTextsShowAsWrittenWithLineBreaks)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Plain", "Plain"},
        {"", ""},
        {"Line one\\nLine two", "Line one\nLine two"},
        {"\\n\\n", "\n\n"},
        {"C:\\temp\\x", "C:\\temp\\x"}, // a backslash not followed by n stays
        {"end\\", "end\\"},
        {"\\\\n", "\\\n"}, // left to right: the first backslash stays, the second pairs with n
    };
    for (const auto& c : cases)
        EXPECT_EQ(LangString(c.in), c.out) << c.in;
    EXPECT_TRUE(GetLanguageFile().empty());
}

TEST_F(LanguageTest, LooksUpTheLanguageSection)
{
    EXPECT_EQ(SetLanguageFile(kLanguageFile), kLanguageFile);
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Information", "Hinweis"},
        {"Missing key", "Missing key"}, // no translation: shown as written
        {"Empty value", "Empty value"}, // an empty translation counts as none
        {"Line one\\nLine two", "Zeile eins\nZeile zwei"},
        {"Untranslated\\nbreak", "Untranslated\nbreak"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LangString(c.in), c.out) << c.in;
    EXPECT_EQ(LangQString("Error"), QString("Fehler"));

    // Two results held at once stay apart.
    const std::string a = LangString("Information");
    const std::string b = LangString("Error");
    EXPECT_EQ(a, "Hinweis");
    EXPECT_EQ(b, "Fehler");
}

TEST_F(LanguageTest, FileNamedWithBackslashesAndAnotherCase)
{
    const std::string kept = SetLanguageFile(std::string(ORVANTA_TEST_DATA_DIR) + "\\REC-Language.INI");
    EXPECT_EQ(kept, kLanguageFile);
    EXPECT_EQ(LangString("Information"), "Hinweis");
}

TEST_F(LanguageTest, LongTextsAndPathsAreCut)
{
    EXPECT_EQ(LangString(std::string(2000, 'x')), std::string(1023, 'x'));
    SetLanguageFile(kLanguageFile);
    EXPECT_EQ(LangString(std::string(2000, 'y')), std::string(1023, 'y'));

    const std::string longPath(300, 'p');
    EXPECT_EQ(SetLanguageFile(longPath).size(), 259u);
}

TEST_F(LanguageTest, MissingFileShowsEnglish)
{
    SetLanguageFile(std::string(ORVANTA_TEST_DATA_DIR) + "/rec-no-such-language.ini");
    EXPECT_EQ(LangString("Information"), "Information");
    EXPECT_EQ(LangString("a\\nb"), "a\nb");
}

TEST_F(LanguageTest, MessageBoxTranslatesTextAndCaption)
{
    SetLanguageFile(kLanguageFile);
    CScopedMessageBoxScript script;
    script->QueueAnswer(IDNO);
    EXPECT_EQ(LangMessageBox(nullptr, "Line one\\nLine two", "Information", MB_YESNO | MB_ICONQUESTION), IDNO);
    ASSERT_EQ(script->Count(), 1u);
    const MessageBoxRecord box = script->Last();
    EXPECT_EQ(box.text, "Zeile eins\nZeile zwei");
    EXPECT_EQ(box.caption, "Hinweis");
    EXPECT_EQ(box.type, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(LanguageTest, NullTargetsDoNothing)
{
    LangSetWindowText(nullptr, "x");
    LangTranslateWindow(nullptr, true);
    LangTranslateTabs(static_cast<QTabBar*>(nullptr));
    LangTranslateTabs(static_cast<QTabWidget*>(nullptr));
    LangTranslateCombo(nullptr);
    LangTranslateHeader(nullptr);
    LangTranslateMenu(nullptr);
}

TEST_F(LanguageTest, WindowWalkTranslatesEveryDescendant)
{
    if (!HaveWidgets())
        GTEST_SKIP() << "needs a QApplication";
    SetLanguageFile(kLanguageFile);

    QDialog dialog;
    dialog.setWindowTitle("Settings");
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel("Label text");
    auto* apply = new QPushButton("&Apply");
    auto* untranslated = new QPushButton("Nothing for me");
    auto* group = new QGroupBox("Options");
    auto* inGroup = new QCheckBox("Sound", group);
    auto* tabs = new QTabWidget;
    auto* page = new QWidget;
    auto* onPage = new QLabel("Voice page text", page);
    tabs->addTab(page, "Sound");
    tabs->addTab(new QWidget, "Video");
    auto* combo = new QComboBox;
    combo->addItem("Red", 11);
    combo->addItem("Green", 22);
    combo->setCurrentIndex(1);
    auto* tree = new QTreeWidget;
    tree->setHeaderLabels({"Name", "Score", "Other"});
    auto* model = new QStandardItemModel(0, 2, &dialog);
    model->setHorizontalHeaderLabels({"Score", "Name"});
    auto* table = new QTableView;
    table->setModel(model);
    for (QWidget* w : std::initializer_list<QWidget*>{label, apply, untranslated, group, tabs, combo, tree, table})
        layout->addWidget(w);

    LangTranslateWindow(&dialog, true);

    EXPECT_EQ(dialog.windowTitle(), "Einstellungen");
    EXPECT_EQ(label->text(), "Beschriftung");
    EXPECT_EQ(apply->text(), "&Anwenden");
    EXPECT_EQ(untranslated->text(), "Nothing for me");
    EXPECT_EQ(group->title(), "Optionen");
    EXPECT_EQ(inGroup->text(), "Ton");
    EXPECT_EQ(tabs->tabText(0), "Ton");
    EXPECT_EQ(tabs->tabText(1), "Bild");
    EXPECT_EQ(onPage->text(), "Sprachseite");
    EXPECT_EQ(combo->itemText(0), "Rot");
    EXPECT_EQ(combo->itemText(1), "Gruen");
    EXPECT_EQ(combo->itemData(0).toInt(), 11);
    EXPECT_EQ(combo->itemData(1).toInt(), 22);
    EXPECT_EQ(tree->headerItem()->text(0), "Benutzer");
    EXPECT_EQ(tree->headerItem()->text(1), "Punkte");
    EXPECT_EQ(tree->headerItem()->text(2), "Other");
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Punkte");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Benutzer");
}

TEST_F(LanguageTest, WithoutRecurseOnlyTheWindowItself)
{
    if (!HaveWidgets())
        GTEST_SKIP() << "needs a QApplication";
    SetLanguageFile(kLanguageFile);
    QDialog dialog;
    dialog.setWindowTitle("Settings");
    auto* label = new QLabel("Label text", &dialog);
    LangTranslateWindow(&dialog, false);
    EXPECT_EQ(dialog.windowTitle(), "Einstellungen");
    EXPECT_EQ(label->text(), "Label text");

    LangSetWindowText(label, "Options");
    EXPECT_EQ(label->text(), "Optionen");
}

TEST_F(LanguageTest, OwnerDrawnCombosKeepTheirItems)
{
    if (!HaveWidgets())
        GTEST_SKIP() << "needs a QApplication";
    SetLanguageFile(kLanguageFile);
    QComboBox marked;
    marked.addItem("Red", 1);
    marked.setProperty(kOwnerDrawProperty, true);
    QComboBox delegated;
    delegated.addItem("Red", 1);
    delegated.setItemDelegate(new QStyledItemDelegate(&delegated));
    QComboBox plain;
    plain.addItem("Red", 1);

    LangTranslateCombo(&marked);
    LangTranslateCombo(&delegated);
    LangTranslateCombo(&plain);
    EXPECT_EQ(marked.itemText(0), "Red");
    EXPECT_EQ(delegated.itemText(0), "Red");
    EXPECT_EQ(plain.itemText(0), "Rot") << plain.itemDelegate()->metaObject()->className();
}

TEST_F(LanguageTest, MenuWithSubmenuAndSeparator)
{
    if (!HaveWidgets())
        GTEST_SKIP() << "needs a QApplication";
    SetLanguageFile(kLanguageFile);
    QMenu menu;
    QAction* kick = menu.addAction("Kick out");
    kick->setCheckable(true);
    kick->setChecked(true);
    kick->setEnabled(false);
    kick->setData(2001);
    QAction* separator = menu.addSeparator();
    QMenu* remote = menu.addMenu("Remote control");
    QAction* shut = remote->addAction("Shut down");
    QAction* restart = remote->addAction("Restart");
    remote->addSeparator();
    QAction* lock = remote->addAction("Lock");
    QAction* other = menu.addAction("No translation here");

    LangTranslateMenu(&menu);

    EXPECT_EQ(kick->text(), "Hinauswerfen");
    EXPECT_TRUE(kick->isEnabled()) << "a translated command item is enabled";
    EXPECT_FALSE(kick->isChecked()) << "and unchecked";
    EXPECT_EQ(kick->data().toInt(), 2001);
    EXPECT_TRUE(separator->isSeparator());
    ASSERT_EQ(menu.actions().size(), 4);
    QAction* remoteAction = menu.actions().at(2);
    EXPECT_EQ(remoteAction->text(), "Fernsteuerung");
    EXPECT_EQ(remoteAction->menu(), remote) << "the submenu stays attached";
    EXPECT_EQ(shut->text(), "Herunterfahren");
    EXPECT_EQ(restart->text(), "Neustart");
    EXPECT_EQ(lock->text(), "Sperren");
    EXPECT_TRUE(remote->actions().at(2)->isSeparator());
    EXPECT_EQ(other->text(), "No translation here");
}

TEST_F(LanguageTest, StandaloneTabBar)
{
    if (!HaveWidgets())
        GTEST_SKIP() << "needs a QApplication";
    SetLanguageFile(kLanguageFile);
    QWidget parent;
    auto* bar = new QTabBar(&parent);
    bar->addTab("Sound");
    bar->addTab("Video");
    bar->addTab("Unknown");
    LangTranslateWindow(&parent, true);
    EXPECT_EQ(bar->tabText(0), "Ton");
    EXPECT_EQ(bar->tabText(1), "Bild");
    EXPECT_EQ(bar->tabText(2), "Unknown");
}
