#include "ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace {

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    std::vector<std::string> argv = arguments;
    std::vector<std::string> envp = environment;
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envpPointers = pointers(envp);
    if (argv.empty() || posix_spawnp(&_pid, argv[0].c_str(), nullptr, nullptr, argvPointers.data(),
                                    envpPointers.data()) != 0)
        _pid = -1;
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

int ChildProcess::Wait(std::chrono::steady_clock::time_point deadline)
{
    if (_pid <= 0)
        return -1;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(_pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(_pid, SIGKILL);
            waitpid(_pid, &status, 0);
            _pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    _pid = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& replaced)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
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
