#include "core/frame/SkinPalette.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

bool HaveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

class SkinPaletteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveWidgets())
            GTEST_SKIP() << "needs a QApplication";
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { ApplySkinPalette(std::nullopt); }

    std::string Layout(const char* colours)
    {
        const std::string path = m_dir.filePath(QStringLiteral("1024.ini")).toStdString();
        std::ofstream(path) << "[Main]\nsize=1024 768\n[Color]\nSplit=58 80 104\n" << colours;
        return path;
    }

    QTemporaryDir m_dir;
};

constexpr char kColours[] =
    "Dialog=38 54 74\nDialogText=226 233 240\nField=22 32 44\nFieldText=200 210 220\n"
    "Button=52 71 94\nButtonText=230 230 230\nHighlight=42 143 137\nHighlightText=255 255 255\n";

TEST_F(SkinPaletteTest, TheLayoutFileGivesTheDialogColours)
{
    const std::optional<QPalette> p = ReadSkinPalette(Layout(kColours));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->color(QPalette::Window), QColor(38, 54, 74));
    EXPECT_EQ(p->color(QPalette::WindowText), QColor(226, 233, 240));
    EXPECT_EQ(p->color(QPalette::Base), QColor(22, 32, 44));
    EXPECT_EQ(p->color(QPalette::Text), QColor(200, 210, 220));
    EXPECT_EQ(p->color(QPalette::Button), QColor(52, 71, 94));
    EXPECT_EQ(p->color(QPalette::ButtonText), QColor(230, 230, 230));
    EXPECT_EQ(p->color(QPalette::Highlight), QColor(42, 143, 137));
    EXPECT_EQ(p->color(QPalette::HighlightedText), QColor(255, 255, 255));
    // Disabled texts fade towards their background but stay apart from it.
    const QColor off = p->color(QPalette::Disabled, QPalette::WindowText);
    EXPECT_NE(off, p->color(QPalette::WindowText));
    EXPECT_NE(off, p->color(QPalette::Disabled, QPalette::Window));
}

TEST_F(SkinPaletteTest, OnlyTheBackgroundIsNeededAndTheTextsContrastWithIt)
{
    struct Case
    {
        const char* colours;
        bool palette;
        bool lightText;
    };
    const Case cases[] = {
        {"", false, false},                    // no dialog colour: the system's look
        {"Field=1 2 3\n", false, false},       // the rest without the background
        {"Dialog=garbage\n", false, false},    // not three numbers
        {"Dialog=20 20 30\n", true, true},     // dark: light texts
        {"Dialog=240 240 230\n", true, false}, // light: dark texts
        {"Dialog=276 256 286\n", true, true},  // numbers taken modulo 256: (20, 0, 30)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colours);
        const std::optional<QPalette> p = ReadSkinPalette(Layout(c.colours));
        ASSERT_EQ(p.has_value(), c.palette);
        if (!p)
            continue;
        for (auto [text, back] : {std::pair{QPalette::WindowText, QPalette::Window},
                                  {QPalette::Text, QPalette::Base},
                                  {QPalette::ButtonText, QPalette::Button}}) {
            EXPECT_EQ(p->color(text).lightness() > p->color(back).lightness(), c.lightText);
            EXPECT_GT(std::abs(p->color(text).lightness() - p->color(back).lightness()), 100);
        }
    }
    EXPECT_EQ(ReadSkinPalette(Layout("Dialog=276 256 286\n"))->color(QPalette::Window), QColor(20, 0, 30));
}

// A dialog as the program builds them: a field and a button, and one that sets its own background.
struct TestDialog
{
    QDialog dialog;
    QLineEdit* field = new QLineEdit(&dialog);
    QPushButton* button = new QPushButton(QStringLiteral("OK"), &dialog);
    TestDialog()
    {
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(field);
        layout->addWidget(button);
    }
};

TEST_F(SkinPaletteTest, DialogsOpenAndOpenWearTheSkinAndKeepTheirOwnColours)
{
    const QColor systemWindow = QApplication::palette().color(QPalette::Window);
    TestDialog before; // made before the skin palette, shown after
    ApplySkinPalette(ReadSkinPalette(Layout(kColours)));
    TestDialog plain;
    TestDialog own;
    {
        QPalette p = own.dialog.palette();
        p.setColor(QPalette::Window, Qt::black);
        own.dialog.setPalette(p);
    }
    // An embedded dialog (a strip of tools inside another window) is no dialog window; a window
    // that is no dialog (the main window) keeps the system's look; a panel marked as a dialog
    // follows.
    QWidget host;
    QDialog embedded(&host, Qt::Widget);
    host.show();
    QWidget panel(nullptr, Qt::Tool);
    panel.setProperty(kSkinDialogProperty, true);
    panel.show();
    EXPECT_EQ(host.palette().color(QPalette::Window), systemWindow);
    EXPECT_EQ(panel.palette().color(QPalette::Window), QColor(38, 54, 74));
    for (QDialog* d : {&before.dialog, &plain.dialog, &own.dialog})
        d->show();
    EXPECT_EQ(before.dialog.palette().color(QPalette::Window), QColor(38, 54, 74));
    EXPECT_EQ(plain.dialog.palette().color(QPalette::Window), QColor(38, 54, 74));
    EXPECT_EQ(plain.field->palette().color(QPalette::Base), QColor(22, 32, 44));
    EXPECT_EQ(plain.field->palette().color(QPalette::Text), QColor(200, 210, 220));
    EXPECT_EQ(plain.button->palette().color(QPalette::ButtonText), QColor(230, 230, 230));
    EXPECT_EQ(own.dialog.palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(own.field->palette().color(QPalette::Base), QColor(22, 32, 44));
    EXPECT_EQ(embedded.palette().color(QPalette::Window), systemWindow);

    // Another skin reaches the dialogs that are open; a skin without dialog colours gives them the
    // system's look back, each dialog keeping what it set itself.
    ApplySkinPalette(ReadSkinPalette(Layout("Dialog=240 240 230\n")));
    EXPECT_EQ(plain.dialog.palette().color(QPalette::Window), QColor(240, 240, 230));
    ApplySkinPalette(std::nullopt);
    EXPECT_EQ(plain.dialog.palette().color(QPalette::Window), systemWindow);
    EXPECT_EQ(plain.field->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(own.dialog.palette().color(QPalette::Window), QColor(Qt::black));
}

TEST_F(SkinPaletteTest, MessageBoxesWearTheSkin)
{
    ApplySkinPalette(ReadSkinPalette(Layout(kColours)));
    QColor shown;
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            shown = box->palette().color(QPalette::Window);
            box->close();
        }
    });
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), QStringLiteral("Text"));
    box.exec();
    EXPECT_EQ(shown, QColor(38, 54, 74));
}

} // namespace
