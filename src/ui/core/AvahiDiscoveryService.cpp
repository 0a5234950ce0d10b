/*
 * Reports the avahi daemon's state and version by running its program. A missing or non-executable
 * program gives state 0. Otherwise the exit status of "--check" gives 2 for zero and 1 for
 * anything else. GetVersion runs "--version" and parses its output with ParseVersionLine.
 */
#include "ui/core/AvahiDiscoveryService.h"

#include <unistd.h>

#include <cstdio>

#include "foundation/TpnLog.h"
#include "platform/CommandRunner.h"

AvahiDiscoveryService::AvahiDiscoveryService(std::string program) : _program(std::move(program)) {}

bool AvahiDiscoveryService::QueryState(int& state) {
    // X_OK tests only that the program can be executed, so a file that exists but cannot be run
    // also counts as absent, and the call still succeeds.
    if (::access(_program.c_str(), X_OK) != 0) {
        state = 0;
        return true;
    }
    std::string output;
    int exitStatus = -1;
    // A nonzero RunCommand result means the command could not be run; QueryState then fails and
    // leaves state unchanged.
    if (int error = RunCommand({_program, "--check"}, output, exitStatus)) {
        TPN_LOG(TPN_ERROR, "OpenSCManager returned with error %ld", static_cast<long>(error));
        return false;
    }
    state = exitStatus == 0 ? 2 : 1;
    return true;
}

bool AvahiDiscoveryService::GetVersion(ServiceVersion& version) {
    std::string output;
    int exitStatus = -1;
    const int error = RunCommand({_program, "--version"}, output, exitStatus);
    if (error != 0 || exitStatus != 0 || !ParseVersionLine(output, version)) {
        TPN_LOG(TPN_ERROR, "GetFileVersionInfo(file <%s>)failed with error %ld", _program.c_str(),
                static_cast<long>(error));
        return false;
    }
    TPN_LOG(TPN_INFO, "mDNSresponder Version %d.%d.%d.%d", version.major, version.minor, version.build,
            version.revision);
    return true;
}

bool AvahiDiscoveryService::ParseVersionLine(const std::string& line, ServiceVersion& version) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos)
        return false;
    int numbers[4] = {};
    int consumed = 0;
    const int read = std::sscanf(line.c_str() + blank + 1, "%d%n.%d.%d.%d", &numbers[0], &consumed, &numbers[1],
                                 &numbers[2], &numbers[3]);
    if (read < 1 || consumed == 0)
        return false;
    version = {numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}
