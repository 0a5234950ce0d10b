/*
 * Starts a program with posix_spawn, its standard output connected to a pipe, reads that pipe to
 * end of file, keeping at most outputLimit bytes, then reaps the child with waitpid. Reading
 * everything before waiting means the child never blocks on a full pipe.
 */
#include "platform/CommandRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

int RunCommand(const std::vector<std::string>& arguments, std::string& output, int& exitStatus, size_t outputLimit)
{
    output.clear();
    exitStatus = -1;
    // Checked before any pipe or process exists.
    if (arguments.empty())
        return EINVAL;
    int pipeEnds[2];
    // O_CLOEXEC stops the pipe leaking into other programs; the child's dup2 copy on standard
    // output does not carry the flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (error != 0) {
        ::close(pipeEnds[0]);
        return error;
    }
    // With the parent's write end closed, read returns 0 once every holder of the child's standard
    // output has closed it.
    char buffer[1024];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // With a limit of 4096, 4000 bytes kept and 1024 read, 96 are appended and the rest
        // dropped.
        const size_t room = outputLimit > output.size() ? outputLimit - output.size() : 0;
        output.append(buffer, std::min(room, static_cast<size_t>(got)));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    // A child ended by a signal reports -1, yet the call still returns 0.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return 0;
}
