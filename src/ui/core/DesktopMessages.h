// The window messages, application events and timers of the desktop
// program's windows. The numbers are shared with the window side, the XMPP
// worker and the peer event subscription, which post them.
#pragma once

#include <cstdint>

namespace desktop {

// Window messages (all below WM_USER + 16).
enum WindowMessage : uint32_t {
    WM_TRAY_NOTIFY = 1025,
    WM_PEER_ARTIST_PLAYED = 1026,
    WM_INSTANCE_QUIT = 1027,
    WM_CONNECTION_STATUS = 1028,
    WM_APP_EVENT = 1029,
    WM_ROSTER_UPDATE = 1030,
    WM_PEER_CONNECTING = 1031,
    WM_PEER_SUBSCRIBED = 1032,
    WM_PEER_ONLINE = 1033,
    WM_PASSWORD_CHANGE_RESULT = 1034,
    WM_ACCOUNT_ATTRIBUTES = 1035,
    WM_LOGIN_STATUS = 1036,
    WM_NEW_ACCOUNT_STATUS = 1037,
    WM_BUDDY_NOT_FOUND = 1038,
    WM_MESSAGE_RECEIVED = 1039,
};

// The wParam of WM_APP_EVENT; the tray menu and the buddy list's menu send
// 130 to 143 as command ids.
enum AppEvent : int {
    APP_EVENT_START_PEER = 130,
    APP_EVENT_STOP_PEER = 131,
    APP_EVENT_NONE = 132,
    APP_EVENT_RESTART_PEER = 133,
    APP_EVENT_COMPUTER_SETTINGS = 134,
    APP_EVENT_SHARING_SETTINGS = 135,
    APP_EVENT_ACCOUNT_SETTINGS = 136,
    APP_EVENT_SHOW_LOGIN = 137,
    APP_EVENT_AUTO_LOGIN = 138,
    APP_EVENT_LOGOUT = 139,
    APP_EVENT_SUPPORT_REQUEST = 140,
    APP_EVENT_HIDE_ALL = 141,
    APP_EVENT_RESTORE = 142,
    APP_EVENT_QUIT = 143,
    APP_EVENT_OPTIONAL_UPGRADE = 144,
    APP_EVENT_MANDATORY_UPGRADE = 145,
};

// Timer ids, each on its own window.
enum TimerId : int {
    TIMER_LOGIN_CLICK = 2,    // login dialog: the automatic click
    TIMER_SHOW_BUDDIES = 3,   // main window: open the buddy list
    TIMER_PEER_REFRESH = 4,   // buddy list: ask the peer again
    TIMER_LOGIN_TIMEOUT = 7,  // login and first set-up page: no answer
    TIMER_RELOGIN = 8,        // main window: the back-off ended
};

// Tray icon mouse messages (the lParam of WM_TRAY_NOTIFY).
constexpr uint32_t kLeftButtonDown = 513;
constexpr uint32_t kRightButtonDown = 516;

// Power notices and console session changes.
constexpr int kPowerSuspend = 4;
constexpr int kPowerResumeCritical = 6;
constexpr int kPowerResumeSuspend = 7;
constexpr int kPowerResumeAutomatic = 18;
constexpr int kConsoleConnect = 1;
constexpr int kConsoleDisconnect = 2;

} // namespace desktop
