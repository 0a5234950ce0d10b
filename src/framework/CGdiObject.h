// GDI object wrappers: each owns its handle and deletes it when it goes. A
// handle still selected into a DC of this thread's CDC objects is swapped
// for that DC's original object first: GDI keeps a selected object alive
// (and drawing with it) instead of deleting it.
//
// A failed creation leaves the wrapper empty; selecting an empty wrapper
// does nothing.
#pragma once

#include <windows.h>

#include "framework/CObject.h"

class CDC;

class CGdiObject : public CObject {
public:
    CGdiObject() = default;
    ~CGdiObject() override;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    // Takes a handle (FALSE when the wrapper holds one already, or for null).
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    int GetObject(int size, void* buffer) const { return m_hObject ? ::GetObjectW(m_hObject, size, buffer) : 0; }
    // OBJ_PEN and the others; 0 when empty.
    DWORD GetObjectType() const { return m_hObject ? ::GetObjectType(m_hObject) : 0; }

    HGDIOBJ m_hObject = nullptr;
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    BOOL CreatePen(int style, int width, COLORREF colour) { return Attach(::CreatePen(style, width, colour)); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    BOOL CreateSolidBrush(COLORREF colour) { return Attach(::CreateSolidBrush(colour)); }
    BOOL CreateHatchBrush(int hatch, COLORREF colour) { return Attach(::CreateHatchBrush(hatch, colour)); }
    BOOL CreatePatternBrush(HBITMAP bitmap) { return Attach(::CreatePatternBrush(bitmap)); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class CFont : public CGdiObject {
public:
    CFont() = default;
    BOOL CreateFontIndirect(const LOGFONTW* font) { return Attach(::CreateFontIndirectW(font)); }
    // pointSize in tenths of a point, for the screen (or dc when given).
    BOOL CreatePointFont(int pointSize, const WCHAR* face, CDC* dc = nullptr);
    BOOL GetLogFont(LOGFONTW* font) const { return GetObject(sizeof *font, font) != 0; }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

class CBitmap : public CGdiObject {
public:
    CBitmap() = default;
    // From the resource module (AfxGetResourceHandle).
    BOOL LoadBitmap(UINT id);
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
    {
        return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
    }
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof *bitmap, bitmap); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

class CRgn : public CGdiObject {
public:
    CRgn() = default;
    BOOL CreateRectRgn(int left, int top, int right, int bottom)
    {
        return Attach(::CreateRectRgn(left, top, right, bottom));
    }
    BOOL CreateRectRgnIndirect(const RECT* rect) { return Attach(::CreateRectRgnIndirect(rect)); }
    BOOL CreateEllipticRgn(int left, int top, int right, int bottom)
    {
        return Attach(::CreateEllipticRgn(left, top, right, bottom));
    }
    BOOL CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
    {
        return Attach(::CreateRoundRectRgn(left, top, right, bottom, width, height));
    }
    // NULLREGION, SIMPLEREGION, COMPLEXREGION, or ERROR (also for empty operands).
    int CombineRgn(const CRgn* first, const CRgn* second, int mode);
    BOOL PtInRegion(int x, int y) const { return m_hObject && ::PtInRegion(*this, x, y); }
    int GetRgnBox(RECT* rect) const { return m_hObject ? ::GetRgnBox(*this, rect) : ERROR; }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
};
