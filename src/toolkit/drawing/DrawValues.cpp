/*
 * Builds the stack values from a window handle. The CWnd overloads forward through Handle, which
 * turns a null CWnd into a null HWND.
 */
#include "toolkit/drawing/DrawValues.h"

#include "framework/CWnd.h"

namespace {

HWND Handle(const CWnd* window) { return window ? window->m_hWnd : nullptr; }

}  // namespace

CWtpWindowRect::CWtpWindowRect(HWND window) {
    // The IsWindow check means a null or stale handle leaves the rectangle as the base constructor
    // made it.
    if (::IsWindow(window))
        ::GetWindowRect(window, this);
}

CWtpWindowRect::CWtpWindowRect(const CWnd* window) : CWtpWindowRect(Handle(window)) {}

CWtpClientRect::CWtpClientRect(HWND window) {
    if (::IsWindow(window))
        ::GetClientRect(window, this);
}

CWtpClientRect::CWtpClientRect(const CWnd* window) : CWtpClientRect(Handle(window)) {}

CWtpCursorClientPoint::CWtpCursorClientPoint(HWND window) {
    ::GetCursorPos(this);
    ::ScreenToClient(window, this);
}

CWtpCursorClientPoint::CWtpCursorClientPoint(const CWnd* window) : CWtpCursorClientPoint(Handle(window)) {}
