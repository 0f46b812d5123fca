#pragma once

#include "platform/framework/WindowMessages.h"

// Private messages and command ids of the classroom interaction features.

constexpr UINT WM_FILEDISTRIBUTION = WM_USER + 202;
constexpr UINT WM_FILERECEIVED = WM_USER + 205;     // lParam: the receive dialog
constexpr UINT WM_SENDFILEPROGRESS = WM_USER + 981; // wParam 4 with lParam the percentage, 2 at the end
constexpr UINT WM_PACKAGEUNPACKED = WM_USER + 982;  // payload: the unpack's result

// Commands of the main frame that these features carry out.
constexpr UINT ID_HAND_UP = 32793;          // top pane button and student list item "Hand up"
constexpr UINT ID_PRIVATE_TALK = 32800;     // student list item "Dialog"
constexpr UINT ID_SEND_MESSAGE = 32801;     // student list item "Send message"
constexpr UINT ID_SEND_FILE = 32823;        // "Send file"
constexpr UINT ID_SHOW_HAND_UP_LIST = 1246; // the status panel's "Details"
