/*
 * Supplies the Win32 side of the menu-sound player and the process-wide manager that owns one.
 * Threads are created suspended through the SysApi table, lowered to below-normal priority and
 * only then resumed. Each sound is played by its system alias name.
 */
#include "toolkit/common/SoundManager.h"

#include <windows.h>
#include <mmsystem.h>

#include "framework/AfxState.h"
#include "toolkit/common/SysApi.h"
#include "winelib/EntryGuard.h"

namespace {

class Win32Thread : public CWtpSoundPlatform::Thread {
public:
    explicit Win32Thread(HANDLE handle) : m_handle(handle) {}
    ~Win32Thread() override { ::CloseHandle(m_handle); }
    bool WaitForEnd(unsigned milliseconds) override {
        return ::WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_handle;
};

DWORD WINAPI RunBody(void* parameter) {
    // Takes back the body handed over by StartThread, so it is freed when the thread function
    // returns.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    return GuardEntry<DWORD>("the menu-sound thread", 1, [&] {
        (*body)();
        return DWORD{0};
    });
}

class Win32SoundPlatform : public CWtpSoundPlatform {
public:
    std::unique_ptr<Thread> StartThread(std::function<void()> body) override {
        auto parameter = std::make_unique<std::function<void()>>(std::move(body));
        // Through the table, so that a skin gives the thread its creation hook.
        const HANDLE handle = GetSysApi().CreateThread(nullptr, 0, RunBody, parameter.get(), CREATE_SUSPENDED, nullptr);
        if (!handle)
            return nullptr;
        // Ownership passes to the thread only once creation succeeded; on failure the unique_ptr
        // still frees the body. The thread was created suspended so its priority is set before the
        // body runs.
        parameter.release();
        ::SetThreadPriority(handle, THREAD_PRIORITY_BELOW_NORMAL);
        ::ResumeThread(handle);
        return std::make_unique<Win32Thread>(handle);
    }
    // Any value other than the command sound plays the popup alias; SND_NOWAIT skips a sound while
    // the device is busy, and SND_NODEFAULT plays nothing for a missing alias.
    void Play(int sound) override {
        ::PlaySoundW(sound == wtpSoundMenuCommand ? L"MenuCommand" : L"MenuPopup", nullptr,
                     SND_ALIAS | SND_NOWAIT | SND_NODEFAULT);
    }
    void Purge() override { ::PlaySoundW(nullptr, nullptr, SND_PURGE); }
    void Pause() override { ::Sleep(5); }
};

CProcessLocal<CWtpSoundManager> g_soundManager;

}  // namespace

// The platform is shared with the player thread, so it outlives a thread that is still running.
CWtpSoundManager::CWtpSoundManager() : m_player(std::make_shared<Win32SoundPlatform>()) {}

CWtpSoundManager* CWtpSoundManager::Instance() { return g_soundManager.GetData(); }
