// The untyped maps: text to pointer and pointer to pointer. Values are not
// owned; these maps have no stored form.
#pragma once

#include "framework/CMap.h"
#include "framework/CString.h"

// Keys compare by their exact units (no case folding).
class CMapStringToPtr : public CMap<CString, const char16_t*, void*, void*> {
public:
    explicit CMapStringToPtr(int blockSize = 10) : CMap(blockSize) {}
};

class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
public:
    explicit CMapPtrToPtr(int blockSize = 10) : CMap(blockSize) {}
};
