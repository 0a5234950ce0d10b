// The message loop of the dialog tests: a thread object that counts its idle
// passes, installed as the calling thread's for the life of the object.
#pragma once

#include <functional>

#include "framework/AfxState.h"
#include "framework/CWinThread.h"

class CountingThread : public CWinThread {
public:
    CountingThread() : m_previous(AfxGetThreadState()->m_pCurrentWinThread)
    {
        m_bAutoDelete = FALSE;
        AfxGetThreadState()->m_pCurrentWinThread = this;
    }
    ~CountingThread() override { AfxGetThreadState()->m_pCurrentWinThread = m_previous; }

    BOOL OnIdle(LONG count) override
    {
        ++idlePasses;
        return CWinThread::OnIdle(count);
    }
    // Pumps until done() or the messages run out a second after the last
    // one; FALSE when done() never became true.
    bool PumpUntil(const std::function<bool()>& done)
    {
        const DWORD start = GetTickCount();
        while (!done()) {
            if (GetTickCount() - start > 5000)
                return false;
            MSG peek;
            if (PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE))
                PumpMessage();
            else
                OnIdle(0), Sleep(1);
        }
        return true;
    }

    int idlePasses = 0;

private:
    CWinThread* m_previous;
};
