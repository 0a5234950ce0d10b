/*
 * Loads each kind of toolkit resource from the module the framework names as the current resource
 * handle. Win32 loader failures become FALSE or null, and a handle that the caller's wrapper
 * refuses is freed. Strings instead use the framework's lookup of the module that holds the id.
 * Icon groups can be resolved by hand to the entry that best fits a size. The resource language is
 * found by walking types, then names, then languages, with three callbacks that share one search
 * record and stop the walk once a non-English language turns up.
 */
#include "toolkit/common/ResourceManager.h"

#include <vector>

#include "framework/AfxState.h"
#include "framework/CGdiObject.h"
#include "framework/CMenu.h"

namespace {

// The default answer of the language search, and the one language the callbacks skip.
constexpr WORD kUsEnglish = 1033;

// Instance hands out the object kept in this process-local slot.
CProcessLocal<CWtpResourceManager> g_resourceManager;

// The search of the first language other than U.S. English; the
// enumeration stops once one is found.
struct LanguageSearch {
    // Stays at U.S. English until a callback records another language, so a module with no other
    // language, or a failed enumeration, answers U.S. English.
    WORD found = kUsEnglish;
};

// Returning FALSE ends this name's language walk right after the first non-English language is
// stored; English entries let the walk go on.
BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR parameter) {
    auto* search = reinterpret_cast<LanguageSearch*>(parameter);
    if (language == kUsEnglish)
        return TRUE;
    search->found = language;
    return FALSE;
}

// The return value of the inner enumeration is ignored; only the search record decides whether the
// name walk stops, which carries the stop outward one level.
BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR parameter) {
    EnumResourceLanguagesW(module, type, name, OnLanguage, parameter);
    return reinterpret_cast<LanguageSearch*>(parameter)->found == kUsEnglish;
}

// Same rule one level up: the type walk ends as soon as the record holds a non-English language.
BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR parameter) {
    EnumResourceNamesW(module, type, OnName, parameter);
    return reinterpret_cast<LanguageSearch*>(parameter)->found == kUsEnglish;
}

}  // namespace

CWtpResourceManager* CWtpResourceManager::Instance() { return g_resourceManager.GetData(); }

BOOL CWtpResourceManager::LoadString(CString* text, UINT id) {
    const HINSTANCE module = AfxFindStringResourceHandle(id);
    if (!module || !text)
        return FALSE;
    const WCHAR* resource = nullptr;
    // Length 0 asks for a pointer into the resource itself.
    const int length = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&resource), 0);
    // Resource strings are stored counted, not terminated, so the returned length bounds the copy;
    // an empty string (length 0) is treated like a missing one.
    if (length <= 0 || !resource)
        return FALSE;
    *text = CString(reinterpret_cast<const char16_t*>(resource), length);
    return TRUE;
}

// A wrapper that already holds a handle keeps it; the loaded one is freed.
BOOL CWtpResourceManager::LoadMenu(CMenu* menu, UINT id) {
    // Only the current resource handle is searched, with no fallback to another module as
    // LoadString has.
    const HMENU loaded = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
    if (menu->Attach(loaded))
        return TRUE;
    // Attach failed, either because loading gave null or because the wrapper refused; only a real
    // handle is destroyed, so a handle the wrapper did not take is not left behind.
    if (loaded)
        ::DestroyMenu(loaded);
    return FALSE;
}

// The bar loads its own resource; this only forwards the id.
BOOL CWtpResourceManager::LoadToolBar(IWtpResourceToolBar* bar, UINT id) { return bar->LoadToolBar(id); }

// Same ownership rule as LoadMenu: a bitmap the wrapper did not attach is deleted here.
BOOL CWtpResourceManager::LoadBitmap(CBitmap* bitmap, UINT id) {
    const HBITMAP loaded = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
    if (bitmap->Attach(loaded))
        return TRUE;
    if (loaded)
        ::DeleteObject(loaded);
    return FALSE;
}

// Cursors from LoadCursorW are shared by the system and are not destroyed by the caller.
HCURSOR CWtpResourceManager::LoadCursor(UINT id) { return ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)); }

// Finds the named resource of type 5 in the resource module and loads it; null when either step
// fails. LoadDialogTemplate builds on this.
HGLOBAL CWtpResourceManager::LoadDialogResource(LPCWSTR name) {
    const HINSTANCE module = AfxGetResourceHandle();
    const HRSRC resource = ::FindResourceW(module, name, MAKEINTRESOURCEW(5));
    return resource ? ::LoadResource(module, resource) : nullptr;
}

// The locked pointer addresses the template inside the loaded module and stays valid while that
// module stays loaded.
LPCDLGTEMPLATEW CWtpResourceManager::LoadDialogTemplate(UINT id) {
    const HGLOBAL resource = LoadDialogResource(MAKEINTRESOURCEW(id));
    return resource ? static_cast<LPCDLGTEMPLATEW>(::LockResource(resource)) : nullptr;
}

BOOL CWtpResourceManager::LoadHTML(CString* text, UINT id) {
    if (!text)
        return FALSE;
    const HINSTANCE module = AfxGetResourceHandle();
    const HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(23));
    if (!resource)
        return FALSE;
    const HGLOBAL loaded = ::LoadResource(module, resource);
    const auto* bytes = loaded ? static_cast<const char*>(::LockResource(loaded)) : nullptr;
    const int size = static_cast<int>(::SizeofResource(module, resource));
    if (!bytes || size <= 0)
        return FALSE;
    // Never more characters than bytes in a single-byte or double-byte code
    // page, and never a byte past the resource.
    std::vector<WCHAR> wide(static_cast<size_t>(size));
    // A conversion failure returns 0, which makes length 0 and the call FALSE; otherwise converted
    // counts the characters written, which need not end with a zero.
    const int converted = ::MultiByteToWideChar(CP_ACP, 0, bytes, size, wide.data(), size);
    // Example: bytes 'a', 'b', 0, 0 convert to 4 characters, and the loop stops at length 2.
    int length = 0;
    while (length < converted && wide[length] != 0)
        ++length;
    *text = CString(reinterpret_cast<const char16_t*>(wide.data()), length);
    // text is assigned even when empty, so a page of only zeros clears it and returns FALSE.
    return length > 0;
}

// The id is passed on as an integer resource name.
HICON CWtpResourceManager::LoadIcon(UINT id, CSize size) { return LoadIcon(MAKEINTRESOURCEW(id), size); }

// Without LR_SHARED the icon belongs to the caller and must be destroyed; a zero width or height
// takes the image's own size.
HICON CWtpResourceManager::LoadIcon(LPCWSTR name, CSize size) {
    return static_cast<HICON>(
        ::LoadImageW(AfxGetResourceHandle(), name, IMAGE_ICON, size.cx, size.cy, LR_DEFAULTCOLOR));
}

// Resolves an icon by hand in any module: the group directory of type 14 is searched for the entry
// nearest size, and that entry's image of type 3 becomes a new icon of exactly size. Any failed
// step gives null.
HICON CWtpResourceManager::CreateIconFromResource(HMODULE module, LPCWSTR name, CSize size) {
    const HRSRC group = ::FindResourceW(module, name, MAKEINTRESOURCEW(14));
    const HGLOBAL groupData = group ? ::LoadResource(module, group) : nullptr;
    auto* directory = groupData ? static_cast<BYTE*>(::LockResource(groupData)) : nullptr;
    if (!directory)
        return nullptr;
    // Zero means no suitable entry, and no image lookup follows.
    const int iconId = ::LookupIconIdFromDirectoryEx(directory, TRUE, size.cx, size.cy, 0);
    const HRSRC icon = iconId ? ::FindResourceW(module, MAKEINTRESOURCEW(iconId), MAKEINTRESOURCEW(3)) : nullptr;
    const HGLOBAL iconData = icon ? ::LoadResource(module, icon) : nullptr;
    auto* bits = iconData ? static_cast<BYTE*>(::LockResource(iconData)) : nullptr;
    if (!bits)
        return nullptr;
    return ::CreateIconFromResourceEx(bits, ::SizeofResource(module, icon), TRUE, 0x00030000, size.cx, size.cy, 0);
}

// Only this updates the cached language; GetResourcesLangID answers 1033 until it is called.
void CWtpResourceManager::UpdateResourcesLangID() { m_wResourcesLangID = FindResourcesLangID(nullptr); }

// The record lives on the stack for the whole synchronous enumeration, so the callbacks write into
// it through the parameter.
WORD CWtpResourceManager::FindResourcesLangID(HMODULE module) {
    LanguageSearch search;
    ::EnumResourceTypesW(module, OnType, reinterpret_cast<LONG_PTR>(&search));
    // With several non-English languages, the one returned is simply the first in enumeration
    // order.
    return search.found;
}
