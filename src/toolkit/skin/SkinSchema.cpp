/*
 * Reads a skin's INI lines into a hash table of typed properties and answers typed lookups on it.
 * ReadProperties clears the table and tracks the current section key from each header through
 * ParseSectionName. It hands every later line to ReadPropertyLine, which files the property under
 * section key plus property code, replacing any earlier entry with that key. The table owns the
 * property objects: RemoveAllProperties deletes them, and the destructor calls it. Lookups go
 * GetProperty, then Typed, then a typed getter; colours also pass through the optional filter.
 */
#include "toolkit/skin/SkinSchema.h"

#include <algorithm>
#include <iterator>

namespace {

// Every property the skin's table can hold has its own key, so 127 buckets
// keep a typical skin's chains short.
constexpr UINT kPropertyBuckets = 127;

// True only when each number lies in the range a key can address. Property must be at least 1,
// since section keys are built with property 0.
bool Addressable(int classCode, int part, int state, int property)
{
    return classCode >= 0 && classCode < 64 && part >= 0 && part < kWtpSkinMaxPart && state >= 0
        && state < kWtpSkinMaxState && property > 0 && property < kWtpSkinMaxProperty;
}

} // namespace

WtpSkinSchemaKind WtpSkinChooseSchema(bool haveString, const CString& text)
{
    // The comparison ignores case; a missing string or any other text gives Default.
    return haveString && text.CompareNoCase(u"Office 2007 Style") == 0 ? WtpSkinSchemaKind::Office2007
                                                                       : WtpSkinSchemaKind::Default;
}

// Premultiplying starts on for every kind but Office2007, and ReadProperties may turn it off
// later. The filter may be null, which ApplyColorFilter checks.
CWtpSkinManagerSchema::CWtpSkinManagerSchema(
    WtpSkinSchemaKind kind, CWtpSkinScreenPort& screen, CWtpSkinColorFilter* filter)
    : m_bPreMultiply(kind != WtpSkinSchemaKind::Office2007)
    , m_strSchemaName(kind == WtpSkinSchemaKind::Office2007 ? u"Office2007" : u"Default")
    , m_screen(screen)
    , m_pColorFilter(filter)
{
    m_properties.InitHashTable(kPropertyBuckets);
}

CWtpSkinManagerSchema::~CWtpSkinManagerSchema()
{
    RemoveAllProperties();
}

void CWtpSkinManagerSchema::RemoveAllProperties()
{
    POSITION position = m_properties.GetStartPosition();
    while (position) {
        uint32_t key = 0;
        CWtpSkinManagerSchemaProperty* property = nullptr;
        m_properties.GetNextAssoc(position, key, property);
        // The table holds owning raw pointers, so each property is deleted before RemoveAll drops
        // the pointers.
        delete property;
    }
    m_properties.RemoveAll();
    // Restores the same bucket count so the next read refills a table of the same shape.
    m_properties.InitHashTable(kPropertyBuckets);
}

int32_t CWtpSkinManagerSchema::ReadProperties(CWtpSkinLineSource& source)
{
    // Earlier properties are discarded first, so two reads never merge.
    RemoveAllProperties();
    // Key 0 means "no usable section": lines before the first header, or under a rejected header,
    // are ignored.
    uint32_t sectionKey = 0;
    CString line;
    while (source.ReadString(line)) {
        // A line ends at a NUL, as names are matched as C strings.
        if (size_t nul = line.Str().find(u'\0'); nul != std::u16string::npos)
            line = line.Left(static_cast<int>(nul));
        line.TrimLeft();
        int comment = line.Find(u';');
        // A line whose first non-blank character is ';' is skipped whole; a later ';' cuts off the
        // rest of the line.
        if (comment == 0)
            continue;
        if (comment > 0)
            line = line.Left(comment);
        // Blanks before a comment or at the end would otherwise become part
        // of a header's last name.
        line.TrimRight();
        if (line.IsEmpty())
            continue;
        // Upper-casing gives header parsing and name lookup a single case to match.
        line.MakeUpper();
        if (line[0] == u'[')
            sectionKey = ParseSectionName(line.Mid(1, std::max(0, line.GetLength() - 2)));
        else if (sectionKey != 0)
            ReadPropertyLine(sectionKey, line);
    }
    int32_t alphaLevel = 0;
    // Only an integer AlphaLevel of exactly 255 in the documentation class turns premultiplying
    // off. Any other value, another type, or no entry leaves it as set.
    if (GetIntProperty(WtpSkinClassDocumentation, 0, 0, WtpSkinPropAlphaLevel, alphaLevel) == kWtpSkinOk
        && alphaLevel == 255)
        m_bPreMultiply = false;
    return 0;
}

void CWtpSkinManagerSchema::ReadPropertyLine(uint32_t sectionKey, const CString& line)
{
    int equals = line.Find(u'=');
    // Rejects lines without '=' (-1) and lines with an empty name (0).
    if (equals < 1)
        return;
    CString name = line.Left(equals);
    name.TrimRight();
    WtpSkinPropertyType type = WtpSkinTypeNone;
    int code = WtpSkinPropertyCode(name.GetString(), type);
    // Unknown names, or names without a type, are dropped silently.
    if (code == 0 || type == WtpSkinTypeNone)
        return;
    CString value = line.Mid(equals + 1);
    value.Trim();
    // Section keys carry property 0, so adding the code fills in the property field.
    const uint32_t key = sectionKey + static_cast<uint32_t>(code);
    CWtpSkinManagerSchemaProperty* old = nullptr;
    // A repeated key means the later line wins. The old entry is removed before creation, so if
    // creation fails at 108 the key ends up with no entry at all.
    if (m_properties.Lookup(key, old)) {
        delete old;
        m_properties.RemoveKey(key);
    }
    std::unique_ptr<CWtpSkinManagerSchemaProperty> property = WtpSkinCreateProperty(name, type, value, m_screen);
    if (!property)
        return;
    property->code = code;
    // release hands ownership to the table only once the property exists.
    m_properties.SetAt(key, property.release());
}

uint32_t CWtpSkinManagerSchema::ParseSectionName(CString text)
{
    // Any colon makes the whole header unusable.
    if (text.Find(u':') >= 0)
        return 0;
    // Removing spaces lets "BUTTON . PUSHBUTTON" match like "BUTTON.PUSHBUTTON".
    text.Remove(u' ');
    CString stateName;
    bool hasState = false;
    if (int open = text.Find(u'('); open >= 0) {
        hasState = true;
        // Takes the text between '(' and the last character, taken as ')'. For
        // "BUTTON.PUSHBUTTON(HOT)", open = 17 and length = 22, so Mid(18, 3) gives "HOT".
        stateName = text.Mid(open + 1, std::max(0, text.GetLength() - 1 - (open + 1)));
        text = text.Left(open);
    }
    CString className = text;
    CString partName;
    bool hasPart = false;
    if (int dot = text.Find(u'.'); dot >= 0) {
        hasPart = true;
        className = text.Left(dot);
        partName = text.Mid(dot + 1);
    }
    int part = 0;
    // An unknown part name rejects the header rather than falling back to the class.
    if (hasPart && (part = WtpSkinPartCode(className.GetString(), partName.GetString())) == 0)
        return 0;
    int state = 0;
    // The state is looked up under the part name when there is one, else under the class name.
    if (hasState
        && (state = WtpSkinStateCode((hasPart ? partName : className).GetString(), stateName.GetString())) == 0)
        return 0;
    int classCode = WtpSkinClassCode(className.GetString());
    if (classCode == 0)
        return 0;
    return WtpSkinSchemaCode(classCode, part, state, 0);
}

const CWtpSkinManagerSchemaProperty* CWtpSkinManagerSchema::GetProperty(
    int classCode, int part, int state, int property) const
{
    // Out-of-range numbers return null, which Typed reports as kWtpSkinFail.
    if (!Addressable(classCode, part, state, property))
        return nullptr;
    const uint32_t keys[] = {
        WtpSkinSchemaCode(classCode, part, state, property),
        WtpSkinSchemaCode(classCode, part, 0, property),
        WtpSkinSchemaCode(classCode, 0, 0, property),
        WtpSkinSchemaCode(WtpSkinClassGlobals, 0, 0, property),
    };
    // With state 0 the first key equals the second, so the search starts at index 1. Keys go from
    // most specific to the globals, and the first hit wins.
    for (size_t i = state == 0 ? 1 : 0; i < std::size(keys); ++i) {
        CWtpSkinManagerSchemaProperty* found = nullptr;
        if (m_properties.Lookup(keys[i], found))
            return found;
    }
    return nullptr;
}

const CWtpSkinManagerSchemaProperty* CWtpSkinManagerSchema::Typed(
    int classCode, int part, int state, int property, WtpSkinPropertyType type, int32_t& result) const
{
    const CWtpSkinManagerSchemaProperty* found = GetProperty(classCode, part, state, property);
    if (!found) {
        result = kWtpSkinFail;
        return nullptr;
    }
    // A hit of the wrong type does not continue to the less specific keys.
    if (found->type != type) {
        result = kWtpSkinInvalidArg;
        return nullptr;
    }
    result = kWtpSkinOk;
    return found;
}

int32_t CWtpSkinManagerSchema::GetIntProperty(int classCode, int part, int state, int property, int32_t& value) const
{
    int32_t result = 0;
    if (auto found = Typed(classCode, part, state, property, WtpSkinTypeInt, result))
        value = found->value;
    return result;
}

int32_t CWtpSkinManagerSchema::GetBoolProperty(int classCode, int part, int state, int property, BOOL& value) const
{
    int32_t result = 0;
    if (auto found = Typed(classCode, part, state, property, WtpSkinTypeBool, result))
        value = found->value;
    return result;
}

int32_t CWtpSkinManagerSchema::GetColorProperty(
    int classCode, int part, int state, int property, uint32_t& value) const
{
    int32_t result = 0;
    if (auto found = Typed(classCode, part, state, property, WtpSkinTypeColor, result)) {
        value = static_cast<uint32_t>(found->value);
        // Only the caller's copy is filtered; the stored property keeps its original value.
        ApplyColorFilter(value);
    }
    return result;
}

int32_t CWtpSkinManagerSchema::GetFontProperty(
    int classCode, int part, int state, int property, WtpSkinLogFont& value) const
{
    int32_t result = 0;
    if (auto found = Typed(classCode, part, state, property, WtpSkinTypeFont, result))
        value = *found->font;
    return result;
}

void CWtpSkinManagerSchema::ApplyColorFilter(uint32_t& color) const
{
    if (m_pColorFilter)
        m_pColorFilter->ApplyColorFilter(color);
}
