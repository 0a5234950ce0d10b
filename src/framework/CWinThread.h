// CWinThread and CWinApp: a thread's message pump with idle processing, and
// the application (the main thread) with its start, run and ordered end.
#pragma once

#include <windows.h>

#include "framework/CCmdTarget.h"

class CWnd;

typedef UINT(__cdecl* AFX_THREADPROC)(void* param);

class CWinThread : public CCmdTarget {
    DECLARE_RUNTIME_CLASS(CWinThread)
public:
    CWinThread() = default;
    CWinThread(AFX_THREADPROC proc, void* param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}
    ~CWinThread() override;

    // Runs the pump until WM_QUIT; answers ExitInstance's code.
    virtual int Run();
    // One message: FALSE on WM_QUIT. WM_KICKIDLE is never dispatched; every
    // other message goes through PreTranslateMessage first.
    virtual BOOL PumpMessage();
    // Walks from the message's window up through its parents, then the main
    // window; TRUE when one of them took the message.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Idle pass count: 0 updates the user-interface state (WM_IDLEUPDATECMDUI
    // to the main window and its descendants) and asks for another pass.
    virtual BOOL OnIdle(LONG count);
    // FALSE for messages that do not end idle time (a mouse move without
    // moving, paint, the caret timer).
    virtual BOOL IsIdleMessage(MSG* msg);
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    CWnd* m_pMainWnd = nullptr;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    void* m_pThreadParams = nullptr;

private:
    POINT m_lastMousePoint{-1, -1};
    UINT m_lastMouseMessage = 0;
};

class CWinApp : public CWinThread {
    DECLARE_RUNTIME_CLASS(CWinApp)
public:
    // The application of the process: one object, made before AfxWinMain.
    explicit CWinApp(const WCHAR* appName = nullptr);
    ~CWinApp() override;

    const WCHAR* m_pszAppName = nullptr;
};

CWinThread* AfxGetThread();
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// Starts a worker thread running proc(param) and returns once the thread's
// message queue exists, so the caller may post to it at once. Null when the
// thread cannot be started. With CREATE_SUSPENDED the thread suspends itself
// once its queue exists, before proc runs. With m_bAutoDelete (the default) the object
// deletes itself when the thread ends.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0, SECURITY_ATTRIBUTES* security = nullptr);

// The application's life: the module's handles, InitInstance, Run (or
// ExitInstance when initialisation fails), then the exit clean-up in its
// defined order while Win32 still works. Answers the exit code.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, WCHAR* commandLine, int show);
