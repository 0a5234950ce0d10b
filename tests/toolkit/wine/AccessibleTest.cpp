// The accessibility mix-in under Wine: its interface on an owner's interface
// map and reference count, its defaults, the child index of a client's
// VARIANT, and oleacc and NotifyWinEvent bound by name (hidden by fakes).
#include <windows.h>
#include <oleacc.h>

#include <cstring>

#include "SysApiSwap.h"
#include "toolkit/common/Accessible.h"
#include "winelib/WineCheck.h"

namespace {

// Puts the mix-in on a CCmdTarget and points GetAccessible at itself, so the interface reaches
// this object's map and reference count. It also records the child index that get_accName
// receives.
class Owner : public CCmdTarget, public CWtpAccessible {
public:
    CCmdTarget* GetAccessible() override { return this; }
    HRESULT get_accName(VARIANT varID, BSTR*) override {
        askedChild = GetChildIndex(&varID);
        return S_OK;
    }
    // Exposes the CCmdTarget reference count, which starts at 1.
    LONG References() const { return m_dwRef; }
    // Records the final release instead of deleting the object, since the owner lives on the
    // stack.
    void OnFinalRelease() override { released = true; }
    // -2 marks that get_accName was never called.
    long askedChild = -2;
    bool released = false;

    DECLARE_INTERFACE_MAP()
};

// Maps IID_IAccessible to the nested m_xAccessible part, which is what QueryInterface finds.
BEGIN_INTERFACE_MAP(Owner, CCmdTarget)
INTERFACE_PART(Owner, IID_IAccessible, Accessible)
END_INTERFACE_MAP()

// Library loads and look-ups that the tests hide; the real table behind them.
SysApi g_real{};
// Switches and counters the fakes read and update; each test resets the ones it uses.
bool g_hideOleacc = false;
bool g_hideNotify = false;
int g_oleaccLoads = 0;
// The arguments of the last recorded NotifyWinEvent.
struct Notice {
    DWORD event;
    HWND window;
    LONG object;
    LONG child;
};
Notice g_notice{};
int g_notices = 0;

// Counts each request for oleacc.dll, matched without case, and fails it while hidden. Every other
// request goes to the real loader.
HMODULE WINAPI FakeLoadLibraryW(LPCWSTR name) {
    if (lstrcmpiW(name, L"oleacc.dll") == 0) {
        ++g_oleaccLoads;
        if (g_hideOleacc)
            return nullptr;
    }
    return g_real.LoadLibraryW(name);
}

void WINAPI RecordingNotify(DWORD event, HWND window, LONG object, LONG child) {
    ++g_notices;
    g_notice = {event, window, object, child};
}

// Hands out the recorder, or null while hidden, in place of NotifyWinEvent. Other names are looked
// up through the real table.
FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
    if (std::strcmp(name, "NotifyWinEvent") == 0)
        return g_hideNotify ? nullptr : reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RecordingNotify));
    return g_real.GetProcAddress(module, name);
}

WINE_TEST(InterfaceSitsOnePointerIntoTheObject) {
    Owner owner;
    CWtpAccessible* mixin = &owner;
    // The interface part sits right after the mix-in's vtable pointer, one pointer into the
    // object.
    CHECK_EQ(static_cast<const void*>(reinterpret_cast<char*>(mixin) + sizeof(void*)),
             static_cast<const void*>(&owner.m_xAccessible));
}

WINE_TEST(QueryAddRefAndReleaseReachTheOwnersCount) {
    Owner owner;
    IAccessible* accessible = &owner.m_xAccessible;
    // The count starts at 1, so AddRef answers 2 and the owner sees the same number.
    CHECK_EQ(2u, static_cast<unsigned>(accessible->AddRef()));
    CHECK_EQ(2, static_cast<int>(owner.References()));
    void* found = nullptr;
    CHECK_EQ(S_OK, accessible->QueryInterface(IID_IAccessible, &found));
    CHECK(found == accessible);
    CHECK_EQ(3, static_cast<int>(owner.References()));
    // IDispatch is not on the map, so the call fails and clears the out pointer.
    CHECK_EQ(E_NOINTERFACE, accessible->QueryInterface(IID_IDispatch, &found));
    CHECK(found == nullptr);
    CHECK_EQ(2u, static_cast<unsigned>(accessible->Release()));
    CHECK_EQ(1u, static_cast<unsigned>(accessible->Release()));
    // Two releases bring the count back to 1, so the final release has not run.
    CHECK(!owner.released);
}

WINE_TEST(WithoutAnOwnerTheInterfaceCountsNothing) {
    CWtpAccessible lone;
    void* found = &lone;
    // A mix-in standing alone reaches no owner. QueryInterface fails and clears its out pointer,
    // and AddRef and Release answer 0.
    CHECK_EQ(E_NOINTERFACE, lone.m_xAccessible.QueryInterface(IID_IAccessible, &found));
    CHECK(found == nullptr);
    CHECK_EQ(0u, static_cast<unsigned>(lone.m_xAccessible.AddRef()));
    CHECK_EQ(0u, static_cast<unsigned>(lone.m_xAccessible.Release()));
}

WINE_TEST(DispatchIsNotImplementedAndDefaultsAnswer) {
    Owner owner;
    IAccessible* accessible = &owner.m_xAccessible;
    UINT count = 0;
    ITypeInfo* info = nullptr;
    DISPID id = 0;
    LPOLESTR name = nullptr;
    CHECK_EQ(E_NOTIMPL, accessible->GetTypeInfoCount(&count));
    CHECK_EQ(E_NOTIMPL, accessible->GetTypeInfo(0, 0, &info));
    CHECK_EQ(E_NOTIMPL, accessible->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    CHECK_EQ(E_NOTIMPL, accessible->Invoke(0, IID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr));
    VARIANT child;
    V_VT(&child) = VT_EMPTY;
    // Focus and selection answer S_FALSE, while the child count, default action and value setter
    // answer E_NOTIMPL.
    CHECK_EQ(S_FALSE, accessible->get_accFocus(&child));
    CHECK_EQ(S_FALSE, accessible->get_accSelection(&child));
    LONG children = 0;
    CHECK_EQ(E_NOTIMPL, accessible->get_accChildCount(&children));
    CHECK_EQ(E_NOTIMPL, accessible->accDoDefaultAction(child));
    CHECK_EQ(E_NOTIMPL, accessible->put_accValue(child, nullptr));
}

WINE_TEST(InterfacePassesItsArgumentsToTheOperations) {
    Owner owner;
    VARIANT child;
    V_VT(&child) = VT_I4;
    V_I4(&child) = 5;
    BSTR name = nullptr;
    // A call through the interface reaches the owner's override with the VARIANT unchanged, so 5
    // is seen.
    CHECK_EQ(S_OK, owner.m_xAccessible.get_accName(child, &name));
    CHECK_EQ(5, static_cast<int>(owner.askedChild));
}

WINE_TEST(ChildIndexOfEachKindOfVariant) {
    SHORT shortValue = 6;
    LONG longValue = 7;
    VARIANT inner;
    V_VT(&inner) = VT_I4;
    V_I4(&inner) = 3;
    VARIANT text;
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = nullptr;
    struct Case {
        VARTYPE type;
        void* reference;
        LONG value;
        long expected;
    };
    // VT_EMPTY counts as 0, and I2 and I4 give their value whether held directly or through a
    // reference. A referenced VARIANT is resolved in turn. A null reference, a BSTR or an unsigned
    // type gives -1.
    const Case cases[] = {
        {VT_EMPTY, nullptr, 0, 0},
        {VT_I2, nullptr, 2, 2},
        {VT_I4, nullptr, 4, 4},
        {VT_I2 | VT_BYREF, &shortValue, 0, 6},
        {VT_I4 | VT_BYREF, &longValue, 0, 7},
        {VT_I4 | VT_BYREF, nullptr, 0, -1},
        {VT_VARIANT | VT_BYREF, &inner, 0, 3},
        {VT_VARIANT | VT_BYREF, &text, 0, -1},
        {VT_VARIANT | VT_BYREF, nullptr, 0, -1},
        {VT_BSTR, nullptr, 0, -1},
        {VT_UI4, nullptr, 9, -1},
    };
    for (const Case& c : cases) {
        VARIANT v;
        // Zeroing first leaves the fields each case does not set cleared.
        std::memset(&v, 0, sizeof v);
        V_VT(&v) = c.type;
        if (c.type & VT_BYREF)
            V_BYREF(&v) = c.reference;
        else if (c.type == VT_I2)
            V_I2(&v) = static_cast<SHORT>(c.value);
        else
            V_I4(&v) = c.value;
        CHECK_EQ(static_cast<int>(c.expected), static_cast<int>(CWtpAccessible::GetChildIndex(&v)));
    }
    // A VARIANT that refers to itself ends.
    VARIANT loop;
    V_VT(&loop) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&loop) = &loop;
    CHECK_EQ(-1, static_cast<int>(CWtpAccessible::GetChildIndex(&loop)));
    // A null VARIANT pointer also gives -1.
    CHECK_EQ(-1, static_cast<int>(CWtpAccessible::GetChildIndex(nullptr)));
}

WINE_TEST(OleaccMissingGivesEFailAndIsAskedForAgain) {
    ScopedSysApi restore;
    // ScopedSysApi puts the saved table back at scope end, and its saved copy lets the fake reach
    // the real LoadLibraryW.
    g_real = restore.Saved();
    GetSysApi().LoadLibraryW = FakeLoadLibraryW;
    g_hideOleacc = true;
    g_oleaccLoads = 0;
    Owner owner;
    CHECK_EQ(static_cast<LRESULT>(E_FAIL), owner.LresultFromObject(IID_IAccessible, 0, &owner.m_xAccessible));
    IAccessible* found = nullptr;
    CHECK_EQ(E_FAIL, owner.AccessibleObjectFromWindow(::GetDesktopWindow(), OBJID_CLIENT, IID_IAccessible,
                                                      reinterpret_cast<void**>(&found)));
    // Both calls tried to load oleacc, so a failed load is not remembered.
    CHECK_EQ(2, g_oleaccLoads);
    g_hideOleacc = false;
    // oleacc marshals the interface through COM.
    CHECK(SUCCEEDED(::CoInitialize(nullptr)));
    const LRESULT result = owner.LresultFromObject(IID_IAccessible, 0, &owner.m_xAccessible);
    // A positive LRESULT is the reference oleacc hands back.
    CHECK(result > 0);
    // Once oleacc is no longer hidden, the third attempt loads it.
    CHECK_EQ(3, g_oleaccLoads);
    // Found once: not loaded again.
    owner.LresultFromObject(IID_IAccessible, 0, &owner.m_xAccessible);
    CHECK_EQ(3, g_oleaccLoads);
    ::CoUninitialize();
}

WINE_TEST(NotifyWinEventCallsTheSystemOnlyWhereItExists) {
    ScopedSysApi restore;
    g_real = restore.Saved();
    GetSysApi().GetProcAddress = FakeGetProcAddress;
    g_notices = 0;
    g_hideNotify = true;
    CWtpAccessible without;
    without.NotifyWinEvent(EVENT_OBJECT_FOCUS, ::GetDesktopWindow(), OBJID_CLIENT, 1);
    // While the lookup is hidden, no notice is recorded.
    CHECK_EQ(0, g_notices);
    g_hideNotify = false;
    CWtpAccessible with;
    with.NotifyWinEvent(EVENT_OBJECT_FOCUS, ::GetDesktopWindow(), OBJID_CLIENT, 4);
    // With the lookup visible, exactly one notice arrives, carrying the arguments unchanged.
    CHECK_EQ(1, g_notices);
    CHECK_EQ(static_cast<unsigned>(EVENT_OBJECT_FOCUS), static_cast<unsigned>(g_notice.event));
    CHECK(g_notice.window == ::GetDesktopWindow());
    CHECK_EQ(static_cast<int>(OBJID_CLIENT), static_cast<int>(g_notice.object));
    CHECK_EQ(4, static_cast<int>(g_notice.child));
}

}  // namespace
