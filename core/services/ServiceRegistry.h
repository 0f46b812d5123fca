#pragma once

#include "core/services/BoardServices.h"
#include "core/services/ClassroomServices.h"
#include "core/services/FrameServices.h"
#include "core/services/MediaServices.h"

#include <memory>

// The feature subsystems register their implementations here at start-up, before the environment
// is built. Until one registers, the stand-ins of core/services/NullServices.h answer. Registering none
// (a null pointer) brings the stand-in back. Registration is a start-up step on the UI thread.
void RegisterBoardServices(std::unique_ptr<IBoardServices> services);
void RegisterMediaServices(std::unique_ptr<IMediaServices> services);
void RegisterClassroomServices(std::unique_ptr<IClassroomServices> services);

IBoardServices& BoardServices();
IMediaServices& MediaServices();
IClassroomServices& ClassroomServices();

// The main frame registers itself while it is up; it stays the frame's, which unregisters before
// it goes (unregistering another frame does nothing). Until then, and after, the stand-in of
// core/services/NullServices.h answers. Any thread may ask.
void RegisterFrameServices(IFrameServices* frame);
void UnregisterFrameServices(const IFrameServices* frame);
IFrameServices& FrameServices();
