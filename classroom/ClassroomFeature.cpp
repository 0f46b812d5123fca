#include "classroom/ClassroomFeature.h"

#include "core/NullServices.h"
#include "core/ServiceRegistry.h"

#include <memory>

namespace {

// What this library implements so far; everything else still answers as the core's stand-in.
class CClassroomServices : public CNullClassroomServices
{
};

} // namespace

void RegisterClassroomFeature()
{
    RegisterClassroomServices(std::make_unique<CClassroomServices>());
}
