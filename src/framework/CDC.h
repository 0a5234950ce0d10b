// CDC: a device context. Every selection through it keeps the object it
// replaced the first time an object of that kind was selected, so that the
// original objects go back before the DC is released (RestoreSelections,
// and the destructor of every scope). The scopes (CPaintDC, CClientDC) put
// them back also when an exception unwinds through them.
#pragma once

#include <windows.h>

#include <array>

#include "framework/CGdiObject.h"
#include "framework/CString.h"

class CWnd;

class CDC : public CObject {
public:
    CDC();
    // Restores the original objects; deletes a DC it created.
    ~CDC() override;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL Attach(HDC dc);
    // Gives the DC back as it is (selections and all).
    HDC Detach();
    // A memory DC compatible with other (or with the screen).
    BOOL CreateCompatibleDC(CDC* other);
    BOOL DeleteDC();

    // Each answers the object it replaced, null when nothing was selected
    // (an empty wrapper, or no DC).
    HPEN SelectObject(CPen* pen) { return static_cast<HPEN>(Select(pen)); }
    HBRUSH SelectObject(CBrush* brush) { return static_cast<HBRUSH>(Select(brush)); }
    HFONT SelectObject(CFont* font) { return static_cast<HFONT>(Select(font)); }
    HBITMAP SelectObject(CBitmap* bitmap) { return static_cast<HBITMAP>(Select(bitmap)); }
    HGDIOBJ SelectObject(HGDIOBJ object);
    HGDIOBJ SelectStockObject(int index) { return SelectObject(GetStockObject(index)); }
    // Selects the region as the clipping region (a copy); null removes it.
    int SelectClipRgn(CRgn* region) { return ::SelectClipRgn(m_hDC, region ? static_cast<HRGN>(*region) : nullptr); }
    // Puts back the objects this DC had before the first selections.
    void RestoreSelections();
    // The original object of the kind of object (OBJ_PEN and the others)
    // when one was replaced through this DC, else null.
    HGDIOBJ OriginalObject(DWORD objectType) const;

    COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
    COLORREF SetBkColor(COLORREF colour) { return ::SetBkColor(m_hDC, colour); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    void FillSolidRect(const RECT* rect, COLORREF colour);
    void FillRect(const RECT* rect, CBrush* brush);
    BOOL FillRgn(CRgn* region, CBrush* brush);
    BOOL Rectangle(int left, int top, int right, int bottom) { return ::Rectangle(m_hDC, left, top, right, bottom); }
    BOOL Ellipse(int left, int top, int right, int bottom) { return ::Ellipse(m_hDC, left, top, right, bottom); }
    POINT MoveTo(int x, int y);
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL TextOut(int x, int y, const CString& text);
    int DrawText(const CString& text, RECT* rect, UINT format);
    SIZE GetTextExtent(const CString& text) const;
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop);
    BOOL PatBlt(int x, int y, int width, int height, DWORD rop) { return ::PatBlt(m_hDC, x, y, width, height, rop); }
    int GetClipBox(RECT* rect) const { return ::GetClipBox(m_hDC, rect); }
    // A frame of topLeft colour on the left and top edges, bottomRight on
    // the others, one pixel wide.
    void Draw3dRect(const RECT* rect, COLORREF topLeft, COLORREF bottomRight);
    // The tracking frame of a drag: inverts a frame of the given thickness
    // around rect with brush (the halftone brush when null) and, when
    // rectLast is given, erases the previous frame in the same pass (only
    // the difference is inverted, so nothing flickers). A zero size draws
    // nothing new: the previous frame is only erased.
    void DrawDragRect(const RECT* rect, SIZE size, const RECT* rectLast, SIZE sizeLast, CBrush* brush = nullptr,
                      CBrush* brushLast = nullptr);
    // The 50 % grey checker brush of drag frames (one per thread).
    static CBrush* GetHalftoneBrush();

    HDC m_hDC = nullptr;

private:
    HGDIOBJ Select(CGdiObject* object);
    friend class CGdiObject;
    // Selects the original back where handle is selected in one of this
    // thread's DCs (before handle is deleted).
    static void DeselectEverywhere(HGDIOBJ handle);

    // Pen, brush, font, bitmap.
    std::array<HGDIOBJ, 4> m_original{};
    bool m_created = false;
};

// The DC of a WM_PAINT handler: BeginPaint to EndPaint.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};

// A window's client-area DC: GetDC to ReleaseDC.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    HWND m_hWnd;
};
