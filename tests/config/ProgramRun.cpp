/*
 * Runs a program as a child process and collects its standard output and standard error through
 * two pipes. The child changes into the working folder and replaces its environment with the given
 * map before execve. The parent polls both pipes until each reaches end of file or 60 seconds
 * pass, then kills the child if any pipe is still open and reaps it. The exit code is recorded
 * only when the child exited normally and both pipes were read to the end; otherwise it stays -1.
 */
#include "ProgramRun.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace config_test {

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(60);

// Runs in the child after fork; _exit(127) marks a failed chdir or execve and skips the parent's
// exit handlers.
[[noreturn]] void runChild(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, const std::string& workingFolder,
                           int outputPipe, int errorPipe)
{
    ::dup2(outputPipe, STDOUT_FILENO);
    ::dup2(errorPipe, STDERR_FILENO);
    // The pipe file descriptors carry O_CLOEXEC, so execve closes them, while the copies made by
    // dup2 on descriptors 1 and 2 stay open in the program.
    if (::chdir(workingFolder.c_str()) != 0)
        ::_exit(127);
    // envp points into these strings, which live until execve because they are in the same frame.
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    // argv[0] is the program path itself, followed by the arguments and a closing null pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

} // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::string& workingFolder)
{
    ProgramRun run;
    int output[2];
    int errors[2];
    // When a pipe cannot be made, the result comes back with exitCode -1 and no text.
    if (::pipe2(output, O_CLOEXEC) != 0)
        return run;
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return run;
    }
    const pid_t child = ::fork();
    if (child == 0)
        runChild(program, arguments, environment, workingFolder, output[1], errors[1]);
    ::close(output[1]);
    ::close(errors[1]);
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    struct pollfd readers[2] = {{output[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
    std::string* texts[2] = {&run.output, &run.errors};
    // If fork fails, child is negative, the loop is skipped and the result keeps exitCode -1.
    int open = child > 0 ? 2 : 0;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // A 1000 ms timeout means the deadline is checked at least once a second; EINTR simply
        // polls again.
        if (::poll(readers, 2, 1000) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (readers[i].fd < 0 || readers[i].revents == 0)
                continue;
            char buffer[4096];
            // A read of 0 at end of file, or an error, retires the reader: poll ignores a negative
            // fd, and open counts down to 0.
            const ssize_t count = ::read(readers[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                texts[i]->append(buffer, static_cast<size_t>(count));
            } else {
                readers[i].fd = -1;
                --open;
            }
        }
    }
    ::close(output[0]);
    ::close(errors[0]);
    if (child <= 0)
        return run;
    // A pipe still open here means the deadline passed, so the child is killed, and open > 0 keeps
    // exitCode at -1.
    if (open > 0)
        ::kill(child, SIGKILL);
    int status = 0;
    // For example, a child that exits with 255 after closing both pipes gives 255, while one
    // killed by a signal fails WIFEXITED and gives -1.
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status) && open == 0)
        run.exitCode = WEXITSTATUS(status);
    return run;
}

} // namespace config_test
