#pragma once

#include "core/services/FrameServices.h"
#include "core/wire/Protocol.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CClientEnv;
class ICourseChunkWriter;
class QWidget;

// What the video windows use of the client around them: the environment, the network object, the
// main frame and its student list, the lesson recorder and player. The program's host goes over
// the client's globals; tests put a fake in its place. Sending may be called from any thread, the
// rest on the UI thread.
class IVideoHost
{
public:
    virtual ~IVideoHost() = default;

    virtual CClientEnv& Env() = 0;

    // ---- network ----
    // A packet on the session link (control commands).
    virtual void SendSession(std::span<const uint8_t> packet) = 0;
    // A video packet to the server: by UDP, or on the video links when ReceiveProtocol is 0. Any thread.
    virtual void SendMedia(std::span<const uint8_t> packet, int bandwidthKbps) = 0;
    // TCP mode: connects video link 1, then 2; false (both closed) when either fails.
    virtual bool OpenVideoLinks() = 0;
    virtual void CloseVideoLinks() = 0;
    virtual void CreateGroup(GroupId group, std::span<const uint32_t> ids) = 0;
    virtual void DeleteGroup(GroupId group) = 0;
    virtual void AddGroupMembers(GroupId group, std::span<const uint32_t> ids) = 0;
    virtual void RemoveGroupMembers(GroupId group, std::span<const uint32_t> ids) = 0;
    virtual void SetUserFlag(uint32_t userId, uint32_t flagMask, bool on) = 0;
    // Removes a peer from the UDP socket's peer table.
    virtual void DeleteUdpUser(uint32_t userId) = 0;
    // The own local IPv4 address as sent at login (network order).
    virtual uint32_t LocalAddress() = 0;

    // ---- main frame ----
    virtual QWidget* MainWindow() = 0;
    virtual bool IsMainMinimised() = 0;
    // The student list: the selected members' ids (the whole roster for "All member"), every id.
    virtual std::vector<uint32_t> SelectedUserIds() = 0;
    virtual std::vector<uint32_t> AllUserIds() = 0;
    // Redraws the members' rows of the student list.
    virtual void RefreshUsers(std::span<const uint32_t> ids) = 0;
    virtual void SetPaneButtonCheck(CommandPane pane, uint32_t id, bool checked) = 0;
    // WM_FLOATBAR: the frame floats and shows the video bar when it is hidden. Any thread.
    virtual void PostFloatBar(QWidget* bar) = 0;
    // The frame's video bars float over the screen while a video is full screen on the primary
    // monitor, and dock again afterwards.
    virtual void FloatVideoBars() = 0;
    virtual void RedockVideoBars() = 0;
    virtual void RequestAssistantPower(uint32_t bit) = 0;
    // The screen-broadcast window of the frame.
    virtual bool HasCastScreenWindow() = 0;
    virtual void DestroyCastScreenWindow() = 0;

    // ---- lessons ----
    virtual bool IsLessonPlaying() = 0;
    virtual void StopLessonPlayback() = 0;
    // The recorder's chunk writer while one exists; any thread.
    virtual ICourseChunkWriter* Recorder() = 0;
};

// The host in force: the program's unless a test set another (borrowed; none restores it).
IVideoHost& VideoHost();
void SetVideoHost(IVideoHost* host);

// Header builders with the own id of the host's environment.
void AppendGroupHeader(std::vector<uint8_t>& out, GroupId group, uint32_t innerWord);
void AppendUserHeader(std::vector<uint8_t>& out, uint32_t userId, uint32_t innerWord);
