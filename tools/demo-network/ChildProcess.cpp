/*
 * Starts a program with posix_spawnp under a given environment, optionally sending its stdout and
 * stderr to one appended file. It keeps the child's pid so the child can be signalled, polled and
 * reaped. A pid of -1 marks a child that failed to start or has already been reaped, and the
 * methods then send no signals and do not wait. The destructor kills and reaps a child that is
 * still known. environmentWith and homeEnvironment build environment lists for such children.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace {

// posix_spawn wants non-const char*, so these pointers point into the caller's strings, which must
// not change or grow while the pointers are used. The list ends with the null that exec-style
// argument arrays require.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           const std::string& outputFile)
{
    std::vector<std::string> argv = arguments;
    std::vector<std::string> envp = environment;
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envpPointers = pointers(envp);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty()) {
        // Stdout is reopened on the file, created with owner-only rights and appended to, and
        // stderr is then made a copy of it, so both streams go into the same file.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (argv.empty() || posix_spawnp(&_pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                    envpPointers.data()) != 0)
        _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess()
{
    if (_pid > 0) {
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
    }
}

void ChildProcess::Terminate() const
{
    if (_pid > 0)
        kill(_pid, SIGTERM);
}

bool ChildProcess::Exited()
{
    if (_pid <= 0)
        return true;
    int status = 0;
    const pid_t ended = waitpid(_pid, &status, WNOHANG);
    if (ended == 0)
        return false;
    _pid = -1;
    // Only a normal exit gives a status; death by a signal or a waitpid error gives -1.
    _status = ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

int ChildProcess::Wait(std::chrono::steady_clock::time_point deadline)
{
    while (!Exited()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
            _pid = -1;
            _status = -1;
            break;
        }
        // Polling every 20 ms means the deadline is overshot by about that much at most before the
        // SIGKILL.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return _status;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& replaced)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The name keeps its '=', so "HOME=..." replaces HOME but not HOMEDIR. An entry without
        // '=' yields an empty name, which any replacement matches.
        const std::string name = text.substr(0, text.find('=') + 1);
        bool overridden = false;
        for (const std::string& replacement : replaced)
            overridden = overridden || replacement.compare(0, name.size(), name) == 0;
        if (!overridden)
            result.push_back(text);
    }
    result.insert(result.end(), replaced.begin(), replaced.end());
    return result;
}

// Points the home folder and the XDG and Wine locations inside `home`, so a child keeps its
// settings and data there.
std::vector<std::string> homeEnvironment(const std::string& home)
{
    return environmentWith({"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                            "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
                            "XDG_STATE_HOME=" + home + "/.local/state", "WINEPREFIX=" + home + "/.wine"});
}
