#include "core/services/ServiceRegistry.h"

#include "core/services/NullServices.h"

#include <atomic>

namespace {

template <class Interface, class Standin> struct ServiceSlot
{
    std::unique_ptr<Interface> registered;
    Standin standin;

    Interface& Get() { return registered ? *registered : standin; }
};

ServiceSlot<IBoardServices, CNullBoardServices>& BoardSlot()
{
    static ServiceSlot<IBoardServices, CNullBoardServices> slot;
    return slot;
}

ServiceSlot<IMediaServices, CNullMediaServices>& MediaSlot()
{
    static ServiceSlot<IMediaServices, CNullMediaServices> slot;
    return slot;
}

ServiceSlot<IClassroomServices, CNullClassroomServices>& ClassroomSlot()
{
    static ServiceSlot<IClassroomServices, CNullClassroomServices> slot;
    return slot;
}

// Read on the receive and lesson reader threads while the UI thread registers.
std::atomic<IFrameServices*> s_frame{nullptr};

CNullFrameServices& FrameStandin()
{
    static CNullFrameServices standin;
    return standin;
}

} // namespace

void RegisterBoardServices(std::unique_ptr<IBoardServices> services)
{
    BoardSlot().registered = std::move(services);
}

void RegisterMediaServices(std::unique_ptr<IMediaServices> services)
{
    MediaSlot().registered = std::move(services);
}

void RegisterClassroomServices(std::unique_ptr<IClassroomServices> services)
{
    ClassroomSlot().registered = std::move(services);
}

IBoardServices& BoardServices()
{
    return BoardSlot().Get();
}

IMediaServices& MediaServices()
{
    return MediaSlot().Get();
}

IClassroomServices& ClassroomServices()
{
    return ClassroomSlot().Get();
}

void RegisterFrameServices(IFrameServices* frame)
{
    s_frame.store(frame);
}

void UnregisterFrameServices(const IFrameServices* frame)
{
    IFrameServices* expected = const_cast<IFrameServices*>(frame);
    s_frame.compare_exchange_strong(expected, nullptr);
}

IFrameServices& FrameServices()
{
    IFrameServices* frame = s_frame.load();
    return frame ? *frame : FrameStandin();
}

namespace {
IWorkAreaBarMaker* g_workAreaBarMaker = nullptr;
} // namespace

void RegisterWorkAreaBarMaker(IWorkAreaBarMaker* maker)
{
    g_workAreaBarMaker = maker;
}

IWorkAreaBar* CreateWorkAreaBar(CClientEnv& env, QWidget* parent)
{
    return g_workAreaBarMaker ? g_workAreaBarMaker->Create(env, parent) : nullptr;
}

void ReleaseWorkAreaBar(const IWorkAreaBar* bar)
{
    if (g_workAreaBarMaker)
        g_workAreaBarMaker->Release(bar);
}
