// The only way the toolkit calls the visual styles (UxTheme) and the desktop
// window manager (dwmapi).
//
// Neither library is linked: each function is bound by name on its first use
// into one process-wide table, and a missing library or function, or a call
// that throws, gives a fixed failure value, so the callers fall back to plain
// drawing. Before the calls that start a themed sequence the wrapper asks for
// the module of "UXTHEME.DLL" again; when the answer changed (the skin
// framework answers with its own pseudo module while it hooks the process)
// every bound function is forgotten and bound again from the new module.
// All of it goes through SysApi. A processor fault inside a visual-style
// call is not caught: only C++ exceptions are.
#pragma once

#include <windows.h>
extern "C" {
#include <uxtheme.h>
}

// The process-wide UxTheme data: one slot per function, the library and the
// common-controls version.
class CWtpWinThemeWrapperSharedData {
public:
    static constexpr int kSlotCount = 52;

    // Records the common-controls version, clears the slots and loads
    // "UxTheme.dll" (null when absent). The library is never freed.
    CWtpWinThemeWrapperSharedData();

    void* m_pfnSlots[kSlotCount] = {};
    HMODULE m_hThemeDll = nullptr;
    // Major version in the high word.
    DWORD m_dwComCtlVersion = 0;
};

// The process-wide dwmapi data.
class CWtpDwmSharedData {
public:
    // Loads "dwmapi.dll" (null when absent).
    CWtpDwmSharedData();

    void* m_pfnDwmDefWindowProc = nullptr;
    // Never bound: kept for the skin framework's table layout.
    void* m_pfnDwmIsCompositionEnabled = nullptr;
    void* m_pfnDwmExtendFrameIntoClientArea = nullptr;
    HMODULE m_hDwmDll = nullptr;
};

// The skin framework's module handle while it serves the visual styles.
#define WTP_SKIN_MODULE_HANDLE (reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x021FFFF1)))

class CWtpWinThemeWrapper {
public:
    // The process-wide data unless a test gives its own.
    explicit CWtpWinThemeWrapper(CWtpWinThemeWrapperSharedData* shared = nullptr, CWtpDwmSharedData* dwm = nullptr);
    virtual ~CWtpWinThemeWrapper();
    CWtpWinThemeWrapper(const CWtpWinThemeWrapper&) = delete;
    CWtpWinThemeWrapper& operator=(const CWtpWinThemeWrapper&) = delete;

    static CWtpWinThemeWrapperSharedData* GetSharedData();
    static CWtpDwmSharedData* GetDwmSharedData();

    // Asks for "UXTHEME.DLL" again; another module than the stored one
    // replaces it and clears every slot.
    void SyncModuleHandle();

    // Closes the open handle first; the result, even null, is the new handle.
    HTHEME OpenThemeData(HWND window, LPCWSTR classList);
    void CloseThemeData();
    HRESULT DrawThemeBackground(HDC dc, int part, int state, const RECT* rect, const RECT* clip);
    HRESULT DrawThemeTextEx(HDC dc, int part, int state, LPCWSTR text, int length, DWORD flags, LPRECT rect,
                            const DTTOPTS* options);
    HRESULT GetThemeColor(int part, int state, int property, COLORREF* colour);
    HRESULT GetThemePartSize(HDC dc, int part, int state, const RECT* rect, THEMESIZE kind, SIZE* size);
    BOOL GetThemeSysBool(int boolId);
    HRESULT GetCurrentThemeName(LPWSTR file, int fileLength, LPWSTR colour, int colourLength, LPWSTR size,
                                int sizeLength);
    BOOL IsThemeActive();
    // FALSE without asking while no handle is open.
    BOOL IsAppThemed();
    HPAINTBUFFER BeginBufferedPaint(HDC target, const RECT* targetRect, BP_BUFFERFORMAT format,
                                    BP_PAINTPARAMS* parameters, HDC* paintDC);
    void EndBufferedPaint(HPAINTBUFFER buffer, BOOL updateTarget);
    // FALSE (not handled) when dwmapi lacks the function.
    BOOL DwmDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT DwmExtendFrameIntoClientArea(HWND window, int left, int top, int right, int bottom);

    // Visual styles active, and served either by the skin framework or by
    // common controls above version 5.
    BOOL AreVisualStylesEnabled();

    HTHEME GetThemeHandle() const { return m_hTheme; }

private:
    template <class Function>
    Function Bind(int slot);
    CWtpDwmSharedData* Dwm();
    template <class Function>
    Function BindDwm(void*& slot, const char* name);

    CWtpWinThemeWrapperSharedData* m_pShared;
    CWtpDwmSharedData* m_pDwm;
    HTHEME m_hTheme = nullptr;
};
