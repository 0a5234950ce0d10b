// The folders Windows' shell names for the user, as they are found on Linux.
//
// The per-user data folder follows the XDG base directories, the music folder
// the XDG user directories, and the roaming application data folder is the
// one of the user's Wine prefix: the only thing looked up there is the media
// player that runs under Wine. Every function reads the environment and the
// file system at the moment it is called; none creates anything.
#pragma once

#include <string>

// $HOME when it is an absolute path, else the home folder of the user's
// account; empty when neither is known.
std::string HomeFolder();

// The absolute path in the environment variable, else the home folder with
// fallbackUnderHome (".local/share" for XDG_DATA_HOME); empty without a home.
std::string XdgBaseFolder(const char* variable, const char* fallbackUnderHome);

// The program's data folder: "$XDG_DATA_HOME/Vizirivo Zivav".
std::string UserDataFolder();

// The folder of the user's own settings: "$XDG_CONFIG_HOME/Vizirivo Zivav"
// (default "~/.config/Vizirivo Zivav").
std::string UserConfigFolder();

// XDG_MUSIC_DIR of "$XDG_CONFIG_HOME/user-dirs.dirs", else "~/Music".
std::string UserMusicFolder();

// XDG_DOCUMENTS_DIR of "$XDG_CONFIG_HOME/user-dirs.dirs", else "~/Documents".
std::string UserDocumentsFolder();

// "$WINEPREFIX" (default "~/.wine") + "/drive_c/users/<user>/AppData/Roaming".
std::string WineRoamingFolder();

// 0 when folder/name is an existing folder, else an errno value.
[[nodiscard]] int FindSubfolder(const std::string& folder, const std::string& name, std::string& subfolder);
