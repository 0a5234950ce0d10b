// The property side of one skin class as callers ask for it: typed getters
// with defaults over the schema's lookups, and a cache of the properties
// found. The skin class adds its images to this.
#pragma once

#include <cstdint>

#include "framework/CMap.h"
#include "framework/CString.h"
#include "toolkit/skin/SkinSchema.h"

class CWtpSkinClassProperties {
public:
    // The schema must outlive the class (both go at the next skin load).
    CWtpSkinClassProperties(const CWtpSkinManagerSchema& schema, const CString& classList);
    virtual ~CWtpSkinClassProperties() = default;
    CWtpSkinClassProperties(const CWtpSkinClassProperties&) = delete;
    CWtpSkinClassProperties& operator=(const CWtpSkinClassProperties&) = delete;

    // The class-list text, upper-cased.
    const CString& GetName() const { return m_strClassName; }
    // 0 when the text is not one known class.
    int GetClassCode() const { return m_nClassCode; }

    // Each returns the default when the property is missing or of another type.
    CString GetThemeString(int part, int state, int property, const CString& defaultValue);
    int32_t GetThemeInt(int part, int state, int property, int32_t defaultValue);
    BOOL GetThemeBool(int part, int state, int property, BOOL defaultValue);
    // A found colour passes through the colour filters; the default does not.
    uint32_t GetThemeColor(int part, int state, int property, uint32_t defaultValue);
    WtpSkinRect GetThemeRect(int part, int state, int property, const WtpSkinRect& defaultValue);
    int32_t GetThemeEnumValue(int part, int state, int property, int32_t defaultValue);
    WtpSkinPoint GetThemePosition(int part, int state, int property, const WtpSkinPoint& defaultValue);

private:
    // The property of that type, from the cache or the schema; a property of
    // another type is a miss even when cached, and misses are not cached.
    const CWtpSkinManagerSchemaProperty* Lookup(int part, int state, int property, WtpSkinPropertyType type);

    const CWtpSkinManagerSchema& m_schema;
    CString m_strClassName;
    int m_nClassCode;
    CMap<uint32_t, uint32_t, const CWtpSkinManagerSchemaProperty*, const CWtpSkinManagerSchemaProperty*> m_cache;
};
