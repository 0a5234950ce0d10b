/*
 * Locates the running program, creates the per-user configuration folder and the logging in it,
 * reads config.xml over the built-in defaults, and derives the TLS, buddy list, music library and
 * playlist plugin paths from the result. It then serves preferences, the cached buddy list and the
 * autostart entry to the rest of the program. Start-up order matters: the folder and logging come
 * first so later steps can log, the command line may point the config file elsewhere before it is
 * read, and the derived paths are built only after the file is loaded. The buddy list cache is
 * guarded by _buddyListMutex so that a failed load can fall back to the last good list.
 */
#include "config/ConfigManager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/AutoStartEntry.h"
#include "config/BuddyListFile.h"
#include "config/CommandLine.h"
#include "config/ConfigXmlFile.h"
#include "foundation/TpnLog.h"
#include "platform/ExecutablePath.h"
#include "platform/PrivateFile.h"
#include "platform/UserFolders.h"

namespace {

// Passed to std::exit, -1 becomes exit status 255 on POSIX, since only the low eight bits of the
// status are kept.
constexpr int kExitFailure = -1;
constexpr const char* kPropertiesFile = "config.log";
// The autostart list's name in the log texts.
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// Only the text of the check, printed by BuildTlsPaths when it fails; it is never evaluated.
constexpr const char* kTlsPathsCondition =
    "!_configFolder.isEmpty() && !_xmlDefaults.ClientConfig.Tls.TrustedCAsFile.empty() && "
    "!_xmlDefaults.ClientConfig.Tls.CertificateFile.empty() && "
    "!_xmlDefaults.ClientConfig.Tls.PrivateKeyFile.empty()";

// folder with the component added; component is UTF-8.
TpnFilePath withComponent(const TpnFilePath& folder, const std::string& component)
{
    // Works on a copy, so folder itself is unchanged and one folder can serve as the base for
    // several paths.
    TpnFilePath path(folder);
    path.AppendComponent(TpnFilePath::FromNative(component));
    return path;
}

} // namespace

// Starting from the built-in configuration gives every field a value before any file is read.
ConfigManager::ConfigManager() : _xmlDefaults(ConfigXmlFile::BuiltIn())
{
}

ConfigManager::~ConfigManager() = default;

bool ConfigManager::Initialize(int argc, const char* const* argv)
{
    // The flag is set before any work, so a second call returns true without repeating set-up,
    // even when the first call failed.
    if (_isInitialized)
        return true;
    _isInitialized = true;
    if (!FindExecutable(argc, argv))
        return false;
    // The folder is set up before the command line, but the command line is still applied when
    // that fails, so "-v" and "-h" exit as usual without a configuration folder.
    const bool hasFolder = SetUpFolders();
    if (argc > 1)
        ApplyCommandLine(argc, argv);
    if (!hasFolder)
        return false;
    ReadConfiguration();
    return true;
}

// For callers that already know the folder and file name; the command line is not read here, so
// "-f" and "-w" have no effect.
bool ConfigManager::Initialize(const TpnFilePath& programFolder, const TpnFilePath& programFileName)
{
    if (_isInitialized)
        return true;
    _isInitialized = true;
    const std::u16string name = programFileName.ToU16String();
    _executableFolder = programFolder;
    // Drops the last extension: "peer.exe" gives "peer"; a name without a dot stays whole, because
    // rfind returns npos and substr(0, npos) takes everything.
    _executableName = TpnFilePath(name.substr(0, name.rfind(u'.')));
    if (_executableFolder.IsEmpty() || _executableName.IsEmpty())
        return false;
    if (!SetUpFolders())
        return false;
    ReadConfiguration();
    return true;
}

bool ConfigManager::SetUpFolders()
{
    // Logging lives in the configuration folder: without the folder the
    // records go to standard error, and the program must not scatter its
    // files into the working directory instead. The options that end the
    // program still work.
    const int folderError = MakeConfigFolder();
    if (folderError == 0)
        SetUpLogging();
    else
        AddStandardErrorLog();
    // The default path is set even when the folder is missing, so ApplyCommandLine can still
    // replace it with "-f".
    _configFile = withComponent(_configFolder, "config.xml");
    if (folderError == 0)
        return true;
    // An empty folder means no user data folder was found (ENOENT from MakeConfigFolder);
    // otherwise the errno from creating it is shown.
    if (_configFolder.IsEmpty())
        std::fprintf(stderr, "Cannot find the configuration folder: the user has no home folder\n");
    else
        std::fprintf(stderr, "Cannot create the configuration folder \"%s\": %s\n",
                     _configFolder.ToNative().c_str(), std::strerror(folderError));
    return false;
}

void ConfigManager::ReadConfiguration()
{
    // With "-w" this call exits the process, so nothing after it runs in that case.
    LoadOrWriteConfig();
    BuildTlsPaths();
    // The database folder is the configuration folder, so buddies.xml sits next to config.xml.
    _databaseFolder = _configFolder;
    _buddyListFile = withComponent(_databaseFolder, "buddies.xml");
    FindITunesLibrary();
    FindWinampPluginFolder();
    // These records come after the configuration is read, so they reach the log that SetUpFolders
    // chose.
    TPN_LOG(TPN_INFO, "************* Vizirivo Zivav process is starting up ************");
    TPN_LOG(TPN_INFO, "Executable: %s  -  Build Number: %d", _executableName.ToNative().c_str(), kBuildNumber);
}

bool ConfigManager::FindExecutable(int argc, const char* const* argv)
{
    // argv[0] is passed when present to help locate the running file; with argc 0 the lookup gets
    // null.
    const TpnFilePath program = TpnFilePath::FromNative(ExecutablePath(argc > 0 ? argv[0] : nullptr));
    TpnUtf16String fileName;
    TpnUtf16String folder;
    // Both the file name and its folder must be non-empty for the name to be usable in log file
    // names.
    if (!TpnFilePath::Split(program, &fileName, &folder) || fileName.IsEmpty() || folder.IsEmpty())
        return false;
    const std::u16string name = fileName.ToU16String();
    _executableFolder = folder;
    _executableName = TpnFilePath(name.substr(0, name.rfind(u'.')));
    return !_executableName.IsEmpty();
}

int ConfigManager::MakeConfigFolder()
{
    const std::string folder = UserDataFolder();
    if (folder.empty())
        return ENOENT;
    // The folder is recorded before it is created, so SetUpFolders can name it in the error
    // message when creation fails.
    _configFolder = TpnFilePath::FromNative(folder);
    return PrivateFile::MakeFolder(folder);
}

void ConfigManager::SetUpLogging()
{
    _logFolder = _configFolder;
    // For an executable named "peer" this gives "peer.log" for the current log and "peer.%i.log"
    // as the pattern for rolled-over files.
    _logFile = withComponent(_logFolder, _executableName.ToNative() + ".log");
    _logFilePattern = withComponent(_logFolder, _executableName.ToNative() + ".%i.log");
    // A properties file replaces the whole set-up, its level included; the
    // file appender comes first otherwise, so that what reading the level
    // reports already reaches the log.
    if (ConfigureLoggingFromFile(kPropertiesFile, [this] { SetLogLevelFromPreference(); }))
        return;
    AddRollingLogFile(_logFile.ToNative(), _logFilePattern.ToNative(), _maxLogFileSize);
    SetLogLevelFromPreference();
}

void ConfigManager::SetLogLevelFromPreference()
{
    // The current _logLevel is passed as the fallback, so a missing or unrecognised preference
    // keeps it; either way the level is then applied.
    TpnUtf16String traceLevel;
    if (_preferences.GetStringValue(nullptr, u"Trace Level", traceLevel))
        _logLevel = TraceLevelFromText(traceLevel, _logLevel);
    tpn_set_log_level(_logLevel);
}

void ConfigManager::ApplyCommandLine(int argc, const char* const* argv)
{
    const CommandLine commandLine = CommandLine::Parse(argc, argv);
    // Version, help and error end the process at once; only Run goes on to apply "-f" and "-w".
    switch (commandLine.action) {
    case CommandLine::Action::PrintVersion:
        std::printf("\nVersion: %d (config module built %s %s)\n\n", kBuildNumber, __DATE__, __TIME__);
        std::exit(0);
    case CommandLine::Action::Help:
        // "-h" prints nothing here and exits with status 255.
        std::exit(kExitFailure);
    case CommandLine::Action::Error:
        // The error is both logged and printed, because the log may be standard error or a file
        // depending on whether the folder exists.
        TPN_LOG(TPN_ERROR, "Command line error: %s", commandLine.error.c_str());
        std::printf("Command line error: %s", commandLine.error.c_str());
        std::exit(kExitFailure);
    case CommandLine::Action::Run:
        break;
    }
    // Overrides the default path from SetUpFolders; the argument is taken as native text.
    if (commandLine.configFile)
        _configFile = TpnFilePath::FromNative(*commandLine.configFile);
    _writeConfigAndExit = commandLine.writeConfigAndExit;
}

void ConfigManager::LoadOrWriteConfig()
{
    const std::string path = _configFile.ToNative();
    const int result = ConfigXmlFile::Load(_xmlDefaults, _configFile);
    // A missing file only warns, and not at all with "-w", which is expected to create it; an
    // unreadable file is logged as an error, and in both cases start-up continues with the values
    // _xmlDefaults holds.
    if (result == kXmlFileNotOpened && !_writeConfigAndExit)
        TPN_LOG(TPN_WARNING, "Config file %s not found", path.c_str());
    else if (result == kXmlFileNotRead)
        TPN_LOG(TPN_ERROR, "Error loading config file %s", path.c_str());
    // Zero intervals are raised before "-w" writes the file, so a rewritten config never holds 0
    // for them.
    RaiseZeroIntervals();
    if (!_writeConfigAndExit)
        return;
    // With "-w" this method never returns: exit 0 after a successful save, status 255 after a
    // failed one.
    if (!ConfigXmlFile::Save(_xmlDefaults, _configFile)) {
        TPN_LOG(TPN_ERROR, "Error writing config file %s", path.c_str());
        std::fprintf(stderr, "Error writing config file %s\n", path.c_str());
        std::exit(kExitFailure);
    }
    TPN_LOG(TPN_WARNING, "Config <%s> file succesfuly (re-)created. Review before re-starting!!", path.c_str());
    std::exit(0);
}

void ConfigManager::RaiseZeroIntervals()
{
    // The periodic loops wait this many seconds between rounds; 0 would make
    // them spin without pause.
    const struct {
        const char* name;
        unsigned int& seconds;
    } intervals[] = {
        {"NetworkScanInterval", _xmlDefaults.CommonConfig.NetworkScanInterval},
        {"RescanInterval", _xmlDefaults.ServerConfig.RescanInterval},
        {"PeerListUpdateInterval", _xmlDefaults.ClientConfig.PeerListUpdateInterval},
    };
    for (const auto& interval : intervals) {
        if (interval.seconds == 0) {
            TPN_LOG(TPN_WARNING, "Config value %s of 0 seconds raised to 1 second", interval.name);
            interval.seconds = 1;
        }
    }
}

void ConfigManager::BuildTlsPaths()
{
    const TlsConfig& tls = _xmlDefaults.ClientConfig.Tls;
    // The check only logs; the paths below are built whatever its outcome.
    if (_configFolder.IsEmpty() || tls.TrustedCAsFile.empty() || tls.CertificateFile.empty() ||
        tls.PrivateKeyFile.empty())
        TPN_LOG(TPN_ERROR, "Assertion failure <%s>", kTlsPathsCondition);
    TPN_LOG(TPN_DEBUG, "app config root path: %s", _configFolder.ToNative().c_str());
    // Each TLS file name from the configuration is taken relative to the configuration folder.
    _trustedCAsFilePath = withComponent(_configFolder, tls.TrustedCAsFile);
    _certificateFilePath = withComponent(_configFolder, tls.CertificateFile);
    _privateKeyFilePath = withComponent(_configFolder, tls.PrivateKeyFile);
    TPN_LOG(TPN_INFO, "Trusted CA File: %s", _trustedCAsFilePath.ToNative().c_str());
    TPN_LOG(TPN_INFO, "Client Cert File: %s", _certificateFilePath.ToNative().c_str());
    TPN_LOG(TPN_INFO, "Private Key File: %s", _privateKeyFilePath.ToNative().c_str());
}

void ConfigManager::FindITunesLibrary()
{
    const TpnText& configured = _xmlDefaults.ServerConfig.ITunesLibraryFile;
    // A path given in the configuration wins; otherwise the file is looked for under the user's
    // music folder.
    if (!configured.empty()) {
        _iTunesLibraryFile = TpnFilePath::FromNative(configured);
        return;
    }
    const std::string musicFolder = UserMusicFolder();
    if (musicFolder.empty()) {
        // Without a music folder the path is left as it was, and that value is still logged below.
        TPN_LOG(TPN_ERROR, "SHGetFolderPath failed on MYMUSIC/iTunes %ld", static_cast<long>(ENOENT));
    } else {
        _iTunesLibraryFile =
            withComponent(withComponent(TpnFilePath::FromNative(musicFolder), "iTunes"), "iTunes Music Library.xml");
    }
    TPN_LOG(TPN_INFO, "iTunes Library file %s", _iTunesLibraryFile.ToNative().c_str());
}

void ConfigManager::FindWinampPluginFolder()
{
    const TpnText& configured = _xmlDefaults.ServerConfig.WinampPlaylistDirectory;
    if (!configured.empty()) {
        _winampPluginFolder = TpnFilePath::FromNative(configured);
        return;
    }
    // Search order: the configured folder, then a subfolder found under the roaming folder, then
    // the installation folder stored in the preferences; with none of them the error is logged and
    // the folder is left unchanged.
    const std::string pluginSubfolder = "Plugins/ml";
    std::string winampFolder;
    const int error = FindSubfolder(WineRoamingFolder(), "Winamp", winampFolder);
    TpnUtf16String installFolder;
    if (error == 0) {
        _winampPluginFolder = withComponent(TpnFilePath::FromNative(winampFolder), pluginSubfolder);
    } else if (_preferences.GetStringValue(u"SOFTWARE\\Winamp", u"", installFolder) && !installFolder.IsEmpty()) {
        _winampPluginFolder = withComponent(TpnFilePath(installFolder), pluginSubfolder);
    } else {
        // The logged code is the one from the subfolder search, since the preference lookup has
        // none.
        TPN_LOG(TPN_ERROR, "Could not find plugin folder %ld", static_cast<long>(error));
        return;
    }
    TPN_LOG(TPN_INFO, "Winamp Playlist Directory %s", _winampPluginFolder.ToNative().c_str());
}

void ConfigManager::LoadBuddyList(BuddyList& list)
{
    // The file is read outside the lock, so disk access does not hold up SetBuddyList; the lock
    // covers only the cache.
    const int result = BuddyListFile::Load(_buddyListFile, list);
    ScopedMutexLock lock(_buddyListMutex);
    if (result == kXmlFileLoaded) {
        _buddyList = list;
        return;
    }
    // On any failure Load left list untouched, and it is now overwritten with the cached list; the
    // lock is released before logging.
    list = _buddyList;
    lock.Unlock();
    // Every result other than kXmlFileNotOpened is reported as a read error.
    if (result == kXmlFileNotOpened)
        TPN_LOG(TPN_ERROR, "Buddy list %s not found", _buddyListFile.ToNative().c_str());
    else
        TPN_LOG(TPN_ERROR, "Error loading buddy list file %s", _buddyListFile.ToNative().c_str());
}

void ConfigManager::SaveBuddyList(const BuddyList& list)
{
    // The cache is updated only after the file is written, so a failed save leaves both the file
    // and the cache as they were.
    if (BuddyListFile::Save(list, _buddyListFile) != 0) {
        TPN_LOG(TPN_ERROR, "Error saving buddy list file %s", _buddyListFile.ToNative().c_str());
        return;
    }
    SetBuddyList(list);
}

void ConfigManager::SetBuddyList(const BuddyList& list)
{
    ScopedMutexLock lock(_buddyListMutex);
    _buddyList = list;
}

void ConfigManager::GetSharedFolders(std::vector<TpnFilePath>& folders)
{
    // Cleared first so the caller's old entries never mix in; the preference call's result is
    // ignored, so whatever it filled in is logged and returned.
    folders.clear();
    (void)_preferences.GetNewSharedFolders(folders);
    TPN_LOG(TPN_INFO, "%d shared Folders:", static_cast<int>(folders.size()));
    for (const TpnFilePath& folder : folders)
        TPN_LOG(TPN_INFO, "\t%s", folder.ToNative().c_str());
}

bool ConfigManager::IsBonjourBroadcastEnabled()
{
    // When IsWindows6OrLater reports true, broadcast is off whatever the preference says;
    // otherwise it is on only when the preference exists and is non-zero.
    if (IsWindows6OrLater())
        return false;
    int enabled = 0;
    return _preferences.GetIntValue(u"Bonjour Broadcast", enabled) && enabled != 0;
}

int ConfigManager::GetNatCategory()
{
    // These getters preset the default and ignore the lookup's result, so a missing preference
    // returns the default, here 0.
    int category = 0;
    (void)_preferences.GetIntValue(u"NAT Category", category);
    return category;
}

uint32_t ConfigManager::GetLocalAddress()
{
    int address = 0;
    (void)_preferences.GetIntValue(u"Local Address", address);
    // The stored value is signed, so -1 comes back as 4294967295.
    return static_cast<uint32_t>(address);
}

bool ConfigManager::GetArpAddress(TpnUtf8String& address)
{
    return _preferences.GetUtf8StringValue(u"ARP Address", address);
}

bool ConfigManager::SetArpAddress(const TpnUtf8String& address)
{
    return _preferences.SetArpAddress(address);
}

bool ConfigManager::SetHttpPort(int port)
{
    return _preferences.SetIntValue(u"HTTP Port", port);
}

bool ConfigManager::GetITunesMusicFolders(std::vector<TpnFilePath>& folders)
{
    return _preferences.GetPathListValue(u"iTunes Music Folders", folders);
}

int ConfigManager::GetPlaylistsSharing()
{
    // Playlist sharing defaults to 1, unlike file sharing and autologon, which default to 0.
    int sharing = 1;
    (void)_preferences.GetIntValue(u"Playlists Sharing", sharing);
    return sharing;
}

bool ConfigManager::SetPlaylistsSharing(int sharing)
{
    return _preferences.SetIntValue(u"Playlists Sharing", sharing);
}

int ConfigManager::GetFilesSharing()
{
    int sharing = 0;
    (void)_preferences.GetIntValue(u"Files Sharing", sharing);
    return sharing;
}

int ConfigManager::GetAccountAutologon()
{
    int autologon = 0;
    (void)_preferences.GetIntValue(u"Account Autologon", autologon);
    return autologon;
}

bool ConfigManager::SetPeerLocation(const TpnUtf8String& location)
{
    return _preferences.SetUtf8StringValue(u"Peer Location", location);
}

bool ConfigManager::IsAutoStartEnabled()
{
    // An empty path means the user has no configuration home; the failure is logged with ENOENT
    // under the autostart list's name.
    if (AutoStartEntry::Path().empty()) {
        TPN_LOG(TPN_ERROR, "RegOpenKeyEx failed with error %ld for key %s", static_cast<long>(ENOENT), kRunKey);
        return false;
    }
    return AutoStartEntry::IsPresent();
}

bool ConfigManager::SetAutoStart(bool enabled)
{
    if (AutoStartEntry::Path().empty()) {
        TPN_LOG(TPN_ERROR, "RegOpenKeyEx failed with error %ld for key %s", static_cast<long>(ENOENT), kRunKey);
        return false;
    }
    // Enabling writes an entry that runs the launcher in the executable's folder; disabling
    // unlinks the file, and since Remove returns ENOENT for an absent entry, disabling one that is
    // not there reports failure.
    const int error = enabled ? AutoStartEntry::Write(_executableFolder.ToNative()) : AutoStartEntry::Remove();
    if (error != 0) {
        TPN_LOG(TPN_ERROR, "RegSetValueExW or failed RegDeleteKey with error %ld", static_cast<long>(error));
        return false;
    }
    return true;
}
