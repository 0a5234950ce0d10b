// The name this computer's location gets before the user chooses one.
#pragma once

#include <string>

// The computer's short name as the buddies' systems know it: the host name
// up to its first ".", upper-cased, at most 15 characters.
std::string ComputerNameFromHostName(const std::string& hostName);
// ComputerNameFromHostName of this machine's host name; empty when it has none.
std::string LocalComputerName();

// computerName made fit for a location: characters a location refuses
// become "_", others outside printable ASCII "?", all but the first lower
// case; at most 32 characters, and "_System" appended below 3.
std::u16string DefaultPeerLocation(const std::string& computerName);
std::u16string DefaultPeerLocation();
