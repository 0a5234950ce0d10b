// The font port of the face choices, answered by this process's system:
// installed faces from the screen DC, the stock GUI font, the non-client
// metrics' menu font and the version record.
#pragma once

#include "toolkit/drawing/FontChoice.h"

class CWtpSystemFontPort : public CWtpFontPort {
public:
    bool FontExists(const char16_t* face) override;
    WtpFontFace DefaultGuiFont() override;
    WtpFontFace MenuFont() override;
    bool IsWin2KOrGreater() override;
};
