// A loaded skin's properties: the INI text read line by line into a table of
// typed properties filed under (class, part, state, property), and the
// lookups with their fallbacks from the most specific entry to the skin's
// globals. The drawing of the schemas builds on this class.
#pragma once

#include <cstdint>

#include "framework/CMap.h"
#include "framework/CString.h"
#include "toolkit/skin/SchemaProperty.h"

// Results of the typed lookups, as the system's HRESULT values.
constexpr int32_t kWtpSkinOk = 0;
constexpr int32_t kWtpSkinInvalidArg = static_cast<int32_t>(0x80070057u);
constexpr int32_t kWtpSkinFail = static_cast<int32_t>(0x80004005u);

// Where the INI text comes from: the skin reader.
class CWtpSkinLineSource {
public:
    virtual ~CWtpSkinLineSource() = default;
    // The next line without its line end; FALSE at the end.
    virtual BOOL ReadString(CString& line) = 0;
};

// The skin manager's colour filters, which found colours pass through.
class CWtpSkinColorFilter {
public:
    virtual ~CWtpSkinColorFilter() = default;
    virtual void ApplyColorFilter(uint32_t& color) = 0;
};

// Which schema class a skin asks for (string 5000 of its module).
enum class WtpSkinSchemaKind { Default, Office2007 };

// The schema choice from string 5000's text (present or not).
WtpSkinSchemaKind WtpSkinChooseSchema(bool haveString, const CString& text);

class CWtpSkinManagerSchema {
public:
    CWtpSkinManagerSchema(WtpSkinSchemaKind kind, CWtpSkinScreenPort& screen, CWtpSkinColorFilter* filter);
    virtual ~CWtpSkinManagerSchema();
    CWtpSkinManagerSchema(const CWtpSkinManagerSchema&) = delete;
    CWtpSkinManagerSchema& operator=(const CWtpSkinManagerSchema&) = delete;

    // Replaces every property by those of the source's lines. Always 0.
    int32_t ReadProperties(CWtpSkinLineSource& source);
    // The key of a section header's text (without its brackets), 0 when the
    // section is not usable.
    static uint32_t ParseSectionName(CString text);

    // The first of (class, part, state), (class, part, 0), (class, 0, 0) and
    // (GLOBALS, 0, 0) that has the property; null when none has, or when a
    // number is negative or too large to address.
    const CWtpSkinManagerSchemaProperty* GetProperty(int classCode, int part, int state, int property) const;

    // 0 with the value; kWtpSkinInvalidArg when the property found has
    // another type; kWtpSkinFail when there is none.
    int32_t GetIntProperty(int classCode, int part, int state, int property, int32_t& value) const;
    int32_t GetBoolProperty(int classCode, int part, int state, int property, BOOL& value) const;
    // The colour passes through the colour filters.
    int32_t GetColorProperty(int classCode, int part, int state, int property, uint32_t& value) const;
    int32_t GetFontProperty(int classCode, int part, int state, int property, WtpSkinLogFont& value) const;

    void RemoveAllProperties();
    int GetPropertyCount() const { return m_properties.GetCount(); }

    // Alpha images are premultiplied on load only while this is set.
    bool IsPreMultiply() const { return m_bPreMultiply; }
    const CString& GetSchemaName() const { return m_strSchemaName; }
    void ApplyColorFilter(uint32_t& color) const;

private:
    const CWtpSkinManagerSchemaProperty* Typed(int classCode, int part, int state, int property,
        WtpSkinPropertyType type, int32_t& result) const;
    void ReadPropertyLine(uint32_t sectionKey, const CString& line);

    bool m_bPreMultiply;
    CMap<uint32_t, uint32_t, CWtpSkinManagerSchemaProperty*, CWtpSkinManagerSchemaProperty*> m_properties;
    CString m_strSchemaName;
    CWtpSkinScreenPort& m_screen;
    CWtpSkinColorFilter* m_pColorFilter;
};
