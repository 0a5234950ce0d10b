// The resource library "res.dll", loaded by name from the program's folder
// as the program loads it, and the program's common-controls manifest.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "ResourceIds.h"
#include "winelib/CommonControlsVersion.h"
#include "winelib/WideText.h"
#include "winelib/WineCheck.h"

namespace {

// The library is loaded on the first call only and the handle is kept for the rest of the process,
// so every test shares it. A failed load stays null for all later calls.
HMODULE ResourceLibrary() {
    static const HMODULE library = LoadLibraryW(L"res.dll");
    return library;
}

// LoadStringW copies at most 511 characters plus a terminating zero and returns the count copied.
// A missing id returns 0, which becomes an empty string, so a test can check empty() for an
// unknown id.
std::u16string LoadText(UINT id) {
    WCHAR text[512];
    const int length = LoadStringW(ResourceLibrary(), id, text, 512);
    return std::u16string(reinterpret_cast<const char16_t*>(text), length > 0 ? length : 0);
}

// Carries the text put into the dialog's edit box and the text read back out when the dialog ends.
struct LoginRun {
    std::u16string nameIn;
    std::u16string nameOut;
};

INT_PTR CALLBACK LoginProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Before WM_INITDIALOG stores the pointer, the user slot reads as zero, so run is null for any
    // message that comes earlier. Only the cases below use it, and they run after initialisation.
    auto* run = reinterpret_cast<LoginRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        // The LoginRun pointer arrives as the lParam given to DialogBoxParamW. It is kept in the
        // dialog's user slot so that the later WM_COMMAND call can find it.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        run = reinterpret_cast<LoginRun*>(lParam);
        SetDlgItemTextW(dialog, IDC_LOGIN_NAME, AsWide(run->nameIn));
        // As if the user pressed the default button.
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        // The IDOK was posted rather than sent, so it is handled only once the modal loop runs,
        // after initialisation has finished.
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            WCHAR text[128];
            // GetDlgItemTextW stops at 127 characters and returns the count without the
            // terminator, so assign copies exactly the text that was read.
            const UINT length = GetDlgItemTextW(dialog, IDC_LOGIN_NAME, text, 128);
            run->nameOut.assign(reinterpret_cast<const char16_t*>(text), length);
            // 42 becomes the return value of DialogBoxParamW, so the test can tell this path from
            // any other way the dialog might close.
            EndDialog(dialog, 42);
            return TRUE;
        }
        // Other commands fall through to FALSE and are left to the default dialog handling.
        break;
    }
    return FALSE;
}

}  // namespace

WINE_TEST(LoadsByNameFromTheProgramFolder) {
    CHECK(ResourceLibrary() != nullptr);
}

WINE_TEST(DialogTemplateRoundTripsEditTextAndEndCode) {
    LoginRun run{u"zoë@example.org", {}};
    // The call blocks until EndDialog runs, so run stays alive on this stack for as long as the
    // dialog reads or writes it.
    const INT_PTR result = DialogBoxParamW(ResourceLibrary(), MAKEINTRESOURCEW(IDD_LOGIN), nullptr, LoginProc,
                                           reinterpret_cast<LPARAM>(&run));
    CHECK_EQ(42, static_cast<int>(result));
    CHECK_EQ(run.nameIn, run.nameOut);
}

WINE_TEST(StringsLoadById) {
    CHECK(LoadText(IDS_BONJOUR_TOO_OLD).find(u"Bonjour service is too old") != std::u16string::npos);
    CHECK_EQ(std::u16string(u"Vizirivo Zivav - Bonjour Service"), LoadText(IDS_BONJOUR_TOO_OLD_CAPTION));
    // 9999 is an id expected to have no string: LoadText turns the zero length into an empty
    // string.
    CHECK(LoadText(9999).empty());
}

WINE_TEST(MenuLoadsWithItsCommands) {
    HMENU menu = LoadMenuW(ResourceLibrary(), MAKEINTRESOURCEW(IDR_BUDDY_LIST_MENU));
    CHECK(menu != nullptr);
    CHECK_EQ(2, GetMenuItemCount(menu));
    WCHAR title[64];
    GetMenuStringW(menu, 1, title, 64, MF_BYPOSITION);
    CHECK_EQ(std::u16string(u"&Help"), std::u16string(reinterpret_cast<const char16_t*>(title)));
    // By command, GetMenuState also searches the submenus and returns -1 (as a UINT) when a
    // command is absent. Each listed command must therefore exist somewhere in the menu tree.
    for (UINT command : {ID_APP_ACCOUNT_SETTINGS, ID_APP_QUIT, ID_HELP_ABOUT, ID_HELP_REMOVE_BUDDIES})
        CHECK(GetMenuState(menu, command, MF_BYCOMMAND) != static_cast<UINT>(-1));
    DestroyMenu(menu);
}

WINE_TEST(IconsAndBitmapsLoadWithTheirSizes) {
    for (UINT id : {IDI_PROGRAM, IDI_PROGRAM_CLASSIC}) {
        // Asking for 16 x 16 makes LoadImageW pick or scale that size from the icon resource. A
        // null handle means the icon is missing.
        HANDLE icon = LoadImageW(ResourceLibrary(), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0);
        CHECK(icon != nullptr);
        DestroyIcon(static_cast<HICON>(icon));
    }
    for (UINT id : {IDB_INVITATION_FROM, IDB_INVITATION_TO}) {
        HBITMAP bitmap = LoadBitmapW(ResourceLibrary(), MAKEINTRESOURCEW(id));
        BITMAP size{};
        // GetObjectW fills the BITMAP with the bitmap's dimensions and returns the bytes written,
        // or zero on failure.
        CHECK(bitmap != nullptr && GetObjectW(bitmap, sizeof size, &size) != 0);
        CHECK_EQ(20, static_cast<int>(size.bmWidth));
        CHECK_EQ(10, static_cast<int>(size.bmHeight));
        DeleteObject(bitmap);
    }
}

WINE_TEST(ManifestSelectsVersion6CommonControls) {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
    CHECK(InitCommonControlsEx(&classes));
    // This is the comctl32 that InitCommonControlsEx loaded through the activation context of the
    // program's manifest.
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(comctl, path, MAX_PATH);
    // The version 6 library is the side-by-side assembly's copy.
    const std::string file = Utf8FromWide(path);
    // Only the path text is checked. On a miss the whole path is reported, so the copy that was
    // loaded shows in the output.
    if (file.find("common-controls") == std::string::npos)
        wine_check::ReportFailure(__FILE__, __LINE__, "comctl32 loaded from " + file);

    // Though Wine's library itself answers 5.81.
    CommonControlsVersion version;
    CHECK(GetCommonControlsVersion(version));
    CHECK_EQ(6u, static_cast<unsigned>(version.major));
    CHECK_EQ(0u, static_cast<unsigned>(version.minor));
}
