#include "classroom/ClassroomFeature.h"

#include "classroom/ControlFeature.h"
#include "classroom/RemoteControl.h"
#include "classroom/ForumView.h"
#include "core/NullServices.h"
#include "core/ProgramRunner.h"
#include "core/ServiceRegistry.h"

#include <memory>

namespace {

// What this library implements so far; everything else still answers as the core's stand-in.
class CClassroomServices : public CNullClassroomServices
{
public:
    // ---- discussion pane and system messages ----
    std::unique_ptr<IForumView> CreateForumView(QWidget* parent) override
    {
        return std::make_unique<CForumView>(parent);
    }

    std::unique_ptr<IClassroomDialog> CreateDialog(ClassroomDialog which) override
    {
        if (which == ClassroomDialog::LockScreen)
            return Control().CreateLockScreen();
        return CNullClassroomServices::CreateDialog(which);
    }

    bool OnFrameCommand(unsigned id) override { return Control().OnFrameCommand(id); }

    // ---- control of the students' computers ----
    void OnComputerCommand(uint32_t senderId, const uint8_t* data, size_t len) override
    {
        Control().OnComputerCommand(senderId, data, len);
    }
    void LoadInputHook() override { Control().LoadInputHook(); }
    void HookLock(int lock, int) override { Control().HookLock(lock != 0); }
    void StartHook() override { Control().StartHook(); }
    void StopHook() override { Control().StopHook(); }
    void RunAsTeacher(int flag) override { Control().RunAsTeacher(flag); }
    void ReleaseModifierKeys() override { Control().ReleaseModifierKeys(); }
    void ReleaseCursorClip() override { Control().ReleaseCursorClip(); }
    void SendRemoteTutorStop() override { Control().SendRemoteTutorStop(); }
    void EndShareProgram() override { Control().Remote().EndShareProgram(); }
    void CloseProgram(const std::string& file, int flag) override { Control().CloseProgram(file, flag); }
    std::unique_ptr<IProgramRunner> CreateProgramRunner() override { return Control().CreateProgramRunner(); }
    uintptr_t SelectProgram(QWidget* owner) override { return Control().SelectProgram(owner); }

private:
    // Made on first use, on the UI thread.
    CControlFeature& Control()
    {
        if (!m_control)
            m_control = std::make_unique<CControlFeature>();
        return *m_control;
    }

    std::unique_ptr<CControlFeature> m_control;
};

} // namespace

void RegisterClassroomFeature()
{
    RegisterClassroomServices(std::make_unique<CClassroomServices>());
}
