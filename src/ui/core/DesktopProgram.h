// The desktop program's host half: the configuration manager, the peer
// control, the address watcher, the XMPP worker's account manager and the
// main window's controller, bound to the ports the window side supplies
// (the process end among them, so the start-up and the quit end alike).
// Its header names only plain types, so the Winelib start-up includes it.
//
// Thread rule: the window thread makes and uses it; it lives to the end of
// the process (the program ends without unwinding it).
#pragma once

#include <memory>
#include <string>

#include "ui/core/DesktopPorts.h"
#include "ui/core/StringSource.h"

class UserPreferences;

namespace desktop {

class BuddyListDlg;
class MainWindow;

// What the window side binds for the controllers.
struct WindowPorts {
    const StringSource& texts;
    WindowSystem& windows;
    ShellPort& shell;
    MessageBoxPort& boxes;
    DialogViewFactory& views;
    BuddyListView& buddyListView;
    BuddyListDialogs& buddyListDialogs;
    OtherDialogs& dialogs;
    ProcessEnd& processEnd;
};

class DesktopProgram {
public:
    DesktopProgram();
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // The configuration of the program installed in folder (a Linux path)
    // as fileName: logging, config.xml, the preferences. False when it
    // could not be set up.
    bool InitializeConfig(const std::string& folder, const std::string& fileName);
    // Empty when the configuration has none.
    std::string InstallationFolder() const;
    // The per-user folder of the logs and the databases.
    std::string DataFolder() const;
    UserPreferences& Preferences();
    // The main window's controller over ports; made once.
    MainWindow& CreateMainWindow(const WindowPorts& ports);
    // The buddy list's controller, made with the main window.
    BuddyListDlg& BuddyList();
    // Null before CreateMainWindow.
    MainWindow* Main() const;

private:
    struct Parts;
    std::unique_ptr<Parts> _parts;
};

} // namespace desktop
