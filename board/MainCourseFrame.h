#pragma once

#include "board/CourseCommands.h"

// The lesson commands' view of the program's main frame (FrameServices()): every call does nothing,
// or answers none, while there is no frame.
class CMainCourseFrame : public ICourseFrame
{
public:
    QWidget* MainWindow() override;
    void OnClassCommand(WPARAM wParam, const PacketInfo& info) override;
    void SetPaneButtonCheck(CommandPane pane, UINT id, bool checked) override;
    void SetPaneButtonEnabled(CommandPane pane, UINT id, bool enabled) override;
    void SetToolBarButtonState(UINT id, uint32_t state) override;
    void SetWorkMode(WorkMode mode) override;
    void PrepareClassForPlayback() override;
    CDlgRecording* RecordingDialog() override;
    uint32_t GetMaxQueuedVoiceBytes() override;
    void StopAllVoiceChannels() override;
};
