// The system function table, version record, modules and monitors under
// Wine's null driver (Windows 6.1, 32 bits per pixel, one 1024 x 768
// monitor whose work area is the whole screen).
#include <windows.h>
#include <mmsystem.h>

#include "SysApiSwap.h"
#include "toolkit/common/CriticalSection.h"
#include "toolkit/common/ModuleHandle.h"
#include "toolkit/common/MultiMonitor.h"
#include "toolkit/common/OSVersionInfo.h"
#include "toolkit/common/SoundManager.h"
#include "winelib/WineCheck.h"

namespace {

// Only finds exports of modules the process already has loaded, because GetModuleHandleW never
// loads one.
const void* Export(const wchar_t* module, const char* name) {
    return reinterpret_cast<const void*>(::GetProcAddress(::GetModuleHandleW(module), name));
}

// Each table entry must be non-null and hold the same address as the export of the same name in
// the module its row names, so the table starts bound to the system and not to a fake.
WINE_TEST(SysApiStartsAsTheRealExports) {
    const SysApi& api = GetSysApi();
    struct Entry {
        const void* entry;
        const wchar_t* module;
        const char* name;
    };
    // Function pointers of different types are compared as const void*, so each entry is cast
    // before it goes into the list.
    const Entry entries[] = {
        {reinterpret_cast<const void*>(api.LoadLibraryA), L"kernel32.dll", "LoadLibraryA"},
        {reinterpret_cast<const void*>(api.LoadLibraryW), L"kernel32.dll", "LoadLibraryW"},
        {reinterpret_cast<const void*>(api.GetProcAddress), L"kernel32.dll", "GetProcAddress"},
        {reinterpret_cast<const void*>(api.GetModuleHandleA), L"kernel32.dll", "GetModuleHandleA"},
        {reinterpret_cast<const void*>(api.CreateThread), L"kernel32.dll", "CreateThread"},
        {reinterpret_cast<const void*>(api.RegisterClassW), L"user32.dll", "RegisterClassW"},
        {reinterpret_cast<const void*>(api.GetSysColor), L"user32.dll", "GetSysColor"},
        {reinterpret_cast<const void*>(api.GetSysColorBrush), L"user32.dll", "GetSysColorBrush"},
        {reinterpret_cast<const void*>(api.SystemParametersInfoW), L"user32.dll", "SystemParametersInfoW"},
        {reinterpret_cast<const void*>(api.FillRect), L"user32.dll", "FillRect"},
        {reinterpret_cast<const void*>(api.DeleteObject), L"gdi32.dll", "DeleteObject"},
        {reinterpret_cast<const void*>(api.DefWindowProcW), L"user32.dll", "DefWindowProcW"},
        {reinterpret_cast<const void*>(api.CallWindowProcW), L"user32.dll", "CallWindowProcW"},
    };
    for (const Entry& e : entries) {
        CHECK(e.entry != nullptr);
        CHECK_EQ(Export(e.module, e.name), e.entry);
    }
}

// Under the null driver the record reads 6.1, which also passes the XP-or-later check and fails
// the 9x check.
WINE_TEST(VersionOfTheNullDriver) {
    const CWtpOSVersionInfo* version = CWtpOSVersionInfo::Instance();
    CHECK(version->IsWinVersion(6, 1));
    CHECK(version->IsWinXPOrGreater());
    CHECK(!version->IsWin9x());
    // Not run under the v6 manifest: comctl32's own 5.81.
    CHECK_EQ(0x00050051u, static_cast<unsigned>(CWtpOSVersionInfo::GetComCtlVersion()));
}

// A handle found by GetModuleHandle was not loaded by the wrapper, so its state is foundLoaded and
// releasing it only forgets the handle; kernel32 stays in the process afterwards.
WINE_TEST(ModuleFoundLoadedIsNotFreed) {
    CWtpModuleHandle module;
    CHECK(module.GetModuleHandle(L"kernel32.dll"));
    CHECK_EQ(static_cast<int>(CWtpModuleHandle::foundLoaded), static_cast<int>(module.GetState()));
    module.ReleaseModule();
    CHECK(module.GetHandle() == nullptr);
    CHECK(::GetModuleHandleW(L"kernel32.dll") != nullptr);
}

// The resource DLL must be absent both before and after: the constructor loads it itself (state
// loaded) and the destructor at the end of the inner scope frees it again.
WINE_TEST(ModuleLoadedIsFreed) {
    CHECK(::GetModuleHandleW(L"toolkit_test_resources.dll") == nullptr);
    {
        CWtpModuleHandle module(L"toolkit_test_resources.dll");
        CHECK(module.GetHandle() != nullptr);
        CHECK_EQ(static_cast<int>(CWtpModuleHandle::loaded), static_cast<int>(module.GetState()));
        // A module without DllGetVersion has version 0.
        CHECK_EQ(0u, static_cast<unsigned>(module.GetModuleVersion()));
    }
    CHECK(::GetModuleHandleW(L"toolkit_test_resources.dll") == nullptr);
}

// A lookup with a minimum version succeeds only if the module's version is at least that number:
// 0x00050051 passes 0x00050000 but fails 0x00060000.
WINE_TEST(ModuleFunctionsByNameAndMinimumVersion) {
    CWtpModuleHandle comctl(L"comctl32.dll");
    CHECK_EQ(0x00050051u, static_cast<unsigned>(comctl.GetModuleVersion()));
    DLLGETVERSIONPROC getVersion = nullptr;
    CHECK(comctl.GetProcAddress(&getVersion, "DllGetVersion", 0x00050000));
    CHECK(getVersion != nullptr);
    // A module older than asked for clears the pointer.
    CHECK(!comctl.GetProcAddress(&getVersion, "DllGetVersion", 0x00060000));
    CHECK(getVersion == nullptr);
    CHECK(!comctl.GetProcAddress(&getVersion, "NoSuchFunction"));

    // A default-constructed wrapper holds no module, so every lookup through it fails.
    CWtpModuleHandle none;
    CHECK(!none.GetProcAddress(&getVersion, "DllGetVersion"));
}

// A system work area that differs from the monitor's.
BOOL WINAPI FakeWorkArea(UINT action, UINT, void* parameter, UINT) {
    // Only the work-area query is faked and any other action fails; the rectangle differs from the
    // monitor's, so each check can tell which source answered.
    if (action != SPI_GETWORKAREA)
        return FALSE;
    *static_cast<RECT*>(parameter) = RECT{1, 2, 300, 400};
    return TRUE;
}

// GetWorkArea gives the monitor's work area when a monitor holds the point or rectangle, and the
// system's (here the fake) when none does or no window is given.
WINE_TEST(WorkAreaOfTheMonitorOrOfTheSystem) {
    // Declared before the swap, so the real table comes back when the test's scope ends.
    ScopedSysApi restore;
    GetSysApi().SystemParametersInfoW = FakeWorkArea;
    const CRect screen(0, 0, 1024, 768);
    const CRect fallback(1, 2, 300, 400);

    CWtpMultiMonitor* monitors = CWtpMultiMonitor::Instance();
    CHECK(monitors->GetWorkArea(POINT{10, 10}) == screen);
    CHECK(monitors->GetScreenArea(POINT{10, 10}) == screen);
    const RECT inside = {100, 100, 200, 200};
    CHECK(monitors->GetWorkArea(&inside) == screen);
    // A null window leaves no monitor to ask, so the system work area comes back.
    CHECK(monitors->GetWorkArea(static_cast<const CWnd*>(nullptr)) == fallback);
    // With no argument the answer is still the monitor's area, not the fallback.
    CHECK(monitors->GetWorkArea() == screen);
    // No monitor holds a point far off the screen.
    CHECK(monitors->GetWorkArea(POINT{5000, 5000}) == fallback);
    CHECK(monitors->GetScreenArea(POINT{5000, 5000}) == screen);

    // Before NT 4 the ANSI monitor information serves the same record.
    const CWtpVersionPredicates windows95(WtpVersionRecord{1, 4, 0});
    // Built with its own version record, this object takes the ANSI monitor functions; user32
    // answers with the same screen rectangle.
    CWtpMultiMonitor ansi(::GetModuleHandleW(L"user32.dll"), windows95);
    CHECK(ansi.GetWorkArea(POINT{10, 10}) == screen);

    // A module without the monitor functions.
    CWtpMultiMonitor without(::GetModuleHandleW(L"kernel32.dll"), *CWtpOSVersionInfo::Instance());
    // kernel32 exports none of the monitor functions, so every work-area query falls back to the
    // system's.
    CHECK(without.GetWorkArea(POINT{10, 10}) == fallback);
    CHECK(without.GetWorkArea() == fallback);
    // Even without the monitor functions the screen area comes out as the full screen.
    CHECK(without.GetScreenArea(&inside) == screen);
}

// Calls made through the table's CreateThread; the test resets it before use.
int g_threadsCreated = 0;

HANDLE WINAPI CountingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                   LPVOID parameter, DWORD flags, LPDWORD id) {
    ++g_threadsCreated;
    // Forwards to the real function, so the sound player's thread still runs.
    return ::CreateThread(security, stack, start, parameter, flags, id);
}

// Counts thread creations through the table, to see the player thread start once, end on
// StopThread and start again for the next sound.
WINE_TEST(MenuSoundThreadEndsWhenStopped) {
    // The null driver has no sound: PlaySoundW fails at once.
    CHECK(!::PlaySoundW(L"MenuPopup", nullptr, SND_ALIAS | SND_NOWAIT | SND_NODEFAULT));
    ScopedSysApi restore;
    GetSysApi().CreateThread = CountingCreateThread;
    g_threadsCreated = 0;
    CWtpSoundManager sounds;
    sounds.PlaySystemSound(wtpSoundMenuCommand);
    sounds.PlaySystemSound(wtpSoundMenuPopup);
    // Two sounds, one thread: the second sound reuses the player the first one started.
    CHECK_EQ(1, g_threadsCreated);
    sounds.StopThread();
    // The player ended within the stop wait, so the next sound starts a new one.
    sounds.PlaySystemSound(wtpSoundMenuPopup);
    CHECK_EQ(2, g_threadsCreated);
}

// Shared between the test and a worker thread; entered counts how many times the worker got into
// the section.
struct LockedCounter {
    CWtpCriticalSection section;
    LONG entered = 0;
};

DWORD WINAPI EnterAndCount(void* parameter) {
    auto* counter = static_cast<LockedCounter*>(parameter);
    // Blocks here for as long as the test holds the section; the guard leaves it when the function
    // returns.
    CWtpLockGuard guard(counter->section);
    // Interlocked, because the test thread reads the count while the worker may be writing it.
    InterlockedIncrement(&counter->entered);
    return 0;
}

// The worker must still be blocked after 100 ms while the test's guard is held, and must finish
// within ten seconds once the guard's scope ends.
WINE_TEST(LockGuardKeepsAnotherThreadOut) {
    LockedCounter counter;
    HANDLE thread = nullptr;
    {
        CWtpLockGuard guard(counter.section);
        thread = ::CreateThread(nullptr, 0, EnterAndCount, &counter, 0, nullptr);
        CHECK(thread != nullptr);
        // WAIT_TIMEOUT means the worker is still running, held at the section.
        CHECK_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(thread, 100));
        CHECK_EQ(0, static_cast<int>(counter.entered));
    }
    // Leaving the block released the section, so the worker can now enter, count and return.
    CHECK_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(thread, 10000));
    CHECK_EQ(1, static_cast<int>(counter.entered));
    ::CloseHandle(thread);
}

}  // namespace
