// One peer of the local demo: the account, buddy and settings of Alice
// (serving her music) or Bob (browsing hers), written into a home of its own
// by a process that runs with that home's HOME and XDG folders, as the
// desktop program would have written them before starting the peer program.
#pragma once

#include "DemoPeerSetup.h"

#include <string>

struct DemoPeerRole {
    const char* name;       // "alice" or "bob", on the command line and in the narrative
    const char* screenName; // the account it registers with
    const char* computerName;
    bool serving;
};

// The role called `name`, or null.
const DemoPeerRole* findDemoPeerRole(const std::string& name);
// Alice for Bob, Bob for Alice.
const DemoPeerRole& otherDemoPeerRole(const DemoPeerRole& role);

// Sets up this process's home for the role: its data folder with config.xml,
// the CA at caFile as ca.pem, buddies.xml naming the other peer, and the
// preferences, sharing musicFolder when it is not empty. The process's exit
// status: 0 when all was written.
int setUpDemoPeer(const DemoPeerRole& role, const std::string& caFile, const DemoPeerPorts& ports,
                  const std::string& musicFolder);
