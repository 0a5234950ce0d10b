/*
 * Namespaces are found by name under /var/run/netns, where ip netns keeps them. setns moves only
 * the calling thread, so inNetworkNamespace runs the work on a new thread and joins it before
 * returning.
 */
#include "NetworkNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

bool enterNetworkNamespace(const std::string& name)
{
    const int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

bool inNetworkNamespace(const std::string& name, const std::function<void()>& work)
{
    if (name.empty()) {
        work();
        return true;
    }
    // A thread's namespace is its own: the caller's stays as it was.
    bool entered = false;
    // Capturing by reference relies on the join below, which ends the thread before entered and
    // work go out of scope.
    std::thread worker([&] {
        entered = enterNetworkNamespace(name);
        if (entered)
            work();
    });
    worker.join();
    return entered;
}

std::vector<std::string> commandInNetworkNamespace(const std::string& name, std::vector<std::string> command)
{
    if (!name.empty())
        command.insert(command.begin(), {"ip", "netns", "exec", name});
    return command;
}
