// A property exchange that keeps every value under its section path
// ("IconSet0/Id"), as a text store would, so tests see the names and
// sections an object exchanges.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "framework/CString.h"
#include "toolkit/common/PropExchange.h"

class RecordingExchange : public CWtpPropExchange {
public:
    using Store = std::map<std::u16string, CString>;

    // m_bLoading belongs to the base class, so it is set in the body rather than in the
    // initialiser list. The store is shared, not copied, so sections and a later loading exchange
    // built on the same store all see one map.
    RecordingExchange(std::shared_ptr<Store> store, bool loading, std::u16string prefix = {})
        : m_store(std::move(store)), m_prefix(std::move(prefix))
    {
        m_bLoading = loading;
    }

    BOOL ExchangeProp(const char16_t* name, int type, void* value, const void* defaultValue) override
    {
        // Keys join the section prefix and the name: a prefix "Accel0/" and a name "virt" give
        // "Accel0/virt". At the top level the prefix is empty and the key is the bare name, such
        // as "Count".
        const std::u16string key = m_prefix + name;
        // Storing always succeeds and overwrites any earlier value under the same key.
        if (!m_bLoading) {
            (*m_store)[key] = Text(type, value);
            return TRUE;
        }
        const auto found = m_store->find(key);
        if (found != m_store->end())
            return Parse(type, found->second, value);
        // A missing value takes the default; without one it stays as set.
        if (defaultValue)
            return Parse(type, Text(type, defaultValue), value);
        // With no stored value and no default, the caller's variable keeps whatever it held before
        // the call.
        return FALSE;
    }
    // Archive and raw-byte calls do nothing and Read reports 0 bytes, so only values passed
    // through ExchangeProp reach the store.
    CArchive* GetArchive(const char16_t*) override { return nullptr; }
    void ReleaseArchive(const char16_t*, CArchive*) override {}
    CWtpPropExchange* GetSection(const char16_t* name) override
    {
        // Each section is a new exchange on the same shared store, one level deeper: section
        // "Accel1" under an empty prefix writes its "Id" as "Accel1/Id".
        return new RecordingExchange(m_store, m_bLoading, m_prefix + name + u"/");
    }
    void Write(const char16_t*, const BYTE*, UINT) override {}
    UINT Read(const char16_t*, BYTE*, UINT) override { return 0; }

private:
    // Numeric types become decimal text: a short -1 gives "-1" and a byte 255 gives "255". A type
    // outside the four cases gives an empty string.
    static CString Text(int type, const void* value)
    {
        CString text;
        switch (type) {
        case wtpPropShort:
            text.Format(u"%d", *static_cast<const short*>(value));
            break;
        case wtpPropLong:
            text.Format(u"%d", *static_cast<const int*>(value));
            break;
        case wtpPropByte:
            text.Format(u"%d", *static_cast<const BYTE*>(value));
            break;
        case wtpPropString:
            text = *static_cast<const CString*>(value);
            break;
        }
        return text;
    }
    // Each UTF-16 unit is cut to one char, which is enough for the decimal digits Text writes.
    // std::stoi throws on text that does not start with a number. An unknown type writes nothing
    // and answers FALSE.
    static BOOL Parse(int type, const CString& text, void* value)
    {
        std::string narrow;
        for (int i = 0; i < text.GetLength(); ++i)
            narrow += static_cast<char>(text[i]);
        switch (type) {
        case wtpPropShort:
            *static_cast<short*>(value) = static_cast<short>(std::stoi(narrow));
            return TRUE;
        case wtpPropLong:
            *static_cast<int*>(value) = std::stoi(narrow);
            return TRUE;
        case wtpPropByte:
            *static_cast<BYTE*>(value) = static_cast<BYTE>(std::stoi(narrow));
            return TRUE;
        case wtpPropString:
            *static_cast<CString*>(value) = text;
            return TRUE;
        }
        return FALSE;
    }

    std::shared_ptr<Store> m_store;
    std::u16string m_prefix;
};
