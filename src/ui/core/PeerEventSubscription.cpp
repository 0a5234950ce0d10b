/*
 * One worker thread, started by Start, loops in Run: connect, send the subscribe request, publish
 * the socket through SetConnection, then read events. ReadEvents splits the received bytes into
 * XML documents with XmlDocumentStream, and Dispatch turns each one into a PeerEventPort call.
 * Stop marks _waits stopped and, under _connectionMutex, shuts down the published socket so a
 * blocked recv returns, then joins the worker. The destructor calls Stop, so the thread never
 * outlives the object.
 */
#include "ui/core/PeerEventSubscription.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "foundation/TpnLog.h"
#include "ui/core/HttpAnswerReader.h"
#include "ui/core/PeerControlClient.h"
#include "ui/core/XmlDocumentStream.h"

PeerEventSubscription::~PeerEventSubscription() { Stop(); }

// Call at most once before Stop: assigning to a joinable std::thread terminates the program.
void PeerEventSubscription::Start() { _thread = std::thread([this] { Run(); }); }

void PeerEventSubscription::Stop() {
    {
        std::lock_guard lock(_connectionMutex);
        // The stop mark is set before the shutdown, so a worker that reaches SetConnection
        // afterwards refuses to publish its socket and leaves the loop.
        _waits.Stop();
        if (_connection >= 0)
            ::shutdown(_connection, SHUT_RDWR);
    }
    if (_thread.joinable())
        _thread.join();
}

void PeerEventSubscription::Run() {
    while (!_waits.Stopped()) {
        _port.OnConnecting();
        const int socket = _client.Connect(kReceiveTimeoutSeconds);
        if (socket < 0) {
            // Errno comes from the socket or connect call in Connect. Only resource exhaustion is
            // logged; a refused connection (no peer listening) just retries after
            // kRetryAfterRefusalMs.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                TPN_LOG(TPN_ERROR, "Error at socket(): %ld\n", static_cast<long>(errno));
            (void)_waits.SleepFor(kRetryAfterRefusalMs);
            continue;
        }
        if (!SendAll(socket, peer_requests::kSubscribe, std::char_traits<char>::length(peer_requests::kSubscribe))) {
            ::close(socket);
            (void)_waits.SleepFor(kRetryAfterFailedSendMs);
            continue;
        }
        // False means Stop came between connect and publish; the socket is then only closed.
        if (SetConnection(socket)) {
            _port.OnSubscribed();
            ReadEvents(socket);
            (void)SetConnection(-1);
        }
        ::close(socket);
    }
}

bool PeerEventSubscription::SetConnection(int socket) {
    std::lock_guard lock(_connectionMutex);
    const bool running = !_waits.Stopped();
    _connection = running ? socket : -1;
    return running;
}

void PeerEventSubscription::ReadEvents(int socket) {
    XmlDocumentStream stream;
    std::vector<std::string> documents;
    char buffer[10240];
    while (!_waits.Stopped()) {
        // With the 2 s receive time-out, a silent peer gives EAGAIN here, and the loop rechecks
        // the stop mark.
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        // Zero comes either from Stop's shutdown or from the peer closing; only the second is
        // logged.
        if (got == 0) {
            if (_waits.Stopped())
                return;
            TPN_LOG(TPN_WARNING, "Connection gracefully closed. Peer may have died\n");
            return;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue; // a quiet peer: stay subscribed
            return;
        }
        documents.clear();
        // One read may give any number of documents; the vector is cleared first so none is
        // dispatched twice.
        stream.Feed(buffer, static_cast<size_t>(got), documents);
        for (const std::string& document : documents)
            if (!Dispatch(document))
                return;
    }
}

bool PeerEventSubscription::Dispatch(const std::string& document) {
    // A document that does not parse is skipped and the subscription stays up.
    std::unique_ptr<PeerClientEvent> event = ParseDocument<PeerClientEvent>(document);
    if (!event)
        return true;
    switch (event->type) {
    case PEER_CLIENT_EVENT_TYPE_PEER_ONLINE:
        _port.OnPeerOnline();
        break;
    case PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED: {
        // resize counts bytes, so the limit is 1024 bytes of the parameter.
        std::string artist = event->param;
        if (artist.size() > kArtistLimit)
            artist.resize(kArtistLimit);
        _port.OnArtistPlayed(artist);
        break;
    }
    case PEER_CLIENT_CS_XMPP_AUTHENTICATION_ERROR:
        TPN_LOG(TPN_WARNING, "Peer received an authentication error. Restarting the peer\n");
        _port.OnAuthenticationError();
        // Returning false ends ReadEvents; Run then closes the socket and, unless stopped,
        // subscribes again.
        return false;
    default:
        break;
    }
    return true;
}
