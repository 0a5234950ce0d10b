// One peer's TCP connection to the server, run on a thread of its own: the
// list requests of the browsing side (many on one connection), and the
// ACCEPT or CONNECT dialogue that ends in an RDV to both sides of a pairing
// and, for the relay, in the two sockets joined by the relay pump.
#pragma once

#include "AccountList.h"
#include "ActivePeerTable.h"
#include "RendezvousBroker.h"
#include "ServerOptions.h"
#include "ServerTls.h"

#include <netinet/in.h>
#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

// What all sessions share; it outlives them.
struct ServerContext {
    const ServerOptions& options;
    SSL_CTX* tls; // null for plain TCP
    const AccountList& accounts;
    RendezvousBroker& broker;
    ActivePeerTable& activePeers;
    uint16_t tcpPort; // host byte order
    uint16_t udpPort;
    const std::atomic<bool>& stop;
};

class PeerSession {
public:
    PeerSession(ServerContext& context, int socket, const sockaddr_in& remoteAddress);
    ~PeerSession();
    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;

    // Serves the connection until the peer closes it, it idles too long, the
    // server stops, or its dialogue ends; the socket is closed or handed to
    // the relay by then.
    void Run();

private:
    // Each handler answers one message; false ends the session.
    bool HandleMessage(const std::string& text);
    bool AnswerListRequest(const XmlCommandListRequest& request);
    bool ServeAccept(const XmlCommand& accept);
    bool ServeConnect(const XmlCommand& connect);

    // Waits for a buddy registration and pairs with it; false when none came.
    std::shared_ptr<Registration> WaitForServingPeer(const XmlCommand& connect);
    // Lets the two sides' probes arrive (bounded); what was seen of them.
    std::pair<UdpSighting, UdpSighting> WaitForProbes(const std::shared_ptr<Registration>& client,
                                                      const std::shared_ptr<Registration>& serving);
    // The RDV text both sides get; `relay` tells whether it orders the relay.
    std::string BuildRdv(const Registration& client, const UdpSighting& clientUdp, const Registration& serving,
                         const UdpSighting& servingUdp, bool& relay);
    bool Pair(const std::shared_ptr<Registration>& client, const std::shared_ptr<Registration>& serving);

    bool Send(const TpnXml& message);
    bool SendText(const std::string& text);
    bool SendRequestUdp(const Registration& registration);
    // The peer closed its end (checked without reading from the socket).
    bool PeerHasLeft() const;
    bool Stopping() const { return _context.stop.load(); }

    ServerContext& _context;
    int _socket;
    std::unique_ptr<PeerConnection> _connection;
    sockaddr_in _reachedAddress{}; // this server's address as the peer reached it
    std::string _peerText;         // "a.b.c.d:port" of the peer, for the log
};
