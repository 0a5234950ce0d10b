// The process-wide holder of everything the peer program is told from
// outside: its command line, the folders it works in, the logging set-up,
// the configuration values of config.xml, the buddy list of buddies.xml, the
// places of the players' libraries and the user's preferences.
//
// Initialize runs once on the main thread before any worker thread exists;
// afterwards the configuration, the paths and the version are only read, from
// any thread, without a lock. The preferences serialise themselves, and the
// last good buddy list is guarded by its own mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "XmlBindingH.h"
#include "config/LogSetup.h"
#include "foundation/Mutex.h"
#include "foundation/TpnFilePath.h"
#include "foundation/TpnString.h"
#include "persistence/UserPreferences.h"

class ConfigManager {
public:
    // "Files Sharing": files come from the Winamp library.
    static constexpr int WinampLibrary = 2;
    // "Playlists Sharing": playlists come from Winamp.
    static constexpr int Winamp = 2;
    static constexpr int kBuildNumber = 920;

    ConfigManager();
    virtual ~ConfigManager();
    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    // Finds the program and its folders, sets up logging, reads the command
    // line and config.xml and derives the paths. May end the process: "-v"
    // and "-w" with 0, "-h", a command-line error or an unwritable "-w" file
    // with -1. False when the program's name or its configuration folder
    // cannot be found or made (reported on standard error, where the log
    // records then go). Later calls return true at once.
    [[nodiscard]] bool Initialize(int argc, const char* const* argv);
    // The desktop program's start: the installation folder and the program's
    // file name are given (the log is named after it, without its
    // extension); there is no command line to read. False when either is
    // empty or the configuration folder cannot be made.
    [[nodiscard]] bool Initialize(const TpnFilePath& programFolder, const TpnFilePath& programFileName);

    // Reads buddies.xml into list; when it is missing or damaged, list gets
    // the last list read successfully.
    void LoadBuddyList(BuddyList& list);
    // Writes list as buddies.xml and, once written, makes it the last good
    // list; a failure is logged and changes neither the file nor the list.
    void SaveBuddyList(const BuddyList& list);

    // Replaces the last good list, as a list the program wrote itself.
    void SetBuddyList(const BuddyList& list);

    void GetSharedFolders(std::vector<TpnFilePath>& folders);
    // False, with nothing logged, when the value is missing.
    bool GetITunesMusicFolders(std::vector<TpnFilePath>& folders);
    // The desktop program's settings, with their defaults when missing.
    int GetPlaylistsSharing();
    bool SetPlaylistsSharing(int sharing);
    int GetFilesSharing();
    int GetAccountAutologon();
    bool SetPeerLocation(const TpnUtf8String& location);
    // The entry that starts the desktop program with the user's session.
    bool IsAutoStartEnabled();
    bool SetAutoStart(bool enabled);
    bool IsBonjourBroadcastEnabled();
    int GetNatCategory();
    // The IPv4 address the network scan stored, bytes in network order.
    uint32_t GetLocalAddress();
    // False (address untouched) when no address is stored.
    bool GetArpAddress(TpnUtf8String& address);
    bool SetArpAddress(const TpnUtf8String& address);
    // Stores the port the local application HTTP server bound, for the desktop program.
    bool SetHttpPort(int port);
    const TpnText& GetConnectionServerName() const { return _xmlDefaults.CommonConfig.ConnectionServer.Name; }
    // The domain of every account's XMPP address (XmppServer "Domain").
    const TpnText& XmppDefaultDomain() const { return _xmlDefaults.CommonConfig.XmppServer.Domain; }

    // The releases that decode audio through the system's media framework and
    // only announce shares on the local machine. Never on Linux.
    bool IsWindows6OrLater() const { return _windowsMajorVersion > 5; }

    // Used before Initialize, by tests that roll the log over sooner.
    void SetMaxLogFileSize(size_t bytes) { _maxLogFileSize = bytes; }

    UserPreferences& Preferences() { return _preferences; }
    const ConfigXml& XmlDefaults() const { return _xmlDefaults; }
    const TpnFilePath& ExecutableFolder() const { return _executableFolder; }
    const TpnFilePath& ExecutableName() const { return _executableName; }
    const TpnFilePath& ConfigFolder() const { return _configFolder; }
    const TpnFilePath& ConfigFile() const { return _configFile; }
    const TpnFilePath& LogFile() const { return _logFile; }
    int LogLevel() const { return _logLevel; }
    const TpnFilePath& DatabaseFolder() const { return _databaseFolder; }
    const TpnFilePath& BuddyListFile() const { return _buddyListFile; }
    const TpnFilePath& TrustedCAsFilePath() const { return _trustedCAsFilePath; }
    const TpnFilePath& CertificateFilePath() const { return _certificateFilePath; }
    const TpnFilePath& PrivateKeyFilePath() const { return _privateKeyFilePath; }
    const TpnFilePath& ITunesLibraryFile() const { return _iTunesLibraryFile; }
    const TpnFilePath& WinampPluginFolder() const { return _winampPluginFolder; }

private:
    [[nodiscard]] bool FindExecutable(int argc, const char* const* argv);
    // What both starts do once the program's folder and name are known.
    [[nodiscard]] bool SetUpFolders();
    void ReadConfiguration();
    [[nodiscard]] int MakeConfigFolder();
    void SetUpLogging();
    void SetLogLevelFromPreference();
    void ApplyCommandLine(int argc, const char* const* argv);
    void LoadOrWriteConfig();
    void RaiseZeroIntervals();
    void BuildTlsPaths();
    void FindITunesLibrary();
    void FindWinampPluginFolder();

    UserPreferences _preferences;
    Mutex _buddyListMutex;
    BuddyList _buddyList;
    bool _isInitialized = false;
    TpnFilePath _executableFolder;
    TpnFilePath _executableName;
    TpnFilePath _configFolder;
    TpnFilePath _logFolder;
    TpnFilePath _logFile;
    TpnFilePath _logFilePattern;
    int _logLevel = 1;
    TpnFilePath _configFile;
    bool _writeConfigAndExit = false;
    ConfigXml _xmlDefaults;
    TpnFilePath _trustedCAsFilePath;
    TpnFilePath _certificateFilePath;
    TpnFilePath _privateKeyFilePath;
    TpnFilePath _databaseFolder;
    TpnFilePath _buddyListFile;
    TpnFilePath _iTunesLibraryFile;
    TpnFilePath _winampPluginFolder;
    // 0: unknown, as on every system that is not Windows.
    int _windowsMajorVersion = 0;
    size_t _maxLogFileSize = kMaxLogFileSize;
};
