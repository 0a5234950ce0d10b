// Subclassing on demand: a hooked window's messages are offered to a chain of
// hook clients before its own procedure sees them.
//
// The sink procedure stays a pass-through when it cannot leave the chain (a
// later subclass sits on top of it) or when its sink is gone during one of
// its messages: the procedure it replaced is kept on the window as a
// property, so such a window never loses a message.
#pragma once

#include <windows.h>

#include "framework/CArray.h"
#include "framework/CMap.h"

// A hook client. OnHookMessage answers 0 (not handled: ask the next client),
// 1 (handled: result is the message's result, the window's procedure is not
// called) or 2 (not handled, and no further client is asked). A client may
// change wParam and lParam before the message goes on.
class CWtpHookManagerHookAble {
public:
    virtual ~CWtpHookManagerHookAble() = default;
    virtual int OnHookMessage(HWND hWnd, UINT nMessage, WPARAM& wParam, LPARAM& lParam, LRESULT& lResult) = 0;

    // Deleted by the hook manager when it leaves a window.
    BOOL m_bAutoDelete = FALSE;
};

class CWtpHookManager {
public:
    // One hooked window: its clients in the order of adding.
    class CHookSink : public CArray<CWtpHookManagerHookAble*, CWtpHookManagerHookAble*> {
    public:
        CHookSink(HWND hWnd, WNDPROC pOldWndProc) : m_pOldWndProc(pOldWndProc), m_hWnd(hWnd) {}
        int Find(CWtpHookManagerHookAble* pClient) const;

        WNDPROC m_pOldWndProc;
        HWND m_hWnd;
        // Messages of this sink being handled now, and whether the sink was
        // removed during one of them: it is freed when the last one ends.
        int m_nBusy = 0;
        BOOL m_bRemoved = FALSE;
    };

    CWtpHookManager() = default;
    ~CWtpHookManager();
    CWtpHookManager(const CWtpHookManager&) = delete;
    CWtpHookManager& operator=(const CWtpHookManager&) = delete;

    // The process-wide manager, destroyed by the exit clean-up.
    static CWtpHookManager* Instance();

    void SetHook(HWND hWnd, CWtpHookManagerHookAble* pHook);
    void Remove(HWND hWnd, CWtpHookManagerHookAble* pHook);
    void RemoveAll(CWtpHookManagerHookAble* pHook);
    // Deletes the window's sink with all its clients' attachments.
    void RemoveHook(HWND hWnd);

    CHookSink* Lookup(HWND hWnd) const;

private:
    static LRESULT CALLBACK HookWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OfferToClients(CHookSink* pSink, UINT message, WPARAM wParam, LPARAM lParam);
    // Detaches a client from one sink; a sink left empty is deleted.
    void Detach(CHookSink* pSink, CWtpHookManagerHookAble* pHook);
    // Detaches a client from every sink; TRUE when one held it.
    BOOL DetachEverywhere(CWtpHookManagerHookAble* pHook);
    // Takes the sink out of the map and its procedure out of the chain where
    // it can, and releases its clients (last added first); the memory goes
    // when no message of the sink is being handled.
    void DeleteSink(CHookSink* pSink);

    CMap<HWND, HWND, CHookSink*, CHookSink*> m_mapHooks{10};
};
