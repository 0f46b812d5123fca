#pragma once

// Parts of a main frame that a dispatcher under test asks for but that a suite never uses: a class
// control that does nothing, a net movie window that has none, and a frame with none of its panes.

#include "core/frame/ClassCommandDispatcher.h"
#include "core/services/MediaServices.h"
#include "core/services/NullServices.h"

class NoClassControl : public IClassControl
{
public:
    void ApplyMasterMode() override {}
    void ApplyFreeSpeakMode() override {}
    void OnKickedOut(uint32_t) override {}
    void OnAssistantPowers(uint32_t, uint32_t) override {}
    void OnAssistantPowerRequest(uint32_t) override {}
    void StopStudentScreenCast(int) override {}
    void OnSpeakerChanged(uint8_t) override {}
};

class NoNetMovie : public IDlgNetMovie
{
public:
    bool HasWindow() const override { return false; }
    void OnNetMovieCommand(const uint8_t*, size_t) override {}
    void SetPacketSize(int) override {}
    void StopAndClose() override {}
    bool Create(QWidget*) override { return false; }
    void ShowWindow(bool) override {}
    void DestroyWindow() override {}
};

// A main frame without panes, dialog windows or links, as a dispatcher sees it; a suite overrides
// what it gives the dispatcher.
class NoPanesCommandFrame : public IClassCommandFrame
{
public:
    void SetWorkMode(WorkMode) override {}
    bool IsDisplayVisible(WorkDisplay) const override { return false; }
    IForumView* ForumView() override { return nullptr; }
    ILumivarentaView* MainView() override { return nullptr; }
    IAVView* AVView() override { return nullptr; }
    IDlgMessage* MessageDialog() override { return nullptr; }
    void SetPaneButtonCheck(CommandPane, UINT, bool) override {}
    void SetToolBarButtonState(UINT, uint32_t) override {}
    bool IsOwnVideoShown() const override { return false; }
    void SlideStatusPanel(int) override {}
    IDlgCastScreen* CastScreen() override { return nullptr; }
    IDlgNetMovie& NetMovie() override { return m_movie; }
    IDlgAudition* Audition() override { return nullptr; }
    IDlgChatRequest& ChatRequest() override { return m_chat; }
    bool HasWindow(FrameDialog) const override { return false; }
    bool IsWindowVisible(FrameDialog) const override { return false; }
    void ShowDialogWindow(FrameDialog, bool) override {}
    void DestroyDialogWindow(FrameDialog) override {}
    bool CreateNetMovieWindow() override { return false; }
    bool ShowChatInvite(IDlgChatInvite&) override { return false; }
    QWidget* MainWindow() override { return nullptr; }
    QWidget* FullScreenDisplay() override { return nullptr; }
    void PostFrameMessage(UINT, WPARAM, LPARAM) override {}
    void StartHook() override {}
    void StopHook() override {}
    void RunAsTeacher(int) override {}
    void SendSession(std::span<const uint8_t>) override {}
    void SetUserFlag(uint32_t, uint32_t, uint8_t) override {}
    IClassControl& ClassControl() override { return m_control; }

private:
    NoNetMovie m_movie;
    CNullDlgChatRequest m_chat;
    NoClassControl m_control;
};
