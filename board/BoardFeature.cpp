#include "board/BoardFeature.h"

#include "core/NullServices.h"
#include "core/ServiceRegistry.h"

#include <memory>

namespace {

// What this library implements so far; everything else still answers as the core's stand-in.
class CBoardServices : public CNullBoardServices
{
};

} // namespace

void RegisterBoardFeature()
{
    RegisterBoardServices(std::make_unique<CBoardServices>());
}
