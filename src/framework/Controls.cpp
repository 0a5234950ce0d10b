/*
 * Implements the control wrappers' calls that need more than one message or a structure. Text
 * readers share ReadText, which sizes a CString to the length the control reports, lets the
 * control fill it, then cuts it to what was really written. Tooltip calls build their TOOLINFOW
 * through FillInToolInfo, so AddTool, DelTool, UpdateTipText and GetText name a tool by the same
 * hwnd and uId pair. Rich-edit calls use the control's extended messages with CHARRANGE and
 * TEXTRANGEW.
 */
#include "framework/Controls.h"

#include <algorithm>

IMPLEMENT_RUNTIME_CLASS(CStatic, CWnd)
IMPLEMENT_RUNTIME_CLASS(CButton, CWnd)
IMPLEMENT_RUNTIME_CLASS(CEdit, CWnd)
IMPLEMENT_RUNTIME_CLASS(CListBox, CWnd)
IMPLEMENT_RUNTIME_CLASS(CScrollBar, CWnd)
IMPLEMENT_RUNTIME_CLASS(CToolTipCtrl, CWnd)
IMPLEMENT_RUNTIME_CLASS(CRichEditCtrl, CWnd)

namespace {

// Text a control writes into a buffer of length + 1 characters.
template <typename Fill>
CString ReadText(int length, Fill&& fill)
{
    // A length of zero or less (an empty selection, or LB_ERR, which is -1, from LB_GETTEXTLEN)
    // returns empty text without calling fill.
    CString text;
    if (length <= 0)
        return text;
    char16_t* buffer = text.GetBufferSetLength(length);
    // fill is told length + 1 as the capacity because the terminator needs room past the length
    // characters.
    const int written = fill(reinterpret_cast<WCHAR*>(buffer), length + 1);
    // A negative answer (an error such as LB_ERR) gives empty text, and a count above length is
    // clipped. For example, length 5 and 3 written gives 3 characters.
    text.ReleaseBuffer(written < 0 ? 0 : std::min(written, length));
    return text;
}

} // namespace

BOOL AfxCreateControl(CWnd* control, const WCHAR* className, const WCHAR* text, DWORD style, const RECT& rect,
                      CWnd* parent, UINT id)
{
    // WS_CHILD is always added. The rectangle becomes position plus size, and the id travels as
    // the HMENU argument, which is how a child window receives its control id.
    return control->CreateEx(0, className, text, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

void CEdit::SetSel(int start, int end, BOOL noScroll)
{
    // Start goes in wParam and end in lParam; 0 and -1 select all the text.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    // Unless noScroll is set, the caret is scrolled into view after the selection changes.
    if (!noScroll)
        SendMessage(EM_SCROLLCARET);
}

void CEdit::GetSel(int& start, int& end)
{
    DWORD first = 0;
    DWORD last = 0;
    // EM_GETSEL writes both ends through the pointers; its packed return value is ignored.
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last));
    start = static_cast<int>(first);
    end = static_cast<int>(last);
}

CString CListBox::GetText(int index)
{
    return ReadText(GetTextLen(index), [&](WCHAR* buffer, int) {
        // LB_GETTEXT answers the count copied or LB_ERR, and ReadText clamps both.
        return Answer(SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer)));
    });
}

UINT CListBox::ItemFromPoint(POINT point, BOOL& outside)
{
    const LRESULT answer = SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
    // The answer packs the item index in its low word and the outside flag in its high word. The
    // index therefore holds only 16 bits, and each coordinate is cut to 16 bits by MAKELPARAM.
    outside = HIWORD(answer) != 0;
    return LOWORD(answer);
}

BOOL CScrollBar::GetScrollInfo(SCROLLINFO* info, UINT mask)
{
    // GetScrollInfo reads cbSize and fMask to know which fields to fill; every other field is
    // output.
    info->cbSize = sizeof *info;
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, SB_CTL, info);
}

BOOL CScrollBar::SetScrollInfo(SCROLLINFO* info, BOOL redraw)
{
    // The caller's fMask is kept. ::SetScrollInfo answers the new position rather than success, so
    // this method answers TRUE whatever it returns.
    info->cbSize = sizeof *info;
    ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw);
    return TRUE;
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    // A topmost popup at the default position; for a popup, parent becomes the owner.
    return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, nullptr);
}

void CToolTipCtrl::FillInToolInfo(TOOLINFOW& info, CWnd* tool, UINT_PTR toolId) const
{
    // Zeroed first so that no field left over from a previous use is sent.
    info = TOOLINFOW{};
    info.cbSize = sizeof info;
    // Id 0 names the tool by its window handle; hwnd is then the parent or owner, the window that
    // receives the tool's notifications.
    if (toolId == 0) {
        info.hwnd = AfxGetParentOwner(tool->m_hWnd);
        info.uFlags = TTF_IDISHWND;
        info.uId = reinterpret_cast<UINT_PTR>(tool->m_hWnd);
    } else {
        info.hwnd = tool->m_hWnd;
        info.uId = toolId;
    }
}

BOOL CToolTipCtrl::AddTool(CWnd* tool, const WCHAR* text, const RECT* rect, UINT_PTR toolId)
{
    TOOLINFOW info;
    FillInToolInfo(info, tool, toolId);
    // A TTF_IDISHWND tool covers its whole window, so a client rectangle is filled in only for the
    // id form.
    if (rect)
        info.rect = *rect;
    else if (toolId != 0)
        ::GetClientRect(tool->m_hWnd, &info.rect);
    // TTF_SUBCLASS makes the control watch the tool window's mouse messages itself.
    info.uFlags |= TTF_SUBCLASS;
    // With no text, LPSTR_TEXTCALLBACKW makes the control ask info.hwnd for the text each time
    // through TTN_GETDISPINFOW.
    info.lpszText = const_cast<WCHAR*>(text ? text : LPSTR_TEXTCALLBACKW);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::DelTool(CWnd* tool, UINT_PTR toolId)
{
    TOOLINFOW info;
    FillInToolInfo(info, tool, toolId);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(const WCHAR* text, CWnd* tool, UINT_PTR toolId)
{
    TOOLINFOW info;
    FillInToolInfo(info, tool, toolId);
    info.lpszText = const_cast<WCHAR*>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

CString CToolTipCtrl::GetText(CWnd* tool, UINT_PTR toolId)
{
    // The control copies at most 80 characters unless told the buffer size,
    // which only newer versions accept; 80 is what every version honours.
    constexpr int kMaximum = 80;
    TOOLINFOW probe;
    FillInToolInfo(probe, tool, toolId);
    // Checks that the tool exists first, so an unknown tool returns empty text without
    // TTM_GETTEXTW being sent.
    if (!SendMessage(TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&probe)))
        return CString();
    // Zero-filled, so the result is terminated even when the control copies nothing.
    WCHAR buffer[kMaximum + 1] = {};
    TOOLINFOW info;
    // A fresh structure, because the probe was overwritten by the control's reply.
    FillInToolInfo(info, tool, toolId);
    info.lpszText = buffer;
    SendMessage(TTM_GETTEXTW, kMaximum + 1, reinterpret_cast<LPARAM>(&info));
    return CString(reinterpret_cast<const char16_t*>(buffer));
}

LONG CRichEditCtrl::GetTextLength() const
{
    // GTL_NUMCHARS with GTL_PRECISE asks for an exact count in characters, in code page 1200
    // (UTF-16). ::SendMessageW is called directly because the member SendMessage is not const.
    GETTEXTLENGTHEX request{GTL_NUMCHARS | GTL_PRECISE, 1200};
    return static_cast<LONG>(::SendMessageW(m_hWnd, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&request), 0));
}

void CRichEditCtrl::SetSel(LONG start, LONG end)
{
    CHARRANGE range{start, end};
    SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

void CRichEditCtrl::GetSel(LONG& start, LONG& end)
{
    CHARRANGE range{};
    SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    start = range.cpMin;
    end = range.cpMax;
}

CString CRichEditCtrl::GetSelText()
{
    LONG start = 0;
    LONG end = 0;
    GetSel(start, end);
    // EM_GETSELTEXT takes no buffer size; the buffer ReadText gives holds the selection's length
    // plus the terminator.
    return ReadText(end - start, [&](WCHAR* buffer, int) {
        return static_cast<int>(SendMessage(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer)));
    });
}

CString CRichEditCtrl::GetTextRange(LONG first, LONG last)
{
    // A negative last means the end of the text. A first beyond last gives a negative length and
    // so empty text.
    if (last < 0)
        last = GetTextLength();
    return ReadText(last - first, [&](WCHAR* buffer, int) {
        // Built inside fill because it needs the buffer ReadText allocates; the control answers
        // the count copied.
        TEXTRANGEW range{{first, last}, buffer};
        return static_cast<int>(SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range)));
    });
}

DWORD CRichEditCtrl::GetDefaultCharFormat(CHARFORMATW& format)
{
    // The control reads cbSize to tell which CHARFORMAT layout it was given, so it is set on every
    // call.
    format.cbSize = sizeof format;
    return static_cast<DWORD>(SendMessage(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format)));
}

BOOL CRichEditCtrl::SetDefaultCharFormat(CHARFORMATW& format)
{
    format.cbSize = sizeof format;
    return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format)));
}

BOOL CRichEditCtrl::SetSelectionCharFormat(CHARFORMATW& format)
{
    format.cbSize = sizeof format;
    return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format)));
}
