// Runs a program to its end with a given environment and working directory
// and collects what it printed, for the cases that end the process.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace config_test {

struct ProgramRun {
    int exitCode = -1; // the exit status, or -1 when it did not exit normally
    std::string output;
    std::string errors;
};

// Waits at most 60 seconds, then kills the program and reports exitCode -1.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::string& workingFolder);

} // namespace config_test
