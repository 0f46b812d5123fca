#pragma once

#include "core/wire/UserList.h"
#include "core/wire/WorkMode.h"
#include "platform/framework/WindowMessages.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CClientEnv;
class CMessageTarget;
class CSessionCommands;
class CZControlBar;
class CZControlBarG;
class IAVView;
class IClassroomDialog;
class IDlgAudition;
class IDlgCastScreen;
class IDlgRecording;
class IForumView;
class ILumivarentaView;
class IMixerVolume;
class IRVideoBar;
class QWidget;
enum class ClassroomDialog;
struct PacketInfo;

// What the feature subsystems reach of the main frame and its panes. The frame declares nothing
// to them but this: it implements IFrameServices and registers it while it is up
// (core/services/ServiceRegistry.h); without a frame a stand-in answers that does nothing and has no panes,
// so feature code and its tests run without one.

// The three displays of the work pane.
enum class WorkDisplay { Whiteboard, Courseware, Screen };

// The skinned panes whose buttons the features check and grey.
enum class CommandPane { Seat, Top, Bottom };

// Dialogs of the main frame whose window is created, shown or destroyed on demand.
enum class FrameDialog { CastScreen, NetMovie, Audition, ChatRequest };

// The seat pane's student list as the features use it: the selection that addresses a command,
// the roster's ids, and the rows redrawn after a flag changed. Row 0 is "All member". UI thread.
class IStudentList
{
public:
    // True when "All member" is among the selected rows.
    virtual bool IsAllSelected() const = 0;
    // Every roster id in roster order, the own too.
    virtual int GetAllUserIds(std::vector<uint32_t>& out) const = 0;
    // The whole roster when "All member" is selected, else the selected rows' members in row order.
    virtual int GetSelectedUsers(std::vector<UserPtr>& out) const = 0;
    virtual int GetSelectedUserIds(std::vector<uint32_t>& out) const = 0;
    // Redraws the rows of the given members from their records; members without a row are ignored.
    virtual void RefreshUsers(const std::vector<UserPtr>& users) = 0;
    virtual void RefreshUserIds(std::span<const uint32_t> ids) = 0;
    // Row of the member, or -1.
    virtual int FindUserRow(uint32_t userId) const = 0;
    virtual void SelectRows(std::span<const int> rows) = 0;
    virtual void ClearSelection() = 0;

protected:
    ~IStudentList() = default;
};

// The frame's strip of skin buttons at the top of the work area, which the work-area view builds
// and hosts; the frame drives its buttons and its address box.
class IWorkAreaBar
{
public:
    virtual QWidget* Widget() = 0;
    // The height the bar is given: its skin picture's.
    virtual int NormalHeight() const = 0;

protected:
    ~IWorkAreaBar() = default;
};

// What builds the work-area button bar: the frame's, registered by the frame before it builds its
// views (RegisterWorkAreaBarMaker; a null pointer takes it back). UI thread only.
class IWorkAreaBarMaker
{
public:
    virtual IWorkAreaBar* Create(CClientEnv& env, QWidget* parent) = 0;
    virtual void Release(const IWorkAreaBar* bar) = 0;

protected:
    ~IWorkAreaBarMaker() = default;
};
void RegisterWorkAreaBarMaker(IWorkAreaBarMaker* maker);

// Builds the button bar for the own role's skin section as a child of parent (which owns it) and
// makes it the frame's button bar; none while no maker is registered. ReleaseWorkAreaBar: it stops
// being the frame's bar (the view is going); nothing when another bar has taken its place.
IWorkAreaBar* CreateWorkAreaBar(CClientEnv& env, QWidget* parent);
void ReleaseWorkAreaBar(const IWorkAreaBar* bar);

// Everything is called on the UI thread, except OnClassCommand and ForumView(), which the lesson
// player's reader thread and the voice case call too. Pointer results are borrowed and are none
// while the frame or the pane is missing; calls that act on the frame do nothing then.
class IFrameServices
{
public:
    // ---- the frame window ----
    // The main window: the parent of the features' boxes and dialogs.
    virtual QWidget* MainWindow() = 0;
    // The main window as the target of posted messages (the input hook's key reports).
    virtual CMessageTarget* MessageTarget() = 0;
    virtual CClientEnv* Env() = 0;
    virtual CSessionCommands* Session() = 0;

    // ---- commands and messages to the frame ----
    virtual void PostCommand(UINT id) = 0;
    // WM_COMMAND handled at once, before the call returns.
    virtual void SendCommand(UINT id) = 0;
    virtual void PostFrameMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    // A feature command as received, to the frame's dispatcher (any thread).
    virtual void OnClassCommand(WPARAM wParam, const PacketInfo& info) = 0;

    // ---- the work pane and its views ----
    virtual void SetWorkMode(WorkMode mode) = 0;
    virtual bool IsDisplayVisible(WorkDisplay display) const = 0;
    virtual ILumivarentaView* MainView() = 0;
    // A pointer fixed while the frame lives (the voice case reads it on the receive thread).
    virtual IForumView* ForumView() = 0;
    virtual IAVView* AVView() = 0;

    // ---- skinned panes and the button bar ----
    virtual void SetPaneButtonCheck(CommandPane pane, UINT id, bool checked) = 0;
    virtual void SetPaneButtonEnabled(CommandPane pane, UINT id, bool enabled) = 0;
    virtual void SetToolBarButtonState(UINT id, uint32_t state) = 0;
    // The button bar's address box.
    virtual void SetAddressText(const std::string& text) = 0;
    virtual std::string AddressText() const = 0;
    // The seat pane's student list.
    virtual IStudentList* StudentList() = 0;
    // The bottom pane's output level and recording line.
    virtual IMixerVolume* OutputVolume() = 0;
    virtual void SelectRecordingLine(uint32_t line) = 0;

    // ---- video bars ----
    virtual CZControlBarG* OwnVideoBar() = 0;
    // Video bar i (0 to kVideoBarCount - 1): its media object and its bar as laid out.
    virtual IRVideoBar* RVideoBar(int i) = 0;
    virtual CZControlBar* VideoBarWnd(int i) = 0;
    // Full-screen display: the playing video bars float over the screen, or dock again.
    virtual void FloatVideoBars() = 0;
    virtual void RedockVideoBars() = 0;

    // ---- dialogs the frame owns ----
    virtual IDlgCastScreen* CastScreen() = 0;
    virtual IDlgAudition* Audition() = 0;
    virtual IDlgRecording* DlgRecording() = 0;
    virtual IClassroomDialog* Dialog(ClassroomDialog which) = 0;
    virtual bool HasWindow(FrameDialog dialog) const = 0;
    virtual bool IsWindowVisible(FrameDialog dialog) const = 0;
    virtual void DestroyDialogWindow(FrameDialog dialog) = 0;
    // The talk invitations from requester close and leave the frame's list.
    virtual void CloseChatInvites(uint32_t requester) = 0;

    // ---- class control; each with withdrawOthers not 0 also takes the right from the others ----
    virtual void RevokeSpeaking(int withdrawOthers) = 0;
    virtual void StopVideoCasters(int withdrawOthers) = 0;
    virtual void StopStudentScreenCast(int withdrawOthers) = 0;

protected:
    ~IFrameServices() = default;
};
