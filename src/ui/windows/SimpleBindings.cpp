#include "ui/windows/SimpleBindings.h"

#include "foundation/TpnLog.h"
#include "framework/AfxState.h"
#include "winelib/InstallationFolder.h"
#include "ui/windows/SupportRequestWindows.h"
#include "winelib/WideText.h"

#include <shellapi.h>

int MessageBoxBinding::Show(const std::u16string& text, const std::u16string& caption, uint32_t style)
{
    return MessageBoxW(nullptr, AsWide(text), AsWide(caption), style);
}

bool ResourceStringSource::LoadText(int id, std::u16string& text) const
{
    // With a zero length LoadStringW answers a pointer to the text itself.
    const WCHAR* resource = nullptr;
    const int length = LoadStringW(AfxGetResourceHandle(), static_cast<UINT>(id),
                                   reinterpret_cast<WCHAR*>(&resource), 0);
    // A length of zero covers both a missing id and an empty string; in either case the method
    // reports false and leaves text untouched.
    if (length <= 0 || !resource)
        return false;
    // The resource text is not zero-terminated, so exactly length units are copied.
    text.assign(reinterpret_cast<const char16_t*>(resource), static_cast<size_t>(length));
    return true;
}

namespace {

void NotBuilt(const char* dialog)
{
    TPN_LOG(TPN_WARNING, "%s: not built", dialog);
}

} // namespace

void UnbuiltDialogs::RunTutorial()
{
    NotBuilt("Tutorial");
}

void UnbuiltDialogs::RunSupportRequest()
{
    _support.Run();
}

void UnbuiltDialogs::ShowSupportRequest()
{
    _support.Show();
}

void UnbuiltDialogs::HideSupportRequest()
{
    _support.Hide();
}

void UnbuiltDialogs::OfferUpgrade(bool mandatory, intptr_t)
{
    NotBuilt(mandatory ? "Mandatory upgrade" : "Optional upgrade");
}

std::optional<std::string> UnbuiltDialogs::BrowseForFolder(const std::u16string&, const std::string&)
{
    NotBuilt("Folder browser");
    return std::nullopt;
}

void UnbuiltBuddyList::PopUpNearTray()
{
    NotBuilt("Buddy list: PopUpNearTray");
}

void UnbuiltBuddyList::Hide()
{
    NotBuilt("Buddy list: Hide");
}

void UnbuiltBuddyList::Refresh()
{
    NotBuilt("Buddy list: Refresh");
}

void UnbuiltBuddyList::Repaint()
{
    NotBuilt("Buddy list: Repaint");
}

void UnbuiltBuddyList::RunAbout()
{
    NotBuilt("About");
}

std::optional<std::u16string> UnbuiltBuddyList::RunInvite(const std::u16string&)
{
    NotBuilt("Invitation");
    return std::nullopt;
}

std::vector<std::u16string> UnbuiltBuddyList::RunRemoval(const std::vector<std::u16string>&)
{
    NotBuilt("Buddy removal");
    return {};
}

void UnbuiltBuddyList::OpenInstalledPage(const std::u16string& fileName)
{
    InstallationFolder installation;
    if (!FindInstallationFolder(installation)) {
        TPN_LOG(TPN_ERROR, "The installation folder was not found for its pages");
        return;
    }
    // For example, Z:\opt\app and help.html give Z:\opt\app\help.html; the "open" verb leaves the
    // choice of program to the shell.
    const std::u16string page = installation.windowsPath + u"\\" + fileName;
    ShellExecuteW(nullptr, L"open", AsWide(page), nullptr, nullptr, SW_SHOWNORMAL);
}
