/*
 * Sends STUN Binding Requests over one UDP socket and reads the answers. The named senders resolve
 * a server into stunAddr and encode one tagged request; Response reads and parses one datagram,
 * then overwrites stunAddr with its sender. SendMsg combines them, resending until an answer whose
 * id[0] equals the tag arrives or the window ends. Bind must open the socket before any send or
 * read.
 */
#include "nat/CStun.h"

#include <chrono>
#include <vector>

#include "foundation/TpnLog.h"
#include "nat/StunCodec.h"
#include "nat/StunServerName.h"

namespace {

// A failed wait is followed by a resend. If every wait runs its full 250 ms, the 2000 ms window
// allows the request plus eight resends.
constexpr int kPollMs = 250;
constexpr std::chrono::milliseconds kAnswerWindow(2000);
// Both hairpin sockets send requests with this tag, and the probe accepts only a message whose
// id[0] equals it.
constexpr int kHairpinTag = 60;
constexpr int kRequestBufferSize = 2048;
constexpr int kAnswerBufferSize = 65536;

const char* sendFailureText(StunRequest request)
{
    switch (request) {
    case StunRequest::ChangePort:
        return "SendMsg(): ChangePort() returned false";
    case StunRequest::ChangePortChangeIP:
        return "SendMsg(): ChangePortChangeIP() returned false";
    case StunRequest::Ping:
        break;
    }
    return "SendMsg(): Ping() returned false";
}

bool elapsed(std::chrono::steady_clock::time_point since, std::chrono::milliseconds window)
{
    return std::chrono::steady_clock::now() - since >= window;
}

} // namespace

CStun::CStun() : stunAddr{} {}

CStun::~CStun() = default;

bool CStun::Bind(uint16_t& port, uint32_t& address)
{
    // Both port and address are in-out: they choose what to bind and receive what the socket
    // reports it bound.
    if (!m_socket.OpenPort(address, port)) {
        TPN_LOG(TPN_INFO, "CStun::Bind(): m_socket.OpenPort() failed");
        return false;
    }
    port = m_socket.BoundPort();
    address = m_socket.BoundAddress();
    return true;
}

bool CStun::SendRequest(const StunAddress4& stunAddr, bool changePort, bool changeIp, int tag)
{
    TPN_ASSERT(stunAddr.addr != 0);
    TPN_ASSERT(stunAddr.port != 0);
    StunMessage request;
    // An empty user name adds no USERNAME attribute. The tag's low byte becomes id[0], which is
    // what answers are matched on.
    stunBuildBindingRequest(request, StunAtrString{}, changePort, changeIp, tag);
    unsigned char buffer[kRequestBufferSize];
    // The empty password leaves MESSAGE-INTEGRITY out; a zero length means the request did not fit
    // the buffer.
    const int len = stunEncodeMessage(request, buffer, sizeof(buffer), "");
    TPN_ASSERT(len > 0);
    if (len <= 0 || !m_socket.SendDatagram(buffer, len, stunAddr.addr, stunAddr.port)) {
        TPN_LOG(TPN_INFO, "CStun::SendRequest(): stunEncodeMessage() failed");
        return false;
    }
    return true;
}

// The three senders differ only in the change flags: Ping asks for none, ChangePort for the port,
// ChangePortChangeIP for both.
bool CStun::Ping(const char* pszHostName, int wDefaultPort, int tag)
{
    TPN_ASSERT(pszHostName && pszHostName[0] && wDefaultPort);
    return SendToNamedServer(pszHostName, wDefaultPort, false, false, tag, "CStun::Ping(): stunParseServerName() failed",
                             "CStun::Ping(): SendRequest() failed");
}

bool CStun::ChangePort(const char* name, int defaultPort, int tag)
{
    TPN_ASSERT(name);
    return SendToNamedServer(name, defaultPort, true, false, tag, "CStun::ChangePort(): stunParseServerName() failed",
                             "CStun::ChangePort(): SendRequest() failed");
}

bool CStun::ChangePortChangeIP(const char* name, int defaultPort, int tag)
{
    TPN_ASSERT(name);
    return SendToNamedServer(name, defaultPort, true, true, tag,
                             "CStun::ChangePortChangeIP(): stunParseServerName() failed",
                             "CStun::ChangePortChangeIP(): SendRequest() failed");
}

bool CStun::SendToNamedServer(const char* name, int defaultPort, bool changePort, bool changeIp, int tag,
                              const char* resolveFailure, const char* sendFailure)
{
    // Cleared first so the previous server's address cannot survive a failed resolve.
    stunAddr = StunAddress4{};
    if (!stunParseServerName(name, defaultPort, stunAddr)) {
        stunAddr.port = 0xFFFF;
        TPN_LOG(TPN_INFO, "%s", resolveFailure);
        return false;
    }
    if (!SendRequest(stunAddr, changePort, changeIp, tag)) {
        TPN_LOG(TPN_INFO, "%s", sendFailure);
        return false;
    }
    return true;
}

bool CStun::Send(StunRequest request, const char* name, int defaultPort, int tag)
{
    switch (request) {
    case StunRequest::ChangePort:
        return ChangePort(name, defaultPort, tag);
    case StunRequest::ChangePortChangeIP:
        return ChangePortChangeIP(name, defaultPort, tag);
    case StunRequest::Ping:
        break;
    }
    return Ping(name, defaultPort, tag);
}

bool CStun::Response(StunMessage& message, int timeoutMs)
{
    message = StunMessage{};
    std::vector<unsigned char> buffer(kAnswerBufferSize);
    int nBytesRead = 0;
    uint32_t sourceIp = 0;
    uint16_t sourcePort = 0;
    if (!m_socket.GetDatagram(buffer.data(), static_cast<int>(buffer.size()), &nBytesRead, &sourceIp, &sourcePort,
                              timeoutMs)) {
        TPN_LOG(TPN_INFO, "CStun::Response(): m_socket.GetDatagram() failed");
        return false;
    }
    if (nBytesRead == 0) {
        TPN_LOG(TPN_INFO, "CStun::Response(): nBytesRead() is 0");
        return false;
    }
    if (!stunParseMessage(buffer.data(), nBytesRead, message)) {
        TPN_LOG(TPN_INFO, "CStun::Response(): stunParseMessage() failed");
        return false;
    }
    stunAddr.addr = sourceIp;
    stunAddr.port = sourcePort;
    return true;
}

bool CStun::SendMsg(StunRequest request, const char* name, int defaultPort, int tag, StunMessage& message)
{
    message = StunMessage{};
    TPN_LOG(TPN_INFO, "SendMsg(): =============================================");
    if (!Send(request, name, defaultPort, tag)) {
        TPN_LOG(TPN_INFO, "%s", sendFailureText(request));
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // A failed read resends; an answer with another tag does not, and the loop only waits
        // again. Example: for tag 3, a late answer with id[0] 2 is skipped and the next read
        // follows at once.
        if (!Response(message, kPollMs)) {
            // Every send resolves the name again: the server may have moved.
            if (!Send(request, name, defaultPort, tag)) {
                TPN_LOG(TPN_INFO, "%s", sendFailureText(request));
                message = StunMessage{};
                return false;
            }
        } else if (message.msgHdr.id[0] == static_cast<uint8_t>(tag)) {
            TPN_LOG(TPN_INFO, "SendMsg(): returning true");
            return true;
        }
        if (elapsed(start, kAnswerWindow)) {
            TPN_LOG(TPN_INFO, "SendMsg(): bResponse is FALSE");
            // A late answer to another test must not pass for this test's.
            message = StunMessage{};
            return false;
        }
    }
}

// Only client2 reads, so the tagged message it accepts is client1's request to public2. client2's
// request to public1 also goes out every round.
bool CStun::Ping(CStun& client1, uint32_t address1, uint16_t port1, CStun& client2, uint32_t address2,
                 uint16_t port2)
{
    const StunAddress4 public1{port1, address1};
    const StunAddress4 public2{port2, address2};
    const auto start = std::chrono::steady_clock::now();
    StunMessage message;
    for (;;) {
        // A failed send is only logged; the probe keeps looping until the window ends.
        if (!client2.SendRequest(public1, false, false, kHairpinTag))
            TPN_LOG(TPN_INFO, "CStun::Ping(): SendRequest() failed");
        if (!client1.SendRequest(public2, false, false, kHairpinTag))
            TPN_LOG(TPN_INFO, "CStun::Ping(): SendRequest() failed");
        if (client2.Response(message, kPollMs) && message.msgHdr.id[0] == kHairpinTag)
            return true;
        if (elapsed(start, kAnswerWindow))
            return false;
    }
}
