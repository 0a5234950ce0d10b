/*
 * Holds the reference count and Count handling shared by every exchange, and the archive exchange
 * that moves typed values in call order through one CArchive. Also holds the enumerator that names
 * numbered sections and the PX_ helpers, which pass a typed value with its default to
 * ExchangeProp. Archive sections are new objects over the same archive, so nested data lies inline
 * in the stream.
 */
#include "toolkit/common/PropExchange.h"

#include <cstdint>

#include "framework/Exceptions.h"

DWORD CWtpPropExchange::InternalRelease()
{
    // The result comes from the local, since this may already be deleted.
    const DWORD left = --m_dwRef;
    if (left == 0)
        delete this;
    return left;
}

void CWtpPropExchange::WriteCount(DWORD count)
{
    ExchangeProp(u"Count", wtpPropLong, &count, nullptr);
}

DWORD CWtpPropExchange::ReadCount()
{
    DWORD count = 0;
    const DWORD none = 0;
    // The default of 0 stands for no elements when the store lacks the property.
    ExchangeProp(u"Count", wtpPropLong, &count, &none);
    return count;
}

CWtpPropExchangeEnumerator* CWtpPropExchange::GetEnumerator(const char16_t* name)
{
    // The enumerator holds this exchange without a reference, so the exchange must outlive it.
    return new CWtpPropExchangeEnumerator(this, name);
}

CWtpPropExchangeArchive::CWtpPropExchangeArchive(CArchive& archive) : m_archive(archive)
{
    m_bLoading = archive.IsLoading();
}

namespace {

template <class T>
void ExchangeValue(CArchive& ar, void* value)
{
    if (ar.IsLoading())
        ar >> *static_cast<T*>(value);
    else
        ar << *static_cast<const T*>(value);
}

} // namespace

// The name and default are ignored, so values are told apart only by their order in the stream.
BOOL CWtpPropExchangeArchive::ExchangeProp(const char16_t*, int type, void* value, const void*)
{
    switch (type) {
    case wtpPropShort:
        ExchangeValue<short>(m_archive, value);
        return TRUE;
    case wtpPropLong:
        // A long is exchanged as int, 32 bits here.
        ExchangeValue<int>(m_archive, value);
        return TRUE;
    case wtpPropByte:
        ExchangeValue<BYTE>(m_archive, value);
        return TRUE;
    case wtpPropString:
        ExchangeValue<CString>(m_archive, value);
        return TRUE;
    default:
        // Unknown types move no bytes and answer FALSE.
        return FALSE;
    }
}

CWtpPropExchange* CWtpPropExchangeArchive::GetSection(const char16_t*)
{
    // The section shares the archive and starts with one reference for the caller; its name is not
    // written.
    auto* section = new CWtpPropExchangeArchive(m_archive);
    section->m_bChildSection = TRUE;
    return section;
}

void CWtpPropExchangeArchive::WriteCount(DWORD count)
{
    // Uses the archive's own count encoding rather than a Count property.
    m_archive.WriteCount(count);
}

DWORD CWtpPropExchangeArchive::ReadCount()
{
    return static_cast<DWORD>(m_archive.ReadCount());
}

void CWtpPropExchangeArchive::Write(const char16_t*, const BYTE* data, UINT size)
{
    m_archive.Write(data, size);
}

UINT CWtpPropExchangeArchive::Read(const char16_t*, BYTE* data, UINT size)
{
    return m_archive.Read(data, size);
}

CWtpPropExchangeEnumerator::CWtpPropExchangeEnumerator(CWtpPropExchange* exchange, const char16_t* name)
    : m_pExchange(exchange), m_strName(name)
{
}

UINT CWtpPropExchangeEnumerator::GetPosition(DWORD count, BOOL compact)
{
    // Loading with compact reads the archive's count, and without it reads the Count property with
    // default 0. Storing writes the count given. A count of 3 answers position 1, and GetNext then
    // yields elements 0, 1 and 2.
    if (m_pExchange->IsLoading()) {
        if (compact) {
            count = m_pExchange->ReadCount();
        } else {
            const DWORD none = 0;
            m_pExchange->ExchangeProp(u"Count", wtpPropLong, &count, &none);
        }
    } else if (compact) {
        m_pExchange->WriteCount(count);
    } else {
        m_pExchange->ExchangeProp(u"Count", wtpPropLong, &count, nullptr);
    }
    m_nCount = count;
    return count > 0 ? 1 : 0;
}

CWtpPropExchange* CWtpPropExchangeEnumerator::GetNext(UINT& position)
{
    CString name;
    // The name is the base plus position minus 1, so position 1 under "Icon" names "Icon0".
    name.Format(u"%s%i", static_cast<const char16_t*>(m_strName), static_cast<int>(position - 1));
    CWtpPropExchange* section = m_pExchange->GetSection(name);
    // With m_nCount 3, positions 1, 2 and 3 become 2, 3 and 0.
    position = position < m_nCount ? position + 1 : 0;
    return section;
}

BOOL PX_Byte(CWtpPropExchange* exchange, const char16_t* name, BYTE& value, BYTE defaultValue)
{
    return exchange->ExchangeProp(name, wtpPropByte, &value, &defaultValue);
}

BOOL PX_Short(CWtpPropExchange* exchange, const char16_t* name, short& value, short defaultValue)
{
    return exchange->ExchangeProp(name, wtpPropShort, &value, &defaultValue);
}

BOOL PX_LongNoDefault(CWtpPropExchange* exchange, const char16_t* name, int& value)
{
    return exchange->ExchangeProp(name, wtpPropLong, &value, nullptr);
}

BOOL PX_String(CWtpPropExchange* exchange, const char16_t* name, CString& value, const CString& defaultValue)
{
    return exchange->ExchangeProp(name, wtpPropString, &value, &defaultValue);
}

BOOL PX_Serialize(CWtpPropExchange* exchange, const char16_t* name, CObject* object)
{
    CArchive* archive = exchange->GetArchive(name);
    // Without an archive nothing is serialized and ReleaseArchive is not called.
    if (!archive)
        return FALSE;
    BOOL done = TRUE;
    try {
        // Only archive and component exceptions are caught and deleted; any other exception leaves
        // the function before ReleaseArchive.
        object->Serialize(*archive);
    } catch (CArchiveException* error) {
        error->Delete();
        done = FALSE;
    } catch (COleException* error) {
        error->Delete();
        done = FALSE;
    }
    exchange->ReleaseArchive(name, archive);
    return done;
}
