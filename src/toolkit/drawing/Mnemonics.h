// Access-key prefixes taken out of menu and button texts: each '&' goes,
// except that "&&" stands for one '&'.
#pragma once

#include "framework/CString.h"

void WtpStripMnemonics(CString& text);
// In place on a zero-terminated buffer; null and the value -1 (which
// callers pass for "no text") are left alone.
void WtpStripMnemonics(char16_t* text);
