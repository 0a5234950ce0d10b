// The STUN client: one UDP socket that sends RFC 3489 Binding Requests to a
// STUN server and reads the answers back.
//
// Blocks on the caller's thread; used by one thread at a time. Answers are
// matched to requests by the first byte of the transaction id (the tag).
#pragma once

#include <cstdint>

#include "nat/StunMessage.h"
#include "nat/TPUdpSocket.h"

// The three requests the NAT test sends.
enum class StunRequest {
    Ping,               // plain Binding Request
    ChangePort,         // answer from the server's other port
    ChangePortChangeIP, // answer from the server's other address and port
};

class CStun {
public:
    CStun();
    virtual ~CStun();
    CStun(const CStun&) = delete;
    CStun& operator=(const CStun&) = delete;

    // Opens the socket on address:port and writes the bound values back.
    bool Bind(uint16_t& port, uint32_t& address);
    void Close() { m_socket.Close(); }

    // Resolve the server name (a ":port" suffix overrides the default port)
    // into stunAddr and send one request there with the tag.
    bool Ping(const char* pszHostName, int wDefaultPort, int tag);
    bool ChangePort(const char* name, int defaultPort, int tag);
    bool ChangePortChangeIP(const char* name, int defaultPort, int tag);
    bool Send(StunRequest request, const char* name, int defaultPort, int tag);

    // Sends one Binding Request to the server. (The parameter shares the
    // member's name so that the failed checks read as they always have.)
    bool SendRequest(const StunAddress4& stunAddr, bool changePort, bool changeIp, int tag);

    // Waits up to timeoutMs for one answer and parses it; on success
    // stunAddr becomes the address the answer came from.
    bool Response(StunMessage& message, int timeoutMs);

    // Sends the request and waits for the answer carrying the tag, resending
    // after every 250 ms without one, for at most 2000 ms. True when the
    // tagged answer is in the message; otherwise the message is cleared.
    bool SendMsg(StunRequest request, const char* name, int defaultPort, int tag, StunMessage& message);

    // Hairpin probe: client2 sends a request tagged 60 to client1's public
    // address (address1:port1) and client1 one to client2's (address2:port2),
    // again after every 250 ms wait of client2. True as soon as client2 reads
    // a message tagged 60, i.e. the NAT loops its own traffic back inside;
    // false after 2000 ms.
    static bool Ping(CStun& client1, uint32_t address1, uint16_t port1, CStun& client2, uint32_t address2,
                     uint16_t port2);

    TPUdpSocket m_socket;
    StunAddress4 stunAddr; // destination of the next request, source of the last answer

private:
    bool SendToNamedServer(const char* name, int defaultPort, bool changePort, bool changeIp, int tag,
                           const char* resolveFailure, const char* sendFailure);
};
