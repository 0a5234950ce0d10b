/*
 * Implements the ownership moves of the GDI wrappers and the creation helpers that take more than
 * one call. Attach and Detach hand the handle in and out. DeleteObject, which the destructor also
 * calls, deselects the handle, then empties the wrapper and deletes the handle. The font, bitmap
 * and region helpers read the resource module or a DC, and they test for empty operands before GDI
 * sees them.
 */
#include "framework/CGdiObject.h"

#include "framework/AfxState.h"
#include "framework/CDC.h"

#include <cstdlib>

CGdiObject::~CGdiObject()
{
    DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ object)
{
    // Null is refused, and so is a second handle while one is held, so a held handle is never
    // dropped unseen.
    if (!object || m_hObject)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    const HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    CDC::DeselectEverywhere(m_hObject);
    // Detach empties the wrapper before the handle is deleted.
    return ::DeleteObject(Detach());
}

BOOL CFont::CreatePointFont(int pointSize, const WCHAR* face, CDC* dc)
{
    LOGFONTW font{};
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    // A screen DC is fetched only without a dc, and released below.
    const HDC screen = dc ? nullptr : GetDC(nullptr);
    const HDC target = dc ? dc->m_hDC : screen;
    // Tenths of a point to logical units: the character height, negative.
    POINT size{0, MulDiv(GetDeviceCaps(target, LOGPIXELSY), pointSize, 720)};
    POINT origin{0, 0};
    // The origin is converted along with the size and subtracted, so an offset or an inverted axis
    // still gives the right height; at 96 dpi, 120 tenths gives MulDiv(96,120,720)=16, so lfHeight
    // is -16 in the default mapping.
    DPtoLP(target, &size, 1);
    DPtoLP(target, &origin, 1);
    font.lfHeight = -std::abs(size.y - origin.y);
    if (screen)
        ReleaseDC(nullptr, screen);
    return CreateFontIndirect(&font);
}

BOOL CBitmap::LoadBitmap(UINT id)
{
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    // A null dc fails without calling GDI.
    return dc && Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height));
}

int CRgn::CombineRgn(const CRgn* first, const CRgn* second, int mode)
{
    // RGN_COPY needs only the first operand; every other mode needs both.
    if (!m_hObject || !first || !first->m_hObject || (mode != RGN_COPY && (!second || !second->m_hObject)))
        return ERROR;
    return ::CombineRgn(*this, *first, second ? static_cast<HRGN>(*second) : nullptr, mode);
}
