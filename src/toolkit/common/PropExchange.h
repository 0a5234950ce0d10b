// The property exchange: an object names each of its settings once in
// DoPropExchange, and the same method stores or loads them depending on the
// direction of the exchange it is given.
//
// The only concrete exchange is the archive-backed one, which writes a byte
// stream through a CArchive: names and defaults are not written, so the
// order of the calls is the format. Sections are further exchanges over the
// same stream; the caller releases them (CWtpPropExchangeSection does).
#pragma once

#include "framework/CArchive.h"
#include "framework/CString.h"
#include "framework/FrameworkTypes.h"

class CWtpPropExchangeEnumerator;

// Property types: the variant type numbers of the values exchanged.
enum WtpPropType : int {
    wtpPropShort = 2,   // 16-bit integer
    wtpPropLong = 3,    // 32-bit integer
    wtpPropByte = 17,   // 8-bit integer
    wtpPropString = 30, // CString
};

class CWtpPropExchange {
public:
    CWtpPropExchange() = default;
    virtual ~CWtpPropExchange() = default;
    CWtpPropExchange(const CWtpPropExchange&) = delete;
    CWtpPropExchange& operator=(const CWtpPropExchange&) = delete;

    // The count starts at 1 (the creator's); the release that takes it to 0
    // deletes the exchange.
    DWORD InternalAddRef() { return ++m_dwRef; }
    DWORD InternalRelease();

    BOOL IsLoading() const { return m_bLoading; }

    // One typed value; defaultValue (may be null) is what a store that
    // leaves out defaults would give back. Unknown types exchange nothing.
    virtual BOOL ExchangeProp(const char16_t* name, int type, void* value, const void* defaultValue) = 0;
    // An archive for a named block (null: none); give it back to ReleaseArchive.
    virtual CArchive* GetArchive(const char16_t* name) = 0;
    virtual void ReleaseArchive(const char16_t* name, CArchive* archive) = 0;
    // A child exchange with a reference for the caller.
    virtual CWtpPropExchange* GetSection(const char16_t* name) = 0;

    // Element counts: a 32-bit "Count" property unless the store has its own.
    virtual void WriteCount(DWORD count);
    virtual DWORD ReadCount();
    // Raw bytes under a name; Read answers how many were read.
    virtual void Write(const char16_t* name, const BYTE* data, UINT size) = 0;
    virtual UINT Read(const char16_t* name, BYTE* data, UINT size) = 0;
    // Whether the exchange is a byte stream through an archive.
    virtual BOOL IsArchiveBacked() const { return FALSE; }

    // A new enumerator over sections named after name; the caller deletes it.
    virtual CWtpPropExchangeEnumerator* GetEnumerator(const char16_t* name);

protected:
    BOOL m_bLoading = FALSE;
    BOOL m_bChildSection = FALSE;

private:
    DWORD m_dwRef = 1;
};

// The exchange over an archive; it loads when the archive loads.
class CWtpPropExchangeArchive : public CWtpPropExchange {
public:
    // The archive stays the caller's and must outlive the exchange.
    explicit CWtpPropExchangeArchive(CArchive& archive);

    BOOL ExchangeProp(const char16_t* name, int type, void* value, const void* defaultValue) override;
    CArchive* GetArchive(const char16_t*) override { return &m_archive; }
    void ReleaseArchive(const char16_t*, CArchive*) override {}
    CWtpPropExchange* GetSection(const char16_t* name) override;
    void WriteCount(DWORD count) override;
    // Checked against the bytes that remain.
    DWORD ReadCount() override;
    void Write(const char16_t* name, const BYTE* data, UINT size) override;
    UINT Read(const char16_t* name, BYTE* data, UINT size) override;
    BOOL IsArchiveBacked() const override { return TRUE; }

private:
    CArchive& m_archive;
};

// The numbered sections of one name: "Icon0", "Icon1", ...
class CWtpPropExchangeEnumerator {
public:
    CWtpPropExchangeEnumerator(CWtpPropExchange* exchange, const char16_t* name);
    virtual ~CWtpPropExchangeEnumerator() = default;

    // Stores count (storing) or reads it (loading): with compact, as the
    // exchange's own element count, else as the property "Count". Answers
    // the first position, 0 when there are no elements.
    virtual UINT GetPosition(DWORD count = 0, BOOL compact = TRUE);
    // The section of the element at position (the caller releases it);
    // position advances and becomes 0 after the last element.
    virtual CWtpPropExchange* GetNext(UINT& position);

    DWORD GetCount() const { return m_nCount; }

private:
    CWtpPropExchange* m_pExchange;
    CString m_strName;
    DWORD m_nCount = 0;
};

// Holds a section and drops its reference when it goes.
class CWtpPropExchangeSection {
public:
    explicit CWtpPropExchangeSection(CWtpPropExchange* section) : m_pSection(section) {}
    ~CWtpPropExchangeSection()
    {
        if (m_pSection)
            m_pSection->InternalRelease();
    }
    CWtpPropExchangeSection(const CWtpPropExchangeSection&) = delete;
    CWtpPropExchangeSection& operator=(const CWtpPropExchangeSection&) = delete;

    CWtpPropExchange* operator->() const { return m_pSection; }
    CWtpPropExchange* Get() const { return m_pSection; }

private:
    CWtpPropExchange* m_pSection;
};

BOOL PX_Byte(CWtpPropExchange* exchange, const char16_t* name, BYTE& value, BYTE defaultValue);
BOOL PX_Short(CWtpPropExchange* exchange, const char16_t* name, short& value, short defaultValue);
// The caller sets value before loading: that is what a store without it gives.
BOOL PX_LongNoDefault(CWtpPropExchange* exchange, const char16_t* name, int& value);
BOOL PX_String(CWtpPropExchange* exchange, const char16_t* name, CString& value, const CString& defaultValue);
// The object's Serialize through the archive for name; FALSE when there is
// none or when Serialize fails with an archive or component exception.
BOOL PX_Serialize(CWtpPropExchange* exchange, const char16_t* name, CObject* object);
