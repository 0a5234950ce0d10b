/*
 * Tests 1 to 3 incomplete give blocked. All six mapping back to the host's address and local ports
 * give no NAT. Otherwise a mapping base from the first three mapped ports is added to a filtering
 * bit from tests 4 and 5.
 */
#include "nat/NatClassification.h"

#include "foundation/TpnLog.h"

namespace {

// Tests 1 to 3 count as done only when every address and port in the record is non-zero.
bool completed(const NatTestRecord& record)
{
    return record.localPort != 0 && record.mappedAddress != 0 && record.mappedPort != 0 && record.serverAddress != 0
           && record.serverPort != 0;
}

// The host's own address and port came back in every test.
bool mappedToItself(const NatTestRecords& records)
{
    for (const NatTestRecord& record : records) {
        // Every record must hold a non-zero mapped port, so no NAT needs all six tests answered.
        if (record.mappedAddress != records[0].hostAddress || record.mappedPort != record.localPort
            || record.mappedPort == 0)
            return false;
    }
    return true;
}

NatCategory mappingBase(const NatTestRecords& records)
{
    const uint32_t p1 = records[0].mappedPort;
    const uint32_t p2 = records[1].mappedPort;
    const uint32_t p3 = records[2].mappedPort;
    if (p1 == p2 && p2 == p3)
        return kNatCone;
    // Unsigned differences: a port below its predecessor is never "close".
    if (p2 - p1 < 10 || p3 - p2 < 10)
        return kNatSymmetricSmall;
    return kNatSymmetricRandom;
}

NatCategory filterBit(const NatTestRecords& records)
{
    if (records[3].mappedPort != 0)
        return kNatFilterOpen;
    if (records[4].mappedPort != 0)
        return kNatFilterAddress;
    return kNatFilterPort;
}

} // namespace

NatCategory classifyNatTests(const NatTestRecords& records, const char* name1, int port1, const char* name2,
                             int port2)
{
    for (int i = 0; i < 3; ++i) {
        if (!completed(records[i])) {
            TPN_LOG(TPN_ERROR, "NAT test %d failed with NAT Address %ld:%d", i,
                    static_cast<long>(static_cast<int32_t>(records[i].mappedAddress)), records[i].mappedPort);
            return kNatBlocked;
        }
    }
    if (mappedToItself(records)) {
        TPN_LOG(TPN_INFO, "No NAT detected when testing against STUN servers <%s> & <%s> at port %d & %d", name1,
                name2, port1, port2);
        return kNatNone;
    }
    // Example: cone 0x1001 plus an answered test 4 (0x10) gives 0x1011, the value of kNatNone.
    // Ports 40000, 40002, 40004 with only test 5 answered give 0x2101 + 0x20 = 0x2121.
    return static_cast<NatCategory>(mappingBase(records) + filterBit(records));
}
