// Worker threads: AfxBeginThread returns once the thread can be posted to;
// per-thread objects die at the end of their thread while user32 still
// serves it; an exception in a thread procedure is caught.
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "TestWindows.h"
#include "framework/AfxState.h"
#include "framework/CWinThread.h"
#include "support/LogCapture.h"
#include "winelib/WineCheck.h"

namespace {

constexpr UINT kWork = WM_APP + 7;

UINT __cdecl WaitForWork(void* received)
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == kWork) {
            *static_cast<WPARAM*>(received) = msg.wParam;
            return 3;
        }
    }
    return 0;
}

// Runs proc on a thread of its own to its end; its exit code.
DWORD RunToEnd(AFX_THREADPROC proc)
{
    CWinThread* thread = AfxBeginThread(proc, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!thread)
        return 0xDEAD;
    thread->m_bAutoDelete = FALSE;
    ResumeThread(thread->m_hThread);
    WaitForSingleObject(thread->m_hThread, INFINITE);
    DWORD code = 0xDEAD;
    GetExitCodeThread(thread->m_hThread, &code);
    delete thread;
    return code;
}

HANDLE KeepHandle(HANDLE thread)
{
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copy;
}

DWORD WaitAndCollect(HANDLE thread)
{
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0xDEAD;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

}  // namespace

WINE_TEST(APostRightAfterTheStartArrives) {
    for (int round = 0; round < 20; ++round) {
        WPARAM received = 0;
        CWinThread* thread = AfxBeginThread(WaitForWork, &received);
        CHECK(thread != nullptr);
        // The thread waits for this message, so its object (deleted at its
        // end) is still there.
        const HANDLE handle = KeepHandle(thread->m_hThread);
        CHECK(PostThreadMessageW(thread->m_nThreadID, kWork, 99, 0));
        CHECK_EQ(3u, static_cast<unsigned>(WaitAndCollect(handle)));
        CHECK_EQ(WPARAM{99}, received);
    }
}

WINE_TEST(ASuspendedStartTakesPostsAndRunsOnlyWhenResumed) {
    WPARAM received = 0;
    CWinThread* thread = AfxBeginThread(WaitForWork, &received, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    CHECK(thread != nullptr);
    thread->m_bAutoDelete = FALSE;
    CHECK(PostThreadMessageW(thread->m_nThreadID, kWork, 5, 0));
    CHECK_EQ(1u, static_cast<unsigned>(ResumeThread(thread->m_hThread)));
    WaitForSingleObject(thread->m_hThread, INFINITE);
    CHECK_EQ(WPARAM{5}, received);
    delete thread;
}

namespace {

// A per-thread object holding a window and a hook of its thread, as the
// keyboard and mouse managers do.
std::atomic<int> g_cleanUps{0};
std::atomic<int> g_failedCleanUps{0};

struct ThreadWindow : ThreadWindowAndHook {
    ~ThreadWindow() { ++(Release() ? g_cleanUps : g_failedCleanUps); }
};

CThreadLocal<ThreadWindow> g_threadWindow;

UINT __cdecl UseThreadWindow(void*)
{
    return g_threadWindow->window != nullptr ? 1 : 0;
}

DWORD WINAPI UseThreadWindowPlain(void*)
{
    return UseThreadWindow(nullptr);
}

UINT __cdecl Throw(void*)
{
    throw std::runtime_error("worker lost");
}

}  // namespace

WINE_TEST(PerThreadObjectsDieAtTheirThreadsEndWhileUser32Works) {
    g_cleanUps = 0;
    g_failedCleanUps = 0;
    // A thread of ours ends them itself; any other thread through its
    // fibre-local clean-up.
    CHECK_EQ(1u, static_cast<unsigned>(RunToEnd(UseThreadWindow)));
    CHECK_EQ(1u, static_cast<unsigned>(WaitAndCollect(CreateThread(nullptr, 0, UseThreadWindowPlain, nullptr, 0,
                                                                   nullptr))));
    CHECK_EQ(2, g_cleanUps.load());
    CHECK_EQ(0, g_failedCleanUps.load());
}

WINE_TEST(AnExceptionInAThreadProcedureIsCaughtAndLogged) {
    tpn_test::LogCapture log;
    CHECK_EQ(0u, static_cast<unsigned>(RunToEnd(Throw)));
    CHECK_EQ(size_t{1}, log.CountContaining("Exception <worker lost> caught at the entry of AfxBeginThread"));
}
