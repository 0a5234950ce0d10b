/*
 * Fills the non-client metrics once at construction through the system API wrapper, passing the
 * short 500-byte size.
 */
#include "toolkit/drawing/FontStructs.h"

#include "toolkit/common/SysApi.h"

CWtpNonClientMetrics::CWtpNonClientMetrics() : NONCLIENTMETRICSW{} {
    cbSize = kSize;
    GetSysApi().SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, kSize, static_cast<NONCLIENTMETRICSW*>(this), 0);
}
