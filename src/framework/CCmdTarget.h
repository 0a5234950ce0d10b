// CCmdTarget: a reference-counted object with a message map (command routing)
// and an interface map (the COM interfaces it exposes through nested parts).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "framework/CObject.h"
#include "framework/MessageMap.h"

struct AFX_INTERFACEMAP_ENTRY {
    const IID* piid;
    // The nested interface part of the object.
    IUnknown* (*pfnGetPart)(CCmdTarget* target);
};

struct AFX_INTERFACEMAP {
    const AFX_INTERFACEMAP* (*pfnGetBaseMap)();
    const AFX_INTERFACEMAP_ENTRY* pEntry;
};

class CCmdTarget : public CObject {
    DECLARE_RUNTIME_CLASS(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // The count starts at 1 (the creator's reference); the release that
    // takes it to 0 runs OnFinalRelease.
    DWORD InternalAddRef();
    DWORD InternalRelease();
    // The part registered for iid (IID_IUnknown: the first part), with a reference.
    DWORD InternalQueryInterface(const IID* iid, void** object);
    DWORD ExternalAddRef() { return InternalAddRef(); }
    DWORD ExternalRelease() { return InternalRelease(); }
    DWORD ExternalQueryInterface(const IID* iid, void** object) { return InternalQueryInterface(iid, object); }
    // Deletes the object.
    virtual void OnFinalRelease();

    // Routes a command, update or notification (nCode: the code, with the
    // message in the high word for notifications and reflected codes) to
    // this target's message map. With handlerInfo, fills it and runs nothing.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo);

    // The map entry for a window message, or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_INTERFACEMAP* GetThisInterfaceMap();
    virtual const AFX_INTERFACEMAP* GetInterfaceMap() const;

    LONG m_dwRef = 1;
};

#define DECLARE_INTERFACE_MAP()                                       \
protected:                                                            \
    static const AFX_INTERFACEMAP* GetThisInterfaceMap();             \
    const AFX_INTERFACEMAP* GetInterfaceMap() const override;         \
                                                                      \
private:

#define BEGIN_INTERFACE_MAP(theClass, baseClass)                                                \
    const AFX_INTERFACEMAP* theClass::GetInterfaceMap() const { return GetThisInterfaceMap(); } \
    const AFX_INTERFACEMAP* theClass::GetThisInterfaceMap()                                     \
    {                                                                                           \
        using ThisClass = theClass;                                                             \
        using TheBaseClass = baseClass;                                                         \
        static const AFX_INTERFACEMAP_ENTRY entries[] = {

#define INTERFACE_PART(theClass, iid, localClass) \
    {&iid, [](CCmdTarget* target) -> IUnknown* { return &static_cast<ThisClass*>(target)->m_x##localClass; }},

#define END_INTERFACE_MAP()                                                         \
    {nullptr, nullptr}                                                              \
    }                                                                               \
    ;                                                                               \
    static const AFX_INTERFACEMAP map = {&TheBaseClass::GetThisInterfaceMap, entries}; \
    return &map;                                                                    \
    }

// A nested interface part: its IUnknown methods go to the owner, whose
// pointer METHOD_PROLOGUE gives as pThis.
#define BEGIN_INTERFACE_PART(localClass, baseInterface)                                              \
    class X##localClass : public baseInterface {                                                    \
    public:                                                                                          \
        explicit X##localClass(CCmdTarget* owner) : m_pOwner(owner) {}                               \
        STDMETHOD_(ULONG, AddRef)() override { return m_pOwner->ExternalAddRef(); }                  \
        STDMETHOD_(ULONG, Release)() override { return m_pOwner->ExternalRelease(); }                \
        STDMETHOD(QueryInterface)(REFIID iid, void** object) override                                \
        {                                                                                            \
            return m_pOwner->ExternalQueryInterface(&iid, object) == 0 ? S_OK : E_NOINTERFACE;       \
        }                                                                                            \
        CCmdTarget* m_pOwner;

#define END_INTERFACE_PART(localClass) \
    }                                  \
    m_x##localClass{this};             \
    friend class X##localClass;

#define METHOD_PROLOGUE(theClass, localClass) \
    [[maybe_unused]] theClass* pThis = static_cast<theClass*>(m_pOwner);
