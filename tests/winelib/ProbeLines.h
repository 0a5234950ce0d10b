// The report of a probe program that runs a whole application in a process
// of its own: it prints the lines its objects recorded, then a closing
// "N passed, N failed" line that counts each expected line in its place
// (and any line more as a failure).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

inline void PrintProbeLines(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    int passed = 0;
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    for (size_t i = 0; i < expected.size(); ++i)
        passed += i < lines.size() && lines[i] == expected[i];
    const int failed = static_cast<int>(expected.size()) - passed + static_cast<int>(lines.size() > expected.size());
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
}
