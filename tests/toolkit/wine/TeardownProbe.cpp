// An application that makes every process-wide toolkit object (the menu-sound
// player with a running thread among them). The end of its run destroys them
// in the exit clean-up, between two steps that check that user32 still
// works; the program then prints both lines, its closing line, and returns
// the run's exit code.
#include <windows.h>

#include <string>
#include <vector>

#include "framework/AfxState.h"
#include "framework/CWinThread.h"
#include "framework/CWnd.h"
#include "toolkit/common/ColorManager.h"
#include "toolkit/common/MultiMonitor.h"
#include "toolkit/common/OSVersionInfo.h"
#include "toolkit/common/ResourceManager.h"
#include "toolkit/common/SoundManager.h"
#include "toolkit/common/ThemeWrapper.h"
#include "winelib/ProbeLines.h"

namespace {

constexpr int kExitCode = 7;

std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

void RecordUserCalls(const char* when) {
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                          nullptr, nullptr);
    const bool ok = window != nullptr && ::DestroyWindow(window);
    Lines().push_back(std::string(when) + (ok ? " ok" : " failed"));
}

class TeardownApp : public CWinApp {
public:
    BOOL InitInstance() override {
        // Registered first, so run last: after the toolkit's objects.
        AfxAddExitCleanup([] { RecordUserCalls("after toolkit"); });
        CWtpColorManager::Instance();
        CWtpWinThemeWrapper::GetDwmSharedData();
        CWtpResourceManager::Instance()->UpdateResourcesLangID();
        CWtpMultiMonitor::Instance()->GetWorkArea();
        CWtpOSVersionInfo::Instance();
        CWtpSoundManager::Instance()->PlaySystemSound(wtpSoundMenuPopup);
        AfxAddExitCleanup([] { RecordUserCalls("before toolkit"); });
        m_pMainWnd = &m_main;
        m_main.CreateEx(0, nullptr, L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
        PostQuitMessage(kExitCode);
        return TRUE;
    }
    int ExitInstance() override {
        m_main.DestroyWindow();
        return CWinApp::ExitInstance();
    }

private:
    CWnd m_main;
};

}  // namespace

int main() {
    const int code = [] {
        TeardownApp app;
        return AfxWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_HIDE);
    }();
    PrintProbeLines(Lines(), {"before toolkit ok", "after toolkit ok"});
    return code;
}
