// Runs a piece of a test in several real processes at once, for code that
// must hold up when two programs use the same files.
#pragma once

#include <functional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace tpn_test {

// Forks `count` children that each run body(index) and exit with its result
// without returning into the test framework; waits for all of them. True
// when every child was started and exited with 0.
inline bool RunInChildProcesses(int count, const std::function<int(int)>& body)
{
    std::vector<pid_t> children;
    bool allStarted = true;
    for (int index = 0; index < count; ++index) {
        pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(body(index));
        if (pid < 0) {
            allStarted = false;
            break;
        }
        children.push_back(pid);
    }
    bool allSucceeded = allStarted;
    for (pid_t child : children) {
        int status = 0;
        allSucceeded = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                       allSucceeded;
    }
    return allSucceeded;
}

} // namespace tpn_test
