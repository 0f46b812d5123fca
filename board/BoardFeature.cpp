#include "board/BoardFeature.h"

#include "board/BoardWnd.h"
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
};

} // namespace

void RegisterBoardFeature()
{
    RegisterBoardServices(std::make_unique<CBoardServices>());
}
