#pragma once

#include "board/CoursePlayer.h"
#include "core/services/FrameCommands.h"
#include "core/services/FrameServices.h"
#include "core/wire/PacketInfo.h"
#include "core/wire/WorkMode.h"
#include "platform/framework/MessageTarget.h"
#include "platform/framework/WindowMessages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CClientEnv;
class CCourseRecorder;
class CDlgPlaySlider;
class CDlgRecording;
class CNetLinkWnd;
class QWidget;

// A replayed chunk on its way to the UI thread (wParam the chunk type).
constexpr UINT WM_PLAYCHUNK = WM_USER + 103;

// What the lesson commands need of the main frame. The program's frame implements it over the main
// window; tests give their own. Everything runs on the UI thread except OnClassCommand and the two
// voice calls, which the reader thread also makes.
class ICourseFrame
{
public:
    virtual QWidget* MainWindow() = 0;
    // The frame's dispatcher, as a received command is dispatched (any thread).
    virtual void OnClassCommand(WPARAM wParam, const PacketInfo& info) = 0;
    virtual void SetPaneButtonCheck(CommandPane pane, UINT id, bool checked) = 0;
    virtual void SetPaneButtonEnabled(CommandPane pane, UINT id, bool enabled) = 0;
    virtual void SetToolBarButtonState(UINT id, uint32_t state) = 0;
    virtual void SetWorkMode(WorkMode mode) = 0;
    // Gets the class ready to watch a lesson: every whiteboard page cleared, the discussion text
    // emptied, speaking, video casting and the students' screen casting withdrawn, a remote
    // tutoring ended and the private talk tabs closed.
    virtual void PrepareClassForPlayback() = 0;
    // The frame's recording status dialog; none without a frame.
    virtual CDlgRecording* RecordingDialog() = 0;
    // The voice channels that play lesson voice (any thread).
    virtual uint32_t GetMaxQueuedVoiceBytes() = 0;
    virtual void StopAllVoiceChannels() = 0;

protected:
    ~ICourseFrame() = default;
};

// The main frame's side of lesson recording and playback: the record command, the open, play,
// pause and stop commands, and the replay of every chunk the player reads — handled here through
// the frame's dispatcher with sender 0 on the replay path, then re-sent to the whole class.
//
// Threads: built and used on the UI thread. OnPlayChunk also runs on the player's reader thread
// (voice and video) and PostPlayChunk on any thread; neither waits for the UI thread. A recording
// that fails to write is reported from the writing thread by a posted message.
class CCourseCommands : public CMessageTarget, public ICoursePlayerOwner
{
public:
    // Asks for a file: the save dialog (save) or the open dialog; the empty string for cancel.
    using FileChooser = std::function<std::string(bool save, const std::string& folder, const std::string& proposed)>;

    // The recorder and player are the environment's; either may be missing (nothing to record or
    // play with).
    CCourseCommands(CClientEnv& env, CNetLinkWnd& link, ICourseFrame& frame);
    ~CCourseCommands() override;

    // Command 32790: stops a running recording, or asks for a file and starts one (a teacher or
    // assistant always, a student only with the may-record flag).
    void OnRecordCourse();
    // Command 57601: asks for a recorded lesson and plays it.
    void OnCourseOpen();
    // Opens a lesson for playback and prepares the class; false when it did not open.
    bool StartCoursePlay(const std::string& path);
    void OnCoursePlay();     // 32811
    void OnCoursePause();    // 32815
    void OnCoursePlayStop(); // 32812; also before another feature starts casting
    // Handles a command of this group; false for another id.
    bool OnLessonCommand(UINT id);
    // The update state of a lesson command: stop while a lesson is loaded, play while one is loaded
    // and paused, pause while one is loaded and playing; recording and opening are always enabled.
    static bool IsLessonCommandEnabled(UINT id, bool loaded, bool paused);
    bool IsLessonCommandEnabled(UINT id) const;
    // Enables and disables the play, pause and stop buttons as the player stands.
    void UpdatePlayButtons();
    // Lights play while a lesson plays and pause while one is paused.
    void UpdatePlayChecks();

    // One replayed chunk: the end marker stops playback; a replayed type becomes its command,
    // handled here as received and (but a page announcement) re-sent to the whole class.
    void OnPlayChunk(CourseChunkType type, std::unique_ptr<CourseChunk> chunk) override;
    void PostPlayChunk(CourseChunkType type, std::unique_ptr<CourseChunk> chunk,
                       std::unique_ptr<CChunkHandOver> handOver) override;
    uint32_t GetMaxQueuedVoiceBytes() override;
    void StopAllVoiceChannels() override;
    bool PlayLoop() override;
    void OnPlayStateChanged() override;

    // The commands of the program's main frame while it has them (UI thread).
    static CCourseCommands* Current();

    CCourseRecorder* Recorder() const;
    CCoursePlayer* Player() const;
    CDlgPlaySlider* PlaySlider() const;
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // The folder recorded lessons are kept in, and the name proposed for a new one.
    std::string CoursewareFolder() const;
    static std::string ProposedName(uint32_t tick);

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    bool OnCommand(UINT id) override;

private:
    std::string ChooseFile(bool save, const std::string& proposed);
    void ResendToClass(const ReplayCommand& replay, const CourseChunk& chunk);
    void EmptyClassDiscussion();
    void AnnounceVoiceCast();
    void OnRecordingFailed(const std::string& reason);
    void ShowError(const std::string& text);

    CClientEnv& m_env;
    CNetLinkWnd& m_link;
    ICourseFrame& m_frame;
    FileChooser m_chooseFile;
    // Counts playbacks started and stopped; chunks posted by an earlier one are dropped.
    std::atomic<uint32_t> m_generation{0};
};
