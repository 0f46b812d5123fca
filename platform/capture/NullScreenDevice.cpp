#include "platform/capture/ScreenDevice.h"

#include <cstdlib>
#include <cstring>

namespace {

// No display to capture: every cast is refused with the reason.
class CNullScreenDevice : public IScreenDevice
{
public:
    bool Open(std::string& error) override
    {
        error = "No X display is open: the screen cannot be captured.";
        return false;
    }
    void Close() override {}
    bool IsOpen() const override { return false; }
    QSize ScreenSize() const override { return {}; }
    bool Grab(const QRect&, ScreenFrame&) override { return false; }
    bool CursorPos(QPoint&) override { return false; }
    ScreenWindow ForegroundWindow() override { return 0; }
    bool IsWindowOrChildOf(ScreenWindow, ScreenWindow) override { return false; }
    bool WindowRect(ScreenWindow, QRect&) override { return false; }
};

} // namespace

std::unique_ptr<IScreenDevice> CreateNullScreenDevice()
{
    return std::make_unique<CNullScreenDevice>();
}

std::unique_ptr<IScreenDevice> CreateScreenDevice()
{
    const char* choice = std::getenv("ORVANTA_SCREEN_DEVICE");
    if (choice && std::strcmp(choice, "null") == 0)
        return CreateNullScreenDevice();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return CreateNullScreenDevice();
    return CreateX11ScreenDevice();
}
