#include "media/MediaFeature.h"

#include "core/NullServices.h"
#include "core/ServiceRegistry.h"
#include "media/DlgNetMovie.h"
#include "media/MCIWnd.h"

#include <memory>

namespace {

// What this library implements so far; everything else still answers as the core's stand-in.
class CMediaServices : public CNullMediaServices
{
public:
    // ---- net movie ----
    std::unique_ptr<IDlgNetMovie> CreateDlgNetMovie() override { return std::make_unique<CDlgNetMovie>(); }

    // ---- media player window ----
    std::unique_ptr<IMCIWnd> CreateMCIWnd() override { return std::make_unique<CMCIWnd>(); }
};

} // namespace

void RegisterMediaFeature()
{
    RegisterMediaServices(std::make_unique<CMediaServices>());
}
