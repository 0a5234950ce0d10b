/*
 * Sets SIGPIPE's action to ignore through sigaction, with an empty mask.
 */
#include "platform/BrokenPipeSignal.h"

#include <csignal>

bool IgnoreBrokenPipeSignal()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGPIPE, &action, nullptr) == 0;
}

