// The DAAP share of one online buddy's library, as the client cache holds
// it: an HttpServerBase on a port of its own that answers DAAP clients
// (server information, content codes, sessions, updates, the database, its
// songs and playlists, and the song files), announced by a DnssdClientProcessor
// child.
//
// A share has one database, id 1; its revision is the buddy's revision in
// the client cache. Requests are not authenticated ("Password" is "false"
// in the announcement), but every request past "/login" needs the session
// id a login gave.
//
// An "/update" that asks from the current revision is parked: its
// connection is answered once the buddy's revision rises, with one complete
// answer of its own (each parked connection keeps the revision it asked
// from and its own HTTP version and keep-alive choice), and then is an
// ordinary connection again.
//
// Thread rule: requests, pushes and answers all run on the server's one
// worker thread; every client-cache query locks the cache for itself only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "XmlBindingH.h"
#include "http/DaapRequest.h"
#include "http/DmapBuffer.h"
#include "http/HttpServerBase.h"
#include "http/ShareRegistrar.h"

class DnssdClientProcessor;

class HttpDaapServer : public HttpServerBase {
public:
    // Answers the current request of the core with a buddy's file (the
    // content cache's hand-over); true when the answer is under way and the
    // connection no longer belongs to the loop.
    using RemoteFileSender =
        std::function<bool(HttpCore& core, const XFile& file, int peerId, const Peer& peer, XRequestType type)>;

    // Steps of an update bring at most this many added songs where possible.
    static constexpr int kMaxSongsPerUpdateStep = 127;

    // sendRemoteFile: empty for the content cache's own hand-over
    // (HttpServerBase::SendRemoteFile).
    HttpDaapServer(int port, ClientCache* clientCache, const Peer& peer, int peerServerId,
                   std::shared_ptr<ShareRegistrar> registrar, RemoteFileSender sendRemoteFile);
    ~HttpDaapServer() override;

    // Opens the port, then starts the DNS-SD announcement as a child.
    bool Initialize() override;

protected:
    void DistributeUpdates() override;
    void HandleRequest(const std::string& path) override;
    // A new session: unique and non-zero, so that a logout ends exactly the
    // session it names.
    uint32_t openSession();

private:
    // A connection whose "/update" waits for the next revision.
    struct ParkedUpdate {
        uint32_t revision;
        double protocolVersion;
        bool closeConnection;
    };

    void processRequest();
    void sendDmapAnswer(const DmapBuffer& buffer);
    void sendServerInfo();
    void sendLogin();
    bool processLogout(const DaapServerRequest& request);
    bool isValidSession(uint32_t sessionId) const { return _sessionIds.count(sessionId) > 0; }
    void processUpdate(const DaapServerRequest& request, uint32_t current);
    bool isITunesClient() const;

    // The "/databases" answers; false for the dispatcher to answer 404.
    bool processDatabases(uint32_t current, const DaapServerRequest& request);
    void sendDatabaseList(const DaapServerRequest& request, uint32_t base, uint32_t target);
    void sendDatabase(const DaapServerRequest& request, uint32_t base, uint32_t target);
    void sendContainers(const DaapServerRequest& request, uint32_t base, uint32_t target);
    bool sendContainer(const DaapServerRequest& request, uint32_t base, uint32_t target, uint32_t containerId);
    bool sendSong(uint32_t songId);

    std::set<uint32_t> _sessionIds;
    std::mt19937 _sessionIdSource;
    Peer _peer;
    int _peerServerId;
    std::shared_ptr<ShareRegistrar> _registrar;
    RemoteFileSender _sendRemoteFile;
    std::unique_ptr<DnssdClientProcessor> _dnssdClientProcessor;
    // By socket.
    std::map<int, ParkedUpdate> _parkedUpdates;
};
