// The mix-in through which toolkit objects expose Active Accessibility: an
// IAccessible interface whose methods go to overridable operations (defaults:
// not implemented, no focus, no selection), with the accessibility functions
// of user32 and oleacc bound by name, so that the program runs where they are
// missing.
//
// The interface's reference count is the owning CCmdTarget's (GetAccessible):
// its QueryInterface, AddRef and Release are the owner's external calls, and
// the owner lists the interface in its interface map
// (INTERFACE_PART(Owner, IID_IAccessible, Accessible)).
#pragma once

#include <windows.h>
#include <oleacc.h>

#include "framework/CCmdTarget.h"
#include "toolkit/common/ModuleHandle.h"

class CWtpAccessible {
public:
    CWtpAccessible();
    virtual ~CWtpAccessible() = default;
    CWtpAccessible(const CWtpAccessible&) = delete;
    CWtpAccessible& operator=(const CWtpAccessible&) = delete;

    // The IAccessible operations, called by the interface with its arguments.
    virtual HRESULT get_accParent(IDispatch** ppdispParent);
    virtual HRESULT get_accChildCount(LONG* pcountChildren);
    virtual HRESULT get_accChild(VARIANT varChildID, IDispatch** ppdispChild);
    virtual HRESULT get_accName(VARIANT varID, BSTR* pszName);
    virtual HRESULT get_accValue(VARIANT varID, BSTR* pszValue);
    virtual HRESULT get_accDescription(VARIANT varID, BSTR* description);
    virtual HRESULT get_accRole(VARIANT varID, VARIANT* role);
    virtual HRESULT get_accState(VARIANT varID, VARIANT* state);
    virtual HRESULT get_accHelp(VARIANT varID, BSTR* help);
    virtual HRESULT get_accHelpTopic(BSTR* helpfile, VARIANT varID, LONG* pidTopic);
    virtual HRESULT get_accKeyboardShortcut(VARIANT varID, BSTR* shortcut);
    // S_FALSE: no focus, no selection.
    virtual HRESULT get_accFocus(VARIANT* pvarID);
    virtual HRESULT get_accSelection(VARIANT* pvarID);
    virtual HRESULT get_accDefaultAction(VARIANT varID, BSTR* action);
    virtual HRESULT accSelect(LONG flagsSelect, VARIANT varID);
    virtual HRESULT accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT varID);
    virtual HRESULT accNavigate(LONG dir, VARIANT varStart, VARIANT* pvarEnd);
    virtual HRESULT accHitTest(LONG left, LONG top, VARIANT* pvarID);
    virtual HRESULT accDoDefaultAction(VARIANT varID);
    virtual HRESULT put_accName(VARIANT varID, BSTR name);
    virtual HRESULT put_accValue(VARIANT varID, BSTR value);
    // The CCmdTarget that owns the interface's reference count; null: none.
    virtual CCmdTarget* GetAccessible();

    // Calls the system's NotifyWinEvent where user32 has it.
    void NotifyWinEvent(DWORD event, HWND hWnd, LONG idObject, LONG idChild);
    // oleacc's functions, loaded on first use; E_FAIL (0 for the result)
    // while the library or the function is missing, asked again next time.
    HRESULT AccessibleObjectFromWindow(HWND hWnd, DWORD dwId, REFIID riid, void** ppvObject);
    LRESULT LresultFromObject(REFIID riid, WPARAM wParam, LPUNKNOWN punk);

    // The child id a client passes: VT_EMPTY 0, VT_I2 and VT_I4 (also by
    // reference) their value, a VARIANT by reference the inner one, anything
    // else (a null reference among them) -1.
    static long GetChildIndex(const VARIANT* pVar);

    class XAccessible : public IAccessible {
    public:
        explicit XAccessible(CWtpAccessible* owner) : m_pOwner(owner) {}
        STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
        STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
        STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
        STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                          VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
        STDMETHOD(get_accParent)(IDispatch** ppdispParent) override;
        STDMETHOD(get_accChildCount)(LONG* pcountChildren) override;
        STDMETHOD(get_accChild)(VARIANT varChildID, IDispatch** ppdispChild) override;
        STDMETHOD(get_accName)(VARIANT varID, BSTR* pszName) override;
        STDMETHOD(get_accValue)(VARIANT varID, BSTR* pszValue) override;
        STDMETHOD(get_accDescription)(VARIANT varID, BSTR* description) override;
        STDMETHOD(get_accRole)(VARIANT varID, VARIANT* role) override;
        STDMETHOD(get_accState)(VARIANT varID, VARIANT* state) override;
        STDMETHOD(get_accHelp)(VARIANT varID, BSTR* help) override;
        STDMETHOD(get_accHelpTopic)(BSTR* helpfile, VARIANT varID, LONG* pidTopic) override;
        STDMETHOD(get_accKeyboardShortcut)(VARIANT varID, BSTR* shortcut) override;
        STDMETHOD(get_accFocus)(VARIANT* pvarID) override;
        STDMETHOD(get_accSelection)(VARIANT* pvarID) override;
        STDMETHOD(get_accDefaultAction)(VARIANT varID, BSTR* action) override;
        STDMETHOD(accSelect)(LONG flagsSelect, VARIANT varID) override;
        STDMETHOD(accLocation)(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT varID) override;
        STDMETHOD(accNavigate)(LONG dir, VARIANT varStart, VARIANT* pvarEnd) override;
        STDMETHOD(accHitTest)(LONG left, LONG top, VARIANT* pvarID) override;
        STDMETHOD(accDoDefaultAction)(VARIANT varID) override;
        STDMETHOD(put_accName)(VARIANT varID, BSTR name) override;
        STDMETHOD(put_accValue)(VARIANT varID, BSTR value) override;

    private:
        CWtpAccessible* m_pOwner;
    };
    // First member: the interface pointer is the object's address plus one
    // pointer.
    XAccessible m_xAccessible{this};

private:
    using NotifyWinEventProc = void(WINAPI*)(DWORD, HWND, LONG, LONG);
    using LresultFromObjectProc = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
    using AccessibleObjectFromWindowProc = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
    // Loads oleacc when needed and finds the function; FALSE while either is
    // missing.
    template <class Function>
    BOOL BindOleacc(Function* function, LPCSTR name);

    NotifyWinEventProc m_pNotifyWinEvent = nullptr;
    LresultFromObjectProc m_pLresultFromObject = nullptr;
    AccessibleObjectFromWindowProc m_pAccessibleObjectFromWindow = nullptr;
    CWtpModuleHandle m_hUser32;
    CWtpModuleHandle m_hOleacc;
};
