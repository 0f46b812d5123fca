#include "platform/system/ModifierKeys.h"

#include "platform/system/SyntheticInput.h"
#include "platform/system/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

bool SendModifierKeyUps(uint32_t extra)
{
    CX11Connection connection;
    Display* d = connection.get();
    if (!d)
        return false;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor))
        return false;
    const KeySym keys[] = {XK_Control_L, XK_Control_R, XK_Shift_L, XK_Shift_R, XK_Alt_L, XK_Alt_R};
    for (KeySym sym : keys) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        if (code == 0)
            continue;
        NoteSyntheticInput(SyntheticKind::KeyUp, code, extra);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
    }
    XSync(d, False);
    return true;
}
