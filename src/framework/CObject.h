// CObject and CRuntimeClass: run-time class records, creation by class name
// and the class registry.
//
// Every class record is constant-initialised (a plain aggregate with static
// storage), so it is valid before any constructor of the program runs; the
// registry is an intrusive list whose head is zero-initialised. Registration
// from static initialisers therefore works in any order of translation units.
// Register at start-up, look up afterwards: lookups take no lock.
#pragma once

#include <cstddef>

#include "framework/FrameworkTypes.h"

class CObject;
class CArchive;

// Marks a schema number under which older data is still read: a class record
// with another stored schema is accepted and the stored number handed to the
// object (GetObjectSchema) instead of refusing the archive.
constexpr UINT VERSIONABLE_SCHEMA = 0x80000000u;
// The schema of classes that cannot be serialised.
constexpr UINT kNoSchema = 0xFFFF;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;
    // Link of the registry; set by AfxClassInit.
    CRuntimeClass* m_pNextClass;
    bool m_bRegistered;

    // A new object of this class, or null for a class that is not creatable.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;

    // The registered class of exactly that name, or null.
    static CRuntimeClass* FromName(const char* className);
    static CRuntimeClass* FromName(const char16_t* className);
    static CObject* CreateObject(const char* className);
    static CObject* CreateObject(const char16_t* className);

    // Class record in an archive: 16-bit schema, 16-bit name length, the name.
    void Store(CArchive& ar) const;
    // The registered class named by the record, or null (also for a name of
    // 64 bytes or more); the stored schema goes to *schema.
    static CRuntimeClass* Load(CArchive& ar, UINT* schema);
};

// Enters the class in the registry (once; later calls do nothing).
void AfxClassInit(CRuntimeClass* runtimeClass);

// Registers a class from a static initialiser.
struct AFX_CLASSINIT {
    explicit AFX_CLASSINIT(CRuntimeClass* runtimeClass) { AfxClassInit(runtimeClass); }
};

class CObject {
public:
    static CRuntimeClass classCObject;

    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual void Serialize(CArchive& ar);

    BOOL IsKindOf(const CRuntimeClass* runtimeClass) const;
    BOOL IsSerializable() const;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// In the class body: a run-time class record, optionally creatable by
// CreateObject (the class then needs a default constructor), optionally
// readable from archives (ar >> pointer).
#define DECLARE_RUNTIME_CLASS(class_name)                                                                              \
public:                                                                                                                \
    static CRuntimeClass class##class_name;                                                                            \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_CREATABLE_CLASS(class_name)                                                                            \
    DECLARE_RUNTIME_CLASS(class_name)                                                                                  \
    static CObject* CreateObject();

#define DECLARE_SERIAL_CLASS(class_name)                                                                               \
    DECLARE_CREATABLE_CLASS(class_name)                                                                                \
    friend CArchive& operator>>(CArchive& ar, class_name*& object);

// At namespace scope in one source file.
#define IMPLEMENT_RUNTIME_CLASS_RECORD(class_name, base_class_name, schema, create)                                    \
    constinit CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), schema, create,          \
                                                             RUNTIME_CLASS(base_class_name), nullptr, false};          \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_RUNTIME_CLASS(class_name, base_class_name)                                                           \
    IMPLEMENT_RUNTIME_CLASS_RECORD(class_name, base_class_name, kNoSchema, nullptr)

#define IMPLEMENT_CREATABLE_CLASS(class_name, base_class_name)                                                         \
    CObject* class_name::CreateObject() { return new class_name; }                                                     \
    IMPLEMENT_RUNTIME_CLASS_RECORD(class_name, base_class_name, kNoSchema, class_name::CreateObject)

// A serialisable class is also registered, so archives can name it.
#define IMPLEMENT_SERIAL_CLASS(class_name, base_class_name, schema)                                                    \
    CObject* class_name::CreateObject() { return new class_name; }                                                     \
    IMPLEMENT_RUNTIME_CLASS_RECORD(class_name, base_class_name, schema, class_name::CreateObject)                      \
    static const AFX_CLASSINIT kClassInit##class_name(RUNTIME_CLASS(class_name));                                      \
    CArchive& operator>>(CArchive& ar, class_name*& object)                                                            \
    {                                                                                                                  \
        object = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));                                   \
        return ar;                                                                                                     \
    }
