#include "board/BoardFeature.h"

#include "board/BoardWnd.h"
#include "board/LumivarentaView.h"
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
};

} // namespace

void RegisterBoardFeature()
{
    RegisterBoardServices(std::make_unique<CBoardServices>());
}
