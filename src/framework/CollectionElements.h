// How the collection templates hash and store their elements.
//
// Stored elements: a CString through the archive's string operators; any other
// element as its raw bytes (it must be trivially copyable, and should be of
// fixed width: a 32-bit id is 4 bytes on every host). Pointers have no stored
// form: serialising a collection of pointers throws CNotSupportedException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "framework/CArchive.h"
#include "framework/CString.h"
#include "framework/Exceptions.h"

template <class T>
void SerializeElements(CArchive& ar, T* elements, size_t count)
{
    if constexpr (std::is_same_v<T, CString>) {
        for (size_t i = 0; i < count; ++i) {
            if (ar.IsStoring())
                ar << elements[i];
            else
                ar >> elements[i];
        }
    } else if constexpr (std::is_pointer_v<T>) {
        (void)ar;
        (void)elements;
        (void)count;
        AfxThrowNotSupportedException();
    } else {
        static_assert(std::is_trivially_copyable_v<T>, "elements are stored as their bytes");
        const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
        if (ar.IsStoring()) {
            ar.Write(elements, static_cast<UINT>(bytes));
        } else {
            ar.EnsureAvailable(bytes);
            if (ar.Read(elements, static_cast<UINT>(bytes)) != bytes)
                AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
        }
    }
}

// The fewest stored bytes of one element: lets a reader refuse a count that
// the remaining bytes cannot hold before it allocates anything.
template <class T>
constexpr uint64_t MinStoredSize()
{
    if constexpr (std::is_same_v<T, CString> || std::is_pointer_v<T>)
        return 1;
    else
        return sizeof(T);
}

// Hash of a map key: integers by value, pointers by address (alignment bits
// dropped), strings by their units.
template <class K>
UINT HashKey(const K& key)
{
    using Key = std::decay_t<K>;
    if constexpr (std::is_same_v<Key, CString> || std::is_same_v<Key, const char16_t*> ||
                  std::is_same_v<Key, char16_t*>) {
        UINT hash = 0;
        for (const char16_t* p = static_cast<const char16_t*>(key); p && *p; ++p)
            hash = (hash << 5) + hash + *p;
        return hash;
    } else if constexpr (std::is_pointer_v<Key>) {
        return static_cast<UINT>(reinterpret_cast<uintptr_t>(key) >> 4);
    } else {
        static_assert(std::is_integral_v<Key> || std::is_enum_v<Key>, "give this key type a HashKey overload");
        const auto value = static_cast<uint64_t>(key);
        return static_cast<UINT>(value ^ (value >> 32));
    }
}
