// One peer of the local demo, run in a process of its own so that it has its
// own HOME, XDG folders and configuration: it sets up its configuration,
// registers with the connection server, trades buffers with the other demo
// peer over the transport the server chose and tells what happened.
#pragma once

#include <cstdint>
#include <string>

struct DemoPeerRole {
    const char* name;         // "alice" or "bob", on the command line and in the narrative
    const char* screenName;   // the identity it registers with
    const char* computerName;
    bool serving;
    const char* arpAddress;   // in its profile and its command
    unsigned int natCategory;
};

// The role called `name`, or null.
const DemoPeerRole* findDemoPeerRole(const std::string& name);

// Runs the peer against the connection server on 127.0.0.1 at the given
// ports, trusting the CA certificate at caFile; the process's exit status:
// 0 when the exchange went through intact.
int runDemoPeer(const DemoPeerRole& role, const std::string& caFile, uint16_t serverTcpPort,
                uint16_t serverUdpPort);
