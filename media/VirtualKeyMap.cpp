#include "media/VirtualKeyMap.h"

#include "platform/system/VirtualKeys.h"

#include <Qt>

uint8_t QtKeyToVirtualKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return uint8_t(vk::KeyA + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return uint8_t(vk::Key0 + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return uint8_t(vk::F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return vk::Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return vk::Tab;
    case Qt::Key_Clear:
        return vk::Clear;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return vk::Return;
    case Qt::Key_Shift:
        return vk::Shift;
    case Qt::Key_Control:
        return vk::Control;
    case Qt::Key_Alt:
        return vk::Menu;
    case Qt::Key_Pause:
        return vk::Pause;
    case Qt::Key_CapsLock:
        return vk::Capital;
    case Qt::Key_Escape:
        return vk::Escape;
    case Qt::Key_Space:
        return vk::Space;
    case Qt::Key_PageUp:
        return vk::Prior;
    case Qt::Key_PageDown:
        return vk::Next;
    case Qt::Key_End:
        return vk::End;
    case Qt::Key_Home:
        return vk::Home;
    case Qt::Key_Left:
        return vk::Left;
    case Qt::Key_Up:
        return vk::Up;
    case Qt::Key_Right:
        return vk::Right;
    case Qt::Key_Down:
        return vk::Down;
    case Qt::Key_Print:
        return vk::Snapshot;
    case Qt::Key_Insert:
        return vk::Insert;
    case Qt::Key_Delete:
        return vk::Delete;
    case Qt::Key_Help:
        return vk::Help;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return vk::LWin;
    case Qt::Key_Super_R:
        return vk::RWin;
    case Qt::Key_Menu:
        return vk::Apps;
    case Qt::Key_Asterisk:
        return vk::Multiply;
    case Qt::Key_Plus:
        return vk::Add;
    case Qt::Key_NumLock:
        return vk::NumLock;
    case Qt::Key_ScrollLock:
        return vk::Scroll;
    case Qt::Key_Semicolon:
        return vk::Oem1;
    case Qt::Key_Equal:
        return vk::OemPlus;
    case Qt::Key_Comma:
        return vk::OemComma;
    case Qt::Key_Minus:
        return vk::OemMinus;
    case Qt::Key_Period:
        return vk::OemPeriod;
    case Qt::Key_Slash:
        return vk::Oem2;
    case Qt::Key_QuoteLeft:
        return vk::Oem3;
    case Qt::Key_BracketLeft:
        return vk::Oem4;
    case Qt::Key_Backslash:
        return vk::Oem5;
    case Qt::Key_BracketRight:
        return vk::Oem6;
    case Qt::Key_Apostrophe:
        return vk::Oem7;
    default:
        return 0;
    }
}
