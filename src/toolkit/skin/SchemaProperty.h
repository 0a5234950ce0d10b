// One typed property of a skin, made from the value text of an INI line.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/CString.h"
#include "toolkit/skin/SkinNames.h"
#include "toolkit/skin/SkinValues.h"

class CWtpSkinManagerSchemaProperty {
public:
    WtpSkinPropertyType type = WtpSkinTypeNone;
    int32_t code = 0;
    // Type 1.
    CString text;
    // Types 2, 3 (0 or 1), 4 and 8 (-1 for a value the enumeration lacks).
    int32_t value = 0;
    // Type 5.
    WtpSkinRect rect;
    // Type 6.
    std::unique_ptr<WtpSkinLogFont> font;
    // Type 9.
    WtpSkinPoint point;
};

// The property of that type read from the (upper-cased) value text; null for
// integer lists and unknown types. A value that does not parse keeps the
// defaults of its fields.
std::unique_ptr<CWtpSkinManagerSchemaProperty> WtpSkinCreateProperty(const CString& name,
    WtpSkinPropertyType type, const CString& value, CWtpSkinScreenPort& screen);
