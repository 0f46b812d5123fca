#include "media/MediaFeature.h"

#include "media/DlgNetMovie.h"

#include "core/NullServices.h"
#include "core/ServiceRegistry.h"

#include <memory>

namespace {

// What this library implements so far; everything else still answers as the core's stand-in.
class CMediaServices : public CNullMediaServices
{
public:
    // ---- net movie ----
    std::unique_ptr<IDlgNetMovie> CreateDlgNetMovie() override { return std::make_unique<CDlgNetMovie>(); }
};

} // namespace

void RegisterMediaFeature()
{
    RegisterMediaServices(std::make_unique<CMediaServices>());
}
