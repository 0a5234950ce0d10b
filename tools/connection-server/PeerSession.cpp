/*
 * Serves one peer connection by reading framed messages and dispatching each one: list requests
 * are answered in place, and ACCEPT and CONNECT start the rendezvous through the shared broker. An
 * ACCEPT session registers as a serving side and waits for a pairing. A CONNECT session claims
 * that registration, waits for both UDP probes, builds the RDV, offers it through the broker,
 * waits for the serving session to report its write via Deliver, and then sends the same text to
 * its own peer. For the relay, the serving session hands its socket to the broker, and the
 * browsing thread runs the pump on both sockets. Every wait is cut into kWaitSlice pieces so that
 * the stop flag and a peer's close are noticed.
 */
#include "PeerSession.h"

#include "RandomHex.h"
#include "RelayPump.h"
#include "TransportTable.h"
#include "foundation/TpnLog.h"
#include "network/SocketUtils.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The largest message written; SendText refuses longer ones, and the list answer is trimmed to
// fit.
constexpr int kMaxMessageLength = 4096;
constexpr int kHandshakeLimitMs = 10000;
constexpr int kWriteLimitMs = 30000;
constexpr int kSocketTimeoutS = 30;
// 200 ms slice shared by the broker waits and by the abort check of blocking reads.
constexpr milliseconds kWaitSlice{200};
// How long a browsing side waits for the serving side to take its RDV.
constexpr seconds kDeliveryLimit{10};
// A peer's wait for its buddy when the command gives none.
constexpr unsigned int kDefaultCommandTimeoutS = 60;
// 32 random bytes give a 64-character uppercase session key.
constexpr int kSessionKeyBytes = 32;

// Lets a blocking read look at the server's stop flag every 200 ms and give up once it is set.
class StopCallback : public TcpStringIO::AbortCallback {
public:
    explicit StopCallback(const std::atomic<bool>& stop) : _stop(stop) {}
    int GetPollInterval() override { return static_cast<int>(kWaitSlice.count()); }
    bool ShouldAbort() override { return _stop.load(); }

private:
    const std::atomic<bool>& _stop;
};

// A side's public UDP address: what its probe came from or, without probes,
// the local address its profile gives.
XmlSockAddr publicUdpAddress(const Registration& registration, const UdpSighting& sighting, bool withoutUdp)
{
    // An observed probe wins. The profile's local address is used only in the no-UDP mode;
    // otherwise, or when the profile text does not parse, the address is empty.
    if (sighting.seen)
        return XmlSockAddr(sighting.from);
    PeerProfile profile;
    const std::string& text =
        registration.serving ? registration.command.peerServerProfile : registration.command.peerClientProfile;
    if (withoutUdp && profile.FromXmlString(text.c_str()))
        return profile.peerLocalUdpAddr;
    return XmlSockAddr();
}

bool isBuddy(const std::vector<std::string>& buddies, const std::string& screenName)
{
    return std::any_of(buddies.begin(), buddies.end(),
                       [&](const std::string& buddy) { return sameScreenName(buddy, screenName); });
}

// Yields null when the text is not a message of type T, which lets HandleMessage try one type and
// then the next; the parsed object is owned by the result.
template <class T>
std::unique_ptr<T> parse(const std::string& text)
{
    T* parsed = nullptr;
    if (!TpnXml::ParseFromBuffer(reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<uint32_t>(text.size()), &parsed))
        return nullptr;
    return std::unique_ptr<T>(parsed);
}

} // namespace

PeerSession::PeerSession(ServerContext& context, int socket, const sockaddr_in& remoteAddress)
    : _context(context), _socket(socket), _connection(std::make_unique<PeerConnection>(remoteAddress, socket))
{
    sockaddrToString(remoteAddress, _peerText);
}

PeerSession::~PeerSession() = default;

void PeerSession::Run()
{
    // enableKeepAlive is the helper from the relay pump, so sessions and relays share the same
    // keepalive timing.
    enableKeepAlive(_socket);
    setSocketReceiveTimeout(kSocketTimeoutS, _socket);
    setSocketSendTimeout(_socket, kSocketTimeoutS);
    socklen_t length = sizeof(_reachedAddress);
    // The local address the peer connected to becomes the server IP in list answers unless a
    // public address is configured.
    getsockname(_socket, reinterpret_cast<sockaddr*>(&_reachedAddress), &length);
    // A TLS handshake that fails or exceeds 10 s ends the session before anything is read.
    if (_context.tls != nullptr && !_connection->Accept(_context.tls, kHandshakeLimitMs))
        return;
    TPN_LOG(TPN_INFO, "Connection from %s", _peerText.c_str());
    StopCallback stop(_context.stop);
    while (!Stopping()) {
        std::string text;
        // Waits up to the idle limit for one message; any result but kDone (close, timeout, stop
        // abort) ends the loop.
        int result = _connection->ReadStringBlocking(_context.options.idleTimeoutS * 1000, text, &stop);
        _connection->Reset();
        if (result == TcpStringIO::kPeerClosed)
            TPN_LOG(TPN_DEBUG, "Connection from %s closed by the peer", _peerText.c_str());
        if (result != TcpStringIO::kDone)
            break;
        if (!HandleMessage(text))
            break;
    }
    TPN_LOG(TPN_INFO, "Connection from %s ended", _peerText.c_str());
}

bool PeerSession::HandleMessage(const std::string& text)
{
    // A list request is tried first; only text that is not one is parsed as a command.
    if (auto request = parse<XmlCommandListRequest>(text))
        return AnswerListRequest(*request);
    auto command = parse<XmlCommand>(text);
    if (!command) {
        TPN_LOG(TPN_WARNING, "Unreadable message from %s", _peerText.c_str());
        return false;
    }
    if (command->commandType != XML_COMMAND_ACCEPT && command->commandType != XML_COMMAND_CONNECT) {
        TPN_LOG(TPN_WARNING, "Unexpected command %d from %s", static_cast<int>(command->commandType),
                _peerText.c_str());
        return false;
    }
    // Credentials are checked on every command, not once per connection.
    if (!_context.accounts.Accepts(command->me.screenName, command->password)) {
        TPN_LOG(TPN_WARNING, "Account %s refused for %s", command->me.screenName.c_str(), _peerText.c_str());
        return false;
    }
    return command->commandType == XML_COMMAND_ACCEPT ? ServeAccept(*command) : ServeConnect(*command);
}

bool PeerSession::AnswerListRequest(const XmlCommandListRequest& request)
{
    XmlCommandListResponse response;
    // Authentication is checked before the build number, and a scripted error code replaces either
    // result, even OK.
    if (!_context.accounts.Accepts(request.peer.screenName, request.password))
        response.errorCode = XML_AUTHENTICATION_ERROR;
    else if (request.peerBuildNumber < _context.options.minimumBuild)
        response.errorCode = XML_INVALID_PEER_VERSION;
    if (_context.options.script.listErrorCode)
        response.errorCode = static_cast<XmlErrorCode>(*_context.options.script.listErrorCode);
    std::vector<PeerWithState> active;
    // Peers are listed only when no error is set, so any error answer carries an empty list.
    if (response.errorCode == XML_ERROR_OK)
        active = _context.activePeers.ListFor(request.buddies, Clock::now());
    uint32_t serverIp = _reachedAddress.sin_addr.s_addr;
    if (!_context.options.publicAddress.empty())
        inet_pton(AF_INET, _context.options.publicAddress.c_str(), &serverIp);
    for (PeerWithState& entry : active) {
        // connectionServerIP is the address in host byte order, stored as an int.
        entry.peerState.connectionServerIP = static_cast<int>(ntohl(serverIp));
        entry.peerState.connectionServerTCPPort = _context.tcpPort;
        entry.peerState.connectionServerUDPPort = _context.udpPort;
    }
    // A list too long for one message loses its last entries; the peers
    // left out are listed again once others go offline.
    while (true) {
        delete response.activePeers;
        response.activePeers = active.empty() ? nullptr : new std::vector<PeerWithState>(active);
        XmlBuffer buffer;
        if (!TpnXml::SerializeToBuffer(buffer, response))
            return false;
        std::unique_ptr<unsigned char[]> data(buffer.data);
        if (static_cast<int>(buffer.size) <= kMaxMessageLength || active.empty())
            break;
        active.pop_back();
    }
    return Send(response);
}

bool PeerSession::ServeAccept(const XmlCommand& accept)
{
    TPN_LOG(TPN_INFO, "ACCEPT from %s as <%s,%s>", _peerText.c_str(), accept.me.screenName.c_str(),
            accept.me.location.c_str());
    RendezvousBroker& broker = _context.broker;
    // The serving side is listed as active only while it waits here; End runs whether or not a
    // pairing came.
    _context.activePeers.Begin(accept.me, accept.peerServerState);
    std::shared_ptr<Registration> registration = broker.Register(true, accept);
    // A failed REQUEST_UDP skips the wait, but Withdraw still runs and reports any pairing that
    // already arrived.
    bool open = _context.options.script.rdvWithoutUdp || SendRequestUdp(*registration);
    // Each slice that ends without a pairing rechecks stop and whether the peer has closed.
    while (open && !broker.WaitFor([&] { return registration->pairing != nullptr; }, kWaitSlice))
        open = !Stopping() && !PeerHasLeft();
    std::shared_ptr<Pairing> pairing = broker.Withdraw(registration);
    _context.activePeers.End(accept.me);
    // No pairing means stop, close or a failed request; the session ends.
    if (!pairing) {
        TPN_LOG(TPN_INFO, "ACCEPT of <%s,%s> withdrawn", accept.me.screenName.c_str(), accept.me.location.c_str());
        return false;
    }
    // A write to a peer that has just closed still succeeds: its close is
    // looked for first, so that the buddy is paired with a live registration.
    if (!open || PeerHasLeft() || !SendText(pairing->servingAnswer)) {
        // Failed tells the waiting browsing side to try another serving registration.
        broker.Deliver(pairing, Pairing::Delivery::Failed, -1);
        return false;
    }
    if (!pairing->relay) {
        // Without the relay the connection stays open for further messages.
        broker.Deliver(pairing, Pairing::Delivery::Written, -1);
        return true;
    }
    // The socket passes to the broker for the browsing side's pump, so this session must end
    // without touching it.
    broker.Deliver(pairing, Pairing::Delivery::Written, _connection->ReleaseForRelay());
    return false;
}

bool PeerSession::ServeConnect(const XmlCommand& connect)
{
    TPN_LOG(TPN_INFO, "CONNECT from %s as <%s,%s> to <%s,%s>", _peerText.c_str(), connect.me.screenName.c_str(),
            connect.me.location.c_str(), connect.aPeer.screenName.c_str(), connect.aPeer.location.c_str());
    // A peer may only connect to a screen name in its own buddy list.
    if (!isBuddy(connect.buddies, connect.aPeer.screenName)) {
        TPN_LOG(TPN_WARNING, "CONNECT from %s to <%s> who is not among its buddies", _peerText.c_str(),
                connect.aPeer.screenName.c_str());
        return false;
    }
    std::shared_ptr<Registration> registration = _context.broker.Register(false, connect);
    bool paired = false;
    if (_context.options.script.rdvWithoutUdp || SendRequestUdp(*registration)) {
        // Claims serving registrations one after another until one pairing is written or none
        // remains within the time limit.
        while (std::shared_ptr<Registration> serving = WaitForServingPeer(connect)) {
            // A serving side that is gone by now gives way to the next one.
            if ((paired = Pair(registration, serving)))
                break;
        }
    }
    // Withdraw runs on every path, so no registration outlives its session.
    _context.broker.Withdraw(registration);
    // The session continues only when paired and the connection still holds its socket.
    return paired && _connection->GetSocket() != -1;
}

std::shared_ptr<Registration> PeerSession::WaitForServingPeer(const XmlCommand& connect)
{
    // The server option wins if positive, then the command's timeout, then 60 s: option 0 and
    // command 0 give 60 s.
    unsigned int limitS = _context.options.connectTimeoutS > 0
                              ? static_cast<unsigned int>(_context.options.connectTimeoutS)
                              : (connect.timeout > 0 ? connect.timeout : kDefaultCommandTimeoutS);
    auto deadline = Clock::now() + seconds(limitS);
    while (!Stopping() && !PeerHasLeft()) {
        if (std::shared_ptr<Registration> serving = _context.broker.ClaimServing(connect.aPeer))
            return serving;
        if (Clock::now() >= deadline) {
            // The peer would wait for its RDV far longer: closing tells it now.
            TPN_LOG(TPN_INFO, "CONNECT from %s to <%s,%s> unpaired after %u s: closing", _peerText.c_str(),
                    connect.aPeer.screenName.c_str(), connect.aPeer.location.c_str(), limitS);
            return nullptr;
        }
        // A predicate that is never true turns WaitFor into a pause of about one slice between
        // claims.
        _context.broker.WaitFor([] { return false; }, kWaitSlice);
    }
    return nullptr;
}

std::pair<UdpSighting, UdpSighting> PeerSession::WaitForProbes(const std::shared_ptr<Registration>& client,
                                                                const std::shared_ptr<Registration>& serving)
{
    RendezvousBroker& broker = _context.broker;
    auto deadline = Clock::now() + milliseconds(_context.options.udpWaitMs);
    // Skipped in the no-UDP mode. Otherwise this waits until both flags are set, the udpWaitMs
    // deadline passes or the server stops, so the sightings returned may cover one side or
    // neither.
    while (!_context.options.script.rdvWithoutUdp && !Stopping() && Clock::now() < deadline &&
           !broker.WaitFor([&] { return client->udpSeen && serving->udpSeen; }, kWaitSlice)) {
    }
    return {broker.SightingOf(*client), broker.SightingOf(*serving)};
}

std::string PeerSession::BuildRdv(const Registration& client, const UdpSighting& clientUdp,
                                  const Registration& serving, const UdpSighting& servingUdp, bool& relay)
{
    const ServerScript& script = _context.options.script;
    bool withoutUdp = script.rdvWithoutUdp;
    XmlCommand rdv;
    rdv.commandType = XML_COMMAND_RDV;
    // The RDV names the serving side as the other peer; the script can replace its screen name.
    rdv.aPeer = serving.command.me;
    if (script.rdvScreenName)
        rdv.aPeer.screenName = *script.rdvScreenName;
    rdv.peerServerSockAddr = publicUdpAddress(serving, servingUdp, withoutUdp);
    rdv.peerServerProfile = serving.command.peerServerProfile;
    rdv.peerClientSockAddr = publicUdpAddress(client, clientUdp, withoutUdp);
    rdv.peerClientProfile = client.command.peerClientProfile;
    rdv.connectionId = script.connectionId.value_or(client.command.connectionId);
    rdv.peerServerState = serving.command.peerServerState;
    // Each RDV gets a fresh key unless the script fixes one.
    rdv.sessionKey = script.sessionKey.value_or(randomHex(kSessionKeyBytes, true));
    // The transport is chosen from the two NAT categories only when both probes were seen (or UDP
    // is off); otherwise the relay choice is used.
    bool bothSeen = withoutUdp || (clientUdp.seen && servingUdp.seen);
    TransportChoice choice =
        bothSeen ? chooseTransport(serving.command.natCategory, client.command.natCategory) : kRelayChoice;
    rdv.transportType = script.transportType.value_or(choice.transportType);
    rdv.traversalBehavior = script.traversalBehavior.value_or(choice.traversalBehavior);
    TPN_LOG(TPN_INFO, "RDV <%s,%s> (0x%x) with <%s,%s> (0x%x): transport %u traversal %u, id %u",
            serving.command.me.screenName.c_str(), serving.command.me.location.c_str(),
            serving.command.natCategory, client.command.me.screenName.c_str(),
            client.command.me.location.c_str(), client.command.natCategory, rdv.transportType,
            rdv.traversalBehavior, static_cast<unsigned>(rdv.connectionId));
    // A scripted final answer replaces the whole text and never starts the relay.
    if (script.finalAnswer) {
        relay = false;
        return *script.finalAnswer;
    }
    // The relay flag follows the transport type, including a scripted one.
    relay = rdv.transportType == kTransportTcpRelay;
    XmlBuffer buffer;
    // A failed serialization returns empty text, which SendText refuses, so the serving side
    // reports Failed.
    if (!TpnXml::SerializeToBuffer(buffer, rdv))
        return {};
    std::unique_ptr<unsigned char[]> data(buffer.data);
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

bool PeerSession::Pair(const std::shared_ptr<Registration>& client, const std::shared_ptr<Registration>& serving)
{
    auto [clientUdp, servingUdp] = WaitForProbes(client, serving);
    auto pairing = std::make_shared<Pairing>();
    pairing->servingAnswer = BuildRdv(*client, clientUdp, *serving, servingUdp, pairing->relay);
    RendezvousBroker& broker = _context.broker;
    Pairing::Delivery delivery = Pairing::Delivery::Failed;
    // The offer can fail when the serving registration is gone; delivery then stays Failed.
    if (broker.Offer(serving, pairing)) {
        auto deadline = Clock::now() + kDeliveryLimit;
        // Waits up to 10 s for the serving session to report its write.
        do {
            delivery = broker.WaitForDelivery(pairing, kWaitSlice);
        } while (delivery == Pairing::Delivery::Pending && !Stopping() && Clock::now() < deadline);
    }
    if (delivery != Pairing::Delivery::Written) {
        TPN_LOG(TPN_INFO, "Serving side <%s,%s> is gone; trying another registration",
                serving->command.me.screenName.c_str(), serving->command.me.location.c_str());
        return false;
    }
    // The same text goes to this peer once the serving side has its copy.
    if (!SendText(pairing->servingAnswer))
        return true; // the serving side got its RDV: this pairing is spent either way
    if (pairing->relay) {
        // runRelay blocks this thread until the relay ends and closes both sockets.
        int own = _connection->ReleaseForRelay();
        runRelay(own, broker.TakeServingSocket(pairing), _context.stop);
    }
    return true;
}

bool PeerSession::Send(const TpnXml& message)
{
    // Compressed, so that long buddy lists fit into one message.
    XmlBuffer buffer;
    // isText false selects the compressed form.
    buffer.isText = false;
    if (!TpnXml::SerializeToBuffer(buffer, message))
        return false;
    std::unique_ptr<unsigned char[]> data(buffer.data);
    return SendText(std::string(reinterpret_cast<const char*>(buffer.data), buffer.size));
}

bool PeerSession::SendText(const std::string& text)
{
    // Refuses empty text as well as text over 4096 bytes.
    if (text.empty() || static_cast<int>(text.size()) > kMaxMessageLength) {
        TPN_LOG(TPN_ERROR, "Message of %zu bytes for %s not sent", text.size(), _peerText.c_str());
        return false;
    }
    int result = _connection->WriteStringBlocking(static_cast<int>(text.size()), text.data(), kWriteLimitMs);
    if (result != TcpStringIO::kDone)
        TPN_LOG(TPN_INFO, "Sending to %s failed (%d)", _peerText.c_str(), result);
    return result == TcpStringIO::kDone;
}

bool PeerSession::SendRequestUdp(const Registration& registration)
{
    XmlCommand request;
    request.commandType = XML_COMMAND_REQUEST_UDP;
    // The REQUEST_UDP carries the registration's token.
    request.udpToken = registration.token;
    return Send(request);
}

bool PeerSession::PeerHasLeft() const
{
    int socket = _connection->GetSocket();
    if (socket == -1)
        return true;
    // A zero-timeout poll for POLLRDHUP sees a close without consuming data. A socket of -1 counts
    // as already left.
    pollfd entry{socket, static_cast<short>(POLLRDHUP), 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}
