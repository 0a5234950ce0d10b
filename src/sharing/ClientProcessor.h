// The browsing side's agent for one buddy's serving side: a queue of
// requests for him (library deltas for the client cache, raw or transcoded
// file parts for the content cache), a connection made through the
// connection server (CONNECT), and stream workers that send one encrypted
// request at a time per stream and hand each answer to the cache that asked.
//
// Thread 0 registers; when a rendezvous succeeds it publishes the connection
// and becomes the primary stream worker; threads 1 and up are secondary
// workers that wait for a live connection. The queue has its own mutex, the
// last request time another; the connection is shared through a
// reference-counted pointer, so a worker keeps the connection it borrowed
// after thread 0 replaced it.
#pragma once

#include "foundation/Mutex.h"
#include "foundation/ReferenceCountedPointer.h"
#include "messages/XmlMessages.h"
#include "rendezvous/PeerProcessor.h"
#include "transport/SppConnection.h"

#include <cstdint>
#include <deque>
#include <memory>

class ClientCache;
class WallClock;

class ClientProcessor : public PeerProcessor {
public:
    // Requests that wait at most while connected, and while not.
    static constexpr size_t kConnectedQueueLimit = 9;
    static constexpr size_t kDisconnectedQueueLimit = 5;

    ClientProcessor(const Peer& buddy, ClientCache& cache, const WallClock& clock);
    ~ClientProcessor() override;

    // Queue a copy; false when the queue does not accept it.
    bool RequestFile(const XRequestFile& request);
    bool RequestFileWithProfile(const XRequestFileWithProfile& request);
    bool RequestFileDatabaseUpdate(unsigned int fromRevision);

    int64_t GetLastActivityTime();
    bool isConnected();

    bool Initialize() override;
    void Shutdown() override;
    bool Process(int threadIndex) override;
    void ProcessRendezVousResponse(PeerRendezVous* rendezVous) override;
    void BuildRendezVousCommand(std::string& text, uint16_t tcpPort, uint16_t udpPort, unsigned int timeout) override;
    bool GetConnectionServerAddress(uint32_t& address, uint16_t& tcpPort, uint16_t& udpPort) override;

    // The worker threads: ClientStreamCount when above 1, else 2.
    static int ThreadCount();

protected:
    // Publishes a connected connection with its key and runs the primary
    // stream loop on it until it ends; then closes it.
    void runConnection(std::unique_ptr<SppConnection> connection, const unsigned char* key);

private:
    bool queue(std::unique_ptr<TpnXml> request);
    std::unique_ptr<TpnXml> dequeue();
    void touch();
    void connectionProcessingLoop(int threadIndex);
    int sendRequestAndProcessResponse(std::unique_ptr<TpnXml> request, SppConnection* connection, int streamId,
                                      const unsigned char* key);
    bool processXResponseFile(SppConnection* connection, int streamId, const unsigned char* key,
                              const XResponseFile& response);
    // A request that will get no answer: a file request's cache learns it
    // at once instead of noticing the silence later.
    void dropRequest(const TpnXml& request);

    ClientCache& _cache;
    const WallClock& _clock;
    Peer _buddy;
    Mutex _queueMutex;
    std::deque<std::unique_ptr<TpnXml>> _queue;
    Mutex _activityMutex;
    int64_t _lastRequestTime;
    ReferenceCountedPointer<SppConnection> _connection;
    unsigned char _sessionKey[64] = {};
};
