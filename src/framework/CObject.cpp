/*
 * Keeps the class registry as a singly linked list pushed at its head, and implements lookup by
 * name, creation by name and the class record written to archives. AfxClassInit links a record
 * under a mutex and publishes it with a release store. FromName reads the head with an acquire
 * load and walks m_pNextClass without locking. Store writes the schema and name, and Load resolves
 * the name through FromName, so an archive can name only registered classes.
 */
#include "framework/CObject.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "framework/CArchive.h"
#include "framework/TextConversion.h"

namespace {

// Both are constant-initialised, so registration works from any static
// initialiser. Readers walk the list without the lock: a record is linked
// completely before the release store publishes it.
constinit std::atomic<CRuntimeClass*> gFirstClass{nullptr};
constinit std::mutex gRegistryLock;

// Longest class name a class record may carry (the stored name buffer holds
// 64 bytes with its terminator).
constexpr WORD kMaxClassNameLength = 63;

} // namespace

// The base is null, so every IsDerivedFrom walk ends at this record; this file does not enter it
// into the registry.
constinit CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), kNoSchema, nullptr, nullptr, nullptr,
                                                 false};

void AfxClassInit(CRuntimeClass* runtimeClass)
{
    std::lock_guard<std::mutex> lock(gRegistryLock);
    // A second registration of the same record would link it twice and make the list cycle, so it
    // is refused.
    if (runtimeClass->m_bRegistered)
        return;
    // A relaxed load is enough here because the head is only written while the lock is held.
    runtimeClass->m_pNextClass = gFirstClass.load(std::memory_order_relaxed);
    runtimeClass->m_bRegistered = true;
    gFirstClass.store(runtimeClass, std::memory_order_release);
}

CObject* CRuntimeClass::CreateObject() const
{
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    // The walk starts at the class itself, so a class counts as derived from itself.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base)
            return TRUE;
    return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(const char* className)
{
    if (!className)
        return nullptr;
    for (CRuntimeClass* c = gFirstClass.load(std::memory_order_acquire); c; c = c->m_pNextClass)
        if (std::strcmp(c->m_lpszClassName, className) == 0)
            return c;
    return nullptr;
}

CRuntimeClass* CRuntimeClass::FromName(const char16_t* className)
{
    if (!className)
        return nullptr;
    // The name is narrowed and then matched byte for byte by the char overload.
    const std::string narrow = Utf16ToNarrow(className, std::char_traits<char16_t>::length(className));
    return FromName(narrow.c_str());
}

CObject* CRuntimeClass::CreateObject(const char* className)
{
    const CRuntimeClass* c = FromName(className);
    // An unknown name and a class without a create function both give null.
    return c ? c->CreateObject() : nullptr;
}

CObject* CRuntimeClass::CreateObject(const char16_t* className)
{
    const CRuntimeClass* c = FromName(className);
    return c ? c->CreateObject() : nullptr;
}

void CRuntimeClass::Store(CArchive& ar) const
{
    const size_t length = std::strlen(m_lpszClassName);
    // Names longer than 63 bytes are cut to 63. The schema keeps only its low 16 bits, so
    // VERSIONABLE_SCHEMA | 2 is stored as 2.
    const WORD nameLength = static_cast<WORD>(length > kMaxClassNameLength ? kMaxClassNameLength : length);
    ar << static_cast<WORD>(m_wSchema) << nameLength;
    ar.Write(m_lpszClassName, nameLength);
}

CRuntimeClass* CRuntimeClass::Load(CArchive& ar, UINT* schema)
{
    WORD storedSchema = 0;
    WORD nameLength = 0;
    ar >> storedSchema >> nameLength;
    *schema = storedSchema;
    char name[kMaxClassNameLength + 1];
    // The length is checked before reading, so a stored length of 64 or more never writes past
    // name. *schema has already been set, even when null is returned.
    if (nameLength > kMaxClassNameLength || ar.Read(name, nameLength) != nameLength)
        return nullptr;
    name[nameLength] = '\0';
    return FromName(name);
}

CRuntimeClass* CObject::GetRuntimeClass() const
{
    return RUNTIME_CLASS(CObject);
}

void CObject::Serialize(CArchive&) {}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const
{
    return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

BOOL CObject::IsSerializable() const
{
    // CObject's own record uses kNoSchema, so a class counts as serialisable only if it gives a
    // schema of its own.
    return GetRuntimeClass()->m_wSchema != kNoSchema;
}
