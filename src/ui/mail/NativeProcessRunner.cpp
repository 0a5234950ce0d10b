#include "ui/mail/ProcessRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "foundation/TpnLog.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Short enough that a quick program is seen ending at once, long enough
// that the wait costs nothing while a slow one runs.
constexpr auto kPollStep = 10ms;

// True when child has ended (and is reaped).
bool Reaped(pid_t child)
{
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return got == child || (got < 0 && errno == ECHILD);
}

} // namespace

ProcessOutcome NativeProcessRunner::RunHidden(const std::string& program, const std::vector<std::string>& arguments,
                                              const std::string& folder, std::chrono::milliseconds limit)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that the kill at the limit reaches what it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        TPN_LOG(TPN_ERROR, "Could not run %s: %s", program.c_str(), std::strerror(error));
        return ProcessOutcome::NotStarted;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (Reaped(child)) {
            // The exec failing in the child shows only as exit status 127.
            return ProcessOutcome::Ended;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kPollStep);
    }
    TPN_LOG(TPN_WARNING, "%s still runs after %d ms: stopped", program.c_str(), static_cast<int>(limit.count()));
    ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return ProcessOutcome::Stopped;
}
