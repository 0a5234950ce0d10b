/*
 * Owns the program's long-lived parts through a private struct, keeping the header free of their
 * types. InitializeConfig sets up the configuration that the folder and preference getters read.
 * CreateMainWindow then builds the controllers over the window side's ports, and BuddyList and
 * Main return what it made.
 */
#include "ui/core/DesktopProgram.h"

#include "ui/core/BuddyListDlg.h"
#include "ui/core/DesktopContext.h"
#include "ui/core/MainWindow.h"
#include "ui/core/ProcessPeerControl.h"
#include "xmpp/AccountManagerGlooxImpl.h"

namespace desktop {

// Members are destroyed in reverse order, so the main window, context, buddy list and peer control
// each go before what they refer to.
struct DesktopProgram::Parts {
    ConfigManager config;
    SteadyTickClock clock;
    RtnetlinkAddressWatcher addressWatcher;
    std::unique_ptr<ProcessPeerControl> peer;
    std::unique_ptr<BuddyListDlg> buddyList;
    std::unique_ptr<DesktopContext> context;
    std::unique_ptr<MainWindow> mainWindow;
};

DesktopProgram::DesktopProgram() : _parts(std::make_unique<Parts>()) {}

DesktopProgram::~DesktopProgram() = default;

bool DesktopProgram::InitializeConfig(const std::string& folder, const std::string& fileName)
{
    return _parts->config.Initialize(TpnFilePath::FromNative(folder), TpnFilePath::FromNative(fileName));
}

std::string DesktopProgram::InstallationFolder() const
{
    return _parts->config.ExecutableFolder().ToNative();
}

MainWindow* DesktopProgram::Main() const
{
    return _parts->mainWindow.get();
}

std::string DesktopProgram::DataFolder() const
{
    return _parts->config.DatabaseFolder().ToNative();
}

UserPreferences& DesktopProgram::Preferences()
{
    return _parts->config.Preferences();
}

MainWindow& DesktopProgram::CreateMainWindow(const WindowPorts& ports)
{
    Parts& parts = *_parts;
    // Made in dependency order: the buddy list refers to the peer, the context to both, and the
    // main window to the context.
    parts.peer = std::make_unique<ProcessPeerControl>(parts.config);
    parts.buddyList = std::make_unique<BuddyListDlg>(
        BuddyListParts{ports.texts, ports.windows, ports.boxes, *parts.peer, ports.buddyListView, ports.buddyListDialogs});
    parts.context.reset(new DesktopContext{
        parts.config,
        ports.texts,
        parts.clock,
        [&parts](AccountManagerCallbacks* callbacks) -> std::unique_ptr<AccountManager> {
            return CreateAccountManager(parts.config, callbacks, parts.clock);
        },
        ports.windows,
        ports.shell,
        ports.boxes,
        ports.views,
        *parts.buddyList,
        *parts.peer,
        ports.dialogs,
        parts.addressWatcher,
        ports.processEnd});
    parts.mainWindow = std::make_unique<MainWindow>(*parts.context);
    return *parts.mainWindow;
}

BuddyListDlg& DesktopProgram::BuddyList()
{
    // Unchecked: valid only after CreateMainWindow.
    return *_parts->buddyList;
}

} // namespace desktop
