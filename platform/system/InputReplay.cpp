#include "platform/system/InputReplay.h"

#include "platform/system/VirtualKeys.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr uint64_t kOwnEventLifeMs = 2000;
constexpr size_t kOwnEventLimit = 256;

uint64_t NowMs()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

class CXTestInputReplay : public IInputReplay
{
public:
    ~CXTestInputReplay() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool Open(std::string& error) override
    {
        std::lock_guard lock(m_lock);
        if (m_display)
            return true;
        m_display = XOpenDisplay(nullptr);
        if (!m_display) {
            error = "No X display is open: remote input cannot be replayed.";
            return false;
        }
        int event = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_display, &event, &errorBase, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
            error = "The X server has no XTEST extension: remote input cannot be replayed.";
            return false;
        }
        const int screen = DefaultScreen(m_display);
        m_width = DisplayWidth(m_display, screen);
        m_height = DisplayHeight(m_display, screen);
        return true;
    }

    void MouseEvent(uint32_t flags, int x, int y, uint32_t extra) override
    {
        std::lock_guard lock(m_lock);
        if (!m_display)
            return;
        const bool own = extra == kSyntheticInputMarker;
        if (flags & MOUSEEVENTF_ABSOLUTE) {
            // The 0..65535 scale back to pixels, rounding to the nearest.
            const int px = int((int64_t(x) * (m_width - 1) + 32767) / 65535);
            const int py = int((int64_t(y) * (m_height - 1) + 32767) / 65535);
            XTestFakeMotionEvent(m_display, -1, px, py, CurrentTime);
            if (own)
                NoteOwnEvent(SyntheticKind::Motion, 0);
        }
        struct Button
        {
            uint32_t flag;
            unsigned button;
            bool press;
        };
        static const Button kButtons[] = {
            {MOUSEEVENTF_LEFTDOWN, 1, true}, {MOUSEEVENTF_LEFTUP, 1, false},    {MOUSEEVENTF_RIGHTDOWN, 3, true},
            {MOUSEEVENTF_RIGHTUP, 3, false}, {MOUSEEVENTF_MIDDLEDOWN, 2, true}, {MOUSEEVENTF_MIDDLEUP, 2, false},
        };
        for (const Button& b : kButtons) {
            if (!(flags & b.flag))
                continue;
            if (own)
                NoteOwnEvent(b.press ? SyntheticKind::ButtonDown : SyntheticKind::ButtonUp, b.button);
            XTestFakeButtonEvent(m_display, b.button, b.press ? True : False, CurrentTime);
        }
        XFlush(m_display);
    }

    void KeyEvent(uint8_t virtualKey, uint8_t, uint32_t flags, uint32_t extra) override
    {
        std::lock_guard lock(m_lock);
        if (!m_display)
            return;
        const KeySym sym = VirtualKeyToKeysym(virtualKey);
        if (sym == 0)
            return;
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        if (code == 0)
            return;
        const bool up = (flags & KEYEVENTF_KEYUP) != 0;
        if (extra == kSyntheticInputMarker)
            NoteOwnEvent(up ? SyntheticKind::KeyUp : SyntheticKind::KeyDown, code);
        XTestFakeKeyEvent(m_display, code, up ? False : True, CurrentTime);
        XFlush(m_display);
    }

private:
    std::mutex m_lock;
    Display* m_display = nullptr;
    int m_width = 1;
    int m_height = 1;
};

} // namespace

bool IInputReplay::TakeOwnEvent(SyntheticKind kind, uint32_t code)
{
    std::lock_guard lock(m_mutex);
    const uint64_t now = NowMs();
    std::erase_if(m_noted, [now](const Noted& n) { return now - n.tickMs > kOwnEventLifeMs; });
    for (auto it = m_noted.begin(); it != m_noted.end(); ++it) {
        if (it->kind == kind && (kind == SyntheticKind::Motion || it->code == code)) {
            m_noted.erase(it);
            return true;
        }
    }
    return false;
}

void IInputReplay::NoteOwnEvent(SyntheticKind kind, uint32_t code)
{
    std::lock_guard lock(m_mutex);
    if (m_noted.size() >= kOwnEventLimit)
        m_noted.erase(m_noted.begin());
    m_noted.push_back({kind, code, NowMs()});
}

void CNullInputReplay::MouseEvent(uint32_t flags, int x, int y, uint32_t extra)
{
    m_records.push_back({true, flags, x, y, 0, extra});
}

void CNullInputReplay::KeyEvent(uint8_t virtualKey, uint8_t, uint32_t flags, uint32_t extra)
{
    m_records.push_back({false, flags, 0, 0, virtualKey, extra});
}

std::unique_ptr<IInputReplay> CreateXTestInputReplay()
{
    return std::make_unique<CXTestInputReplay>();
}

std::unique_ptr<IInputReplay> CreateInputReplay()
{
    const char* choice = std::getenv("ORVANTA_INPUT_DEVICE");
    const char* display = std::getenv("DISPLAY");
    if ((choice && std::strcmp(choice, "null") == 0) || !display || !*display)
        return std::make_unique<CNullInputReplay>();
    return CreateXTestInputReplay();
}

uint32_t VirtualKeyToKeysym(uint8_t k)
{
    if (k >= vk::KeyA && k <= vk::KeyZ)
        return XK_a + (k - vk::KeyA);
    if (k >= vk::Key0 && k <= vk::Key9)
        return XK_0 + (k - vk::Key0);
    if (k >= vk::Numpad0 && k <= vk::Numpad9)
        return XK_KP_0 + (k - vk::Numpad0);
    if (k >= vk::F1 && k <= vk::F24)
        return XK_F1 + (k - vk::F1);
    switch (k) {
    case vk::Back:
        return XK_BackSpace;
    case vk::Tab:
        return XK_Tab;
    case vk::Clear:
        return XK_Clear;
    case vk::Return:
        return XK_Return;
    case vk::Shift:
    case vk::LShift:
        return XK_Shift_L;
    case vk::RShift:
        return XK_Shift_R;
    case vk::Control:
    case vk::LControl:
        return XK_Control_L;
    case vk::RControl:
        return XK_Control_R;
    case vk::Menu:
    case vk::LMenu:
        return XK_Alt_L;
    case vk::RMenu:
        return XK_Alt_R;
    case vk::Pause:
        return XK_Pause;
    case vk::Capital:
        return XK_Caps_Lock;
    case vk::Escape:
        return XK_Escape;
    case vk::Space:
        return XK_space;
    case vk::Prior:
        return XK_Prior;
    case vk::Next:
        return XK_Next;
    case vk::End:
        return XK_End;
    case vk::Home:
        return XK_Home;
    case vk::Left:
        return XK_Left;
    case vk::Up:
        return XK_Up;
    case vk::Right:
        return XK_Right;
    case vk::Down:
        return XK_Down;
    case vk::Snapshot:
        return XK_Print;
    case vk::Insert:
        return XK_Insert;
    case vk::Delete:
        return XK_Delete;
    case vk::Help:
        return XK_Help;
    case vk::LWin:
        return XK_Super_L;
    case vk::RWin:
        return XK_Super_R;
    case vk::Apps:
        return XK_Menu;
    case vk::Multiply:
        return XK_KP_Multiply;
    case vk::Add:
        return XK_KP_Add;
    case vk::Separator:
        return XK_KP_Separator;
    case vk::Subtract:
        return XK_KP_Subtract;
    case vk::Decimal:
        return XK_KP_Decimal;
    case vk::Divide:
        return XK_KP_Divide;
    case vk::NumLock:
        return XK_Num_Lock;
    case vk::Scroll:
        return XK_Scroll_Lock;
    case vk::Oem1:
        return XK_semicolon;
    case vk::OemPlus:
        return XK_equal;
    case vk::OemComma:
        return XK_comma;
    case vk::OemMinus:
        return XK_minus;
    case vk::OemPeriod:
        return XK_period;
    case vk::Oem2:
        return XK_slash;
    case vk::Oem3:
        return XK_grave;
    case vk::Oem4:
        return XK_bracketleft;
    case vk::Oem5:
        return XK_backslash;
    case vk::Oem6:
        return XK_bracketright;
    case vk::Oem7:
        return XK_apostrophe;
    default:
        return 0;
    }
}
