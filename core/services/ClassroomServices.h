#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class IProgramRunner;
class QWidget;
struct UserRecord;

// What the core uses of the classroom interaction subsystem. The core declares these interfaces
// and calls only them; that subsystem implements them and registers its IClassroomServices at
// start-up (core/services/ServiceRegistry.h), so the core builds and is tested alone.

// Block of most system messages: {u32 user id, u8 flag}.
struct SystemMessageArgs
{
    uint32_t userId = 0;
    uint8_t flag = 0;
};

// Discussion view (CForumView): pane (1, 0) of the main splitter.
class IForumView
{
public:
    virtual ~IForumView() = default;
    virtual QWidget* Widget() = 0;
    // Appends one system line by code 0-14; block is the code's data block of len bytes.
    virtual void AddSystemMessage(int code, const void* block, size_t len) = 0;
    virtual void OnChatText(uint8_t subCode, uint32_t senderId, const std::string& text) = 0;
    virtual void OpenUserTab(uint32_t userId, int open, int announce) = 0;
    virtual void CloseAllUserTabs() = 0;
    // A private talk page of that member exists.
    virtual bool HasTalkTab(uint32_t userId) const = 0;
    // The user of the private tab now shown, or -1.
    virtual int32_t GetActiveTalkUser() const = 0;
    virtual void MarkTalkSpeaking(uint32_t userId) = 0;
    // Empties the discussion text of the chat page (a played lesson starts on a clean page).
    virtual void ClearChat() {}
};

// Chat dialog's "To" list (CDlgChat). Entries are keyed by user id.
class IDlgChat
{
public:
    virtual ~IDlgChat() = default;
    virtual void FillMemberList() = 0;
    virtual void AddMember(const UserRecord& user) = 0;
    virtual void RemoveMember(const UserRecord& user) = 0;
    virtual void Reset() = 0;
};

// Message inbox (CDlgMessage).
class IDlgMessage
{
public:
    virtual ~IDlgMessage() = default;
    virtual void AddReceivedMessage(uint32_t senderId, const uint8_t* data, size_t len) = 0;
};

// Waiting dialog of an outgoing talk request (CDlgChatRequest).
class IDlgChatRequest
{
public:
    virtual ~IDlgChatRequest() = default;
    virtual void OnAnswer(uint8_t answer) = 0;
    // The dialog runs now.
    virtual bool HasWindow() const = 0;
};

// Incoming talk request window (CDlgChatInvite), kept in the main frame's list.
class IDlgChatInvite
{
public:
    virtual ~IDlgChatInvite() = default;
    virtual void SetRequester(uint32_t userId) = 0;
    virtual bool HasWindow() const = 0;
    virtual void DestroyWindow() = 0;
};

// A dialog of the main frame that the class reset and the lost link hide and destroy.
class IClassroomDialog
{
public:
    virtual ~IClassroomDialog() = default;
    virtual bool HasWindow() const = 0;
    virtual void Hide() = 0;
    virtual void DestroyWindow() = 0;
};

// Dialogs of the main frame built with it (CDlgQuiz, CDlgVote, ...).
enum class ClassroomDialog {
    Quiz,
    Vote,
    VoteAnswer,
    AnswerSheet,
    LockScreen,
    SendFile,
    HandUp,
};

// Factory and frame-side operations of the classroom interaction subsystem.
class IClassroomServices
{
public:
    virtual ~IClassroomServices() = default;

    virtual std::unique_ptr<IForumView> CreateForumView(QWidget* parent) = 0;
    virtual std::unique_ptr<IDlgChat> CreateDlgChat() = 0;
    virtual std::unique_ptr<IDlgMessage> CreateDlgMessage() = 0;
    virtual std::unique_ptr<IDlgChatRequest> CreateDlgChatRequest() = 0;
    virtual std::unique_ptr<IDlgChatInvite> CreateDlgChatInvite() = 0;
    virtual std::unique_ptr<IClassroomDialog> CreateDialog(ClassroomDialog which) = 0;
    // Hides and destroys every file receive dialog and frees the list (class reset, lost link).
    virtual void ResetReceiveDialogs() = 0;

    // Operations of the main frame that this subsystem carries out (CMainFrame::...). The payload
    // of the two message handlers is borrowed for the call only.
    virtual void OnFileDistribution(uint8_t subCode, const uint8_t* data, size_t len) = 0;
    virtual void OnQuizCommand(uint8_t subCode, const uint8_t* data, size_t len) = 0;
    virtual void OnHandUp() = 0;
    // The courseware's hand-off to the file distribution (the main frame's CDlgSendFile): whether
    // the dialog is shown, sending another file; and a course file sent to the class modally as a
    // distribution of that kind, true when the file server holds it, with the name it has there. A
    // hidden dialog window is destroyed before the send.
    virtual bool IsSendingFile() = 0;
    virtual bool SendCourseFile(uint8_t kind, const std::string& path, std::string& remoteName) = 0;
    // A command of the main frame (button, menu item) that this subsystem carries out; false for an
    // id it does not take.
    virtual bool OnFrameCommand(unsigned id) = 0;
    // A private message posted to the main frame for this subsystem (WM_OPENCHAT, WM_HOOKKEY); false
    // for one it does not take.
    virtual bool OnFrameMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) = 0;
    virtual void OnComputerCommand(uint32_t senderId, const uint8_t* data, size_t len) = 0;
    virtual void LoadInputHook() = 0;
    virtual void HookLock(int lock, int second) = 0;
    // The input-hook library's other entry points; each does nothing without the library.
    virtual void StartHook() = 0;
    virtual void StopHook() = 0;
    virtual void RunAsTeacher(int flag) = 0;
    virtual void ReleaseModifierKeys() = 0;
    // Lets the mouse cursor move again after a lock held it.
    virtual void ReleaseCursorClip() = 0;
    virtual void SendRemoteTutorStop() = 0;
    // Ends the sharing of the broadcast program with the student who has it, when one has.
    virtual void EndShareProgram() = 0;
    // Ends the running program of that file name (never the desktop shell).
    virtual void CloseProgram(const std::string& programFile, int flag) = 0;
    // What starts the programs and documents of received remote commands; none runs nothing.
    virtual std::unique_ptr<IProgramRunner> CreateProgramRunner() = 0;
    // The program chooser of a program broadcast, modal over owner: the chosen top-level window (an
    // X window id), 0 when the user cancelled.
    virtual uintptr_t SelectProgram(QWidget* owner) = 0;
    // A test paper (distribution kind 2) was received at path: the answer sheet opens anew with it.
    virtual void OpenTestPaper(const std::string& path) = 0;
};
