// The Winelib platform layer in a program without a common-controls
// manifest (the program's own manifest is checked by the window tests).
#include <windows.h>

#include <string>

#include "winelib/CommonControlsVersion.h"
#include "winelib/InstallationFolder.h"
#include "winelib/WideText.h"
#include "winelib/WineCheck.h"

WINE_TEST(WideTextRoundTripsEveryPlane) {
    const std::u16string wide = u"Zoë – \U0001F3B5 日本";
    const std::string utf8 = Utf8FromWide(wide);
    CHECK_EQ(std::string("Zoë – \U0001F3B5 日本"), utf8);
    CHECK_EQ(wide, WideFromUtf8(utf8.c_str()));
    CHECK_EQ(std::string(), Utf8FromWide(u""));
    CHECK_EQ(std::u16string(), WideFromUtf8(""));
}

WINE_TEST(InstallationFolderIsTheModulesFolderInBothForms) {
    InstallationFolder folder;
    CHECK(FindInstallationFolder(folder));
    const std::string suffix = "/tests/winelib";
    CHECK(folder.linuxPath.size() > suffix.size() &&
          folder.linuxPath.compare(folder.linuxPath.size() - suffix.size(), suffix.size(), suffix) == 0);
    // Wine's drive Z: is the Linux root.
    std::u16string expected = u"Z:" + WideFromUtf8(folder.linuxPath.c_str());
    for (char16_t& unit : expected)
        if (unit == u'/')
            unit = u'\\';
    CHECK_EQ(expected, folder.windowsPath);
}

WINE_TEST(CommonControlsWithoutManifestReportTheirOwnVersion) {
    CommonControlsVersion version;
    CHECK(GetCommonControlsVersion(version));
    CHECK_EQ(5u, static_cast<unsigned>(version.major));
}
