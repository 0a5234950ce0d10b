// What the dialogs' views share: reading and writing a control's text, and
// the labels in the program's own fonts.
#pragma once

#include <windows.h>

#include <string>

#include "ui/windows/CFontStatic.h"

std::u16string ControlText(HWND dialog, int id);
// Sets the text only when it differs, so an edit being typed in keeps its caret.
void SetControlText(HWND dialog, int id, const std::u16string& text);
// The dim grey of hints and previews: "Arial" 14, plain.
void SetGreyFont(CFontStatic& label);
// A preview line in that font, repainted (erasing).
void ShowGreyLabel(CFontStatic& label, const std::u16string& text);
// An error label: a text shows through ShowErrorLabel, none empties and hides it.
void ShowErrorText(CFontStatic& label, const std::u16string& text);
