// Logs a failed internal check with a fixed condition text and carries on:
// people search the logs for these texts, which need not spell the
// expression tested.
#pragma once

#include "foundation/TpnLog.h"

#define XMPP_CHECK(condition, text)                                                   \
    do {                                                                              \
        if (!(condition))                                                             \
            tpn_log_message(TPN_ERROR, __FILE__, __LINE__, "Assertion failure <%s>", text); \
    } while (0)
