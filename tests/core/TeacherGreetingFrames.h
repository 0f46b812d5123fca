#pragma once

// Frames for suites that run a teacher's session events and class control together: a class control
// without panes, and a session events' frame whose student list keeps the teacher and assistant
// copies as the real one does and whose powers word is the class control's.

#include "core/frame/ClassControl.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/UserRecord.h"

class NoPanesControlFrame : public IClassControlFrame
{
public:
    QWidget* MainWindow() override { return nullptr; }
    void SetPaneButtonCheck(CommandPane, UINT, bool) override {}
    void SetPaneButtonEnabled(CommandPane, UINT, bool) override {}
    void SetToolBarButtonState(UINT, uint32_t) override {}
    void SetToolBarButtonCheck(UINT, bool) override {}
    void EnableAddressBox(bool) override {}
    bool IsCoursewareVisible() const override { return false; }
    IAVView* AVView() override { return nullptr; }
    IDrawCanvasWnd* Canvas() override { return nullptr; }
    IForumView* ForumView() override { return nullptr; }
    bool IsCastScreenRunning() const override { return false; }
    void DestroyCastScreenWindow() override {}
    CStudentListCtrl* StudentList() override { return nullptr; }
    bool IsStudentListShown() const override { return true; }
    ICourseTreeCtrl* CourseTree() override { return nullptr; }
    void ResetClassState(bool) override {}
    void CloseMainWindow() override {}
};

// Base is a fake session events' frame (FakeSessionFrame or one derived from it).
template <class Base> class TeacherGreetingFrame : public Base
{
public:
    void FillUsers() override
    {
        Base::FillUsers();
        for (const UserPtr& user : env->m_userList.Snapshot()->Users())
            Copy(*user);
    }
    void AddOrUpdateUser(const UserRecord& u) override
    {
        Base::AddOrUpdateUser(u);
        Copy(u);
    }
    void SendAssistantPowers(uint32_t id) override
    {
        if (control)
            control->SendAssistantPowers(id);
    }

    CClientEnv* env = nullptr;
    CClassControl* control = nullptr;

private:
    void Copy(const UserRecord& u)
    {
        if (u.role == UserRoleTeacher)
            env->m_teacher = u;
        if (u.role == UserRoleAssistant)
            env->m_assistant = u;
    }
};
