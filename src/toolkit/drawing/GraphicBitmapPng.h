// A bitmap loaded from a PNG picture in a file or a resource. A picture
// with transparency becomes a 32-bit section with straight alpha and sets
// m_bAlpha; any other a 24-bit section. Both are bottom-up.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "framework/CGdiObject.h"

class CWtpGraphicBitmapPng : public CBitmap {
public:
    // Each clears m_bAlpha and deletes a held bitmap first; FALSE, holding
    // nothing, for anything but a complete PNG picture.
    BOOL LoadFromFile(LPCWSTR path);
    BOOL LoadFromResource(HMODULE module, HRSRC resource);

    BOOL m_bAlpha = FALSE;

private:
    BOOL Decode(const uint8_t* data, size_t size);
};
