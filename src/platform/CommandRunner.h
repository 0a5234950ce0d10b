// Runs a helper program to its end and collects what it prints: the way the
// desktop program asks system services about themselves.
#pragma once

#include <string>
#include <vector>

// Runs arguments[0] (a path, not looked up) with the arguments, standard
// input and error on /dev/null, standard output into output (at most
// outputLimit bytes kept; the rest is read and dropped so the child never
// blocks). exitStatus gets the exit code, or -1 when the child died of a
// signal. Returns 0, or an errno value when the child could not be started.
[[nodiscard]] int RunCommand(const std::vector<std::string>& arguments, std::string& output, int& exitStatus,
                             size_t outputLimit = 4096);
