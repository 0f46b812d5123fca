#include "platform/desktop/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

TEST(MessageBox, ScriptAnswersInOrderAndRecordsEachBox)
{
    CScopedMessageBoxScript script;
    script->QueueAnswer(IDNO);
    script->QueueAnswer(IDCANCEL);
    EXPECT_EQ(ShowMessageBox(nullptr, "Leave the class?", "Information", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(ShowMessageBox(nullptr, "Save?", "Information", MB_YESNOCANCEL), IDCANCEL);
    // Queue empty, no default: the first button.
    EXPECT_EQ(ShowMessageBox(nullptr, "Done", "Information", MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_EQ(ShowMessageBox(nullptr, "Sure?", "Information", MB_YESNO), IDYES);
    script->SetDefaultAnswer(IDCANCEL);
    EXPECT_EQ(ShowMessageBox(nullptr, "You can't use this function!", "Error", MB_OKCANCEL | MB_ICONERROR), IDCANCEL);

    const std::vector<MessageBoxRecord> records = script->Records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].text, "Leave the class?");
    EXPECT_EQ(records[0].caption, "Information");
    EXPECT_EQ(records[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(records[0].answer, IDNO);
    EXPECT_EQ(records[4].text, "You can't use this function!");
    EXPECT_EQ(records[4].caption, "Error");
    EXPECT_EQ(records[4].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_FALSE(records[4].dialog);
}

TEST(MessageBox, ScopedScriptRestoresThePreviousOne)
{
    EXPECT_EQ(MessageBoxScript(), nullptr);
    {
        CScopedMessageBoxScript outer;
        {
            CScopedMessageBoxScript inner;
            EXPECT_EQ(MessageBoxScript(), &inner.Script());
        }
        EXPECT_EQ(MessageBoxScript(), &outer.Script());
    }
    EXPECT_EQ(MessageBoxScript(), nullptr);
}

namespace {

class CNameDialog : public QDialog
{
public:
    CNameDialog()
    {
        setObjectName("NameDialog");
        setWindowTitle("Enter name");
        edit = new QLineEdit(this);
    }
    void accept() override
    {
        // Refuses an empty name like a real OK handler would.
        if (edit->text().isEmpty())
            return;
        accepted = edit->text().toStdString();
        QDialog::accept();
    }
    QLineEdit* edit;
    std::string accepted;
};

} // namespace

TEST(MessageBox, ModalDialogIsAnsweredThroughItsOwnHandlers)
{
    CScopedMessageBoxScript script;
    script->SetDialogHandler([](QDialog& dialog) {
        if (auto* edit = dialog.findChild<QLineEdit*>())
            edit->setText("alice");
        return -1; // keep the queued answer
    });
    CNameDialog dialog;
    EXPECT_EQ(RunModalDialog(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.accepted, "alice");
    EXPECT_FALSE(dialog.isVisible());

    script->QueueAnswer(QDialog::Rejected);
    EXPECT_EQ(RunModalDialog(dialog), QDialog::Rejected);

    // The dialog's OK handler refuses: the result stays "not accepted".
    script->SetDialogHandler([](QDialog& dialog) {
        dialog.findChild<QLineEdit*>()->clear();
        return int(QDialog::Accepted);
    });
    CNameDialog empty;
    EXPECT_EQ(RunModalDialog(empty), QDialog::Rejected);
    EXPECT_TRUE(empty.accepted.empty());

    script->SetDialogHandler(nullptr);
    script->QueueAnswer(5);
    CNameDialog custom;
    EXPECT_EQ(RunModalDialog(custom), 5);

    const auto records = script->Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_TRUE(records[0].dialog);
    EXPECT_EQ(records[0].text, "NameDialog");
    EXPECT_EQ(records[0].caption, "Enter name");
    EXPECT_EQ(records[3].answer, 5);
}

TEST(MessageBox, QuittingEndsTheOpenBoxesAndAnswersLaterOnesAtOnce)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs a QApplication";
    // A real box, with a dialog open behind it; the quit comes while both wait for the user.
    QDialog behind;
    bool behindRejected = false;
    QObject::connect(&behind, &QDialog::rejected, [&] { behindRejected = true; });
    int answer = -1;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(50, [] { CancelModalWindows(); });
        answer = ShowMessageBox(&behind, "Still there?", "Information", MB_YESNO | MB_ICONQUESTION);
    });
    EXPECT_EQ(behind.exec(), QDialog::Rejected);
    EXPECT_TRUE(behindRejected);
    EXPECT_EQ(answer, IDCANCEL);

    // Nothing more is shown: boxes and dialogs are answered at once.
    EXPECT_TRUE(ModalWindowsCancelled());
    EXPECT_EQ(ShowMessageBox(nullptr, "Later", "Information", MB_OK), IDCANCEL);
    QDialog later;
    EXPECT_EQ(RunModalDialog(later), QDialog::Rejected);
    EXPECT_FALSE(later.isVisible());
    RestoreModalWindows();
    EXPECT_FALSE(ModalWindowsCancelled());
}

// A dialog asked while another window of the program stays on top is lifted above it for as long as
// it is asked, and is an ordinary window again afterwards; with no such window it is left as it is.
TEST(MessageBox, ADialogAskedWhileAWindowStaysOnTopIsAboveItOnlyMeanwhile)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs a QApplication";
    for (const bool sheetShown : {false, true}) {
        QWidget sheet(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
        if (sheetShown)
            sheet.show();
        QDialog dialog;
        bool onTopWhileAsked = false;
        QTimer::singleShot(0, &dialog, [&] {
            onTopWhileAsked = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            dialog.reject();
        });
        EXPECT_EQ(RunModalDialog(dialog), QDialog::Rejected);
        EXPECT_EQ(onTopWhileAsked, sheetShown);
        EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << sheetShown;
    }
}
