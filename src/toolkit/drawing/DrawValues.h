// Small values the paint code builds on the stack: rectangles and a point
// read from a window, and the holder of a property-exchange enumerator.
#pragma once

#include <windows.h>

#include "framework/Geometry.h"
#include "toolkit/common/PropExchange.h"

class CWnd;

class CWtpEmptyRect : public CRect {
public:
    CWtpEmptyRect() : CRect(0, 0, 0, 0) {}
};

// The window's rectangle in screen coordinates; empty for a handle that is
// no window.
class CWtpWindowRect : public CRect {
public:
    explicit CWtpWindowRect(HWND window);
    explicit CWtpWindowRect(const CWnd* window);
};

// The window's client rectangle; empty for a handle that is no window.
class CWtpClientRect : public CRect {
public:
    explicit CWtpClientRect(HWND window);
    explicit CWtpClientRect(const CWnd* window);
};

// The cursor position in the window's client coordinates.
class CWtpCursorClientPoint : public CPoint {
public:
    explicit CWtpCursorClientPoint(HWND window);
    explicit CWtpCursorClientPoint(const CWnd* window);
};

// Owns an enumerator (or nothing) and deletes it when it goes.
class CWtpPropExchangeEnumeratorPtr {
public:
    explicit CWtpPropExchangeEnumeratorPtr(CWtpPropExchangeEnumerator* enumerator) : m_pEnumerator(enumerator) {}
    ~CWtpPropExchangeEnumeratorPtr() { delete m_pEnumerator; }
    CWtpPropExchangeEnumeratorPtr(const CWtpPropExchangeEnumeratorPtr&) = delete;
    CWtpPropExchangeEnumeratorPtr& operator=(const CWtpPropExchangeEnumeratorPtr&) = delete;

    CWtpPropExchangeEnumerator* Get() const { return m_pEnumerator; }

private:
    CWtpPropExchangeEnumerator* m_pEnumerator;
};
