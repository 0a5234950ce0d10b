/*
 * Runs worker threads and the application's main thread around one message pump. AfxBeginThread
 * builds a CWinThread, starts the OS thread suspended, and waits until ThreadEntry has created the
 * thread's message queue. ThreadEntry then runs the thread procedure, or Run when there is none,
 * and afterwards tears the thread down. Run alternates idle passes (OnIdle) with PumpMessage, and
 * IsIdleMessage decides when idle processing starts over. Run, PumpMessage and ExitInstance share
 * the message being handled through the thread state's m_msgCur. CWinApp registers itself in the
 * module and thread state, and AfxWinMain drives it.
 */
#include "framework/CWinThread.h"

#include "framework/AfxState.h"
#include "framework/CWnd.h"
#include "framework/EntryBarrier.h"

IMPLEMENT_RUNTIME_CLASS(CWinThread, CCmdTarget)
IMPLEMENT_RUNTIME_CLASS(CWinApp, CWinThread)

namespace {

// Handed from AfxBeginThread to the new thread.
struct ThreadStart {
    CWinThread* thread;
    // Manual-reset event that ThreadEntry sets once the queue exists; AfxBeginThread blocks on it.
    HANDLE queueReady;
    bool suspend;
};

// The message the thread is handling now lives in its state.
MSG& CurrentMessage()
{
    return AfxGetThreadState()->m_msgCur;
}

DWORD WINAPI ThreadEntry(void* startParam)
{
    // start points into AfxBeginThread's stack frame, which is valid only until queueReady is set.
    auto* start = static_cast<ThreadStart*>(startParam);
    CWinThread* thread = start->thread;
    AfxGetThreadState()->m_pCurrentWinThread = thread;
    // The first message call makes the thread's queue: only then can
    // PostThreadMessage reach it.
    MSG msg;
    // Peeks only the WM_USER range without removing anything, so no message is lost while the
    // queue gets created.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    // Copied before SetEvent, because AfxBeginThread may return and free start as soon as the
    // event is set.
    const bool suspend = start->suspend;
    SetEvent(start->queueReady);
    // start is gone from here on.
    if (suspend)
        SuspendThread(GetCurrentThread());

    // A thrown exception ends the thread with code 0 instead of escaping the thread entry point.
    const DWORD code = AfxGuardEntry("AfxBeginThread thread procedure", DWORD{0}, [&]() -> DWORD {
        return thread->m_pfnThreadProc ? thread->m_pfnThreadProc(thread->m_pThreadParams)
                                       : static_cast<DWORD>(thread->Run());
    });
    // Cleared before a possible delete, so AfxGetThread on this thread never answers a freed
    // object.
    AfxGetThreadState()->m_pCurrentWinThread = nullptr;
    if (thread->m_bAutoDelete)
        delete thread;
    // The thread's objects go while its windows and hooks can still be reached.
    AfxTermThread();
    return code;
}

} // namespace

CWinThread::~CWinThread()
{
    if (m_hThread)
        CloseHandle(m_hThread);
}

BOOL CWinThread::InitInstance()
{
    return FALSE;
}

int CWinThread::ExitInstance()
{
    // After WM_QUIT, GetMessage leaves that message in m_msgCur, and its wParam is the code given
    // to PostQuitMessage.
    return static_cast<int>(CurrentMessage().wParam);
}

int CWinThread::Run()
{
    BOOL idle = TRUE;
    LONG idleCount = 0;
    MSG& msg = CurrentMessage();
    for (;;) {
        // Idle passes run only while the queue is empty, with the count rising 0, 1, 2 and so on.
        // With the default OnIdle, pass 0 updates the UI and pass 1 returns FALSE; the loop then
        // blocks in GetMessage inside PumpMessage.
        while (idle && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++))
                idle = FALSE;
        }
        do {
            if (!PumpMessage())
                return ExitInstance();
            // A message that ends idle time sets the count back to 0, so the next empty queue
            // starts again with the UI-update pass.
            if (IsIdleMessage(&msg)) {
                idle = TRUE;
                idleCount = 0;
            }
        } while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PumpMessage()
{
    MSG& msg = CurrentMessage();
    // GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the pump.
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0)
        return FALSE;
    if (msg.message != WM_KICKIDLE && !PreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg)
{
    const HWND mainWindow = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    for (HWND window = msg->hwnd; window; window = GetParent(window)) {
        if (CWnd* wnd = CWnd::FromHandlePermanent(window); wnd && wnd->PreTranslateMessage(msg))
            return TRUE;
        // The main window already had its turn inside the loop, so the walk stops there instead of
        // asking it twice.
        if (window == mainWindow)
            return FALSE;
    }
    // Reached only when the chain never met the main window, for example with a message for a
    // different top-level window.
    return m_pMainWnd && m_pMainWnd->m_hWnd && m_pMainWnd->PreTranslateMessage(msg);
}

BOOL CWinThread::OnIdle(LONG count)
{
    if (count > 0)
        return FALSE;
    if (m_pMainWnd && m_pMainWnd->m_hWnd) {
        // Only the main window itself needs to be visible; its descendants are updated in every
        // case, to any depth.
        if (IsWindowVisible(m_pMainWnd->m_hWnd))
            m_pMainWnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        m_pMainWnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
    }
    return TRUE;
}

BOOL CWinThread::IsIdleMessage(MSG* msg)
{
    constexpr UINT kCaretTimer = 0x0118;
    if (msg->message == WM_MOUSEMOVE || msg->message == WM_NCMOUSEMOVE) {
        // A repeat of the same mouse message at the same point does not end idle time. The stored
        // point starts at (-1,-1) and the message at 0, so the first move always does.
        const bool same = msg->message == m_lastMouseMessage && msg->pt.x == m_lastMousePoint.x &&
                          msg->pt.y == m_lastMousePoint.y;
        m_lastMouseMessage = msg->message;
        m_lastMousePoint = msg->pt;
        return !same;
    }
    return msg->message != WM_PAINT && msg->message != kCaretTimer;
}

CWinApp::CWinApp(const WCHAR* appName) : m_pszAppName(appName)
{
    // Makes the application the current app of the module and the current thread of the
    // constructing thread.
    AfxGetModuleState()->m_pCurrentWinApp = this;
    AfxGetThreadState()->m_pCurrentWinThread = this;
    // The application object is never deleted by the framework.
    m_bAutoDelete = FALSE;
}

CWinApp::~CWinApp()
{
    // Cleared only while still registered, so a later-registered application is left alone.
    if (AfxGetModuleState()->m_pCurrentWinApp == this)
        AfxGetModuleState()->m_pCurrentWinApp = nullptr;
}

CWinThread* AfxGetThread()
{
    return AfxGetThreadState()->m_pCurrentWinThread;
}

CWinApp* AfxGetApp()
{
    return AfxGetModuleState()->m_pCurrentWinApp;
}

CWnd* AfxGetMainWnd()
{
    CWinThread* thread = AfxGetThread();
    return thread ? thread->m_pMainWnd : nullptr;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* param, int priority, UINT stackSize, DWORD createFlags,
                           SECURITY_ATTRIBUTES* security)
{
    auto* thread = new CWinThread(proc, param);
    ThreadStart start{thread, CreateEventW(nullptr, TRUE, FALSE, nullptr), (createFlags & CREATE_SUSPENDED) != 0};
    if (!start.queueReady) {
        delete thread;
        return nullptr;
    }
    // Started suspended so that the object is complete before it runs.
    DWORD id = 0;
    // Always created suspended, so m_hThread, m_nThreadID and the priority are set before the
    // thread runs.
    thread->m_hThread = CreateThread(security, stackSize, &ThreadEntry, &start, CREATE_SUSPENDED, &id);
    if (!thread->m_hThread) {
        CloseHandle(start.queueReady);
        delete thread;
        return nullptr;
    }
    thread->m_nThreadID = id;
    SetThreadPriority(thread->m_hThread, priority);
    ResumeThread(thread->m_hThread);
    WaitForSingleObject(start.queueReady, INFINITE);
    CloseHandle(start.queueReady);
    if (start.suspend) {
        // The thread suspends itself right after the queue is made: wait
        // until it has, so that the caller's ResumeThread is never lost.
        while (SuspendThread(thread->m_hThread) == 0) {
            ResumeThread(thread->m_hThread);
            Sleep(0);
        }
        ResumeThread(thread->m_hThread);
    }
    return thread;
}

int AfxWinMain(HINSTANCE instance, HINSTANCE, WCHAR*, int)
{
    AFX_MODULE_STATE* module = AfxGetModuleState();
    module->m_hCurrentInstanceHandle = instance;
    // A resource handle set before AfxWinMain is kept.
    if (!module->m_hCurrentResourceHandle)
        module->m_hCurrentResourceHandle = instance;
    CWinApp* app = AfxGetApp();
    const int code = AfxGuardEntry("AfxWinMain", -1, [&] {
        if (!app)
            return -1;
        // From here on, AfxGetThread on this thread answers the application.
        AfxGetThreadState()->m_pCurrentWinThread = app;
        return app->InitInstance() ? app->Run() : app->ExitInstance();
    });
    // Clean-up has its own guard, so it runs even after the application threw, and its failure
    // cannot change the exit code.
    AfxGuardEntry("AfxRunExitCleanup", 0, [] {
        AfxRunExitCleanup();
        return 0;
    });
    return code;
}
