/*
 * Logs already formatted text through a fixed "%s", so percent signs in it print as they stand.
 */
#include "host/HostLog.h"

#include "foundation/TpnLog.h"

void HostLogText(int32_t level, const char* file, int32_t line, const char* utf8Text) {
    tpn_log_message(level, file, line, "%s", utf8Text);
}
