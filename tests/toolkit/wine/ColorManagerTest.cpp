// The colour manager fed from Wine's system colours and its light visual
// style under the null driver (32 bits per pixel).
#include <windows.h>
extern "C" {
#include <uxtheme.h>
}
#include <shlwapi.h>
#include <vssym32.h>

#include "SysApiSwap.h"
#include "toolkit/common/ColorManager.h"
#include "toolkit/common/ColorScheme.h"
#include "toolkit/common/ThemeWrapper.h"
#include "winelib/WineCheck.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

COLORREF WINAPI WhiteFaceAndWindow(int index) {
    // Stands in for GetSysColor: button face (15) and window (5) become white, and every other
    // index goes to the real function.
    return index == COLOR_BTNFACE || index == COLOR_WINDOW ? kWhite : ::GetSysColor(index);
}

HMODULE WINAPI NoLibrary(LPCWSTR) { return nullptr; }
HMODULE WINAPI NoThemeModule(LPCSTR name) {
    // Hides the theme library by name, compared case-insensitively; any other module is looked up
    // as usual.
    return lstrcmpiA(name, "UXTHEME.DLL") == 0 ? nullptr : ::GetModuleHandleA(name);
}

// The same colours without a visual style, for the window-free palette.
struct GivenColors : CWtpColorSystem {
    // Gives the same white colours as the swapped table but reports no theme, so the expected
    // palette holds no theme-derived entries.
    COLORREF GetSysColor(int index) override { return WhiteFaceAndWindow(index); }
    bool IsLowResolution() override { return false; }
    bool IsThemeActive() override { return false; }
    bool GetCurrentThemeName(std::u16string&, std::u16string&) override { return false; }
    void ReadTreeViewBorderColor(COLORREF&) override {}
};

WINE_TEST(SystemColoursAndBlack) {
    CWtpColorManager* manager = CWtpColorManager::Instance();
    CHECK(manager == CWtpColorManager::Instance());
    // Index 0 is black whatever the system colours are.
    CHECK_EQ(0u, static_cast<unsigned>(manager->GetColor(0)));
    for (int index = 1; index <= 29; ++index)
        if (index != COLOR_3DLIGHT)
            CHECK_EQ(static_cast<unsigned>(::GetSysColor(index)), static_cast<unsigned>(manager->GetColor(index)));
    // The 3D light is the toolkit's own: the face lifted by 15.
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    // Adds 15 to a channel and clamps at 255: 200 becomes 215, 250 becomes 255.
    auto lifted = [](unsigned channel) { return channel + 15 > 255 ? 255u : channel + 15; };
    CHECK_EQ(static_cast<unsigned>(RGB(lifted(GetRValue(face)), lifted(GetGValue(face)), lifted(GetBValue(face)))),
             static_cast<unsigned>(manager->GetColor(COLOR_3DLIGHT)));
    CHECK_EQ(63u, static_cast<unsigned>(manager->GetColor(63)));
}

WINE_TEST(FakeSystemColoursGiveTheWindowFreePalette) {
    // restore keeps the function table as it was before the swap; a later test reads it back with
    // Saved().
    ScopedSysApi restore;
    GetSysApi().GetSysColor = WhiteFaceAndWindow;
    // The manager reads colours through the swapped table as it is built, so its face-derived
    // entries are white.
    CWtpColorManager manager;
    GivenColors given;
    CWtpColorPalette expected;
    expected.RefreshColors(given);
    // Entry 30 follows the button face, hence white here.
    CHECK_EQ(kWhite, manager.GetColor(30));
    // Entry 57 is skipped: the manager still sees the real light theme, while the expected palette
    // was built with themes off.
    for (unsigned index = 0; index < CWtpColorPalette::kColorCount; ++index)
        if (index != 57)
            CHECK_EQ(static_cast<unsigned>(expected.GetColor(index)), static_cast<unsigned>(manager.GetColor(index)));
}

WINE_TEST(TreeViewBorderFromTheLightTheme) {
    WCHAR file[MAX_PATH] = {};
    WCHAR colour[MAX_PATH] = {};
    WCHAR size[MAX_PATH] = {};
    // The light visual style must be active for the tree-view border to come from the theme.
    CHECK_EQ(S_OK, ::GetCurrentThemeName(file, MAX_PATH, colour, MAX_PATH, size, MAX_PATH));
    CHECK(::StrStrIW(file, L"light.msstyles") != nullptr);

    const HTHEME theme = ::OpenThemeData(nullptr, L"TREEVIEW");
    CHECK(theme != nullptr);
    COLORREF border = 0;
    CHECK_EQ(S_OK, ::GetThemeColor(theme, 0, 0, TMT_BORDERCOLOR, &border));
    ::CloseThemeData(theme);

    CWtpColorManager manager;
    // Entry 57 is the tree-view border read from the theme, while the current scheme stays
    // wtpSchemeNone.
    CHECK_EQ(static_cast<unsigned>(border), static_cast<unsigned>(manager.GetColor(57)));
    CHECK_EQ(static_cast<int>(wtpSchemeNone), manager.GetCurrentSystemTheme());
}

WINE_TEST(TreeViewBorderUnchangedWithThemesOff) {
    ScopedSysApi restore;
    GetSysApi().LoadLibraryW = NoLibrary;
    GetSysApi().GetModuleHandleA = NoThemeModule;
    // Built while both hooks hide the theme library, so this shared data finds no themes.
    CWtpWinThemeWrapperSharedData withoutThemes;
    CWtpSystemColorReader reader(&withoutThemes);
    CWtpColorManager manager;
    manager.RefreshColors(reader);
    // With no theme the tree-view border falls back to the button shadow colour.
    CHECK_EQ(static_cast<unsigned>(::GetSysColor(COLOR_BTNSHADOW)), static_cast<unsigned>(manager.GetColor(57)));
}

WINE_TEST(ColourDepth) {
    CHECK_EQ(FALSE, WTPIsLowResolution());
    const HDC screen = ::GetDC(nullptr);
    CHECK_EQ(32, ::GetDeviceCaps(screen, BITSPIXEL));
    CHECK_EQ(FALSE, CWtpColorManager::IsLowResolution(screen));
    ::ReleaseDC(nullptr, screen);

    // An 8-bit display keeps the plain colours and its own 3D light.
    CWtpSystemColorReader eightBits(nullptr, 8);
    // The reader was given 8 bits per pixel, overriding the real 32.
    CWtpColorManager manager;
    manager.RefreshColors(eightBits);
    // At 8 bits entry 30 is the plain face and entry 22 (COLOR_3DLIGHT) is the system's own, not
    // the face lifted by 15.
    CHECK_EQ(static_cast<unsigned>(::GetSysColor(COLOR_BTNFACE)), static_cast<unsigned>(manager.GetColor(30)));
    CHECK_EQ(static_cast<unsigned>(::GetSysColor(COLOR_3DLIGHT)), static_cast<unsigned>(manager.GetColor(22)));
    CHECK_EQ(static_cast<unsigned>(::GetSysColor(COLOR_BTNSHADOW)), static_cast<unsigned>(manager.GetColor(57)));
}

WINE_TEST(RefreshOfTheProcessWideManagerFollowsTheTable) {
    ScopedSysApi restore;
    GetSysApi().GetSysColor = WhiteFaceAndWindow;
    // Refreshes the process-wide manager, which other tests read, through the swapped table.
    WTPRefreshColors();
    CHECK_EQ(kWhite, CWtpColorManager::Instance()->GetColor(COLOR_BTNFACE));
    // Puts the real table back before the second refresh, showing the shared instance does not
    // keep the white face.
    GetSysApi() = restore.Saved();
    WTPRefreshColors();
    CHECK_EQ(static_cast<unsigned>(::GetSysColor(COLOR_BTNFACE)),
             static_cast<unsigned>(CWtpColorManager::Instance()->GetColor(COLOR_BTNFACE)));
}

}  // namespace
