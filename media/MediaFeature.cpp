#include "media/MediaFeature.h"

#include "core/NullServices.h"
#include "core/ServiceRegistry.h"

#include <memory>

namespace {

// What this library implements so far; everything else still answers as the core's stand-in.
class CMediaServices : public CNullMediaServices
{
};

} // namespace

void RegisterMediaFeature()
{
    RegisterMediaServices(std::make_unique<CMediaServices>());
}
