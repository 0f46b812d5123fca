#pragma once

#include "core/services/BoardServices.h"
#include "core/services/ClassroomServices.h"
#include "core/services/MediaServices.h"

#include <memory>

// The feature subsystems register their implementations here at start-up, before the environment
// is built. Until one registers, the stand-ins of core/NullServices.h answer. Registering none
// (a null pointer) brings the stand-in back. Registration is a start-up step on the UI thread.
void RegisterBoardServices(std::unique_ptr<IBoardServices> services);
void RegisterMediaServices(std::unique_ptr<IMediaServices> services);
void RegisterClassroomServices(std::unique_ptr<IClassroomServices> services);

IBoardServices& BoardServices();
IMediaServices& MediaServices();
IClassroomServices& ClassroomServices();
