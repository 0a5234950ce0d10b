// Windows font structures as the toolkit builds its fonts from them.
#pragma once

#include <windows.h>

// A LOGFONT whose every byte starts zero.
struct CWtpLogFont : LOGFONTW {
    CWtpLogFont() : LOGFONTW{} {}
};

// The system's non-client metrics in the 500-byte layout every Windows
// version from 2000 on accepts (without the padded-border field), read at
// construction; all zero when the system refuses.
struct CWtpNonClientMetrics : NONCLIENTMETRICSW {
    static constexpr UINT kSize = 500;
    CWtpNonClientMetrics();
};
static_assert(sizeof(NONCLIENTMETRICSW) >= CWtpNonClientMetrics::kSize, "the short layout is a prefix");
