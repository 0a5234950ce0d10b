// An application that makes every process-wide toolkit object (the menu-sound
// player with a running thread among them). The end of its run destroys them
// in the exit clean-up, between two steps that check that user32 still
// works; the program then prints both lines, its closing line, and returns
// the run's exit code.
#include <windows.h>

#include <cstdio>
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
    const std::vector<std::string> expected = {"before toolkit ok", "after toolkit ok"};
    int passed = 0;
    for (const std::string& line : Lines())
        std::printf("%s\n", line.c_str());
    for (size_t i = 0; i < expected.size(); ++i)
        passed += i < Lines().size() && Lines()[i] == expected[i];
    const int failed = static_cast<int>(expected.size()) - passed + static_cast<int>(Lines().size() > expected.size());
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return code;
}
