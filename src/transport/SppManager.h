// The process-wide Spp transport manager: the transport settings, the two
// packet pools, and the factory of connections by transport type.
//
// Exactly one manager is registered in `_theSppManager` at a time; it must
// outlive every connection, which captures its settings and pools when it is
// made. Its one worker thread only waits for shutdown.
#pragma once

#include "foundation/Processor.h"
#include "transport/SppConnection.h"
#include "transport/UdpStreamHost.h"

class SppManager : public Processor {
public:
    SppManager();
    ~SppManager() override;

    bool Process(int threadIndex) override;

    // A new connection in state NOT_CONNECTED, owned by the caller, or null
    // for a transport type that does not exist.
    SppConnection* CreateConnection(int transportType);

    // What connections and streams borrow from the manager.
    const SppUdpResources& GetResources() const { return _resources; }
    const SppConfig& GetConfig() const { return _sppConfig; }
    // Only before any connection is made: connections read the settings
    // without a lock.
    void SetSocketBufferBytes(int bytes) { _sppConfig._socketBufferBytes = bytes; }

private:
    SppConfig _sppConfig;
    PacketOutPool* _packetOutPool;
    PacketInPool* _packetInPool;
    SppUdpResources _resources;
};

// The registered manager, or null.
extern SppManager* _theSppManager;
