// The support request's session dialog on a display of its own, over this
// machine's real information (no programs to run): it runs until the
// dialog is hidden (Cancel), so that a script can look at it.
#include <windows.h>

#include <stdlib.h>

#include <string>

#include "framework/AfxStartup.h"
#include "framework/AfxState.h"
#include "persistence/UserPreferences.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/MemoryPreferenceStore.h"
#include "ui/core/DesktopText.h"
#include "ui/mail/ProcessRunner.h"
#include "ui/mail/SupportInformation.h"
#include "ui/mail/SystemInformation.h"
#include "ui/windows/SupportRequestWindows.h"

int main()
{
    const HMODULE resources = LoadLibraryW(L"res.dll");
    if (!resources || !AfxInitRichEdit2())
        return 1;
    AfxSetResourceHandle(resources);
    char pattern[] = "/tmp/support-showcase-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    UserPreferences preferences(std::make_unique<MemoryPreferenceStore>(),
                                std::make_unique<FileKeyDataProtector>(folder + "/key"));
    preferences.SetUtf8StringValue(u"Account Name", "alice");
    preferences.SetUtf8StringValue(u"Peer Location", "Office");
    NativeSystemInformation machine;
    NativeProcessRunner processes;
    SupportEnvironment environment{preferences, machine, processes, "", folder};
    BuiltInStringSource strings;
    SupportRequestWindows windows(strings, SupportMailSettings{"127.0.0.1", 9, u"sender@example.org", u"x",
                                                               u"support@example.org"},
                                  environment);
    windows.Show();
    MSG msg;
    while (IsWindowVisible(windows.SessionDialog()->m_hWnd) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!windows.SessionDialog()->PreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
