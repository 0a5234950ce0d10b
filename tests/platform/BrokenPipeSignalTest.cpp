#include "platform/BrokenPipeSignal.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// How a child process ends that writes plainly (no MSG_NOSIGNAL) to a
// connection whose other end is closed, after optionally ignoring the signal
// the way the programs start: its wait status.
int statusOfPlainWriteToClosedPeer(bool ignoreFirst)
{
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        if (ignoreFirst && !IgnoreBrokenPipeSignal())
            _exit(2);
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            _exit(3);
        close(ends[1]);
        const bool failedWithEpipe = write(ends[0], "x", 1) < 0 && errno == EPIPE;
        _exit(failedWithEpipe ? 0 : 4);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

TEST(BrokenPipeSignal, AWriteToAGonePeerFailsWithEpipeInsteadOfEndingTheProcess)
{
    const int status = statusOfPlainWriteToClosedPeer(true);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(BrokenPipeSignal, WithoutItTheSameWriteEndsTheProcess)
{
    const int status = statusOfPlainWriteToClosedPeer(false);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGPIPE, WTERMSIG(status));
}

} // namespace
