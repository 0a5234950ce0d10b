// The common base of the peer's local HTTP servers (the application API and
// one DAAP server per buddy library): a Processor whose one worker thread
// runs an HttpCore, hands every request to the derived class as a decoded
// path, and gives the derived class an update call on every loop pass (at
// least every 250 ms).
//
// Connections from other machines are refused unless the shares are
// announced to the whole network ("Bonjour Broadcast"), read at each accept;
// a server made local-only refuses them always.
#pragma once

#include <memory>
#include <string>

#include "XmlBindingH.h"
#include "foundation/Processor.h"
#include "http/HttpCore.h"

class ClientCache;

class HttpServerBase : public Processor {
public:
    // Paths of this many bytes or more are refused with 400.
    static constexpr size_t kMaxPathSize = 1024;
    // Port attempts: the one asked for, then random ports 50000..64999.
    static constexpr int kPortAttempts = 100;

    HttpServerBase(int port, ClientCache* clientCache, bool localOnly = false);
    ~HttpServerBase() override;

    // Opens the port (Initialize of a derived class calls it). True when a
    // port is open; Port() then gives it.
    [[nodiscard]] bool CreateHttpServer();
    bool Process(int threadIndex) override;

    int Port() const { return _port; }
    // What the server holds for its clients; before Initialize (the
    // defaults of HttpCore::Limits otherwise).
    void SetLimits(const HttpCore::Limits& limits) { _limits = limits; }
    // The listening socket, for the caller to close (-1 without a server);
    // only once the processor has been waited for.
    int TakeListenSocket() { return _httpServer != nullptr ? _httpServer->TakeListenSocket() : -1; }

protected:
    // Called on the worker thread once per loop pass.
    virtual void DistributeUpdates() = 0;
    // Called on the worker thread once when the loop stops.
    virtual void DistributeRemainingUpdates() {}
    // Called on the worker thread for every request, with the URL-decoded
    // path as bytes; the answer goes through _httpServer.
    virtual void HandleRequest(const std::string& path) = 0;

    // Answers the current request with a buddy's file through the content
    // cache, which takes the connection over (it leaves the loop) and
    // closes it at the end. False when the content cache could not start;
    // the connection then stays and the caller answers.
    bool SendRemoteFile(const XFile& file, int peerId, const Peer& peer, XRequestType requestType);

    bool idleFunction();
    void httpHandleRequestFunction(HttpCore& server);

    std::unique_ptr<HttpCore> _httpServer;
    int _port;
    ClientCache* _clientCache; // not owned
    bool _localOnly;
    HttpCore::Limits _limits;
    // Worker thread only.
    bool _remainingUpdatesSent = false;
};
