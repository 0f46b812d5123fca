#include "board/BoardFeature.h"

#include "board/BoardWnd.h"
#include "board/CourseArchive.h"
#include "board/CourseTreeCtrl.h"
#include "board/LumivarentaView.h"
#include "board/OfficeConverter.h"
#include "core/ClientEnv.h"
#include "core/NetLinkWnd.h"
#include "core/NullServices.h"
#include "core/ServiceRegistry.h"

#include <memory>

namespace {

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
}
