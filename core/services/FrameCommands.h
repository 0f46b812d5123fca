#pragma once

#include "platform/framework/WindowMessages.h"

#include <cstdint>

// Command ids that reach the main frame as WM_COMMAND (skin buttons, the button bar, menus).
constexpr UINT ID_SHOW_LIST = 32770;         // seat pane shows the student list
constexpr UINT ID_SHOW_COURSE_TREE = 32771;  // seat pane shows the course tree
constexpr UINT ID_WHITEBOARD_MODE = 32776;   // work mode: whiteboard
constexpr UINT ID_COURSEWARE_MODE = 32777;   // work mode: courseware page
constexpr UINT ID_SCREEN_VIEW_MODE = 32792;  // work mode: screen view
constexpr UINT ID_DISCUSSION_WINDOW = 32791; // discussion row of the splitter on/off
constexpr UINT ID_FULL_SCREEN = 32798;       // full-screen mode on/off
constexpr UINT ID_SYSTEM_CONFIG = 32799;     // the settings sheet
constexpr UINT ID_SKIN_MENU = 32809;         // the skin menu
constexpr UINT ID_MINIMIZE = 32819;          // minimise the frame
constexpr UINT ID_UPDATE_PROGRAM = 32855;    // start the updater and leave
constexpr UINT ID_VIDEO_WINDOW = 32857;      // top pane menu: own-video bar on/off
constexpr UINT ID_CLASS_WINDOW = 32858;      // top pane menu: class bar on/off
constexpr UINT ID_TOGGLE_BARS = 32887;       // hide the top, bottom and class bars, or bring them back
constexpr UINT ID_FOUR_VIDEO = 32890;        // top pane menu: default bar layout
constexpr UINT ID_SKIN_FIRST = 3200;         // skin menu: skin i of the skin list is 3200 + i
constexpr UINT ID_SKIN_LAST = 3250;
constexpr UINT ID_SORT_SEATS = 32892; // sort the student list by name
// Video commands, carried out by the media subsystem.
constexpr UINT ID_VIDEO_CAST = 32772;       // own video cast to the class
constexpr UINT ID_OWN_CAMERA = 32789;       // own camera on/off
constexpr UINT ID_MONITOR_VIDEO = 32804;    // "Monitor video" on the selected member
constexpr UINT ID_ALLOW_CAST_VIDEO = 32805; // "Allow cast video" for the selected member
constexpr UINT ID_PAUSE_VIDEO = 32813;      // pause the own video
// Lesson commands, carried out by the whiteboard and courseware subsystem.
constexpr UINT ID_RECORD_COURSE = 32790; // classroom pane: record a lesson, or stop recording
constexpr UINT ID_COURSE_OPEN = 57601;   // classroom pane: open a recorded lesson and play it
constexpr UINT ID_COURSE_PLAY = 32811;   // bottom pane: play
constexpr UINT ID_COURSE_STOP = 32812;   // bottom pane: stop
constexpr UINT ID_COURSE_PAUSE = 32815;  // classroom pane: pause
constexpr UINT ID_APP_ABOUT = 57664;     // the about box (the application handles it)
constexpr UINT ID_APP_EXIT = 57665;      // exit the system (asks first)
constexpr UINT ID_HELP_INDEX = 57670;    // open the help page
// Voice commands, carried out by the media subsystem.
constexpr UINT ID_OWN_VOICE_CAST = 32773;      // cast the own voice to the class, or stop
constexpr UINT ID_ALLOW_SPEAKING = 32803;      // student list: let the member speak, or stop it
constexpr UINT ID_SET_SPEAKER = 32888;         // student list: make the member the speaker, or not
constexpr UINT ID_AUDITION = 32877;            // student list: audition the member
constexpr UINT ID_SOUND_ON_OFF = 32821;        // bottom pane: mute or unmute the output
constexpr UINT ID_PLAYBACK_MIXER = 32769;      // the system's playback volume controls
constexpr UINT ID_RECORD_MIXER = 32822;        // the system's recording volume controls
constexpr UINT ID_RECORD_SOURCE_FIRST = 33320; // recording source lines 0 to 29
constexpr UINT ID_RECORD_CONTROLS = 33350;     // the recording controls, from the source menu

// Commands that the skinned panes and the button bar treat specially.
namespace SkinCommand {
constexpr uint32_t Whiteboard = 32776;
constexpr uint32_t Courseware = 32777;
constexpr uint32_t ScreenView = 32792;
constexpr uint32_t FullScreen = 32798;
constexpr uint32_t Stretch = 32797;
// Courseware page navigation; 32787 also opens the address typed in the address box.
constexpr uint32_t BrowserBack = 32783;
constexpr uint32_t BrowserForward = 32780;
constexpr uint32_t BrowserStop = 32786;
constexpr uint32_t BrowserRefresh = 32784;
constexpr uint32_t BrowserHome = 32785;
constexpr uint32_t BrowserGo = 32787;
constexpr uint32_t AddressBox = 32788; // control id of the address box
constexpr uint32_t Microphone = 32822;
constexpr uint32_t WorkModes[] = {Whiteboard, Courseware, ScreenView};
constexpr uint32_t FullScreenButtons[] = {FullScreen, Stretch};
constexpr uint32_t BrowserButtons[] = {BrowserBack,    BrowserForward, BrowserStop,
                                       BrowserRefresh, BrowserHome,    BrowserGo};
} // namespace SkinCommand

// Bar and view ids of the main frame.
constexpr UINT kViewIdAV = 106;
constexpr UINT kViewIdSeat = 107;
constexpr UINT kViewIdTop = 112;
constexpr UINT kViewIdBottom = 114;
constexpr UINT kBarIdOwnVideo = 109;
constexpr UINT kBarIdClass = 110;
constexpr UINT kBarIdTop = 115;
constexpr UINT kBarIdBottom = 117;
constexpr UINT kBarIdVideoFirst = 500; // video bars 500 to 507
constexpr int kVideoBarCount = 8;

// Timers of the main frame.
constexpr UINT kFrameTimerSecond = 1; // every second: lost-link detection
constexpr UINT kFrameTimerSelect = 2; // once after 800 ms: classroom selection
constexpr UINT kFrameTimerSecondMs = 1000;
constexpr UINT kFrameTimerSelectMs = 800;

// Private messages of the main frame told by other parts of the client.
constexpr UINT WM_RECONNECT = WM_USER + 104;
constexpr UINT WM_FLOATBAR = WM_USER + 105;
constexpr UINT WM_TRAYNOTIFY = WM_USER + 189; // lParam: the mouse message
constexpr UINT WM_HOOKKEY = WM_USER + 206;
// The mouse message of a tray notification that acts is WM_LBUTTONDBLCLK (WindowMessages.h).
