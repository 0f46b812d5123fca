#include "board/BoardFeature.h"

#include "board/BoardWnd.h"
#include "board/CourseArchive.h"
#include "board/CourseCommands.h"
#include "board/CoursePlayer.h"
#include "board/CourseRecorder.h"
#include "board/CourseTreeCtrl.h"
#include "board/DlgPlaySlider.h"
#include "board/DlgRecording.h"
#include "board/FileViewer.h"
#include "board/LumivarentaView.h"
#include "board/MainCourseFrame.h"
#include "board/OfficeConverter.h"
#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"

#include <memory>

namespace {

// The lesson commands of the program's main frame, over the frame itself.
class CFrameLessonCommands : public ILessonCommands
{
public:
    CFrameLessonCommands(CClientEnv& env, CNetLinkWnd& link) : m_commands(env, link, m_frame) {}
    bool OnLessonCommand(unsigned int id) override { return m_commands.OnLessonCommand(id); }

private:
    CMainCourseFrame m_frame;
    CCourseCommands m_commands;
};

// What this library implements so far; everything else still answers as the core's stand-in.
class CBoardServices : public CNullBoardServices
{
public:
    // ---- annotation board ----
    std::unique_ptr<IBoardWnd> CreateBoardWnd() override { return std::make_unique<CBoardWnd>(); }

    // The work area of the environment's user, sending through the client's network object.
    std::unique_ptr<ILumivarentaView> CreateLumivarentaView(QWidget* parent) override
    {
        if (!g_env)
            return nullptr;
        return std::make_unique<CLumivarentaView>(*g_env, g_netLink, parent);
    }

    // ---- lesson recording and playback ----
    std::unique_ptr<IDlgPlaySlider> CreateDlgPlaySlider() override { return std::make_unique<CDlgPlaySlider>(); }
    std::unique_ptr<ICourseRecorder> CreateCourseRecorder() override { return std::make_unique<CCourseRecorder>(); }
    std::unique_ptr<ICoursePlayer> CreateCoursePlayer() override { return std::make_unique<CCoursePlayer>(); }
    std::unique_ptr<IDlgRecording> CreateDlgRecording() override { return std::make_unique<CDlgRecording>(); }
    std::unique_ptr<ILessonCommands> CreateLessonCommands() override
    {
        if (!g_env)
            return nullptr;
        return std::make_unique<CFrameLessonCommands>(*g_env, g_netLink);
    }
    void OnRecordCourse() override
    {
        if (CCourseCommands* commands = CCourseCommands::Current())
            commands->OnRecordCourse();
    }
    void OnCoursePlayStop() override
    {
        if (CCourseCommands* commands = CCourseCommands::Current())
            commands->OnCoursePlayStop();
    }
    bool StartCoursePlay(const std::string& path) override
    {
        CCourseCommands* commands = CCourseCommands::Current();
        return commands && commands->StartCoursePlay(path);
    }
    bool DeletePackedCourseCopy(const std::string& receiveDir, const std::string& path) override
    {
        return ::DeletePackedCourseCopy(receiveDir, path);
    }

    // ---- courseware ----

    // The three converter libraries of the program folder, loaded while the environment is built.
    std::unique_ptr<IOfficeConverter> CreateOfficeConverter() override { return std::make_unique<COfficeConverter>(); }
    std::unique_ptr<IZipArchive> CreateZipArchive() override { return std::make_unique<CCourseArchive>(); }
    // The course tree of the environment's user on the classroom pane's "Course" tab.
    std::unique_ptr<ICourseTreeCtrl> CreateCourseTreeCtrl(QWidget* parent) override
    {
        if (!g_env)
            return nullptr;
        return std::make_unique<CCourseTreeCtrl>(*g_env, parent);
    }
};

} // namespace

void RegisterBoardFeature()
{
    RegisterBoardServices(std::make_unique<CBoardServices>());
    // Files the desktop cannot open are shown by the client's own browser.
    RegisterFileViewer(std::make_unique<CFileViewer>());
}
