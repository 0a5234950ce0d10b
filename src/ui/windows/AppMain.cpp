/*
 * Runs the desktop program's start-up and holds what it builds. InitInstance works step by step
 * through StartupSystem: resources, ending an earlier instance, common controls, sockets and OLE,
 * the configuration, the command-line decision, the discovery service check, then the bindings and
 * the hidden main window. Each failing step stops there, either by returning FALSE or through
 * EndWith, which shows an optional box and ends the process. ProgramBindings owns everything the
 * controllers' ports refer to. It is declared before _mainView in AppMain, so it is destroyed
 * after the main window.
 */
#include "ui/windows/AppMain.h"

#include <shellapi.h>

#include "ResourceIds.h"
#include "foundation/TpnLog.h"
#include "framework/AfxStartup.h"
#include "framework/AfxState.h"
#include "platform/BrokenPipeSignal.h"
#include "ui/core/AvahiDiscoveryService.h"
#include "ui/core/BuddyListDlg.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopProgram.h"
#include "ui/core/DesktopText.h"
#include "ui/core/ImmediateProcessEnd.h"
#include "ui/mail/ProcessRunner.h"
#include "ui/mail/SupportInformation.h"
#include "ui/mail/SystemInformation.h"
#include "ui/windows/BuddyListWindow.h"
#include "ui/windows/DialogViewBinding.h"
#include "ui/windows/MainWindowView.h"
#include "ui/windows/ShellBinding.h"
#include "ui/windows/SimpleBindings.h"
#include "ui/windows/SupportRequestWindows.h"
#include "ui/windows/WindowSystemBinding.h"
#include "winelib/InstallationFolder.h"
#include "winelib/WideText.h"

namespace {

// An earlier instance is detected by finding a top-level window with this title.
constexpr const WCHAR* kTrayTitle = L"Vizirivo Zivav Tray";
constexpr const char* kProgramFile = "VizirivoZivav.exe";
// How long (in 100 ms steps) an asked instance may take to end.
constexpr int kEndingWaits = 100;

} // namespace

// Everything the controllers' ports are bound to, made in this order.
struct ProgramBindings {
    // Members are built in declaration order, which the initializer list follows. Each one is made
    // after those it takes by reference; for example, support comes after texts and
    // supportEnvironment, and dialogs after support.
    ProgramBindings(DWORD majorVersion, desktop::DesktopProgram& program)
        : shell(windows, texts, majorVersion), views(texts, windows),
          supportEnvironment{program.Preferences(), machine, processes, program.InstallationFolder(),
                             program.DataFolder()},
          support(texts, ProgramMailSettings(), supportEnvironment), dialogs(support)
    {
        // The buddy list window is bound only if it could be created; otherwise the binding holds
        // no handle for it.
        if (buddyList.Create())
            windows.Bind(desktop::DesktopWindow::BuddyList, buddyList.m_hWnd);
    }
    // The returned ports refer to members of this object, so they stay valid only while it exists.
    desktop::WindowPorts Ports(desktop::ProcessEnd& end)
    {
        return {texts, windows, shell, boxes, views, buddyViews, buddyViews, dialogs, end};
    }

    ResourceStringSource texts;
    WindowSystemBinding windows;
    ShellBinding shell;
    MessageBoxBinding boxes;
    DialogViewBinding views;
    BuddyListWindow buddyList;
    UnbuiltBuddyList buddyViews;
    NativeSystemInformation machine;
    NativeProcessRunner processes;
    SupportEnvironment supportEnvironment;
    // Serves every support request of the program's life: quitting ends the
    // process at once, cutting off a mail still on its way.
    SupportRequestWindows support;
    UnbuiltDialogs dialogs;
};

bool StartupSystem::LoadResourceLibrary()
{
    const HMODULE resources = LoadLibraryW(L"res.dll");
    // On failure the resource module is left unchanged and false is returned. InitInstance passes
    // that result to the start-up decision.
    if (resources)
        AfxSetResourceHandle(resources);
    return resources != nullptr;
}

bool StartupSystem::InitSockets()
{
    return AfxSocketInit() != FALSE;
}

bool StartupSystem::StartSockets()
{
    return AfxSocketInit() != FALSE;
}

bool StartupSystem::FindProgram(std::string& folder, std::string& fileName)
{
    InstallationFolder installation;
    if (!FindInstallationFolder(installation))
        return false;
    folder = installation.linuxPath;
    fileName = kProgramFile;
    return true;
}

std::vector<std::u16string> StartupSystem::CommandLine()
{
    std::vector<std::u16string> arguments;
    int count = 0;
    // The first entry is the program's path. If splitting fails the list is null and the vector
    // comes back empty.
    WCHAR** list = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; list && i < count; ++i)
        arguments.emplace_back(reinterpret_cast<const char16_t*>(list[i]));
    LocalFree(list);
    return arguments;
}

DiscoveryService& StartupSystem::Discovery()
{
    // This is a function-local static, made on first call and shared for the rest of the process,
    // like the boxes and the process end below.
    static AvahiDiscoveryService service;
    return service;
}

void StartupSystem::StartProgram(const std::string& folder)
{
    InstallationFolder installation;
    // The folder argument appears only in the log line. The path that is started is looked up
    // afresh in its Windows form, with the installation folder as the working directory.
    if (!FindInstallationFolder(installation)) {
        TPN_LOG(TPN_ERROR, "The program in %s could not be started again", folder.c_str());
        return;
    }
    const std::u16string program = installation.windowsPath + u"\\VizirivoZivav.exe";
    ShellExecuteW(nullptr, L"open", AsWide(program), nullptr, AsWide(installation.windowsPath), SW_HIDE);
}

DWORD StartupSystem::WindowsMajorVersion()
{
    return ShellBinding::SystemMajorVersion();
}

desktop::MessageBoxPort& StartupSystem::Boxes()
{
    static MessageBoxBinding boxes;
    return boxes;
}

desktop::ProcessEnd& StartupSystem::End()
{
    static desktop::ImmediateProcessEnd end;
    return end;
}

AppMain::AppMain(StartupSystem* system)
    : CWinApp(L"VizirivoZivav"), _ownSystem(system ? nullptr : new StartupSystem), _system(system ? *system : *_ownSystem)
{
}

AppMain::~AppMain() = default;

BOOL AppMain::EndWith(const std::u16string& text, const std::u16string& caption, uint32_t style, int exitCode)
{
    // An empty text skips the box, as for a restart or a missing installation folder. FALSE is
    // returned for InitInstance to pass on.
    if (!text.empty())
        _system.Boxes().Show(text, caption, style);
    _system.End().EndProcess(exitCode);
    return FALSE;
}

bool AppMain::EndEarlierInstance()
{
    // Each of up to three rounds sends the quit message and then WM_CLOSE, 100 ms apart. A round
    // that finds no window ends with success.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const HWND running = FindWindowW(nullptr, kTrayTitle);
        if (!running)
            return true;
        SendMessageW(running, desktop::WM_INSTANCE_QUIT, 0, 0);
        Sleep(100);
        SendMessageW(running, WM_CLOSE, 0, 0);
        Sleep(100);
    }
    // The earlier instance quits on a posted event and stops its peer first,
    // which takes seconds: the three attempts alone would give up on an
    // instance that is ending.
    for (int wait = 0; wait < kEndingWaits; ++wait) {
        if (!FindWindowW(nullptr, kTrayTitle))
            return true;
        Sleep(100);
    }
    return false;
}

BOOL AppMain::InitInstance()
{
    // Before any socket or thread: a server or peer that goes away must end a
    // connection, never the program (Wine's start-up ignores the signal too,
    // but the program does not depend on that).
    if (!IgnoreBrokenPipeSignal())
        TPN_LOG(TPN_ERROR, "Broken pipes could not be ignored");
    // The resource library is loaded first, but its result is used only later in the start-up
    // decision. A missing library therefore does not stop an earlier instance from being ended.
    const bool resourcesLoaded = _system.LoadResourceLibrary();
    if (!EndEarlierInstance())
        return EndWith(u"Fatal Error. Could not stop Vizirivo Zivav", u"Vizirivo Zivav", MB_OK, 0);

    AfxInitCommonControls(0xFF);
    CWinApp::InitInstance();
    if (!_system.InitSockets()) {
        _system.Boxes().Show(u"Socket Initialization Failed\n", u"Vizirivo Zivav", MB_OK);
        return FALSE;
    }
    AfxOleInit();
    AfxInitRichEdit2();
    AfxEnableControlContainer();

    _program = std::make_unique<desktop::DesktopProgram>();
    std::string folder;
    std::string fileName;
    // Without a program location the configuration is not initialized at all. A failed
    // initialization is only logged; whether start-up goes on is settled by the installation
    // folder check below.
    if (_system.FindProgram(folder, fileName) && !_program->InitializeConfig(folder, fileName))
        TPN_LOG(TPN_ERROR, "The configuration could not be set up");
    if (_program->InstallationFolder().empty()) {
        TPN_LOG(TPN_ERROR, "Fatal Error. Could not retrieve the installation directory");
        return EndWith(u"", u"", 0, 0);
    }

    // The decision comes after the configuration, because a restart uses the installation folder.
    const StartupDecision decision = DecideStartup(_system.CommandLine(), resourcesLoaded);
    if (decision.action == StartupDecision::Action::Restart) {
        _system.StartProgram(_program->InstallationFolder());
        return EndWith(u"", u"", 0, 0);
    }
    if (decision.action == StartupDecision::Action::Exit)
        return EndWith(decision.message, decision.caption, MB_OK | decision.boxIcon, decision.exitCode);

    if (!_system.StartSockets()) {
        _system.Boxes().Show(u"Error at WSAStartup()\n", u"Vizirivo Zivav", MB_OK);
        return FALSE;
    }

    // The bindings are built after the sockets start and before the discovery check, whose error
    // box takes its texts from them.
    _bindings = std::make_unique<ProgramBindings>(_system.WindowsMajorVersion(), *_program);
    if (CheckDiscoveryService(_system.Discovery()) == DiscoveryCheck::TooOld)
        return EndWith(LoadResourceString(_bindings->texts, IDS_BONJOUR_TOO_OLD),
                       LoadResourceString(_bindings->texts, IDS_BONJOUR_TOO_OLD_CAPTION), MB_OK | MB_ICONERROR, 0);

    desktop::MainWindow& controller = _program->CreateMainWindow(_bindings->Ports(_system.End()));
    // The buddy list window is attached to the program's buddy list controller after the main
    // window controller is made, and the controller is then initialized.
    _bindings->buddyList.Attach(_program->BuddyList());
    _program->BuddyList().OnInitDialog();
    _mainView = std::make_unique<MainWindowView>(controller, _bindings->windows, _bindings->shell);
    if (!_mainView->CreateHidden())
        return FALSE;
    // m_pMainWnd is set only once the hidden window exists. If creation fails it stays unset and
    // FALSE is returned.
    m_pMainWnd = _mainView.get();
    return TRUE;
}
