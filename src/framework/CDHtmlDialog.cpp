/*
 * Maps page element names to dialog control ids through a fixed table and routes clicks on those
 * controls to the dialog's event map. OnCommand takes button clicks and OnNotify takes link clicks
 * or Enter; both call RunElementHandler, which walks the map up to its null-id terminator and runs
 * the first entry whose element maps to the clicked control. Navigate stores an address and shows
 * it as link markup, and a frame click that no entry claims opens that address through the shell.
 */
#include "framework/CDHtmlDialog.h"

#include <shellapi.h>

#include "framework/DHtmlElements.h"

IMPLEMENT_RUNTIME_CLASS(CDHtmlDialog, CDialog)

namespace {

struct ElementControl {
    const WCHAR* elementId;
    int controlId;
};

constexpr ElementControl kElements[] = {
    {L"ButtonOK", IDC_DHTML_BUTTON_OK},
    {L"ButtonCancel", IDC_DHTML_BUTTON_CANCEL},
    {L"UpdateCheckbox", IDC_DHTML_UPDATE_CHECKBOX},
    {L"LinkFAQ", IDC_DHTML_LINK_FAQ},
    {L"iFrameID", IDC_DHTML_FRAME},
};

} // namespace

int CDHtmlDialog::ControlOfElement(const WCHAR* elementId)
{
    // The comparison is case-sensitive; a name missing from the table answers 0, which
    // SetElementText treats as no control.
    for (const ElementControl& element : kElements)
        if (lstrcmpW(element.elementId, elementId) == 0)
            return element.controlId;
    return 0;
}

BOOL CDHtmlDialog::SetElementText(const WCHAR* elementId, const WCHAR* text)
{
    const int id = ControlOfElement(elementId);
    const HWND control = id ? ::GetDlgItem(m_hWnd, id) : nullptr;
    return control && ::SetWindowTextW(control, text);
}

BOOL CDHtmlDialog::Navigate(const WCHAR* elementId, const WCHAR* address)
{
    // Stored whether or not setting the text succeeds.
    m_frameAddress = CString(reinterpret_cast<const char16_t*>(address));
    // The link control's markup: the address, clickable.
    CString markup = CString(u"<a>") + m_frameAddress + CString(u"</a>");
    return SetElementText(elementId, AfxWide(markup));
}

BOOL CDHtmlDialog::RunElementHandler(int controlId)
{
    if (const DHtmlEventMapEntry* entry = GetDHtmlEventMap())
        for (; entry->elementId; ++entry)
            if (ControlOfElement(entry->elementId) == controlId) {
                // Handlers receive null for the element.
                entry->handler(this, nullptr);
                return TRUE;
            }
    return FALSE;
}

BOOL CDHtmlDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A button standing for an element.
    if (lParam && HIWORD(wParam) == BN_CLICKED && RunElementHandler(LOWORD(wParam)))
        return TRUE;
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CDHtmlDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // A link standing for an element, or the frame's address.
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->code == NM_CLICK || header->code == NM_RETURN) {
        const int id = static_cast<int>(header->idFrom);
        if (RunElementHandler(id))
            return TRUE;
        // Only reached when no map entry claims the frame control, and only with an address
        // stored.
        if (id == IDC_DHTML_FRAME && !m_frameAddress.IsEmpty()) {
            ShellExecuteW(m_hWnd, L"open", AfxWide(m_frameAddress), nullptr, nullptr, SW_SHOWNORMAL);
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, result);
}
