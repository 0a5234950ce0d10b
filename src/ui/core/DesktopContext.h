// Everything the desktop controllers share: the configuration, the texts,
// the clock and the ports of the window side and the system. Made once by
// the program (or a test) and outliving every controller.
#pragma once

#include "config/ConfigManager.h"
#include "platform/AddressChangeWatcher.h"
#include "ui/core/DesktopPorts.h"
#include "ui/core/StringSource.h"
#include "xmpp/TickClock.h"
#include "xmpp/XmppEventLoop.h"

namespace desktop {

struct DesktopContext {
    ConfigManager& config;
    const StringSource& texts;
    const TickClock& clock;
    // Makes the XMPP worker's account manager.
    AccountManagerFactory createAccountManager;
    WindowSystem& windows;
    ShellPort& shell;
    MessageBoxPort& boxes;
    DialogViewFactory& views;
    BuddyListPort& buddyList;
    PeerControl& peer;
    OtherDialogs& dialogs;
    AddressChangeWatcher& addressWatcher;
    ProcessEnd& processEnd;

    UserPreferences& Preferences() { return config.Preferences(); }
    bool Post(DesktopWindow window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        return windows.Target(window).post(message, wParam, lParam);
    }
};

} // namespace desktop
