#pragma once

#include "core/wire/UserList.h"

#include <cstdint>
#include <functional>

class CClientEnv;
class IDlgCastScreen;
class IMediaLink;
class IStudentList;
class IScreenWnd;

// The main frame's commands of the screen broadcast and of the teacher's media tools, carried out
// for the frame by this subsystem. Each takes what it works on, so that tests can give their own.
// UI thread only.
namespace ScreenFrameCommands {

// Waits of a send-group sequence: the group is made, the packet sent, the group deleted.
constexpr int kGroupWaitMs = 300;

// 32854: the whole screen to the whole class, or the end of a running broadcast.
void OnDesktopBroadcast(CClientEnv& env, IDlgCastScreen& cast, IStudentList* list, IMediaLink& link);
// 32825: one program window, chosen with choose (0 for Cancel), to the whole class; place shows the
// chosen window over the work area and keeps it on top. The end of a running broadcast otherwise.
void OnProgramBroadcast(CClientEnv& env, IDlgCastScreen& cast, IStudentList* list,
                        const std::function<uintptr_t()>& choose, const std::function<void(uintptr_t)>& place);
// 32878 to 32885: a speed preset or the customised block to the selected students.
void OnRemoteSetting(uint32_t id, CClientEnv& env, const IStudentList& list, IMediaLink& link);
// 32886: grants or withdraws the screen-cast right of the one selected user.
void OnAllowScreenCast(CClientEnv& env, IStudentList& list, IMediaLink& link);
void ToggleScreenCastPermission(CClientEnv& env, const UserRecord& user, IMediaLink& link);
// The check state of 32886: exactly one user selected (a student or the assistant computer) while it
// holds the right.
bool IsScreenCastAllowedChecked(const IStudentList& list);

} // namespace ScreenFrameCommands
