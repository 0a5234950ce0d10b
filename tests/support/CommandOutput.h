// Runs a shell command from a test and collects what it printed, for tests
// that drive a script or a second program and judge it by its output.
#pragma once

#include <string>

namespace tpn_test {

struct CommandOutput {
    std::string text; // standard output, read to the end
    int exitCode = -1; // the command's exit code; -1 when it did not exit normally
};

// Exit code of tools/natlab/natlab.sh when no lab can be built on this machine.
inline constexpr int kLabUnavailable = 77;

// Runs `command` through /bin/sh and waits for it; false when it could not
// be started.
bool RunCommand(const std::string& command, CommandOutput& output);

} // namespace tpn_test
