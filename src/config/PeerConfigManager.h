// The configuration manager of the peer program, and the one instance every
// part of the program reads its configuration through.
#pragma once

#include "config/ConfigManager.h"

class PeerConfigManager : public ConfigManager {
};

// Set by the program's start-up before anything else and deleted last.
extern PeerConfigManager* TheConfig;
