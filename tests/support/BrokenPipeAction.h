// SIGPIPE's action in a test program. Test programs that drive libraries
// writing to sockets without MSG_NOSIGNAL ignore it from their main
// (SocketTestMain.cpp), so a lost connection fails an assertion instead of
// killing the run; a case that proves some code never raises the signal
// puts the default action back for its scope.
#pragma once

#include <csignal>

namespace tpn_test {

// True when SIGPIPE is ignored in this process.
inline bool BrokenPipeSignalIgnored()
{
    struct sigaction current {};
    return sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// SIGPIPE ends the process while this lives; the action before is put back.
class DefaultBrokenPipeAction {
public:
    DefaultBrokenPipeAction()
    {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, &_previous);
    }
    ~DefaultBrokenPipeAction() { sigaction(SIGPIPE, &_previous, nullptr); }
    DefaultBrokenPipeAction(const DefaultBrokenPipeAction&) = delete;
    DefaultBrokenPipeAction& operator=(const DefaultBrokenPipeAction&) = delete;

private:
    struct sigaction _previous {};
};

} // namespace tpn_test
