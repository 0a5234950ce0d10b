/*
 * Binds UxTheme and dwmapi functions lazily and calls them with fixed failure values.
 * Process-local shared data holds the loaded modules and one cached pointer per slot. Bind fills a
 * slot on first use by looking up its name in kSlotNames, and SyncModuleHandle drops every cached
 * pointer whenever the module answering to "UXTHEME.DLL" changes. OpenThemeData and
 * GetCurrentThemeName resync first, and IsThemeActive does so only while no theme handle is open.
 * The drawing and query calls reuse whatever is bound. Every UxTheme call runs inside Guarded; the
 * two dwmapi calls do not.
 */
#include "toolkit/common/ThemeWrapper.h"

#include "framework/AfxState.h"
#include "toolkit/common/OSVersionInfo.h"
#include "toolkit/common/SysApi.h"

namespace {

// The slot numbers are the positions in this list; the skin framework's
// table relies on them.
constexpr const char* kSlotNames[CWtpWinThemeWrapperSharedData::kSlotCount] = {
    "DrawThemeBackground", "CloseThemeData", "SetWindowTheme", "SetThemeAppProperties", "OpenThemeData",
    "IsThemePartDefined", "IsThemeDialogTextureEnabled", "IsThemeBackgroundPartiallyTransparent", "IsThemeActive",
    "IsAppThemed", "HitTestThemeBackground", "GetWindowTheme", "GetThemeSysString", "GetThemeTextMetrics",
    "GetThemeTextExtent", "GetThemeSysSize", "GetThemeSysInt", "GetThemeSysFont", "GetThemeSysColorBrush",
    "GetThemeSysColor", "GetThemeSysBool", "GetThemeString", "GetThemeRect", "GetThemePropertyOrigin",
    "GetThemePosition", "GetThemePartSize", "GetThemeMetric", "GetThemeMargins", "GetThemeIntList", "GetThemeInt",
    "GetThemeFont", "GetThemeFilename", "GetThemeEnumValue", "GetThemeDocumentationProperty", "GetThemeColor",
    "GetThemeBool", "GetThemeBackgroundRegion", "GetThemeBackgroundExtent", "GetThemeBackgroundContentRect",
    "ThemeAppProperties", "GetCurrentThemeName", "EnableTheming", "EnableThemeDialogTexture", "DrawThemeText",
    "DrawThemeParentBackground", "DrawThemeIcon", "DrawThemeEdge", "DrawThemeBackgroundEx", "GetThemeAppProperties",
    "BeginBufferedPaint", "EndBufferedPaint", "DrawThemeTextEx",
};

// Only the slots this file calls. Each value must equal its name's position in kSlotNames; for
// example, kGetThemeColor 34 is the 35th name, "GetThemeColor".
enum Slot {
    kDrawThemeBackground = 0,
    kCloseThemeData = 1,
    kOpenThemeData = 4,
    kIsThemeActive = 8,
    kIsAppThemed = 9,
    kGetThemeSysBool = 20,
    kGetThemePartSize = 25,
    kGetThemeColor = 34,
    kGetCurrentThemeName = 40,
    kBeginBufferedPaint = 49,
    kEndBufferedPaint = 50,
    kDrawThemeTextEx = 51,
};

// A visual-style call that throws answers its failure value; the skin
// framework's functions are C++ and may.
template <class Result, class Call>
Result Guarded(Result failure, Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        // This is the same value given when the function is not bound, so callers cannot tell a
        // throw from a missing function.
        return failure;
    }
}

// Both are created on first GetData and shared by every wrapper that was not given its own.
CProcessLocal<CWtpWinThemeWrapperSharedData> g_sharedData;
CProcessLocal<CWtpDwmSharedData> g_dwmSharedData;

}  // namespace

CWtpWinThemeWrapperSharedData::CWtpWinThemeWrapperSharedData() {
    m_dwComCtlVersion = CWtpOSVersionInfo::GetComCtlVersion();
    // LoadLibraryW keeps the library mapped, so the later GetModuleHandleA check normally finds
    // the same module and keeps the slots.
    m_hThemeDll = GetSysApi().LoadLibraryW(L"UxTheme.dll");
}

CWtpDwmSharedData::CWtpDwmSharedData() : m_hDwmDll(GetSysApi().LoadLibraryW(L"dwmapi.dll")) {}

// Only the theme data is resolved now; a null dwm pointer stays null until Dwm() looks up the
// process data on the first dwmapi call.
CWtpWinThemeWrapper::CWtpWinThemeWrapper(CWtpWinThemeWrapperSharedData* shared, CWtpDwmSharedData* dwm)
    : m_pShared(shared ? shared : GetSharedData()), m_pDwm(dwm) {}

// An open theme handle is closed through the bound function.
CWtpWinThemeWrapper::~CWtpWinThemeWrapper() { CloseThemeData(); }

CWtpWinThemeWrapperSharedData* CWtpWinThemeWrapper::GetSharedData() { return g_sharedData.GetData(); }

CWtpDwmSharedData* CWtpWinThemeWrapper::GetDwmSharedData() { return g_dwmSharedData.GetData(); }

// A null answer also counts as a change: the module is cleared, and every later Bind returns null
// until the library is back.
void CWtpWinThemeWrapper::SyncModuleHandle() {
    const HMODULE current = GetSysApi().GetModuleHandleA("UXTHEME.DLL");
    if (current == m_pShared->m_hThemeDll)
        return;
    m_pShared->m_hThemeDll = current;
    // Pointers from the old module are dropped, not rebound; each is looked up again in the new
    // module on its next use.
    for (void*& slot : m_pShared->m_pfnSlots)
        slot = nullptr;
}

template <class Function>
Function CWtpWinThemeWrapper::Bind(int slot) {
    // Without a module every function reads as missing, and the slot is left untouched.
    if (!m_pShared->m_hThemeDll)
        return nullptr;
    void*& function = m_pShared->m_pfnSlots[slot];
    // A failed lookup leaves the slot null, so it is retried on each call instead of being
    // remembered as absent.
    if (!function)
        function = reinterpret_cast<void*>(GetSysApi().GetProcAddress(m_pShared->m_hThemeDll, kSlotNames[slot]));
    return reinterpret_cast<Function>(function);
}

CWtpDwmSharedData* CWtpWinThemeWrapper::Dwm() {
    if (!m_pDwm)
        m_pDwm = GetDwmSharedData();
    return m_pDwm;
}

template <class Function>
Function CWtpWinThemeWrapper::BindDwm(void*& slot, const char* name) {
    if (!Dwm()->m_hDwmDll)
        return nullptr;
    if (!slot)
        slot = reinterpret_cast<void*>(GetSysApi().GetProcAddress(m_pDwm->m_hDwmDll, name));
    return reinterpret_cast<Function>(slot);
}

HTHEME CWtpWinThemeWrapper::OpenThemeData(HWND window, LPCWSTR classList) {
    SyncModuleHandle();
    // Closing first keeps at most one handle per wrapper, and the resync before it makes the open
    // and the functions bound after it come from the same module.
    CloseThemeData();
    auto open = Bind<decltype(&::OpenThemeData)>(kOpenThemeData);
    // After a failure m_hTheme is null, so IsAppThemed then answers FALSE.
    m_hTheme = open ? Guarded<HTHEME>(nullptr, [&] { return open(window, classList); }) : nullptr;
    return m_hTheme;
}

void CWtpWinThemeWrapper::CloseThemeData() {
    if (!m_hTheme)
        return;
    if (auto close = Bind<decltype(&::CloseThemeData)>(kCloseThemeData))
        Guarded<HRESULT>(E_FAIL, [&] { return close(m_hTheme); });
    // The handle is forgotten even when the close function is missing or throws, so this wrapper
    // never closes it twice.
    m_hTheme = nullptr;
}

HRESULT CWtpWinThemeWrapper::DrawThemeBackground(HDC dc, int part, int state, const RECT* rect, const RECT* clip) {
    // No resync here: drawing relies on the slots bound for the module that opened m_hTheme.
    auto draw = Bind<decltype(&::DrawThemeBackground)>(kDrawThemeBackground);
    return draw ? Guarded<HRESULT>(E_FAIL, [&] { return draw(m_hTheme, dc, part, state, rect, clip); }) : E_FAIL;
}

HRESULT CWtpWinThemeWrapper::DrawThemeTextEx(HDC dc, int part, int state, LPCWSTR text, int length, DWORD flags,
                                             LPRECT rect, const DTTOPTS* options) {
    auto draw = Bind<decltype(&::DrawThemeTextEx)>(kDrawThemeTextEx);
    return draw ? Guarded<HRESULT>(E_FAIL,
                                   [&] { return draw(m_hTheme, dc, part, state, text, length, flags, rect, options); })
                : E_FAIL;
}

HRESULT CWtpWinThemeWrapper::GetThemeColor(int part, int state, int property, COLORREF* colour) {
    auto get = Bind<decltype(&::GetThemeColor)>(kGetThemeColor);
    return get ? Guarded<HRESULT>(E_FAIL, [&] { return get(m_hTheme, part, state, property, colour); }) : E_FAIL;
}

HRESULT CWtpWinThemeWrapper::GetThemePartSize(HDC dc, int part, int state, const RECT* rect, THEMESIZE kind,
                                              SIZE* size) {
    auto get = Bind<decltype(&::GetThemePartSize)>(kGetThemePartSize);
    return get ? Guarded<HRESULT>(E_FAIL, [&] { return get(m_hTheme, dc, part, state, const_cast<RECT*>(rect), kind, size); }) : E_FAIL;
}

BOOL CWtpWinThemeWrapper::GetThemeSysBool(int boolId) {
    auto get = Bind<decltype(&::GetThemeSysBool)>(kGetThemeSysBool);
    return get ? Guarded<BOOL>(FALSE, [&] { return get(m_hTheme, boolId); }) : FALSE;
}

HRESULT CWtpWinThemeWrapper::GetCurrentThemeName(LPWSTR file, int fileLength, LPWSTR colour, int colourLength,
                                                 LPWSTR size, int sizeLength) {
    // This call takes no theme handle, so it resyncs on its own before binding.
    SyncModuleHandle();
    auto get = Bind<decltype(&::GetCurrentThemeName)>(kGetCurrentThemeName);
    return get ? Guarded<HRESULT>(E_FAIL,
                                  [&] { return get(file, fileLength, colour, colourLength, size, sizeLength); })
               : E_FAIL;
}

BOOL CWtpWinThemeWrapper::IsThemeActive() {
    // Resyncing only while no handle is open keeps the slots that m_hTheme's module filled.
    if (!m_hTheme)
        SyncModuleHandle();
    auto active = Bind<decltype(&::IsThemeActive)>(kIsThemeActive);
    return active ? Guarded<BOOL>(FALSE, [&] { return active(); }) : FALSE;
}

BOOL CWtpWinThemeWrapper::IsAppThemed() {
    if (!m_hTheme)
        return FALSE;
    auto themed = Bind<decltype(&::IsAppThemed)>(kIsAppThemed);
    return themed ? Guarded<BOOL>(FALSE, [&] { return themed(); }) : FALSE;
}

HPAINTBUFFER CWtpWinThemeWrapper::BeginBufferedPaint(HDC target, const RECT* targetRect, BP_BUFFERFORMAT format,
                                                     BP_PAINTPARAMS* parameters, HDC* paintDC) {
    auto begin = Bind<decltype(&::BeginBufferedPaint)>(kBeginBufferedPaint);
    return begin ? Guarded<HPAINTBUFFER>(nullptr, [&] { return begin(target, targetRect, format, parameters, paintDC); })
                 : nullptr;
}

void CWtpWinThemeWrapper::EndBufferedPaint(HPAINTBUFFER buffer, BOOL updateTarget) {
    if (auto end = Bind<decltype(&::EndBufferedPaint)>(kEndBufferedPaint))
        Guarded<HRESULT>(E_FAIL, [&] { return end(buffer, updateTarget); });
}

BOOL CWtpWinThemeWrapper::DwmDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           LRESULT* result) {
    using Function = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM, LRESULT*);
    // Called directly, without Guarded, unlike the UxTheme calls.
    auto handle = BindDwm<Function>(Dwm()->m_pfnDwmDefWindowProc, "DwmDefWindowProc");
    return handle ? handle(window, message, wParam, lParam, result) : FALSE;
}

HRESULT CWtpWinThemeWrapper::DwmExtendFrameIntoClientArea(HWND window, int left, int top, int right, int bottom) {
    using Function = HRESULT(WINAPI*)(HWND, const MARGINS*);
    auto extend = BindDwm<Function>(Dwm()->m_pfnDwmExtendFrameIntoClientArea, "DwmExtendFrameIntoClientArea");
    if (!extend)
        return E_FAIL;
    // MARGINS is left, right, top, bottom.
    const MARGINS margins = {left, right, top, bottom};
    // Example: left 0, top 30, right 0, bottom 0 becomes MARGINS {0, 0, 30, 0}.
    return extend(window, &margins);
}

BOOL CWtpWinThemeWrapper::AreVisualStylesEnabled() {
    // IsThemeActive may resync the module first, so the comparison below sees the current handle.
    if (!IsThemeActive())
        return FALSE;
    // Example: common controls 6.0 has high word 6, greater than 5, so TRUE; version 5.82 gives
    // FALSE unless the skin framework's handle answers for UXTHEME.DLL.
    return m_pShared->m_hThemeDll == WTP_SKIN_MODULE_HANDLE || HIWORD(m_pShared->m_dwComCtlVersion) > 5;
}
