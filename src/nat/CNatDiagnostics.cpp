/*
 * Binds two STUN clients to ports drawn from a random source, retrying on other drawn ports and
 * finally on a system-chosen one. It then sends six requests, set by a fixed table, through socket
 * A or B to server 1 or 2 on port 1 or 2. For each test it records the local port, the host
 * address, the mapped address and port the reply carried, and the client's server address. When
 * tests 1 and 6 both returned a mapped address, it pings between the two sockets through those
 * addresses to set the hairpin flag. The draw function can be supplied, and the overload without
 * it uses stunRandomDraw.
 */
#include "nat/CNatDiagnostics.h"

#include <arpa/inet.h>

#include "foundation/TpnLog.h"
#include "nat/CStun.h"
#include "nat/StunRandom.h"
#include "nat/StunServerName.h"
#include "platform/NetworkInterfaces.h"

namespace {

// The number of failed binds on specific ports allowed before the code falls back to port 0.
constexpr int kBindAttempts = 5;

// The started and retry texts are followed by the port and a full stop.
struct BindTexts {
    const char* started;
    const char* retry;
    const char* failed;
    const char* failedOnAnyPort;
    const char* succeeded;
};

const BindTexts kSocketATexts = {
    "CNatDiagnostics::DoTests: socketA.Bind() started on port ",
    "CNatDiagnostics::DoTests: socketA.Bind() retry on port ",
    "CNatDiagnostics::DoTests: socketA.Bind() failed.",
    "CNatDiagnostics::DoTests: socketA.Bind( 0 ) FAILED",
    "CNatDiagnostics::DoTests: socketA.Bind() succeeded.",
};

const BindTexts kSocketBTexts = {
    "CNatDiagnostics::DoTests: socketB.Bind() started on port ",
    "CNatDiagnostics::DoTests: socketB.Bind() retry port ",
    "CNatDiagnostics::DoTests(): socketB.Bind() failed",
    "CNatDiagnostics::DoTests(): socketB.Bind( 0 ) FAILED",
    "CNatDiagnostics::DoTests: socketB.Bind() succeeded.",
};

// Binds on the first port, then on up to four freshly drawn ones, then on
// any port the system picks. Writes the bound port and address back.
bool bindWithRetries(CStun& client, uint16_t& port, uint32_t& address, const BindTexts& texts,
                     const CNatDiagnostics::PortDraw& draw)
{
    // Worked trace: the first port fails, so a new port is drawn and tried, and each failure
    // counts one. The fifth failed bind sets the count to 5, and the port drawn just then is
    // logged as a retry but never tried. Port 0 is bound instead, and if that also fails, the
    // function returns false.
    TPN_LOG(TPN_INFO, "%s%d.", texts.started, port);
    for (int failures = 0; !client.Bind(port, address);) {
        port = static_cast<uint16_t>(natPortFromDraw(draw()));
        TPN_LOG(TPN_INFO, "%s%d.", texts.retry, port);
        if (++failures == kBindAttempts) {
            TPN_LOG(TPN_INFO, "%s", texts.failed);
            // Port 0 leaves the choice to the system; Bind writes back the port actually used.
            port = 0;
            if (!client.Bind(port, address)) {
                TPN_LOG(TPN_INFO, "%s", texts.failedOnAnyPort);
                return false;
            }
            break;
        }
    }
    TPN_LOG(TPN_INFO, "%s", texts.succeeded);
    return true;
}

// One test: socket A or B, server 1 or 2 host, port 1 or 2 port, and the request to send.
struct NatTest {
    bool socketB;
    bool server2;
    bool port2;
    StunRequest request;
    const char* failureText;
};

// Row i becomes test i + 1. Rows 4 to 6 use socket B, and row 6's mapped address feeds the hairpin
// ping.
const NatTest kTests[kNatTestCount] = {
    {false, false, false, StunRequest::Ping, "UDP may be blocked: socketA.SendMsg() failed."},
    {false, false, true, StunRequest::Ping,
     "NAT may restrict follow on packets to different ports: socketA.SendMsg() failed."},
    {false, true, false, StunRequest::Ping,
     "NAT may restrict follow on packets to different IP addresses: socketA.SendMsg() failed."},
    {true, true, true, StunRequest::ChangePortChangeIP, "Test 4: socketA.SendMsg() failed."},
    {true, true, true, StunRequest::ChangePort, "Test 5: socketB.SendMsg() failed."},
    {true, true, true, StunRequest::Ping, "Test 5: socketB.SendMsg() failed."},
};

// This host's address as the STUN servers would see it without a NAT: the
// address the sockets are bound to or, when they listen on all interfaces,
// the one the route toward server 1 leaves from.
uint32_t hostAddress(uint32_t boundAddress, const char* server1, int port1)
{
    // A nonzero bound address is taken as it is.
    if (boundAddress != 0)
        return boundAddress;
    StunAddress4 server{};
    uint32_t source = 0;
    // The result is 0 when the server name does not parse or no route source is found. The lookup
    // takes network order and the result goes back to host order.
    if (!stunParseServerName(server1, port1, server) || !findSourceAddressToward(htonl(server.addr), source))
        return 0;
    return ntohl(source);
}

} // namespace

// Maps a draw from 0 to kStunRandomMax onto ports 5000 to 65000; a draw of half the maximum gives
// 35000.
int natPortFromDraw(int draw)
{
    return 5000 + static_cast<int>(draw / static_cast<double>(kStunRandomMax) * 60000);
}

bool CNatDiagnostics::DoTests(const char* pSTUN01, const char* pSTUN02, uint32_t localAddress, int wSTUN01port,
                              int wSTUN02port, NatTestRecords& records, bool& hairpin)
{
    return DoTests(pSTUN01, pSTUN02, localAddress, wSTUN01port, wSTUN02port, records, hairpin, stunRandomDraw);
}

bool CNatDiagnostics::DoTests(const char* pSTUN01, const char* pSTUN02, uint32_t localAddress, int wSTUN01port,
                              int wSTUN02port, NatTestRecords& records, bool& hairpin, const PortDraw& draw)
{
    // Both servers and both ports are required, and a missing one fails before anything is bound.
    if (pSTUN01 == NULL || wSTUN01port == 0 || pSTUN02 == NULL || wSTUN02port == 0) {
        TPN_ASSERT(false);
        TPN_LOG(TPN_INFO, "pSTUN01 == NULL || wSTUN01port == 0 || pSTUN02 == NULL ||wSTUN02port == 0");
        return false;
    }
    hairpin = false;
    // Records are zeroed first, so an early failure leaves them at zero.
    for (NatTestRecord& record : records)
        record = NatTestRecord{};

    const int firstPort = natPortFromDraw(draw());
    CStun clientA;
    uint16_t portA = static_cast<uint16_t>(firstPort);
    uint32_t addressA = localAddress;
    if (!bindWithRetries(clientA, portA, addressA, kSocketATexts, draw))
        return false;
    CStun clientB;
    // Socket B starts one above the original draw, whatever port socket A ended on.
    uint16_t portB = static_cast<uint16_t>(firstPort + 1);
    uint32_t addressB = localAddress;
    if (!bindWithRetries(clientB, portB, addressB, kSocketBTexts, draw))
        return false;

    // Every record gets the same host address, derived from socket A's bound address.
    const uint32_t host = hostAddress(addressA, pSTUN01, wSTUN01port);
    for (int i = 0; i < kNatTestCount; ++i) {
        const NatTest& test = kTests[i];
        CStun& client = test.socketB ? clientB : clientA;
        NatTestRecord& record = records[i];
        record.testNumber = i + 1;
        record.hostAddress = host;
        record.localPort = test.socketB ? portB : portA;

        StunMessage message;
        // A failed send is only logged. The record is still filled from message, and the remaining
        // tests still run.
        if (!client.SendMsg(test.request, test.server2 ? pSTUN02 : pSTUN01, test.port2 ? wSTUN02port : wSTUN01port,
                            record.testNumber, message))
            TPN_LOG(TPN_INFO, "%s", test.failureText);
        record.mappedAddress = message.mappedAddress.ipv4.addr;
        record.mappedPort = message.mappedAddress.ipv4.port;
        record.serverAddress = client.stunAddr.addr;
        record.serverPort = client.stunAddr.port;
    }

    // Hairpin is tested only when tests 1 and 6 both recorded a nonzero mapped address; otherwise
    // it stays false.
    if (records[0].mappedAddress != 0 && records[5].mappedAddress != 0)
        hairpin = CStun::Ping(clientA, records[0].mappedAddress, static_cast<uint16_t>(records[0].mappedPort), clientB,
                              records[5].mappedAddress, static_cast<uint16_t>(records[5].mappedPort));
    clientA.Close();
    clientB.Close();
    return true;
}
