// A program started and waited for within a time limit, killed when it
// overruns or when the object goes before it has been waited for.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// This process's environment with each of `replaced` ("NAME=value") put in
// place of the variable of that name.
std::vector<std::string> environmentWith(const std::vector<std::string>& replaced);

// This process's environment with every variable that places a user's
// settings (HOME, the XDG folders, the Wine prefix) inside `home`.
std::vector<std::string> homeEnvironment(const std::string& home);

class ChildProcess {
public:
    // Starts argv[0] (looked up in PATH unless it holds a '/') with
    // `arguments` (argv[0] included) and `environment` ("NAME=value"
    // entries), its standard output and error appended to `outputFile`
    // unless that is empty; Started() tells whether it runs.
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = environmentWith({}),
                          const std::string& outputFile = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return _pid > 0; }
    // Its process id while it runs (before Wait collected it).
    pid_t Pid() const { return _pid; }
    // Asks it to end (SIGTERM); Wait collects it.
    void Terminate() const;
    // True once it has ended (collected then; Wait gives its status).
    bool Exited();
    // The exit status; -1 when it had to be killed at `deadline`, or ended by
    // a signal.
    int Wait(std::chrono::steady_clock::time_point deadline);

private:
    pid_t _pid = -1;
    int _status = -1; // the exit status once collected
};
