// The resource manager over a module built from a resource script, made the
// current resource module as the desktop program does with its library.
#include <windows.h>

#include "framework/AfxState.h"
#include "framework/CGdiObject.h"
#include "framework/CMenu.h"
#include "toolkit/common/ResourceManager.h"
#include "toolkit/wine/resources/ToolkitTestIds.h"
#include "winelib/WineCheck.h"

namespace {

// Makes the test module the current resource module for one test.
class ResourceModule {
public:
    // Members initialise in declaration order: the DLL loads, then the current resource handle is
    // saved for the destructor.
    ResourceModule() : m_module(::LoadLibraryW(L"toolkit_test_resources.dll")), m_previous(AfxGetResourceHandle()) {
        CHECK(m_module != nullptr);
        AfxSetResourceHandle(m_module);
    }
    ~ResourceModule() {
        // Restored before the DLL is freed, so the resource handle never names an unloaded module.
        AfxSetResourceHandle(m_previous);
        ::FreeLibrary(m_module);
    }
    HMODULE Get() const { return m_module; }

private:
    HMODULE m_module;
    HINSTANCE m_previous;
};

// Records the id it was asked to load and always succeeds, so the test can check the manager hands
// the id to the bar.
class StandInToolBar : public IWtpResourceToolBar {
public:
    BOOL LoadToolBar(UINT id) override {
        m_loaded = id;
        return TRUE;
    }
    UINT m_loaded = 0;
};

// GetIconInfo gives the caller its own copies of both bitmaps, so they are deleted after the
// colour bitmap's size is read; a null or unreadable icon gives 0 by 0.
SIZE IconSize(HICON icon) {
    ICONINFO info{};
    if (!icon || !::GetIconInfo(icon, &info))
        return SIZE{0, 0};
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return SIZE{bitmap.bmWidth, bitmap.bmHeight};
}

WINE_TEST(LoadsEachKindOfResource) {
    ResourceModule module;
    CWtpResourceManager* resources = CWtpResourceManager::Instance();

    CString text;
    CHECK(resources->LoadString(&text, IDS_TOOLKIT_TEST));
    CHECK_EQ(std::u16string(u"Toolkit text"), std::u16string(static_cast<const char16_t*>(text)));

    CMenu menu;
    CHECK(resources->LoadMenu(&menu, IDM_TOOLKIT_TEST));
    // The test menu holds one item, and the bitmap below is 8 pixels wide.
    CHECK_EQ(1, ::GetMenuItemCount(menu.m_hMenu));

    CBitmap bitmap;
    CHECK(resources->LoadBitmap(&bitmap, IDB_TOOLKIT_TEST));
    BITMAP info{};
    CHECK(bitmap.GetObject(sizeof info, &info) != 0);
    CHECK_EQ(8, info.bmWidth);

    // A wrapper that holds a handle already keeps it.
    const HMENU held = menu.m_hMenu;
    // A second load into the same CMenu fails and leaves its handle as it was.
    CHECK(!resources->LoadMenu(&menu, IDM_TOOLKIT_TEST));
    CHECK(menu.m_hMenu == held);

    CHECK(resources->LoadCursor(IDC_TOOLKIT_TEST) != nullptr);

    const DLGTEMPLATE* dialog = resources->LoadDialogTemplate(IDD_TOOLKIT_TEST);
    CHECK(dialog != nullptr);
    CHECK(resources->LoadDialogResource(MAKEINTRESOURCEW(IDD_TOOLKIT_TEST)) != nullptr);

    CHECK(resources->LoadHTML(&text, IDH_TOOLKIT_PAGE));
    // The page ends at its first zero byte.
    CHECK_EQ(std::u16string(u"<p>Hi</p>"), std::u16string(static_cast<const char16_t*>(text)));
}

WINE_TEST(IconsByIdAndByNameAtTwoSizes) {
    ResourceModule module;
    CWtpResourceManager* resources = CWtpResourceManager::Instance();
    // Each size must pick the matching image: 16 gives a 16-wide icon, 32 a 32-wide one, whether
    // loaded by id, by name or created from the module.
    for (int size : {16, 32}) {
        const HICON byId = resources->LoadIcon(IDI_TOOLKIT_TEST, CSize(size, size));
        const HICON byName = resources->LoadIcon(L"TWOSIZES", CSize(size, size));
        const HICON made = resources->CreateIconFromResource(module.Get(), L"TWOSIZES", CSize(size, size));
        for (HICON icon : {byId, byName, made}) {
            CHECK(icon != nullptr);
            CHECK_EQ(size, static_cast<int>(IconSize(icon).cx));
            ::DestroyIcon(icon);
        }
    }
}

// Needs no resource module: the bar does the loading itself.
WINE_TEST(ToolBarsLoadThroughTheBar) {
    StandInToolBar bar;
    CHECK(CWtpResourceManager::Instance()->LoadToolBar(&bar, IDR_TOOLKIT_BAR));
    CHECK_EQ(static_cast<unsigned>(IDR_TOOLKIT_BAR), bar.m_loaded);
}

WINE_TEST(MissingResourcesFail) {
    ResourceModule module;
    CWtpResourceManager* resources = CWtpResourceManager::Instance();
    CString text;
    CHECK(!resources->LoadString(&text, IDS_TOOLKIT_MISSING));
    // A failed string load leaves text empty.
    CHECK(text.IsEmpty());
    CMenu menu;
    CHECK(!resources->LoadMenu(&menu, 999));
    CBitmap bitmap;
    CHECK(!resources->LoadBitmap(&bitmap, 999));
    CHECK(resources->LoadCursor(999) == nullptr);
    CHECK(resources->LoadDialogTemplate(999) == nullptr);
    CHECK(!resources->LoadHTML(&text, 999));
    // With no output string the call fails even though the ten-byte page exists, and text stays
    // empty.
    CHECK(!resources->LoadHTML(nullptr, IDH_TOOLKIT_TEN));
    CHECK(text.IsEmpty());
    CHECK(resources->LoadIcon(999, CSize(16, 16)) == nullptr);
    CHECK(resources->CreateIconFromResource(module.Get(), L"NOSUCHICON", CSize(16, 16)) == nullptr);
}

WINE_TEST(HtmlOfTenBytesGivesAtMostTenCharacters) {
    ResourceModule module;
    CString text;
    CHECK(CWtpResourceManager::Instance()->LoadHTML(&text, IDH_TOOLKIT_TEN));
    // Exactly the ten bytes come back as ten characters, with nothing after them.
    CHECK_EQ(std::u16string(u"0123456789"), std::u16string(static_cast<const char16_t*>(text)));
}

WINE_TEST(ResourceLanguage) {
    CWtpResourceManager* resources = CWtpResourceManager::Instance();
    // Before any update the manager answers 1033, U.S. English.
    CHECK_EQ(1033, static_cast<int>(resources->GetResourcesLangID()));
    // The program's own resources hold a German string table after the English one.
    resources->UpdateResourcesLangID();
    CHECK_EQ(static_cast<int>(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)), static_cast<int>(resources->GetResourcesLangID()));
    // The test module's are all U.S. English.
    ResourceModule module;
    // Called on the class with a module handle, unlike the instance calls above.
    CHECK_EQ(1033, static_cast<int>(CWtpResourceManager::FindResourcesLangID(module.Get())));
}

}  // namespace
