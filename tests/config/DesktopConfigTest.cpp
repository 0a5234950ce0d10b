/*
 * Tests the desktop start of the configuration manager through the ConfigManagerTest fixture,
 * which provides Config() and a _home with separate data and configuration folders. Initialize
 * takes the executable's folder and file name, and the tests check where it puts the log and buddy
 * files, which inputs it refuses, the preference defaults and how they are stored, and the
 * autostart entry it writes under the configuration home. Tests that depend on the executable
 * folder call Initialize before anything else.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ConfigManagerFixture.h"
#include "config/AutoStartEntry.h"
#include "support/LogCapture.h"

namespace {

using config_test::ConfigManagerTest;

// Opened in binary mode, so the text is compared byte for byte as it lies on disk, with no newline
// translation.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

TEST_F(ConfigManagerTest, DesktopStartUsesTheGivenFolderAndNamesTheLogAfterTheProgram)
{
    tpn_test::LogCapture log;
    // The log name comes from the executable name without its extension, so "VizirivoZivav.exe"
    // gives "VizirivoZivav.log" in the data folder, and the file exists as soon as Initialize
    // returns.
    ASSERT_TRUE(Config().Initialize(TpnFilePath::FromNative("/opt/vz"), TpnFilePath(u"VizirivoZivav.exe")));
    EXPECT_EQ("/opt/vz", Config().ExecutableFolder().ToNative());
    EXPECT_EQ(_home.DataFile("VizirivoZivav.log"), Config().LogFile().ToNative());
    EXPECT_EQ(_home.DataFile("buddies.xml"), Config().BuddyListFile().ToNative());
    EXPECT_TRUE(std::filesystem::exists(_home.DataFile("VizirivoZivav.log")));
    EXPECT_TRUE(log.Has("Executable: VizirivoZivav  -  Build Number: 920"));
}

TEST_F(ConfigManagerTest, DesktopStartRefusesAnEmptyFolderOrName)
{
    ASSERT_FALSE(Config().Initialize(TpnFilePath(), TpnFilePath(u"VizirivoZivav.exe")));
    ConfigManager nameless;
    // A separate manager is used so this refusal does not depend on state left by the failed call
    // above; ".exe" leaves an empty program name once the extension is removed.
    EXPECT_FALSE(nameless.Initialize(TpnFilePath::FromNative("/opt/vz"), TpnFilePath(u".exe")));
}

TEST_F(ConfigManagerTest, DesktopSettingsHaveTheirDefaultsAndAreStored)
{
    EXPECT_EQ(1, Config().GetPlaylistsSharing());
    EXPECT_EQ(0, Config().GetFilesSharing());
    EXPECT_EQ(0, Config().GetAccountAutologon());
    std::vector<TpnFilePath> folders{TpnFilePath(u"/old")};
    tpn_test::LogCapture log;
    // With nothing stored, the call returns false and empties the vector; it was filled with
    // "/old" beforehand so the emptying can be seen.
    EXPECT_FALSE(Config().GetITunesMusicFolders(folders));
    EXPECT_TRUE(folders.empty());

    ASSERT_TRUE(Config().SetPlaylistsSharing(2));
    EXPECT_EQ(2, Config().GetPlaylistsSharing());
    // Values are written straight under the keys "Files Sharing" and "Account Autologon" to show
    // that the getters read those keys.
    ASSERT_TRUE(Config().Preferences().SetIntValue(u"Files Sharing", 1));
    ASSERT_TRUE(Config().Preferences().SetIntValue(u"Account Autologon", 2));
    EXPECT_EQ(1, Config().GetFilesSharing());
    EXPECT_EQ(2, Config().GetAccountAutologon());
    ASSERT_TRUE(Config().SetPeerLocation(TpnUtf8String("Den")));
    TpnUtf8String location;
    ASSERT_TRUE(Config().Preferences().GetUtf8StringValue(u"Peer Location", location));
    EXPECT_EQ("Den", location.ToStdString());
    ASSERT_TRUE(Config().Preferences().SetITunesMusicFolders({TpnFilePath(u"/m")}));
    ASSERT_TRUE(Config().GetITunesMusicFolders(folders));
    ASSERT_EQ(1u, folders.size());
}

TEST_F(ConfigManagerTest, AutoStartEntryRunsTheLauncherAndSwitchingOffTwiceFails)
{
    // The folder contains a quote, spaces and "$HOME" so that the escaping in the Exec line is
    // exercised.
    ASSERT_TRUE(Config().Initialize(TpnFilePath::FromNative("/opt/my \"vz\" $HOME"), TpnFilePath(u"VizirivoZivav.exe")));
    const std::string entry = _home.ConfigHome() + "/autostart/Vizirivo Zivav.desktop";
    EXPECT_EQ(entry, AutoStartEntry::Path());
    EXPECT_FALSE(Config().IsAutoStartEnabled());

    ASSERT_TRUE(Config().SetAutoStart(true));
    EXPECT_TRUE(Config().IsAutoStartEnabled());
    const std::string contents = ReadWhole(entry);
    EXPECT_NE(contents.find("[Desktop Entry]\n"), std::string::npos);
    // In the file the line reads Exec="/opt/my \\"vz\\" \\$HOME/VizirivoZivav.exe": the path is
    // quoted, each quote and dollar sign gets a backslash, and that backslash is doubled again.
    EXPECT_NE(contents.find("Exec=\"/opt/my \\\\\"vz\\\\\" \\\\$HOME/VizirivoZivav.exe\"\n"), std::string::npos)
        << contents;

    tpn_test::LogCapture log;
    ASSERT_TRUE(Config().SetAutoStart(false));
    EXPECT_FALSE(Config().IsAutoStartEnabled());
    // Turning autostart off when it is already off returns false and logs the text counted below,
    // exactly once.
    EXPECT_FALSE(Config().SetAutoStart(false));
    EXPECT_EQ(1u, log.Count("RegSetValueExW or failed RegDeleteKey with error 2"));
}

} // namespace
