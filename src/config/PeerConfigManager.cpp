/*
 * Defines the program-wide pointer, which stays null until start-up sets it.
 */
#include "config/PeerConfigManager.h"

PeerConfigManager* TheConfig = nullptr;
