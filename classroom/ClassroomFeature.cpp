#include "classroom/ClassroomFeature.h"

#include "classroom/ForumView.h"
#include "core/NullServices.h"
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
};

} // namespace

void RegisterClassroomFeature()
{
    RegisterClassroomServices(std::make_unique<CClassroomServices>());
}
