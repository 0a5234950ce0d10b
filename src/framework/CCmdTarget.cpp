/*
 * Implements reference counting, interface lookup and command routing for CCmdTarget. Both lookups
 * walk a chain of static maps, and each map links to its base class's map through pfnGetBaseMap.
 * CCmdTarget's own maps end every walk, because their base function returns null, and they hold
 * only a sentinel entry, so they never match. The reference count starts at 1, and the release
 * that brings it to 0 deletes the object through OnFinalRelease.
 */
#include "framework/CCmdTarget.h"

IMPLEMENT_RUNTIME_CLASS(CCmdTarget, CObject)

namespace {

// Returning null ends the map walk at CCmdTarget.
const AFX_MSGMAP* NoBaseMessageMap()
{
    return nullptr;
}

const AFX_INTERFACEMAP* NoBaseInterfaceMap()
{
    return nullptr;
}

// The null handler and null iid are the sentinels that stop the inner loops.
const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, 0, 0, 0, nullptr}};
const AFX_INTERFACEMAP_ENTRY kNoParts[] = {{nullptr, nullptr}};

} // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP map = {&NoBaseMessageMap, kNoEntries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

const AFX_INTERFACEMAP* CCmdTarget::GetThisInterfaceMap()
{
    static const AFX_INTERFACEMAP map = {&NoBaseInterfaceMap, kNoParts};
    return &map;
}

const AFX_INTERFACEMAP* CCmdTarget::GetInterfaceMap() const
{
    return GetThisInterfaceMap();
}

DWORD CCmdTarget::InternalAddRef()
{
    return static_cast<DWORD>(InterlockedIncrement(&m_dwRef));
}

DWORD CCmdTarget::InternalRelease()
{
    const LONG count = InterlockedDecrement(&m_dwRef);
    // Only the decrement that returns 0 runs OnFinalRelease, so concurrent releases cannot both
    // delete the object.
    if (count == 0)
        OnFinalRelease();
    return static_cast<DWORD>(count);
}

void CCmdTarget::OnFinalRelease()
{
    // The object must therefore have been created with new.
    delete this;
}

DWORD CCmdTarget::InternalQueryInterface(const IID* iid, void** object)
{
    *object = nullptr;
    for (const AFX_INTERFACEMAP* map = GetInterfaceMap(); map; map = map->pfnGetBaseMap()) {
        for (const AFX_INTERFACEMAP_ENTRY* entry = map->pEntry; entry->piid; ++entry) {
            // IID_IUnknown matches the first entry reached in the walk, so every query for it
            // returns the same part.
            if (IsEqualIID(*iid, IID_IUnknown) || IsEqualIID(*iid, *entry->piid)) {
                IUnknown* part = entry->pfnGetPart(this);
                part->AddRef();
                *object = part;
                // 0 is S_OK. The BEGIN_INTERFACE_PART wrapper maps any other value to
                // E_NOINTERFACE.
                return 0;
            }
        }
    }
    return static_cast<DWORD>(E_NOINTERFACE);
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    // The update code is -1 whole; every other code carries its message in
    // the high word (none: WM_COMMAND).
    UINT message = 0;
    UINT code = static_cast<UINT>(nCode);
    // For example, nCode 0x004E0010 splits into message 0x4E and code 0x10. An nCode of 0 gives
    // message 0, which then becomes WM_COMMAND.
    if (nCode != CN_UPDATE_COMMAND_UI) {
        message = HIWORD(code);
        code = LOWORD(code);
    }
    if (message == 0)
        message = WM_COMMAND;
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap()) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfnHandler; ++entry) {
            // An entry covers the inclusive ID range [nID, nLastID], so a single entry can handle
            // consecutive command IDs.
            if (entry->nMessage != message || entry->nCode != code || nID < entry->nID || nID > entry->nLastID)
                continue;
            // In probe mode the match is only reported and no handler runs.
            if (handlerInfo) {
                handlerInfo->pTarget = this;
                handlerInfo->pEntry = entry;
                return TRUE;
            }
            LRESULT ignored = 0;
            LRESULT* result = &ignored;
            // For notifications, extra is an AFX_NOTIFY whose pResult receives the handler's
            // result. Other messages write theirs to a local that is then dropped.
            if (message == WM_NOTIFY || message == WM_REFLECT_BASE + WM_NOTIFY)
                result = static_cast<AFX_NOTIFY*>(extra)->pResult;
            return entry->pfnHandler(this, AFX_HANDLER_CALL{message, 0, 0, result, nID, extra});
        }
    }
    return FALSE;
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap()) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfnHandler; ++entry) {
            // For a registered message, the entry stores a pointer to the value obtained at run
            // time, so the lookup reads through that pointer.
            const UINT entryMessage = entry->pnRegisteredMessage ? *entry->pnRegisteredMessage : entry->nMessage;
            // Entries with code and ID both 0 are plain window-message entries, not command
            // entries.
            if (entryMessage == message && entry->nCode == 0 && entry->nID == 0)
                return entry;
        }
    }
    return nullptr;
}
