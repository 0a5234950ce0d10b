// The serving side: registers with the connection server (ACCEPT) as the
// user, advertising the library's signature and revision, and for every
// rendezvous the server orders starts a transient thread that serves that
// buddy's connection (ServerConnectionProcessor) until it closes or the
// program stops. It owns the file server that keeps the library current.
//
// A registration waits for a buddy for a long time; its abort callback ends
// the wait within a second when the library changes, so the next ACCEPT
// carries the new revision.
#pragma once

#include "library/FileServer.h"
#include "rendezvous/PeerProcessor.h"
#include "foundation/Mutex.h"

#include <memory>

class ServerProcessor : public PeerProcessor {
public:
    explicit ServerProcessor(const Peer& ownPeer);
    ~ServerProcessor() override;

    // Creates and starts the file server.
    bool Initialize() override;
    bool RunTransientTask(ThreadArg* arg) override;
    void ProcessRendezVousResponse(PeerRendezVous* rendezVous) override;
    void BuildRendezVousCommand(std::string& text, uint16_t tcpPort, uint16_t udpPort, unsigned int timeout) override;
    TcpStringIO::AbortCallback* CreateAbortCallback() override;
    bool GetConnectionServerAddress(uint32_t& address, uint16_t& tcpPort, uint16_t& udpPort) override;

    // The load advertised: served file requests x 40 + received answers x 20.
    static unsigned int CurrentLoad();
    FileServer* GetFileServer() { return _fileServer.get(); }

private:
    std::unique_ptr<FileServer> _fileServer;
    Mutex _mutex;
    int _advertisedSignature = 0;
    unsigned int _advertisedRevision = 0;
};

// Ends a waiting registration at shutdown or when the library's signature or
// revision no longer match what was advertised.
class ServerProcessorAbortCallback : public TcpStringIO::AbortCallback {
public:
    ServerProcessorAbortCallback(ServerProcessor* processor, FileServer* fileServer, int signature,
                                 unsigned int revision)
        : _processor(processor), _fileServer(fileServer), _signature(signature), _revision(revision)
    {
    }
    bool ShouldAbort() override;

private:
    ServerProcessor* _processor;
    FileServer* _fileServer;
    int _signature;
    unsigned int _revision;
};
