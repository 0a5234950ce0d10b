/*
 * Checks the arguments, runs the six STUN tests and hands their records to the classifier. A
 * missing name, a zero port or tests that could not be run give kNatUntested instead.
 */
#include "nat/NatDiag.h"

#include "foundation/TpnLog.h"
#include "nat/CNatDiagnostics.h"
#include "nat/NatClassification.h"

NatCategory DetectNatCategory(uint32_t localAddress, const char* stunServer1, int port1, const char* stunServer2,
                              int port2)
{
    if (!stunServer1 || !stunServer2 || port1 == 0 || port2 == 0) {
        TPN_ASSERT(false);
        return kNatUntested;
    }
    NatTestRecords records;
    bool hairpin = false;
    if (!CNatDiagnostics::DoTests(stunServer1, stunServer2, localAddress, port1, port2, records, hairpin)) {
        TPN_LOG(TPN_ERROR, "Unable to Test NAT against STUN servers <%s> & <%s> at port %d & %d", stunServer1,
                stunServer2, port1, port2);
        return kNatUntested;
    }
    return classifyNatTests(records, stunServer1, port1, stunServer2, port2);
}
