// The desktop program's start-up step against broken pipes, under Wine:
// whatever Wine's own start-up did with SIGPIPE before the program's code
// runs, after the step the signal is ignored, stays so once Win32 threads
// run, and a plain write into a pipe nobody reads fails with EPIPE instead
// of ending the process (which would lose this program's closing line).
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "platform/BrokenPipeSignal.h"
#include "support/BrokenPipeAction.h"
#include "winelib/WineCheck.h"

namespace {

const char* actionName(void (*handler)(int))
{
    if (handler == SIG_IGN)
        return "ignored";
    if (handler == SIG_DFL)
        return "default action";
    return "a handler";
}

DWORD WINAPI doNothing(void*)
{
    return 0;
}

}  // namespace

WINE_TEST(WinesOwnStartupIsReportedAsFound) {
    struct sigaction current {};
    CHECK_EQ(0, sigaction(SIGPIPE, nullptr, &current));
    std::printf("SIGPIPE after Wine's start-up: %s\n", actionName(current.sa_handler));
}

WINE_TEST(AfterTheStartupStepAWriteToAPipeWithoutReaderFailsWithEpipe) {
    CHECK(IgnoreBrokenPipeSignal());
    CHECK(tpn_test::BrokenPipeSignalIgnored());
    // Wine sets up signals for each new thread as well.
    HANDLE thread = CreateThread(nullptr, 0, doNothing, nullptr, 0, nullptr);
    CHECK(thread != nullptr);
    CHECK_EQ(static_cast<unsigned>(WAIT_OBJECT_0), static_cast<unsigned>(WaitForSingleObject(thread, 5000)));
    CloseHandle(thread);
    CHECK(tpn_test::BrokenPipeSignalIgnored());
    int ends[2];
    CHECK_EQ(0, pipe(ends));
    close(ends[0]);
    CHECK_EQ(-1, static_cast<int>(write(ends[1], "x", 1)));
    CHECK_EQ(EPIPE, errno);
    close(ends[1]);
}
