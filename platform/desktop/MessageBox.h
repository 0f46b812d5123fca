#pragma once

#include "platform/framework/WindowMessages.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class QDialog;
class QWidget;

// Button sets and icons of a message box (the values of the classic type flags).
constexpr UINT MB_OK = 0x00;
constexpr UINT MB_OKCANCEL = 0x01;
constexpr UINT MB_YESNOCANCEL = 0x03;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_BUTTONMASK = 0x0F;
constexpr UINT MB_ICONMASK = 0xF0;

// Answers of a message box.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// One box or dialog as the script saw it.
struct MessageBoxRecord
{
    bool dialog = false; // RunModalDialog rather than a message box
    std::string text;    // box text; for a dialog its object name
    std::string caption; // window title
    UINT type = MB_OK;   // button set and icon of a box
    int answer = 0;      // what the script answered
};

// While set, boxes and modal dialogs are answered by the script instead of being shown, and each is
// recorded. Answers are taken from the queue in order; when it is empty the default answer is used,
// or without one the first button (IDOK, IDYES) for a box and accept for a dialog.
class CMessageBoxScript
{
public:
    void QueueAnswer(int answer);
    void SetDefaultAnswer(int answer);
    // Called for each modal dialog before it is answered, to fill its fields; its result, when not
    // negative, replaces the queued answer.
    void SetDialogHandler(std::function<int(QDialog&)> handler);

    std::vector<MessageBoxRecord> Records() const;
    size_t Count() const;
    MessageBoxRecord Last() const;
    void Clear();

    // Used by the entry points.
    int AnswerBox(std::string_view text, std::string_view caption, UINT type);
    int AnswerDialog(QDialog& dialog);

private:
    int NextAnswer(int fallback);

    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    bool m_hasDefault = false;
    int m_default = 0;
    std::function<int(QDialog&)> m_dialogHandler;
    std::vector<MessageBoxRecord> m_records;
};

// The script in force, or nullptr to show boxes for real. The script is borrowed.
void SetMessageBoxScript(CMessageBoxScript* script);
CMessageBoxScript* MessageBoxScript();

// Sets a script for the life of the object and restores the previous one.
class CScopedMessageBoxScript
{
public:
    CScopedMessageBoxScript();
    ~CScopedMessageBoxScript();
    CScopedMessageBoxScript(const CScopedMessageBoxScript&) = delete;
    CScopedMessageBoxScript& operator=(const CScopedMessageBoxScript&) = delete;

    CMessageBoxScript& Script() { return m_script; }
    CMessageBoxScript* operator->() { return &m_script; }

private:
    CMessageBoxScript m_script;
    CMessageBoxScript* m_previous;
};

// Shows a modal message box (text as plain text) on the UI thread and returns IDOK, IDCANCEL, IDYES
// or IDNO. type combines one button set and one icon.
int ShowMessageBox(QWidget* parent, std::string_view text, std::string_view caption, UINT type);

// Shows an OK box that does not wait for its answer, for a notice that may come again before the last
// one was read: at most one box per key is open, and a notice with the key of an open box replaces
// its text and icon and raises it, so repeated notices never pile up and no modal loop runs inside
// another. Under a script it is recorded as a box. UI thread only.
void ShowNoticeBox(QWidget* parent, std::string_view key, std::string_view text, std::string_view caption, UINT icon);

// Runs dialog modally (QDialog::exec) and returns its result; under a script the dialog is not shown
// and is accepted (answer 1), rejected (0) or ended with the answer.
int RunModalDialog(QDialog& dialog);

// The program is quitting: every dialog and box that is open ends as if cancelled (its own reject
// runs), and from now on ShowMessageBox answers IDCANCEL and RunModalDialog rejects at once,
// without showing anything. UI thread only. Tests lift it again with RestoreModalWindows.
void CancelModalWindows();
bool ModalWindowsCancelled();
void RestoreModalWindows();
