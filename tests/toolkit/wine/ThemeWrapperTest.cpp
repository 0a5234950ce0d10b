// The visual-style binding through the system function table: a missing
// library, the skin framework's pseudo module, fakes that throw, and the
// real library of Wine's light theme.
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "SysApiSwap.h"
#include "toolkit/common/ThemeWrapper.h"
#include "winelib/WineCheck.h"

namespace {

// What the fakes saw.
std::vector<HTHEME> g_closed;
// The last margins passed to the fake frame extension, read by the margin test.
MARGINS g_margins{};
// Calls that reached the fake IsAppThemed; tells whether the wrapper went to the library at all.
int g_appThemedCalls = 0;

// Made-up handle values: the fakes only compare them and never dereference them.
const HTHEME kButtonTheme = reinterpret_cast<HTHEME>(static_cast<ULONG_PTR>(0x1234));
// The handle whose close throws, used to show that a failed close still drops the handle.
const HTHEME kThrowOnClose = reinterpret_cast<HTHEME>(static_cast<ULONG_PTR>(0x666));
constexpr COLORREF kFakeColour = RGB(1, 2, 3);

HTHEME WINAPI FakeOpenThemeData(HWND, LPCWSTR classList) {
    // Reads the class list as 16-bit characters so it can be compared with the u16string literals
    // below.
    const std::u16string name = reinterpret_cast<const char16_t*>(classList);
    // THROW makes the open itself throw, THROWCLOSE opens a handle whose close throws, BUTTON gets
    // the button handle, and any other class gets no handle.
    if (name == u"THROW")
        throw std::runtime_error("open");
    if (name == u"THROWCLOSE")
        return kThrowOnClose;
    return name == u"BUTTON" ? kButtonTheme : nullptr;
}
HRESULT WINAPI FakeCloseThemeData(HTHEME theme) {
    // Each close is recorded before any throw, so the tests count the failing close as well.
    g_closed.push_back(theme);
    if (theme == kThrowOnClose)
        throw std::runtime_error("close");
    return S_OK;
}
HRESULT WINAPI FakeGetThemeColor(HTHEME, int, int, int, COLORREF* colour) {
    *colour = kFakeColour;
    return S_OK;
}
BOOL WINAPI FakeIsThemeActive() { return TRUE; }
BOOL WINAPI FakeIsAppThemed() {
    ++g_appThemedCalls;
    return TRUE;
}
HRESULT WINAPI FakeExtendFrame(HWND, const MARGINS* margins) {
    // Copies the margins so the test can check which field each of the wrapper's arguments went
    // to.
    g_margins = *margins;
    return S_OK;
}

// Answers the theme library's name (any case) with the skin framework's pseudo handle; every other
// name goes to the real function.
HMODULE WINAPI PseudoModuleHandle(LPCSTR name) {
    return lstrcmpiA(name, "UXTHEME.DLL") == 0 ? WTP_SKIN_MODULE_HANDLE : ::GetModuleHandleA(name);
}
// Pretends the theme library is not loaded in the process.
HMODULE WINAPI NoModuleHandle(LPCSTR name) {
    return lstrcmpiA(name, "UXTHEME.DLL") == 0 ? nullptr : ::GetModuleHandleA(name);
}
// Makes every library load fail.
HMODULE WINAPI NoLibrary(LPCWSTR) { return nullptr; }

// Serves the skin framework's functions from the pseudo module, the fake
// frame extension from dwmapi, and the rest from the system.
FARPROC WINAPI FakeProcAddress(HMODULE module, LPCSTR name) {
    struct Served {
        const char* name;
        void* function;
    };
    const Served served[] = {
        {"OpenThemeData", reinterpret_cast<void*>(FakeOpenThemeData)},
        {"CloseThemeData", reinterpret_cast<void*>(FakeCloseThemeData)},
        {"GetThemeColor", reinterpret_cast<void*>(FakeGetThemeColor)},
        {"IsThemeActive", reinterpret_cast<void*>(FakeIsThemeActive)},
        {"IsAppThemed", reinterpret_cast<void*>(FakeIsAppThemed)},
    };
    // The pseudo module serves only these five fakes; any other name gives null, so the wrapper
    // finds no function for it.
    if (module == WTP_SKIN_MODULE_HANDLE) {
        for (const Served& s : served)
            if (lstrcmpA(s.name, name) == 0)
                return reinterpret_cast<FARPROC>(s.function);
        return nullptr;
    }
    // The frame extension is faked whichever module it is asked of.
    if (lstrcmpA(name, "DwmExtendFrameIntoClientArea") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(FakeExtendFrame));
    // Everything else, exports of the real uxtheme among them, comes from the real lookup.
    return ::GetProcAddress(module, name);
}

// The address of the real uxtheme export, to compare with what the wrapper stored in a slot.
void* RealThemeExport(const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"uxtheme.dll"), name));
}

// Indices into m_pfnSlots that the tests below show hold OpenThemeData and GetThemeColor.
constexpr int kOpenSlot = 4;
constexpr int kGetThemeColorSlot = 34;

// With neither the theme nor the DWM library, every call returns its failure value (E_FAIL, FALSE
// or null) and no slot is ever bound.
WINE_TEST(WithoutTheLibraryEveryCallFails) {
    ScopedSysApi restore;
    GetSysApi().LoadLibraryW = NoLibrary;
    GetSysApi().GetModuleHandleA = NoModuleHandle;
    CWtpWinThemeWrapperSharedData shared;
    CWtpDwmSharedData dwm;
    // Neither record found a library, because both loading and the handle lookup fail.
    CHECK(shared.m_hThemeDll == nullptr);
    CHECK(dwm.m_hDwmDll == nullptr);
    CWtpWinThemeWrapper wrapper(&shared, &dwm);
    RECT rect = {0, 0, 10, 10};
    SIZE size{};
    COLORREF colour = 0;
    WCHAR text[MAX_PATH];
    HDC paintDC = nullptr;
    LRESULT result = 0;
    CHECK(wrapper.OpenThemeData(nullptr, L"BUTTON") == nullptr);
    CHECK(wrapper.GetThemeHandle() == nullptr);
    CHECK_EQ(E_FAIL, wrapper.DrawThemeBackground(nullptr, 1, 1, &rect, nullptr));
    CHECK_EQ(E_FAIL, wrapper.DrawThemeTextEx(nullptr, 1, 1, L"x", 1, 0, &rect, nullptr));
    CHECK_EQ(E_FAIL, wrapper.GetThemeColor(0, 0, 3801, &colour));
    CHECK_EQ(E_FAIL, wrapper.GetThemePartSize(nullptr, 1, 1, &rect, TS_TRUE, &size));
    CHECK_EQ(FALSE, wrapper.GetThemeSysBool(1));
    CHECK_EQ(E_FAIL, wrapper.GetCurrentThemeName(text, MAX_PATH, text, MAX_PATH, text, MAX_PATH));
    CHECK_EQ(FALSE, wrapper.IsThemeActive());
    CHECK_EQ(FALSE, wrapper.IsAppThemed());
    CHECK(wrapper.BeginBufferedPaint(nullptr, &rect, BPBF_COMPATIBLEBITMAP, nullptr, &paintDC) == nullptr);
    // Returns nothing; the check is only that it returns without a library.
    wrapper.EndBufferedPaint(nullptr, TRUE);
    CHECK_EQ(FALSE, wrapper.DwmDefWindowProc(nullptr, WM_NCHITTEST, 0, 0, &result));
    CHECK_EQ(E_FAIL, wrapper.DwmExtendFrameIntoClientArea(nullptr, 1, 2, 3, 4));
    CHECK_EQ(FALSE, wrapper.AreVisualStylesEnabled());
    for (void* slot : shared.m_pfnSlots)
        CHECK(slot == nullptr);
}

// Opening while a handle is held closes the held one first, so a failed second open leaves no
// handle at all rather than the old one; the destructor closes whatever is held at the end.
WINE_TEST(ReopeningClosesTheOldHandleEvenWhenTheNewOpenFails) {
    ScopedSysApi restore;
    GetSysApi().GetModuleHandleA = PseudoModuleHandle;
    GetSysApi().GetProcAddress = FakeProcAddress;
    CWtpWinThemeWrapperSharedData shared;
    g_closed.clear();
    {
        CWtpWinThemeWrapper wrapper(&shared);
        CHECK(wrapper.OpenThemeData(nullptr, L"BUTTON") == kButtonTheme);
        CHECK(wrapper.OpenThemeData(nullptr, L"MISSING") == nullptr);
        // The failed open still closed the button handle it replaced.
        CHECK_EQ(size_t{1}, g_closed.size());
        CHECK(g_closed.size() == 1 && g_closed[0] == kButtonTheme);
        CHECK(wrapper.GetThemeHandle() == nullptr);
        CHECK(wrapper.OpenThemeData(nullptr, L"BUTTON") == kButtonTheme);
    }
    // The destructor closes the handle it holds.
    CHECK_EQ(size_t{2}, g_closed.size());
}

// Without an open theme handle IsAppThemed answers FALSE without calling the library; after an
// open it asks the library once.
WINE_TEST(AppThemedOnlyWithAnOpenHandle) {
    ScopedSysApi restore;
    GetSysApi().GetModuleHandleA = PseudoModuleHandle;
    GetSysApi().GetProcAddress = FakeProcAddress;
    CWtpWinThemeWrapperSharedData shared;
    CWtpWinThemeWrapper wrapper(&shared);
    g_appThemedCalls = 0;
    CHECK_EQ(FALSE, wrapper.IsAppThemed());
    CHECK_EQ(0, g_appThemedCalls);
    wrapper.OpenThemeData(nullptr, L"BUTTON");
    CHECK_EQ(TRUE, wrapper.IsAppThemed());
    CHECK_EQ(1, g_appThemedCalls);
}

// The wrapper rebinds its slots when the module behind the theme library changes: with the real
// library they hold real exports, the pseudo handle clears them and binds the fakes, and going
// back clears them again.
WINE_TEST(ThePseudoModuleRebindsEverySlotAndBack) {
    ScopedSysApi restore;
    CWtpWinThemeWrapperSharedData shared;
    // No swap yet, so this is the real uxtheme of Wine's light theme.
    CHECK(shared.m_hThemeDll != nullptr);
    CWtpWinThemeWrapper wrapper(&shared);
    CHECK(wrapper.OpenThemeData(nullptr, L"TREEVIEW") != nullptr);
    COLORREF colour = 0;
    CHECK_EQ(S_OK, wrapper.GetThemeColor(0, 0, 3801, &colour));
    // The slot was bound by the first GetThemeColor call.
    CHECK_EQ(RealThemeExport("GetThemeColor"), shared.m_pfnSlots[kGetThemeColorSlot]);

    // The skin framework starts hooking: the next open rebinds through it.
    GetSysApi().GetModuleHandleA = PseudoModuleHandle;
    GetSysApi().GetProcAddress = FakeProcAddress;
    CHECK(wrapper.OpenThemeData(nullptr, L"BUTTON") == kButtonTheme);
    CHECK(shared.m_hThemeDll == WTP_SKIN_MODULE_HANDLE);
    // Switching modules cleared the slot; it is bound again only when GetThemeColor is next
    // called.
    CHECK(shared.m_pfnSlots[kGetThemeColorSlot] == nullptr);
    CHECK_EQ(S_OK, wrapper.GetThemeColor(0, 0, 3801, &colour));
    CHECK_EQ(kFakeColour, colour);
    CHECK_EQ(reinterpret_cast<void*>(FakeGetThemeColor), shared.m_pfnSlots[kGetThemeColorSlot]);
    wrapper.CloseThemeData();

    // It stops: IsThemeActive without a handle goes back to the library.
    GetSysApi() = restore.Saved();
    CHECK_EQ(TRUE, wrapper.IsThemeActive());
    CHECK(shared.m_hThemeDll == ::GetModuleHandleW(L"uxtheme.dll"));
    // After the switch back, every slot but slot 8 must be empty.
    for (int slot = 0; slot < CWtpWinThemeWrapperSharedData::kSlotCount; ++slot)
        CHECK(slot == 8 || shared.m_pfnSlots[slot] == nullptr);
    CHECK(wrapper.OpenThemeData(nullptr, L"TREEVIEW") != nullptr);
    CHECK_EQ(RealThemeExport("OpenThemeData"), shared.m_pfnSlots[kOpenSlot]);
}

// An open that throws leaves the wrapper without a handle, and a close that throws still forgets
// it; neither exception reaches the test.
WINE_TEST(AThrowingFakeKeepsNoHandle) {
    ScopedSysApi restore;
    GetSysApi().GetModuleHandleA = PseudoModuleHandle;
    GetSysApi().GetProcAddress = FakeProcAddress;
    CWtpWinThemeWrapperSharedData shared;
    CWtpWinThemeWrapper wrapper(&shared);
    CHECK(wrapper.OpenThemeData(nullptr, L"BUTTON") == kButtonTheme);
    CHECK(wrapper.OpenThemeData(nullptr, L"THROW") == nullptr);
    CHECK(wrapper.GetThemeHandle() == nullptr);
    // A close that throws still forgets the handle.
    CHECK(wrapper.OpenThemeData(nullptr, L"THROWCLOSE") == kThrowOnClose);
    wrapper.CloseThemeData();
    CHECK(wrapper.GetThemeHandle() == nullptr);
}

// The wrapper takes left, top, right, bottom (1, 2, 3, 4) while MARGINS stores left, right, top,
// bottom, so right must read 3 and top 2.
WINE_TEST(FrameMarginsAreLeftRightTopBottom) {
    ScopedSysApi restore;
    GetSysApi().GetProcAddress = FakeProcAddress;
    CWtpDwmSharedData dwm;
    CHECK(dwm.m_hDwmDll != nullptr);
    // No theme data: only the DWM side is needed for this call.
    CWtpWinThemeWrapper wrapper(nullptr, &dwm);
    CHECK_EQ(S_OK, wrapper.DwmExtendFrameIntoClientArea(nullptr, 1, 2, 3, 4));
    CHECK_EQ(1, g_margins.cxLeftWidth);
    CHECK_EQ(3, g_margins.cxRightWidth);
    CHECK_EQ(2, g_margins.cyTopHeight);
    CHECK_EQ(4, g_margins.cyBottomHeight);
}

// Visual styles count as on with common controls 6, or while the skin pseudo module stands in for
// the theme library; 5.81 alone is not enough.
WINE_TEST(VisualStylesNeedTheSkinOrCommonControlsSix) {
    CWtpWinThemeWrapperSharedData shared;
    CWtpWinThemeWrapper wrapper(&shared);
    // MAKELONG(81, 5) is 0x00050051, the version the other tests read from comctl32.
    shared.m_dwComCtlVersion = MAKELONG(81, 5);
    CHECK_EQ(FALSE, wrapper.AreVisualStylesEnabled());
    shared.m_dwComCtlVersion = MAKELONG(0, 6);
    CHECK_EQ(TRUE, wrapper.AreVisualStylesEnabled());

    ScopedSysApi restore;
    GetSysApi().GetModuleHandleA = PseudoModuleHandle;
    GetSysApi().GetProcAddress = FakeProcAddress;
    shared.m_dwComCtlVersion = MAKELONG(81, 5);
    CHECK_EQ(TRUE, wrapper.AreVisualStylesEnabled());
}

// GetSharedData returns the same object each time, already bound to a theme library and holding
// comctl32's version.
WINE_TEST(TheProcessWideDataRecordsTheCommonControlsVersion) {
    const CWtpWinThemeWrapperSharedData* shared = CWtpWinThemeWrapper::GetSharedData();
    CHECK(shared == CWtpWinThemeWrapper::GetSharedData());
    CHECK(shared->m_hThemeDll != nullptr);
    CHECK_EQ(0x00050051u, static_cast<unsigned>(shared->m_dwComCtlVersion));
}

}  // namespace
