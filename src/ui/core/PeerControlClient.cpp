/*
 * Opens a new loopback TCP connection for each request to the peer's local HTTP interface and
 * sends a fixed request text. For queries, it reads one answer through HttpAnswerReader and keeps
 * the body only when the status is 200 and the body fits in kAnswerLimit. Port is looked up on
 * every Connect, so a port the peer stores later is used by the next request. Connect and
 * SendRequest hand their open socket to the caller to close; Query and SendShutdown close it
 * before returning.
 */
#include "ui/core/PeerControlClient.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/TpnLog.h"
#include "messages/TpnXml.h"
#include "persistence/UserPreferences.h"
#include "ui/core/HttpAnswerReader.h"

namespace {

// A failure is only logged, and the socket is still used without that time-out.
void SetTimeout(int socket, int option, int seconds) {
    timeval timeout{seconds, 0};
    if (::setsockopt(socket, SOL_SOCKET, option, &timeout, sizeof timeout) != 0)
        TPN_LOG(TPN_ERROR, "Failed to set %s option.", option == SO_RCVTIMEO ? "RCVTIMEO" : "SNDTIMEO");
}


} // namespace

// Any text before "<?xml" is skipped. On success the unique_ptr takes over the object whose
// pointer ParseFromBuffer filled in.
template <class T>
std::unique_ptr<T> ParseDocument(const std::string& text) {
    const size_t start = text.find("<?xml");
    if (start == std::string::npos)
        return nullptr;
    T* parsed = nullptr;
    if (!TpnXml::ParseFromBuffer(reinterpret_cast<const unsigned char*>(text.data() + start),
                                 static_cast<uint32_t>(text.size() - start), &parsed))
        return nullptr;
    return std::unique_ptr<T>(parsed);
}
// The template is only declared in the header, so every T that other files parse needs an
// instantiation here; PeerEventSubscription uses the PeerClientEvent one.
template std::unique_ptr<PeerClientEvent> ParseDocument<PeerClientEvent>(const std::string&);
template std::unique_ptr<HttpXmlPeerList> ParseDocument<HttpXmlPeerList>(const std::string&);
template std::unique_ptr<Stats> ParseDocument<Stats>(const std::string&);

// A stored value is used only when it is in 1..65535. A missing value, 0 (as StartPeerAfterLogin
// stores) or 70000 all give _configuredPort.
uint16_t PeerControlClient::Port() {
    int port = 0;
    if (_preferences.GetIntValue(u"HTTP Port", port) && port > 0 && port <= 65535)
        return static_cast<uint16_t>(port);
    return _configuredPort;
}

int PeerControlClient::Connect(int receiveTimeoutSeconds) {
    // With SOCK_CLOEXEC, a program started by exec, such as the peer, does not inherit this
    // socket.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(Port());
    // Set before connecting: the send time-out also bounds the connect, which
    // would otherwise wait out the SYN retries (minutes) when the port belongs
    // to a program whose listen queue is full.
    SetTimeout(socket, SO_SNDTIMEO, 1);
    // The subscription passes 2 s here, so its recv returns regularly even from a silent peer.
    SetTimeout(socket, SO_RCVTIMEO, receiveTimeoutSeconds);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

int PeerControlClient::SendRequest(const char* request, int receiveTimeoutSeconds) {
    const int socket = Connect(receiveTimeoutSeconds);
    if (socket < 0)
        return -1;
    // On a failed send the socket is closed here, so a caller only ever gets a socket whose
    // request SendAll reported sent.
    if (!SendAll(socket, request, std::strlen(request))) {
        ::close(socket);
        return -1;
    }
    return socket;
}

bool PeerControlClient::SendShutdown() {
    // No answer is read, so true means only that the command went out, not that the peer acted on
    // it.
    const int socket = SendRequest(peer_requests::kShutdown, 1);
    if (socket < 0)
        return false;
    ::close(socket);
    return true;
}

bool PeerControlClient::Query(const char* request, int receiveTimeoutSeconds, std::string& body) {
    const int socket = SendRequest(request, receiveTimeoutSeconds);
    if (socket < 0)
        return false;
    HttpAnswerReader reader(socket);
    HttpAnswerHead head;
    // The && chain stops early, so a non-200 head is never followed by a body read.
    const bool answered = reader.ReadHead(head) && head.status == 200 && reader.ReadBody(head, kAnswerLimit, body);
    ::close(socket);
    return answered;
}

std::unique_ptr<HttpXmlPeerList> PeerControlClient::QueryPeerBuddies() {
    std::string body;
    // Receive time-out is 2 s for the buddy list and 3 s for stats; a timed-out read makes Query
    // fail and gives null.
    return Query(peer_requests::kBuddies, 2, body) ? ParseDocument<HttpXmlPeerList>(body) : nullptr;
}

std::unique_ptr<Stats> PeerControlClient::QueryPeerStats() {
    std::string body;
    return Query(peer_requests::kStats, 3, body) ? ParseDocument<Stats>(body) : nullptr;
}
