// The desktop program's application object: its start-up binds the
// resource library, ends an earlier instance, prepares common controls,
// sockets and OLE, sets up the configuration, reads the command line,
// checks the service discovery daemon and creates the hidden main window.
// What it asks of the system goes through StartupSystem, so that tests
// can run the start-up on stand-ins.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/CWinThread.h"
#include "ui/core/DesktopPorts.h"
#include "ui/core/StartupRules.h"

namespace desktop {
class DesktopProgram;
}
class MainWindowView;
struct ProgramBindings;

class StartupSystem {
public:
    virtual ~StartupSystem() = default;
    // Loads "res.dll" and makes it the resource module.
    virtual bool LoadResourceLibrary();
    virtual bool InitSockets();
    virtual bool StartSockets();
    // The installation folder (a Linux path) and the program's file name.
    virtual bool FindProgram(std::string& folder, std::string& fileName);
    // The program's path, then its arguments.
    virtual std::vector<std::u16string> CommandLine();
    virtual DiscoveryService& Discovery();
    // Starts the installation's program again, hidden (a restart).
    virtual void StartProgram(const std::string& folder);
    virtual DWORD WindowsMajorVersion();
    virtual desktop::MessageBoxPort& Boxes();
    virtual desktop::ProcessEnd& End();
};

class AppMain : public CWinApp {
public:
    // Uses system, which outlives the application; null for the real one.
    explicit AppMain(StartupSystem* system = nullptr);
    ~AppMain() override;

    BOOL InitInstance() override;

    // The main window once made.
    MainWindowView* MainView() { return _mainView.get(); }
    desktop::DesktopProgram* Program() { return _program.get(); }

private:
    // Asks a running instance to quit; false when it would not.
    bool EndEarlierInstance();
    // Shows the box and ends the process with exitCode.
    BOOL EndWith(const std::u16string& text, const std::u16string& caption, uint32_t style, int exitCode);

    std::unique_ptr<StartupSystem> _ownSystem;
    StartupSystem& _system;
    std::unique_ptr<desktop::DesktopProgram> _program;
    std::unique_ptr<ProgramBindings> _bindings;
    std::unique_ptr<MainWindowView> _mainView;
};
