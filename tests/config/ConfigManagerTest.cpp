// The configuration manager in this process: start-up without options, the
// paths it derives, the last good buddy list and the preference accessors.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>

#include <log4cxx/logger.h>

#include "ConfigManagerFixture.h"
#include "config/BuddyListFile.h"
#include "platform/PrivateFile.h"
#include "foundation/TpnLog.h"
#include "support/LogCapture.h"

namespace {

using config_test::ConfigManagerTest;
using config_test::Document;
using config_test::WriteFile;

// Start-up with only a program name: every file sits in the test's data folder, the log file takes
// the argv[0] name, and a missing config.xml is only logged, never created (see the checks near
// the end).
TEST_F(ConfigManagerTest, DerivesEveryPathFromTheDataFolder)
{
    tpn_test::LogCapture log;
    Initialize();
    const ConfigManager& config = Config();
    EXPECT_EQ(_home.DataFolder(), config.ConfigFolder().ToNative());
    EXPECT_EQ(_home.DataFolder(), config.DatabaseFolder().ToNative());
    EXPECT_EQ(_home.DataFile("config.xml"), config.ConfigFile().ToNative());
    EXPECT_EQ(_home.DataFile("buddies.xml"), config.BuddyListFile().ToNative());
    EXPECT_EQ(_home.DataFile("config_tests.log"), config.LogFile().ToNative());
    EXPECT_EQ("config_tests", config.ExecutableName().ToNative());
    EXPECT_EQ(_home.DataFile("DarezoreVuvodOrerAV.pem"), config.TrustedCAsFilePath().ToNative());
    EXPECT_EQ(_home.DataFile("Certificate.pem"), config.CertificateFilePath().ToNative());
    EXPECT_EQ(_home.DataFile("PrivateKey.pem"), config.PrivateKeyFilePath().ToNative());
    // With no user-dirs file, the iTunes library is expected under the test home's Music folder.
    EXPECT_EQ(_home.Home() + "/Music/iTunes/iTunes Music Library.xml", config.ITunesLibraryFile().ToNative());
    // The fresh Wine prefix has no Winamp folder, so the plugin folder stays empty and the search
    // is logged as not found below.
    EXPECT_TRUE(config.WinampPluginFolder().IsEmpty());
    EXPECT_EQ("connect.vizirivozivav.invalid", config.GetConnectionServerName());
    EXPECT_FALSE(config.IsWindows6OrLater());

    EXPECT_TRUE(log.Has("Config file " + _home.DataFile("config.xml") + " not found"));
    EXPECT_TRUE(log.Has("iTunes Library file " + config.ITunesLibraryFile().ToNative()));
    EXPECT_TRUE(log.Has("Could not find plugin folder 2"));
    EXPECT_TRUE(log.Has("************* Vizirivo Zivav process is starting up ************"));
    EXPECT_TRUE(log.Has("Executable: config_tests  -  Build Number: 920"));
    EXPECT_EQ(0u, log.CountContaining("Assertion failure"));
    EXPECT_FALSE(std::filesystem::exists(_home.DataFile("config.xml")));
    EXPECT_TRUE(std::filesystem::exists(_home.DataFile("config_tests.log")));

    // A second Initialize, even with argc 0 and a null argv, must still return true.
    EXPECT_TRUE(Config().Initialize(0, nullptr));
}

TEST_F(ConfigManagerTest, PlayerLibrariesFromTheUserFoldersAndWine)
{
    std::filesystem::create_directories(_home.ConfigHome());
    // The music folder is given relative to $HOME; the expectation below shows $HOME is replaced
    // by the test home, giving <home>/Musik.
    WriteFile(_home.ConfigHome() + "/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                                      "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    // The Winamp folder lies under the Wine prefix's users folder for the login name, so the
    // account must be found; the ASSERT ends the test if it is not.
    const struct passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(nullptr, account);
    const std::string winamp = _home.File("wine/drive_c/users/") + account->pw_name + "/AppData/Roaming/Winamp";
    std::filesystem::create_directories(winamp);
    tpn_test::LogCapture log;
    Initialize();
    EXPECT_EQ(_home.Home() + "/Musik/iTunes/iTunes Music Library.xml", Config().ITunesLibraryFile().ToNative());
    // The folder reported is the found Winamp folder plus "/Plugins/ml".
    EXPECT_EQ(winamp + "/Plugins/ml", Config().WinampPluginFolder().ToNative());
    EXPECT_TRUE(log.Has("Winamp Playlist Directory " + winamp + "/Plugins/ml"));
}

TEST_F(ConfigManagerTest, ConfiguredPlayerPathsComeFirst)
{
    // Paths set in config.xml are used as they stand; no search runs, so the log has no iTunes or
    // plugin-folder record at all.
    WriteConfig("<ConfigXml><ServerConfig><ITunesLibraryFile>/music/Library.xml</ITunesLibraryFile>"
                "<WinampPlaylistDirectory>/winamp/ml</WinampPlaylistDirectory></ServerConfig></ConfigXml>");
    tpn_test::LogCapture log;
    Initialize();
    EXPECT_EQ("/music/Library.xml", Config().ITunesLibraryFile().ToNative());
    EXPECT_EQ("/winamp/ml", Config().WinampPluginFolder().ToNative());
    EXPECT_EQ(0u, log.CountContaining("iTunes"));
    EXPECT_EQ(0u, log.CountContaining("plugin folder"));
}

TEST_F(ConfigManagerTest, ZeroIntervalsAreRaisedToOneSecond)
{
    // All four values are 0, but only the three intervals are raised to 1, with one log record
    // each (3 in all); SppReceiveTimeout keeps its 0.
    WriteConfig("<ConfigXml><CommonConfig><NetworkScanInterval>0</NetworkScanInterval></CommonConfig>"
                "<ServerConfig><RescanInterval>0</RescanInterval></ServerConfig><ClientConfig>"
                "<PeerListUpdateInterval>0</PeerListUpdateInterval><SppReceiveTimeout>0</SppReceiveTimeout>"
                "</ClientConfig></ConfigXml>");
    tpn_test::LogCapture log;
    Initialize();
    const ConfigXml& xml = Config().XmlDefaults();
    EXPECT_EQ(1u, xml.CommonConfig.NetworkScanInterval);
    EXPECT_EQ(1u, xml.ServerConfig.RescanInterval);
    EXPECT_EQ(1u, xml.ClientConfig.PeerListUpdateInterval);
    EXPECT_EQ(0u, xml.ClientConfig.SppReceiveTimeout);
    EXPECT_EQ(3u, log.CountContaining("of 0 seconds raised to 1 second"));
    EXPECT_TRUE(log.Has("Config value RescanInterval of 0 seconds raised to 1 second"));
}

TEST_F(ConfigManagerTest, TraceLevelPreferenceSetsTheLogLevel)
{
    // The preference is written before Initialize; Config() makes the manager first, so the store
    // it writes to is the test home's. Initialize reads "Warning" as TPN_WARNING and turns off
    // info on the root logger; the fixture's destructor sets TPN_DEBUG again.
    ASSERT_TRUE(Config().Preferences().SetStringValue(u"Trace Level", TpnUtf16String(u"Warning")));
    Initialize();
    EXPECT_EQ(TPN_WARNING, Config().LogLevel());
    EXPECT_FALSE(log4cxx::Logger::getRootLogger()->isInfoEnabled());
}

TEST_F(ConfigManagerTest, LogFileRollsOverToTwoNumberedFilesNamedAfterTheProgram)
{
    // The size limit is set before Initialize, which makes the log file. A third file .2 must
    // exist, so 100 records roll over at least twice, and .3 never appearing shows at most two
    // numbered files are kept.
    Config().SetMaxLogFileSize(1000);
    Initialize();
    for (int i = 0; i < 100; ++i)
        TPN_LOG(TPN_INFO, "filling the log, record %d", i);
    EXPECT_TRUE(std::filesystem::exists(_home.DataFile("config_tests.log")));
    EXPECT_TRUE(std::filesystem::exists(_home.DataFile("config_tests.1.log")));
    EXPECT_TRUE(std::filesystem::exists(_home.DataFile("config_tests.2.log")));
    EXPECT_FALSE(std::filesystem::exists(_home.DataFile("config_tests.3.log")));
}

TEST_F(ConfigManagerTest, BuddyListKeepsTheLastGoodList)
{
    tpn_test::LogCapture log;
    Initialize();
    const std::string path = _home.DataFile("buddies.xml");
    BuddyList list;
    // "stale" shows that a missing file, with no good list read before, empties the caller's list
    // instead of leaving it as it was.
    list.buddies = {"stale"};
    Config().LoadBuddyList(list);
    EXPECT_TRUE(list.buddies.empty());
    EXPECT_TRUE(log.Has("Buddy list " + path + " not found"));

    WriteFile(path, Document("<BuddyList><buddies>anna</buddies><buddies>bob</buddies></BuddyList>"));
    Config().LoadBuddyList(list);
    const std::vector<TpnText> good{"anna", "bob"};
    EXPECT_EQ(good, list.buddies);

    // A cut-off document fails to load, and the caller gets the last good list (anna, bob), not an
    // empty one.
    WriteFile(path, Document("<BuddyList><buddies>carla"));
    BuddyList afterDamage;
    Config().LoadBuddyList(afterDamage);
    EXPECT_EQ(good, afterDamage.buddies);
    EXPECT_TRUE(log.Has("Error loading buddy list file " + path));

    std::filesystem::remove(path);
    BuddyList afterDelete;
    Config().LoadBuddyList(afterDelete);
    EXPECT_EQ(good, afterDelete.buddies);
    // Exactly two "not found" records: the first load and this one after the file was deleted.
    EXPECT_EQ(2u, log.Count("Buddy list " + path + " not found"));
}

TEST_F(ConfigManagerTest, SavedBuddyListIsReadBackAndBecomesTheLastGoodList)
{
    Initialize();
    BuddyList saved;
    // The literal is split because a hex escape takes every hex digit that follows, so "\xb6b"
    // would be read as one escape. The ö and the & and < check that UTF-8 and XML escaping survive
    // saving.
    saved.buddies = {"anna", "b\xc3\xb6" "b & <co>"};
    Config().SaveBuddyList(saved);
    // With the file gone, the load below can only return the saved list, which shows that
    // SaveBuddyList also makes that list the last good one.
    std::filesystem::remove(Config().BuddyListFile().ToNative());
    BuddyList read;
    Config().LoadBuddyList(read);
    EXPECT_EQ(saved.buddies, read.buddies) << "the last good list";
    Config().SaveBuddyList(saved);
    BuddyList fromFile;
    // After a second save, the file is read directly, without the manager's last good list, to
    // check what is on disk.
    ASSERT_EQ(kXmlFileLoaded, BuddyListFile::Load(Config().BuddyListFile(), fromFile));
    EXPECT_EQ(saved.buddies, fromFile.buddies);
}

// Root writes into read-only folders, so the failure comes from a file-size
// limit: the temporary copy cannot be written.
TEST_F(ConfigManagerTest, FailedBuddyListSaveKeepsTheOldFileAndList)
{
    tpn_test::LogCapture log;
    Initialize();
    BuddyList old;
    old.buddies = {"anna"};
    Config().SaveBuddyList(old);
    const std::string path = Config().BuddyListFile().ToNative();
    std::string before;
    ASSERT_EQ(0, PrivateFile::Read(path, before));

    BuddyList bigger;
    bigger.buddies = {"bob", "carla"};
    struct rlimit saved {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    // SIGXFSZ is ignored before the limit is lowered, so a write past the limit fails with an
    // error instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // A soft limit of 16 bytes makes any write beyond 16 bytes fail, so the new document cannot be
    // written.
    tiny.rlim_cur = 16;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &tiny));
    Config().SaveBuddyList(bigger);
    // Limit and handler are restored before any ASSERT, which could return early and leave them in
    // force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(log.Has("Error saving buddy list file " + path));
    std::string after;
    ASSERT_EQ(0, PrivateFile::Read(path, after));
    // The file on disk is byte for byte the old one, and the last good list below is still anna,
    // not the bigger list.
    EXPECT_EQ(before, after);
    std::filesystem::remove(path);
    BuddyList lastGood;
    Config().LoadBuddyList(lastGood);
    EXPECT_EQ(old.buddies, lastGood.buddies);
}

TEST_F(ConfigManagerTest, AccessorsWithoutStoredValues)
{
    tpn_test::LogCapture log;
    // Config() makes the manager without Initialize; with nothing stored, the getters return 0 or
    // false.
    EXPECT_EQ(0, Config().GetNatCategory());
    EXPECT_EQ(0u, Config().GetLocalAddress());
    EXPECT_FALSE(Config().IsBonjourBroadcastEnabled());
    TpnUtf8String address("untouched");
    EXPECT_FALSE(Config().GetArpAddress(address));
    // A failed GetArpAddress leaves its argument as it was.
    EXPECT_EQ("untouched", address.ToStdString());
    std::vector<TpnFilePath> folders{TpnFilePath(u"/old")};
    Config().GetSharedFolders(folders);
    // GetSharedFolders clears the vector first, so the old entry is gone, and it logs the count
    // even when it is 0.
    EXPECT_TRUE(folders.empty());
    EXPECT_TRUE(log.Has("0 shared Folders:"));
}

TEST_F(ConfigManagerTest, AccessorsReadAndWriteThePreferences)
{
    UserPreferences& preferences = Config().Preferences();
    ASSERT_TRUE(preferences.SetIntValue(u"NAT Category", 0x0103));
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    // The address is stored in network byte order; ntohl on the result gives loopback back, so the
    // getter returns the stored value unchanged.
    ASSERT_TRUE(preferences.SetIntValue(u"Local Address", static_cast<int>(loopback)));
    EXPECT_EQ(0x0103, Config().GetNatCategory());
    EXPECT_EQ(INADDR_LOOPBACK, ntohl(Config().GetLocalAddress()));

    // Any nonzero stored value, such as 7, counts as enabled.
    for (const auto& [stored, enabled] : {std::pair{1, true}, std::pair{0, false}, std::pair{7, true}}) {
        ASSERT_TRUE(preferences.SetIntValue(u"Bonjour Broadcast", stored));
        EXPECT_EQ(enabled, Config().IsBonjourBroadcastEnabled()) << stored;
    }

    ASSERT_TRUE(Config().SetArpAddress(TpnUtf8String("00:11:22:33:44:55")));
    TpnUtf8String address;
    ASSERT_TRUE(Config().GetArpAddress(address));
    EXPECT_EQ("00:11:22:33:44:55", address.ToStdString());

    // SetHttpPort writes the "HTTP Port" preference, read back directly below.
    ASSERT_TRUE(Config().SetHttpPort(4711));
    int port = 0;
    ASSERT_TRUE(preferences.GetIntValue(u"HTTP Port", port));
    EXPECT_EQ(4711, port);

    // The explicit length 24 keeps the embedded nulls: "/music/a" (8) + \0 + "/music/Jürgen" (13)
    // + \0 + the closing \0 = 24. This is a null-separated list ended by an empty entry.
    const std::u16string list(u"/music/a\0/music/J\u00fcrgen\0\0", 24);
    ASSERT_TRUE(preferences.SetStringValue(u"New Shared Folders",
                                           TpnUtf16String(list.data(), static_cast<int>(list.size())), true,
                                           static_cast<int>(list.size())));
    tpn_test::LogCapture log;
    std::vector<TpnFilePath> folders;
    Config().GetSharedFolders(folders);
    // The list splits into two folders, and the ü comes back as the UTF-8 bytes c3 bc.
    ASSERT_EQ(2u, folders.size());
    EXPECT_EQ("/music/J\xc3\xbcrgen", folders[1].ToNative());
    EXPECT_TRUE(log.Has("2 shared Folders:"));
    EXPECT_TRUE(log.Has("\t/music/a"));
    EXPECT_TRUE(log.Has("\t/music/J\xc3\xbcrgen"));
}

} // namespace
