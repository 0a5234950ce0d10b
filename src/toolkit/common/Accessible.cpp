/*
 * Implements the accessibility mix-in: default IAccessible operations for a toolkit object to
 * override, late binding of the user32 and oleacc accessibility functions, and the XAccessible
 * interface object. A client's call lands on XAccessible, which passes each IAccessible method
 * unchanged to the owning CWtpAccessible's virtual operation. Reference counting and interface
 * lookup go to the CCmdTarget that GetAccessible names. NotifyWinEvent is bound once in the
 * constructor from user32. AccessibleObjectFromWindow and LresultFromObject are bound from oleacc
 * on their first call through BindOleacc. GetChildIndex turns the VARIANT child ids these
 * operations receive into a plain index.
 */
#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
// Defines the interface ids of oleacc.h (IID_IAccessible), which no import
// library carries; every other header is in before, so only those.
#include <initguid.h>
#include <oleacc.h>

#include "toolkit/common/Accessible.h"

namespace {

// Limits how many VT_VARIANT|VT_BYREF links GetChildIndex follows: a value nested behind 8
// references is reported as -1, while one behind 7 is still read.
constexpr int kMaxVariantReferences = 8;

}  // namespace

// If user32 cannot be initialised or lacks the export, m_pNotifyWinEvent stays null and
// NotifyWinEvent does nothing.
CWtpAccessible::CWtpAccessible() {
    // Already loaded in every window process; loaded here otherwise.
    if (m_hUser32.Init(L"user32.dll"))
        m_hUser32.GetProcAddress(&m_pNotifyWinEvent, "NotifyWinEvent");
}

// Defaults for a subclass that overrides nothing: every operation below reports E_NOTIMPL unless a
// subclass replaces it.
HRESULT CWtpAccessible::get_accParent(IDispatch**) { return E_NOTIMPL; }
HRESULT CWtpAccessible::get_accChildCount(LONG*) { return E_NOTIMPL; }
HRESULT CWtpAccessible::get_accChild(VARIANT, IDispatch**) { return E_NOTIMPL; }
HRESULT CWtpAccessible::get_accName(VARIANT, BSTR*) { return E_NOTIMPL; }
HRESULT CWtpAccessible::get_accValue(VARIANT, BSTR*) { return E_NOTIMPL; }
HRESULT CWtpAccessible::get_accDescription(VARIANT, BSTR*) { return E_NOTIMPL; }
HRESULT CWtpAccessible::get_accRole(VARIANT, VARIANT*) { return E_NOTIMPL; }
HRESULT CWtpAccessible::get_accState(VARIANT, VARIANT*) { return E_NOTIMPL; }
HRESULT CWtpAccessible::get_accHelp(VARIANT, BSTR*) { return E_NOTIMPL; }
HRESULT CWtpAccessible::get_accHelpTopic(BSTR*, VARIANT, LONG*) { return E_NOTIMPL; }
HRESULT CWtpAccessible::get_accKeyboardShortcut(VARIANT, BSTR*) { return E_NOTIMPL; }
// S_FALSE is a successful answer, unlike E_NOTIMPL; the VARIANT out-argument is not written.
HRESULT CWtpAccessible::get_accFocus(VARIANT*) { return S_FALSE; }
HRESULT CWtpAccessible::get_accSelection(VARIANT*) { return S_FALSE; }
HRESULT CWtpAccessible::get_accDefaultAction(VARIANT, BSTR*) { return E_NOTIMPL; }
HRESULT CWtpAccessible::accSelect(LONG, VARIANT) { return E_NOTIMPL; }
HRESULT CWtpAccessible::accLocation(LONG*, LONG*, LONG*, LONG*, VARIANT) { return E_NOTIMPL; }
HRESULT CWtpAccessible::accNavigate(LONG, VARIANT, VARIANT*) { return E_NOTIMPL; }
HRESULT CWtpAccessible::accHitTest(LONG, LONG, VARIANT*) { return E_NOTIMPL; }
HRESULT CWtpAccessible::accDoDefaultAction(VARIANT) { return E_NOTIMPL; }
HRESULT CWtpAccessible::put_accName(VARIANT, BSTR) { return E_NOTIMPL; }
HRESULT CWtpAccessible::put_accValue(VARIANT, BSTR) { return E_NOTIMPL; }
// With this null default, the interface's QueryInterface fails and AddRef and Release return 0, so
// an object exposing IAccessible has to override it.
CCmdTarget* CWtpAccessible::GetAccessible() { return nullptr; }

// Without a bound user32 function the event is dropped, and the caller gets no failure result.
void CWtpAccessible::NotifyWinEvent(DWORD event, HWND hWnd, LONG idObject, LONG idChild) {
    if (m_pNotifyWinEvent)
        m_pNotifyWinEvent(event, hWnd, idObject, idChild);
}

// A pointer that is already bound is reused without touching the module. Once loaded, oleacc is
// kept in m_hOleacc. A failed load or lookup leaves the pointer null, so the next call tries
// again.
template <class Function>
BOOL CWtpAccessible::BindOleacc(Function* function, LPCSTR name) {
    if (*function)
        return TRUE;
    if (!m_hOleacc.GetHandle() && !m_hOleacc.LoadLibrary(L"oleacc.dll"))
        return FALSE;
    return m_hOleacc.GetProcAddress(function, name);
}

// When binding fails, E_FAIL is returned and ppvObject is left as the caller passed it.
HRESULT CWtpAccessible::AccessibleObjectFromWindow(HWND hWnd, DWORD dwId, REFIID riid, void** ppvObject) {
    if (!BindOleacc(&m_pAccessibleObjectFromWindow, "AccessibleObjectFromWindow"))
        return E_FAIL;
    return m_pAccessibleObjectFromWindow(hWnd, dwId, riid, ppvObject);
}

// Follows the same binding rule as AccessibleObjectFromWindow, under its own cached pointer.
LRESULT CWtpAccessible::LresultFromObject(REFIID riid, WPARAM wParam, LPUNKNOWN punk) {
    if (!BindOleacc(&m_pLresultFromObject, "LresultFromObject"))
        return E_FAIL;
    return m_pLresultFromObject(riid, wParam, punk);
}

// Takes a pointer so a by-reference chain can be walked in place. Example: a VT_VARIANT|VT_BYREF
// pointing at a VT_I4 that holds 5 takes one step and returns 5. A VT_BSTR or a null pVar returns
// -1.
long CWtpAccessible::GetChildIndex(const VARIANT* pVar) {
    // A chain of VARIANT references is followed a few steps: a client's
    // VARIANT that refers to itself must not hang the window thread.
    for (int step = 0; pVar && step < kMaxVariantReferences; ++step) {
        switch (V_VT(pVar)) {
        case VT_EMPTY:
            return 0;
        case VT_I2:
            return V_I2(pVar);
        case VT_I4:
            return V_I4(pVar);
        case VT_I2 | VT_BYREF:
            // A by-reference integer with a null pointer gives -1 instead of being dereferenced.
            return V_I2REF(pVar) ? *V_I2REF(pVar) : -1;
        case VT_I4 | VT_BYREF:
            return V_I4REF(pVar) ? *V_I4REF(pVar) : -1;
        case VT_VARIANT | VT_BYREF:
            // A null inner reference fails the loop's next test and yields -1.
            pVar = V_VARIANTREF(pVar);
            continue;
        default:
            return -1;
        }
    }
    return -1;
}

// With no owner, the out pointer is cleared and E_NOINTERFACE is returned; otherwise the owner's
// interface map answers.
STDMETHODIMP CWtpAccessible::XAccessible::QueryInterface(REFIID riid, void** ppvObject) {
    if (!ppvObject)
        return E_POINTER;
    CCmdTarget* owner = m_pOwner->GetAccessible();
    if (!owner) {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    // Any nonzero result from the owner becomes E_NOINTERFACE, whatever failure code it carried.
    return owner->ExternalQueryInterface(&riid, ppvObject) == 0 ? S_OK : E_NOINTERFACE;
}

// Returns the owner's new external count, or 0 when there is no owner.
STDMETHODIMP_(ULONG) CWtpAccessible::XAccessible::AddRef() {
    CCmdTarget* owner = m_pOwner->GetAccessible();
    return owner ? owner->ExternalAddRef() : 0;
}

STDMETHODIMP_(ULONG) CWtpAccessible::XAccessible::Release() {
    CCmdTarget* owner = m_pOwner->GetAccessible();
    return owner ? owner->ExternalRelease() : 0;
}

// The IDispatch half of IAccessible is unimplemented: no type information and no late-bound
// Invoke, so only the direct IAccessible methods do work.
STDMETHODIMP CWtpAccessible::XAccessible::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP CWtpAccessible::XAccessible::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CWtpAccessible::XAccessible::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}
STDMETHODIMP CWtpAccessible::XAccessible::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                                 UINT*) {
    return E_NOTIMPL;
}

// Each method from here on passes its arguments untouched to the owner's virtual operation, so
// behaviour is customised by overriding CWtpAccessible's operations.
STDMETHODIMP CWtpAccessible::XAccessible::get_accParent(IDispatch** ppdispParent) {
    return m_pOwner->get_accParent(ppdispParent);
}
STDMETHODIMP CWtpAccessible::XAccessible::get_accChildCount(LONG* pcountChildren) {
    return m_pOwner->get_accChildCount(pcountChildren);
}
STDMETHODIMP CWtpAccessible::XAccessible::get_accChild(VARIANT varChildID, IDispatch** ppdispChild) {
    return m_pOwner->get_accChild(varChildID, ppdispChild);
}
STDMETHODIMP CWtpAccessible::XAccessible::get_accName(VARIANT varID, BSTR* pszName) {
    return m_pOwner->get_accName(varID, pszName);
}
STDMETHODIMP CWtpAccessible::XAccessible::get_accValue(VARIANT varID, BSTR* pszValue) {
    return m_pOwner->get_accValue(varID, pszValue);
}
STDMETHODIMP CWtpAccessible::XAccessible::get_accDescription(VARIANT varID, BSTR* description) {
    return m_pOwner->get_accDescription(varID, description);
}
STDMETHODIMP CWtpAccessible::XAccessible::get_accRole(VARIANT varID, VARIANT* role) {
    return m_pOwner->get_accRole(varID, role);
}
STDMETHODIMP CWtpAccessible::XAccessible::get_accState(VARIANT varID, VARIANT* state) {
    return m_pOwner->get_accState(varID, state);
}
STDMETHODIMP CWtpAccessible::XAccessible::get_accHelp(VARIANT varID, BSTR* help) {
    return m_pOwner->get_accHelp(varID, help);
}
STDMETHODIMP CWtpAccessible::XAccessible::get_accHelpTopic(BSTR* helpfile, VARIANT varID, LONG* pidTopic) {
    return m_pOwner->get_accHelpTopic(helpfile, varID, pidTopic);
}
STDMETHODIMP CWtpAccessible::XAccessible::get_accKeyboardShortcut(VARIANT varID, BSTR* shortcut) {
    return m_pOwner->get_accKeyboardShortcut(varID, shortcut);
}
STDMETHODIMP CWtpAccessible::XAccessible::get_accFocus(VARIANT* pvarID) { return m_pOwner->get_accFocus(pvarID); }
STDMETHODIMP CWtpAccessible::XAccessible::get_accSelection(VARIANT* pvarID) {
    return m_pOwner->get_accSelection(pvarID);
}
STDMETHODIMP CWtpAccessible::XAccessible::get_accDefaultAction(VARIANT varID, BSTR* action) {
    return m_pOwner->get_accDefaultAction(varID, action);
}
STDMETHODIMP CWtpAccessible::XAccessible::accSelect(LONG flagsSelect, VARIANT varID) {
    return m_pOwner->accSelect(flagsSelect, varID);
}
STDMETHODIMP CWtpAccessible::XAccessible::accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                                      VARIANT varID) {
    return m_pOwner->accLocation(left, top, width, height, varID);
}
STDMETHODIMP CWtpAccessible::XAccessible::accNavigate(LONG dir, VARIANT varStart, VARIANT* pvarEnd) {
    return m_pOwner->accNavigate(dir, varStart, pvarEnd);
}
STDMETHODIMP CWtpAccessible::XAccessible::accHitTest(LONG left, LONG top, VARIANT* pvarID) {
    return m_pOwner->accHitTest(left, top, pvarID);
}
STDMETHODIMP CWtpAccessible::XAccessible::accDoDefaultAction(VARIANT varID) {
    return m_pOwner->accDoDefaultAction(varID);
}
STDMETHODIMP CWtpAccessible::XAccessible::put_accName(VARIANT varID, BSTR name) {
    return m_pOwner->put_accName(varID, name);
}
STDMETHODIMP CWtpAccessible::XAccessible::put_accValue(VARIANT varID, BSTR value) {
    return m_pOwner->put_accValue(varID, value);
}
