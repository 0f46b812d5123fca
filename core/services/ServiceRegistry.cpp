#include "core/services/ServiceRegistry.h"

#include "core/services/NullServices.h"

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
