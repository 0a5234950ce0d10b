// An application whose per-thread and process-wide objects unhook and destroy
// windows in their destructors. The end of its run destroys them in the
// defined order, while Win32 still works; the program then prints what each
// destructor achieved, its closing line, and returns the run's exit code.
#include <windows.h>

#include <string>
#include <vector>

#include "TestWindows.h"
#include "framework/AfxState.h"
#include "framework/CWinThread.h"
#include "framework/CWnd.h"
#include "winelib/ProbeLines.h"

namespace {

constexpr int kExitCode = 7;

std::vector<std::string>& Lines()
{
    static std::vector<std::string> lines;
    return lines;
}

// Releases a window and a hook of the main thread in its destructor.
template <int Kind>
struct HookedWindow : ThreadWindowAndHook {
    ~HookedWindow()
    {
        const bool ok = Release();
        Lines().push_back(std::string(Kind == 0 ? "per-thread" : "process-wide") + (ok ? " ok" : " failed"));
    }
};

CThreadLocal<HookedWindow<0>> g_perThread;
CProcessLocal<HookedWindow<1>> g_processWide;

class TeardownApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        // Registered first, so destroyed last.
        AfxAddExitCleanup([] { g_perThread.DestroyForThisThread(); });
        g_perThread.GetData();
        g_processWide.GetData();
        m_pMainWnd = &m_main;
        m_main.CreateEx(0, nullptr, L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
        PostQuitMessage(kExitCode);
        return TRUE;
    }
    int ExitInstance() override
    {
        m_main.DestroyWindow();
        return CWinApp::ExitInstance();
    }

private:
    CWnd m_main;
};

}  // namespace

int main()
{
    const int code = [] {
        TeardownApp app;
        return AfxWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_HIDE);
    }();
    PrintProbeLines(Lines(), {"process-wide ok", "per-thread ok"});
    return code;
}
