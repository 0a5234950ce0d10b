// The folder of the user's own settings: "$XDG_CONFIG_HOME/Vizirivo Zivav",
// or "~/.config/Vizirivo Zivav" when XDG_CONFIG_HOME is unset or not an
// absolute path. Empty when no home folder can be found.
#pragma once

#include <string>

std::string UserConfigFolder();
