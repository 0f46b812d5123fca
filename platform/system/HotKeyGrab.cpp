#include "platform/system/HotKeyGrab.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <memory>

namespace {

// The lock keys' modifier states the grab must hold for: none, Caps Lock, Num Lock and both.
constexpr uint16_t kLockStates[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

xcb_connection_t* Connection(void* c)
{
    return static_cast<xcb_connection_t*>(c);
}

// The keycode that gives keysym without modifiers, or 0.
xcb_keycode_t KeycodeOf(xcb_connection_t* c, unsigned keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr), &std::free);
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int per = reply->keysyms_per_keycode;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < per; ++j)
            if (syms[i * per + j] == keysym)
                return static_cast<xcb_keycode_t>(first + i);
    return 0;
}

} // namespace

CHotKeyGrab::~CHotKeyGrab()
{
    Stop();
}

bool CHotKeyGrab::Start(unsigned keysym, Pressed pressed, std::string* why)
{
    Stop();
    auto fail = [&](const std::string& text) {
        if (why)
            *why = text;
        if (m_connection)
            xcb_disconnect(Connection(m_connection));
        m_connection = nullptr;
        return false;
    };
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    m_connection = c;
    if (!c || xcb_connection_has_error(c))
        return fail("no X display to grab the key on");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return fail("the display has no screen");
    m_root = screens.data->root;
    m_keycode = KeycodeOf(c, keysym);
    if (m_keycode == 0)
        return fail("the keyboard has no such key");
    for (uint16_t state : kLockStates) {
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_grab_key_checked(c, 0, m_root, state, static_cast<xcb_keycode_t>(m_keycode),
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            std::free(error);
            return fail("another program holds the key");
        }
    }
    xcb_flush(c);
    m_pressed = std::move(pressed);
    m_run = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CHotKeyGrab::Run()
{
    xcb_connection_t* c = Connection(m_connection);
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    while (m_run.load()) {
        // A display that went away ends the watch; the program goes on.
        if (xcb_connection_has_error(c))
            return;
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            ::poll(&p, 1, 100);
            continue;
        }
        const bool press = (event->response_type & 0x7F) == XCB_KEY_PRESS &&
                           reinterpret_cast<xcb_key_press_event_t*>(event)->detail == m_keycode;
        std::free(event);
        if (press && m_pressed)
            m_pressed();
    }
}

void CHotKeyGrab::Stop()
{
    m_run = false;
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    if (m_connection) {
        xcb_connection_t* c = Connection(m_connection);
        if (!xcb_connection_has_error(c)) {
            for (uint16_t state : kLockStates)
                xcb_ungrab_key(c, static_cast<xcb_keycode_t>(m_keycode), m_root, state);
            xcb_flush(c);
        }
        xcb_disconnect(c);
    }
    m_connection = nullptr;
}
