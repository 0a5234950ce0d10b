/*
 * Holds the single module state and builds each thread's state lazily in a fiber-local slot. The
 * slot's callback, or AfxTermThread, destroys the thread's CThreadLocal objects before the state
 * itself. Process-wide clean-up steps collect in a list that is guarded by a mutex, and
 * AfxRunExitCleanup empties it newest first, then ends the calling thread's state.
 */
#include "framework/AfxState.h"

#include <mutex>

namespace {

AFX_MODULE_STATE g_moduleState;

std::mutex g_exitMutex;
// Constructed on first use, never destroyed: static destructors run too late.
std::vector<std::function<void()>>& ExitSteps()
{
    static auto* steps = new std::vector<std::function<void()>>;
    return *steps;
}

// Newest first; each is destroyed outside the list, which its destructor
// may still use.
void DestroyThreadLocals(AFX_THREAD_STATE* state)
{
    while (!state->m_threadLocals.empty()) {
        // The object moves into doomed before pop_back, so its destructor runs after the entry is
        // gone, at the end of the iteration.
        std::shared_ptr<void> doomed = std::move(state->m_threadLocals.back().second);
        state->m_threadLocals.pop_back();
    }
}

void WINAPI ThreadStateEnds(void* state)
{
    auto* threadState = static_cast<AFX_THREAD_STATE*>(state);
    DestroyThreadLocals(threadState);
    delete threadState;
}

DWORD ThreadStateSlot()
{
    // The function-local static allocates the slot once. FlsAlloc registers ThreadStateEnds to run
    // for each thread whose slot holds a value when it ends.
    static const DWORD slot = FlsAlloc(ThreadStateEnds);
    return slot;
}

HINSTANCE ModuleWithString(HINSTANCE module, UINT id)
{
    // Strings are stored in blocks of 16 under the block number plus one.
    if (module && FindResourceW(module, MAKEINTRESOURCEW(id / 16 + 1), MAKEINTRESOURCEW(6)))
        return module;
    return nullptr;
}

} // namespace

AFX_MODULE_STATE* AfxGetModuleState()
{
    return &g_moduleState;
}

HINSTANCE AfxGetInstanceHandle()
{
    return g_moduleState.m_hCurrentInstanceHandle;
}

HINSTANCE AfxGetResourceHandle()
{
    return g_moduleState.m_hCurrentResourceHandle;
}

void AfxSetResourceHandle(HINSTANCE resources)
{
    g_moduleState.m_hCurrentResourceHandle = resources;
}

HINSTANCE AfxFindStringResourceHandle(UINT id)
{
    if (HINSTANCE module = ModuleWithString(g_moduleState.m_hCurrentResourceHandle, id))
        return module;
    return ModuleWithString(g_moduleState.m_hCurrentInstanceHandle, id);
}

AFX_THREAD_STATE* AfxGetThreadState()
{
    const DWORD slot = ThreadStateSlot();
    auto* state = static_cast<AFX_THREAD_STATE*>(FlsGetValue(slot));
    if (!state) {
        state = new AFX_THREAD_STATE;
        // Storing a non-null value is what makes the slot's callback run for this thread at its
        // end.
        FlsSetValue(slot, state);
    }
    return state;
}

void AfxTermThread()
{
    const DWORD slot = ThreadStateSlot();
    if (auto* state = static_cast<AFX_THREAD_STATE*>(FlsGetValue(slot))) {
        // Per-thread destructors may still ask for the state: it goes last.
        DestroyThreadLocals(state);
        // The slot is cleared before the delete, so the end-of-thread callback later finds nothing
        // to free a second time.
        FlsSetValue(slot, nullptr);
        delete state;
    }
}

void AfxAddExitCleanup(std::function<void()> step)
{
    std::lock_guard<std::mutex> lock(g_exitMutex);
    ExitSteps().push_back(std::move(step));
}

void AfxRunExitCleanup()
{
    for (;;) {
        std::function<void()> step;
        {
            std::lock_guard<std::mutex> lock(g_exitMutex);
            if (ExitSteps().empty())
                break;
            // Each step is taken out under the lock but run outside it. A step may then register
            // further steps without deadlocking on the non-recursive mutex, and those steps run in
            // the same loop.
            step = std::move(ExitSteps().back());
            ExitSteps().pop_back();
        }
        step();
    }
    AfxTermThread();
}
