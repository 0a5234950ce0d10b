/*
 * Helpers the dialog views share: moving text between controls and u16string, and styling
 * CFontStatic labels as grey hints or red errors.
 */
#include "ui/windows/DialogControls.h"

#include "winelib/WideText.h"

std::u16string ControlText(HWND dialog, int id)
{
    const HWND control = GetDlgItem(dialog, id);
    // The buffer is sized by GetWindowTextLengthW and the call is given one more character for the
    // terminator. The string is then cut to the count actually copied, and is empty when that
    // count is zero or negative.
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(control)), u'\0');
    const int length = GetWindowTextW(control, reinterpret_cast<WCHAR*>(text.data()), static_cast<int>(text.size()) + 1);
    text.resize(static_cast<size_t>(length > 0 ? length : 0));
    return text;
}

void SetControlText(HWND dialog, int id, const std::u16string& text)
{
    if (ControlText(dialog, id) != text)
        SetDlgItemTextW(dialog, id, AsWide(text));
}

void SetGreyFont(CFontStatic& label)
{
    label.SetFont(L"Arial", 14, RGB(105, 105, 105), 0);
}

void ShowGreyLabel(CFontStatic& label, const std::u16string& text)
{
    SetGreyFont(label);
    label.SetWindowText(AsWide(text));
    // Invalidate(TRUE) erases the background, so the old text does not remain under the new one.
    label.Invalidate(TRUE);
}

void ShowErrorText(CFontStatic& label, const std::u16string& text)
{
    if (!text.empty()) {
        ShowErrorLabel(text, label);
        return;
    }
    label.SetWindowText(L"");
    label.ShowWindow(SW_HIDE);
}
