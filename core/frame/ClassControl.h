#pragma once

#include "core/frame/ClassCommandDispatcher.h"
#include "core/session/GroupSendQueue.h"
#include "core/wire/Protocol.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CClientEnv;
class CDlgFind;
class CStudentListCtrl;
class IAVView;
class ICourseTreeCtrl;
class IDrawCanvasWnd;
class IForumView;
class ISessionRequests;
class QMenu;
class QObject;
class QWidget;

// What the class control needs of the main frame and its panes. The frame implements it; tests use
// a fake. UI thread only; pointer results are borrowed and may be none while the window is missing.
class IClassControlFrame
{
public:
    virtual QWidget* MainWindow() = 0;

    // Skinned panes (CSkinFormView::SetButtonCheck, SetButtonEnabled) and the button bar
    // (CToolBarView::SetButtonState, SetButtonCheck, its address box).
    virtual void SetPaneButtonCheck(CommandPane pane, UINT id, bool checked) = 0;
    virtual void SetPaneButtonEnabled(CommandPane pane, UINT id, bool enabled) = 0;
    virtual void SetToolBarButtonState(UINT id, uint32_t state) = 0;
    virtual void SetToolBarButtonCheck(UINT id, bool checked) = 0;
    virtual void EnableAddressBox(bool enable) = 0;
    // The courseware page is the work pane's display.
    virtual bool IsCoursewareVisible() const = 0;

    virtual IAVView* AVView() = 0;
    virtual IDrawCanvasWnd* Canvas() = 0;
    virtual IForumView* ForumView() = 0;
    // The own screen broadcast window runs and has a window; DestroyCastScreenWindow ends it.
    virtual bool IsCastScreenRunning() const = 0;
    virtual void DestroyCastScreenWindow() = 0;

    // The seat pane's two pages.
    virtual CStudentListCtrl* StudentList() = 0;
    virtual bool IsStudentListShown() const = 0;
    virtual ICourseTreeCtrl* CourseTree() = 0;

    // CSessionEventHandler::ResetClassState.
    virtual void ResetClassState(bool full) = 0;
    // Destroys the main window without the exit question, which ends the program.
    virtual void CloseMainWindow() = 0;

protected:
    ~IClassControlFrame() = default;
};

// The teacher's class control and every member's side of it: master-control and free-speaking
// modes, class start and stop with the class text, scores, kick-out, record and whiteboard rights,
// the member search, the assistant's powers, the speaker and the revokes of speaking, video casts
// and screen casts. The main frame owns it, routes the commands of these features to OnCommand and
// their menus' check marks to UpdateMenu; the dispatcher reaches it as IClassControl.
//
// UI thread only. Requests go out through ISessionRequests; multi-step sends run on timers.
class CClassControl : public IClassControl
{
public:
    using Scheduler = CGroupSendQueue::Scheduler;

    // scheduler: runs work after a delay on the UI thread; empty: Qt timers.
    CClassControl(IClassControlFrame& frame, CClientEnv& env, ISessionRequests& requests, Scheduler scheduler = {});
    ~CClassControl() override;
    CClassControl(const CClassControl&) = delete;
    CClassControl& operator=(const CClassControl&) = delete;

    // A command of these features; false for any other id.
    bool OnCommand(UINT id);
    // Checks and greys the entries of these features in a menu of the student list.
    void UpdateMenu(QMenu& menu);

    // ---- class-wide modes ----
    void OnMasterControlCommand();
    void OnFreeSpeakCommand();
    void ApplyMasterMode() override;
    void ApplyFreeSpeakMode() override;

    // ---- class start, stop and text ----
    void OnStartClass();
    void StartClass();
    void StopClass();
    void OnSetClassInfo();
    bool IsClassStarted() const { return m_classStarted != 0; }

    // ---- roster commands ----
    void OnAddScore();
    void OnDecreaseScore();
    void SendScoreCommand(std::span<const uint32_t> userIds, int32_t delta);
    void OnKickout();
    void OnToggleRecordRight();
    void OnToggleBoardRight();
    void OnAuthorizeRecord();
    void OnDisableRecord();
    void OnAuthorizeBoard();
    void OnDisableBoard();
    void SetFlagForSelectedStudents(uint32_t flag, uint8_t on);
    void OnFind();
    // The class-wide rights last set with "All member": newcomers are brought into line with them.
    bool RecordForAll() const { return m_recordForAll != 0; }
    bool BoardForAll() const { return m_boardForAll != 0; }
    CDlgFind* FindDialog() const { return m_dlgFind.get(); }
    void OnKickedOut(uint32_t minutes) override;

    // ---- assistant powers ----
    void SendAssistantPowers(uint32_t userId);
    void RequestAssistantPower(uint32_t bit);
    void OnGrantAssistantPower(uint32_t bit);
    void OnAskAssistantPower(uint32_t bit);
    void OnAssistantPowers(uint32_t sender, uint32_t powers) override;
    void OnAssistantPowerRequest(uint32_t bit) override;

    // ---- speaker and revokes ----
    void OnSpeakerChanged(uint8_t subCode) override;
    // Each with withdrawOthers not 0 also takes the right from every other member who holds it.
    void RevokeSpeaking(int withdrawOthers);
    void StopVideoCasters(int withdrawOthers);
    void StopStudentScreenCast(int withdrawOthers) override;

    // The names in the score prompts.
    std::string AddScoreNames(std::span<const uint32_t> targets) const;
    std::string DecreaseScoreNames(std::span<const uint32_t> targets) const;
    // The kick-out notice with the minutes written with two decimals.
    static std::string KickedOutText(uint32_t minutes);

private:
    uint32_t OwnId() const;
    uint32_t OwnRole() const;
    void Information(const char* text);
    // Header-only or short packets.
    void SendToClass(uint32_t innerWord);
    void SendToUser(uint32_t userId, uint32_t innerWord, std::span<const uint8_t> payload = {});
    // The courseware page and work-mode buttons a student under master control may use or not.
    void EnableLeadingButtons(bool enable, bool pageButtons);
    std::vector<uint32_t> SelectedIds() const;
    std::vector<uint32_t> ScoreTargets() const;
    // Runs the score dialog; false on Cancel.
    bool AskScore(const std::string& prompt, int& value);
    void AfterClassSetting(int& forAll, int value);
    uint32_t AutoGrantedPowers() const;

    IClassControlFrame& m_frame;
    CClientEnv& m_env;
    ISessionRequests& m_requests;
    std::unique_ptr<QObject> m_timerContext; // Qt timers of the default scheduler die with it
    std::unique_ptr<CGroupSendQueue> m_groupSends;
    std::unique_ptr<CDlgFind> m_dlgFind;
    int m_classStarted = 0;
    int m_recordForAll = 1;
    int m_boardForAll = 1;
    // Expires when this object goes, so a command that ends the main window stops touching it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
