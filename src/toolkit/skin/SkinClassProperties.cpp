/*
 * Answers typed property queries for one skin class. Each getter calls Lookup, which checks the
 * ranges, tries a map keyed by part, state and property, and otherwise asks the schema by class
 * code. Properties that are found are cached as pointers into the schema. A getter returns its
 * default when Lookup gives null.
 */
#include "toolkit/skin/SkinClassProperties.h"

namespace {

constexpr UINT kCacheBuckets = 50;

} // namespace

CWtpSkinClassProperties::CWtpSkinClassProperties(const CWtpSkinManagerSchema& schema, const CString& classList)
    : m_schema(schema)
    , m_strClassName(classList)
{
    // The code comes from the upper-cased text, so "button" and "BUTTON" give the same code.
    m_strClassName.MakeUpper();
    m_nClassCode = WtpSkinClassCode(m_strClassName.GetString());
    m_cache.InitHashTable(kCacheBuckets);
}

const CWtpSkinManagerSchemaProperty* CWtpSkinClassProperties::Lookup(
    int part, int state, int property, WtpSkinPropertyType type)
{
    // Part 0 and state 0 are allowed, but property 0 is rejected.
    if (part < 0 || part >= kWtpSkinMaxPart || state < 0 || state >= kWtpSkinMaxState || property <= 0
        || property >= kWtpSkinMaxProperty)
        return nullptr;
    // Packs the three numbers into one key; part 2, state 3, property 5 gives 5 + 32768 + 3145728
    // = 3178501.
    const uint32_t key = static_cast<uint32_t>(property) + static_cast<uint32_t>(part) * 16384u
        + static_cast<uint32_t>(state) * 1048576u;
    const CWtpSkinManagerSchemaProperty* found = nullptr;
    if (m_cache.Lookup(key, found))
        return found->type == type ? found : nullptr;
    found = m_schema.GetProperty(m_nClassCode, part, state, property);
    if (!found || found->type != type)
        return nullptr;
    // Only hits of the right type are stored, so a later query of another type finds this entry
    // and misses.
    m_cache.SetAt(key, found);
    return found;
}

CString CWtpSkinClassProperties::GetThemeString(int part, int state, int property, const CString& defaultValue)
{
    auto found = Lookup(part, state, property, WtpSkinTypeString);
    return found ? found->text : defaultValue;
}

int32_t CWtpSkinClassProperties::GetThemeInt(int part, int state, int property, int32_t defaultValue)
{
    auto found = Lookup(part, state, property, WtpSkinTypeInt);
    return found ? found->value : defaultValue;
}

BOOL CWtpSkinClassProperties::GetThemeBool(int part, int state, int property, BOOL defaultValue)
{
    auto found = Lookup(part, state, property, WtpSkinTypeBool);
    return found ? found->value : defaultValue;
}

uint32_t CWtpSkinClassProperties::GetThemeColor(int part, int state, int property, uint32_t defaultValue)
{
    auto found = Lookup(part, state, property, WtpSkinTypeColor);
    if (!found)
        return defaultValue;
    uint32_t color = static_cast<uint32_t>(found->value);
    // The filter works on a copy, so the cached property keeps the raw colour and the filter runs
    // on every call.
    m_schema.ApplyColorFilter(color);
    return color;
}

WtpSkinRect CWtpSkinClassProperties::GetThemeRect(int part, int state, int property, const WtpSkinRect& defaultValue)
{
    auto found = Lookup(part, state, property, WtpSkinTypeRect);
    return found ? found->rect : defaultValue;
}

int32_t CWtpSkinClassProperties::GetThemeEnumValue(int part, int state, int property, int32_t defaultValue)
{
    auto found = Lookup(part, state, property, WtpSkinTypeEnum);
    return found ? found->value : defaultValue;
}

WtpSkinPoint CWtpSkinClassProperties::GetThemePosition(
    int part, int state, int property, const WtpSkinPoint& defaultValue)
{
    auto found = Lookup(part, state, property, WtpSkinTypePosition);
    return found ? found->point : defaultValue;
}
