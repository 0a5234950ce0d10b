/*
 * Drops access-key prefixes by compacting the text in place; the CString form works on a UTF-16
 * copy.
 */
#include "toolkit/drawing/Mnemonics.h"

#include <cstdint>
#include <string>

void WtpStripMnemonics(char16_t* text) {
    if (!text || reinterpret_cast<uintptr_t>(text) == static_cast<uintptr_t>(-1))
        return;
    char16_t* out = text;
    for (const char16_t* in = text; *in; ++in) {
        if (*in == u'&') {
            // A lone '&' is skipped; "&&" keeps its second '&', so "A&&B&c" becomes "A&Bc".
            if (in[1] != u'&')
                continue;
            ++in;
        }
        *out++ = *in;
    }
    *out = 0;
}

void WtpStripMnemonics(CString& text) {
    std::u16string buffer(text.GetString());
    WtpStripMnemonics(buffer.data());
    text = buffer.c_str();
}
