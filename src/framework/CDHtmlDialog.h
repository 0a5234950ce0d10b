// CDHtmlDialog: an HTML dialog without a browser engine (none is packaged
// for Wine here). It shows the plain template of its own id, whose controls
// stand for the page's elements ("ButtonOK", "ButtonCancel",
// "UpdateCheckbox", "LinkFAQ"; see DHtmlElements.h). A click on such a
// control (a button, or a link control) runs the handler the event map
// names for the element. The
// "iFrameID" frame shows its address as a link.
#pragma once

#include "framework/CDialog.h"

struct IHTMLElement;
class CDHtmlDialog;

struct DHtmlEventMapEntry {
    const WCHAR* elementId;
    HRESULT (*handler)(CDHtmlDialog* dialog, IHTMLElement* element);
};

class CDHtmlDialog : public CDialog {
    DECLARE_RUNTIME_CLASS(CDHtmlDialog)
public:
    CDHtmlDialog() = default;
    CDHtmlDialog(UINT templateId, UINT htmlId, CWnd* parent = nullptr)
        : CDialog(templateId, parent), m_nHtmlResID(htmlId)
    {
    }

    // The control standing for the element, or 0 for an element no
    // template carries.
    static int ControlOfElement(const WCHAR* elementId);
    // The text of the element's control; FALSE when it has none.
    BOOL SetElementText(const WCHAR* elementId, const WCHAR* text);
    // Points the frame element at address (shown as a link that opens it).
    BOOL Navigate(const WCHAR* elementId, const WCHAR* address);
    // The page's context menu; S_FALSE leaves it to the page (there is none).
    virtual HRESULT ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) { return S_FALSE; }

    UINT m_nHtmlResID = 0;

protected:
    virtual const DHtmlEventMapEntry* GetDHtmlEventMap() const { return nullptr; }
    // Clicks of element controls go to their handlers first.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    // Runs the event map's click handler of the element that controlId
    // stands for; FALSE when there is none.
    BOOL RunElementHandler(int controlId);

    CString m_frameAddress;
};

#define DECLARE_DHTML_EVENT_MAP() \
protected:                        \
    const DHtmlEventMapEntry* GetDHtmlEventMap() const override;

#define BEGIN_DHTML_EVENT_MAP(theClass)                                    \
    const DHtmlEventMapEntry* theClass::GetDHtmlEventMap() const          \
    {                                                                      \
        using ThisClass = theClass;                                        \
        static const DHtmlEventMapEntry entries[] = {

// A click of the element: HRESULT OnClick(IHTMLElement*).
#define DHTML_EVENT_ONCLICK(elementId, memberFxn)                                        \
    {elementId, [](CDHtmlDialog* dialog, IHTMLElement* element) -> HRESULT {              \
         return static_cast<ThisClass*>(dialog)->memberFxn(element);                      \
     }},

#define END_DHTML_EVENT_MAP() \
    {nullptr, nullptr}        \
    }                         \
    ;                         \
    return entries;           \
    }
