// Thin wrappers of the standard and common controls: each call is the
// control's own message. A wrapper is bound to a control of a dialog by
// DDX_Control (subclassing) or creates one with Create.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include "framework/CWnd.h"

// Creates a child control of class className with this object attached.
BOOL AfxCreateControl(CWnd* control, const WCHAR* className, const WCHAR* text, DWORD style, const RECT& rect,
                      CWnd* parent, UINT id);

// Wraps a STATIC control for text, a bitmap or an icon.
class CStatic : public CWnd {
    DECLARE_RUNTIME_CLASS(CStatic)
public:
    BOOL Create(const WCHAR* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF)
    {
        // When no id is given, Create uses 0xFFFF.
        return AfxCreateControl(this, L"STATIC", text, style, rect, parent, id);
    }
    HBITMAP SetBitmap(HBITMAP bitmap)
    {
        // Answers the bitmap shown before, or null.
        return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HICON SetIcon(HICON icon)
    {
        // STM_SETICON carries the icon in wParam, unlike STM_SETIMAGE, which uses lParam; it
        // answers the previous icon.
        return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
    }
    HICON GetIcon() { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
};

// Wraps a BUTTON control: push button, check box or radio button, as style chooses.
class CButton : public CWnd {
    DECLARE_RUNTIME_CLASS(CButton)
public:
    BOOL Create(const WCHAR* text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return AfxCreateControl(this, L"BUTTON", text, style, rect, parent, id);
    }
    // BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE.
    int GetCheck() { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    UINT GetState() { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    // TRUE draws the button pushed in, FALSE releases it; the check state is untouched.
    void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, highlight); }
    // The low byte of the window style holds the button type. For example, BS_AUTOCHECKBOX |
    // WS_TABSTOP gives BS_AUTOCHECKBOX.
    UINT GetButtonStyle() const { return GetStyle() & 0xFF; }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
    HBITMAP SetBitmap(HBITMAP bitmap)
    {
        // BM_SETIMAGE answers the previous image; the icon setter below uses the same message with
        // IMAGE_ICON.
        return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HICON SetIcon(HICON icon)
    {
        return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
    }
};

// Wraps an EDIT control, created with no initial text.
class CEdit : public CWnd {
    DECLARE_RUNTIME_CLASS(CEdit)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return AfxCreateControl(this, L"EDIT", nullptr, style, rect, parent, id);
    }
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void GetSel(int& start, int& end);
    void ReplaceSel(const WCHAR* text, BOOL canUndo = FALSE)
    {
        // Replaces the selection, or inserts at the caret when nothing is selected; canUndo lets
        // the user undo the change.
        SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
    }
    // A maximum of 0 sets the control's default limit.
    void LimitText(int maximum = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(maximum)); }
    UINT GetLimitText() { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
    int GetLineCount() { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
    // The modification flag is set by the user's edits and stays set until SetModify(FALSE).
    BOOL GetModify() { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
    void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified); }
};

// Wraps a LISTBOX control. Every answer that fits an int goes through Answer.
class CListBox : public CWnd {
    DECLARE_RUNTIME_CLASS(CListBox)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return AfxCreateControl(this, L"LISTBOX", nullptr, style, rect, parent, id);
    }
    // Indexes, or LB_ERR / LB_ERRSPACE.
    int AddString(const WCHAR* text) { return Answer(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    int InsertString(int index, const WCHAR* text)
    {
        // An index of -1 appends at the end; the item is placed at index even in a sorted list
        // box.
        return Answer(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
    }
    // Answers the count of items that remain, or LB_ERR.
    int DeleteString(UINT index) { return Answer(SendMessage(LB_DELETESTRING, index)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() { return Answer(SendMessage(LB_GETCOUNT)); }
    int GetCurSel() { return Answer(SendMessage(LB_GETCURSEL)); }
    // Single-selection list boxes only; -1 clears the selection.
    int SetCurSel(int index) { return Answer(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index))); }
    int GetSel(int index) { return Answer(SendMessage(LB_GETSEL, static_cast<WPARAM>(index))); }
    // LB_SETSEL takes the flag in wParam and the index in lParam, the reverse of most list-box
    // messages; index -1 applies to every item.
    int SetSel(int index, BOOL select = TRUE) { return Answer(SendMessage(LB_SETSEL, select, index)); }
    int GetSelCount() { return Answer(SendMessage(LB_GETSELCOUNT)); }
    // The item's text; empty for an index out of range.
    CString GetText(int index);
    int GetTextLen(int index) { return Answer(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index))); }
    int FindStringExact(int startAfter, const WCHAR* text)
    {
        return Answer(
            SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    DWORD_PTR GetItemData(int index)
    {
        // An error answer (LB_ERR) comes back as that same value in DWORD_PTR form.
        return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index)));
    }
    int SetItemData(int index, DWORD_PTR data)
    {
        return Answer(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
    }
    // The pointer forms reinterpret the same item data, so the two setters overwrite each other.
    void* GetItemDataPtr(int index) { return reinterpret_cast<void*>(GetItemData(index)); }
    int SetItemDataPtr(int index, void* data) { return SetItemData(index, reinterpret_cast<DWORD_PTR>(data)); }
    int GetTopIndex() { return Answer(SendMessage(LB_GETTOPINDEX)); }
    int SetTopIndex(int index) { return Answer(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(index))); }
    int GetItemHeight(int index) { return Answer(SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(index))); }
    int SetItemHeight(int index, UINT height)
    {
        // The height goes in the low word of lParam. The index matters only for a variable-height
        // owner-draw list box.
        return Answer(SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(index), MAKELPARAM(height, 0)));
    }
    int GetItemRect(int index, RECT* rect)
    {
        return Answer(SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
    // The nearest item to point (client coordinates); outside is TRUE when
    // the point lies outside every item.
    UINT ItemFromPoint(POINT point, BOOL& outside);

private:
    // Narrows LRESULT to int; the list box's indexes, counts and error codes all fit.
    static int Answer(LRESULT result) { return static_cast<int>(result); }
};

// Each call acts on SB_CTL, the scroll-bar control itself, not on a window's own scroll bars.
class CScrollBar : public CWnd {
    DECLARE_RUNTIME_CLASS(CScrollBar)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return AfxCreateControl(this, L"SCROLLBAR", nullptr, style, rect, parent, id);
    }
    int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
    // Answers the previous position.
    int SetScrollPos(int position, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, position, redraw); }
    void GetScrollRange(int* minimum, int* maximum) const { ::GetScrollRange(m_hWnd, SB_CTL, minimum, maximum); }
    void SetScrollRange(int minimum, int maximum, BOOL redraw = TRUE)
    {
        ::SetScrollRange(m_hWnd, SB_CTL, minimum, maximum, redraw);
    }
    // cbSize and fMask are set for the caller, who reads the other fields afterwards.
    BOOL GetScrollInfo(SCROLLINFO* info, UINT mask = SIF_ALL);
    BOOL SetScrollInfo(SCROLLINFO* info, BOOL redraw = TRUE);
    void ShowScrollBar(BOOL show = TRUE) { ::ShowScrollBar(m_hWnd, SB_CTL, show); }
    BOOL EnableScrollBar(UINT arrows = ESB_ENABLE_BOTH) { return ::EnableScrollBar(m_hWnd, SB_CTL, arrows); }
};

// Wraps a tooltip control. The tool methods take the tool window and id in the same form as
// AddTool.
class CToolTipCtrl : public CWnd {
    DECLARE_RUNTIME_CLASS(CToolTipCtrl)
public:
    // A tooltip control owned by parent.
    BOOL Create(CWnd* parent, DWORD style = 0);
    // A tool for the window tool (its whole area: TTF_IDISHWND) or, with a
    // rectangle, for that part of tool's client area under the id.
    BOOL AddTool(CWnd* tool, const WCHAR* text, const RECT* rect = nullptr, UINT_PTR toolId = 0);
    void DelTool(CWnd* tool, UINT_PTR toolId = 0);
    void UpdateTipText(const WCHAR* text, CWnd* tool, UINT_PTR toolId = 0);
    // The tool's text; empty for an unknown tool.
    CString GetText(CWnd* tool, UINT_PTR toolId = 0);
    int GetToolCount() { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    // FALSE stops tips from showing while keeping every tool registered.
    void Activate(BOOL active) { SendMessage(TTM_ACTIVATE, active); }
    // A width in pixels makes long tips wrap onto several lines; the answer is the previous width.
    int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
    void SetDelayTime(DWORD which, int milliseconds)
    {
        // which is one of the TTDT_ values. The delay goes in the low word of lParam, so only 16
        // bits of it are kept.
        SendMessage(TTM_SETDELAYTIME, which, MAKELPARAM(milliseconds, 0));
    }
    // Tools added through AddTool get their mouse messages through TTF_SUBCLASS; relaying is for
    // other tools, as CWnd's PreTranslateMessage does.
    void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    // Hides the tip shown now.
    void Pop() { SendMessage(TTM_POP); }

private:
    void FillInToolInfo(TOOLINFOW& info, CWnd* tool, UINT_PTR toolId) const;
};

// The rich-edit control of riched20 (AfxInitRichEdit2 loads it).
class CRichEditCtrl : public CWnd {
    // Creation fails unless the riched20 window class has been registered.
    DECLARE_RUNTIME_CLASS(CRichEditCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return AfxCreateControl(this, RICHEDIT_CLASS20W, nullptr, style, rect, parent, id);
    }
    // Characters, counted as the control counts them (a line break is one).
    LONG GetTextLength() const;
    void SetSel(LONG start, LONG end);
    void GetSel(LONG& start, LONG& end);
    void ReplaceSel(const WCHAR* text, BOOL canUndo = FALSE)
    {
        SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
    }
    CString GetSelText();
    // Text of characters first..last (last -1: to the end).
    CString GetTextRange(LONG first, LONG last);
    DWORD GetDefaultCharFormat(CHARFORMATW& format);
    BOOL SetDefaultCharFormat(CHARFORMATW& format);
    BOOL SetSelectionCharFormat(CHARFORMATW& format);
    // When systemColour is TRUE the system window colour is used and colour is ignored; the answer
    // is the previous background colour.
    COLORREF SetBackgroundColor(BOOL systemColour, COLORREF colour)
    {
        return static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, systemColour, colour));
    }
    // mask chooses which notifications the control sends to its parent; the answer is the previous
    // mask.
    DWORD SetEventMask(DWORD mask) { return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, mask)); }
    // The limit goes in lParam, as EM_EXLIMITTEXT takes it; 0 restores the default limit.
    void LimitText(LONG maximum = 0) { SendMessage(EM_EXLIMITTEXT, 0, maximum); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
    int GetLineCount() { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
};
