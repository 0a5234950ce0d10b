// Runs a shell command from a test and collects what it printed, for tests
// that drive a script or a second program and judge it by its output.
#pragma once

#include <string>

namespace tpn_test {

struct CommandOutput {
    std::string text; // standard output, read to the end
    int status = -1;  // the wait status of the shell, as pclose gives it
};

// Runs `command` through /bin/sh and waits for it; false when it could not
// be started.
bool RunCommand(const std::string& command, CommandOutput& output);

} // namespace tpn_test
