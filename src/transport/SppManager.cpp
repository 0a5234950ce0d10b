/*
 * Builds the manager's two packet pools, sized from the configured windows, and registers the
 * first instance in _theSppManager. It also creates UDP or TCP connections by transport type. Its
 * one thread does nothing but wait for shutdown.
 */
#include "transport/SppManager.h"

#include <climits>

#include "foundation/TpnLog.h"
#include "transport/SppTcpConnection.h"
#include "transport/SppUdpConnection.h"

SppManager* _theSppManager = nullptr;

namespace {
// Free packets kept per pool: twice the window plus the largest ACK batch.
int poolSize(int window) {
    // With a window of 32 this gives 2 x (32 + 185) = 434 packets.
    return static_cast<int>(2.0 * (window + 185));
}
} // namespace

SppManager::SppManager() : Processor(1) {
    TPN_ASSERT(NULL == _theSppManager);
    // A second manager stays inert: the first keeps serving its connections.
    if (_theSppManager == nullptr)
        _theSppManager = this;
    const int packetOutPoolSize = poolSize(_sppConfig._maxUnackedPacketsOut);
    const int packetInPoolSize = poolSize(_sppConfig._maxPendingPacketsIn);
    TPN_LOG(TPN_INFO, "SppManager::SppManager(): packetOut pool size: %d  - packetIn pool size: %d",
            packetOutPoolSize, packetInPoolSize);
    _packetOutPool = new PacketOutPool(packetOutPoolSize, INT_MAX);
    _packetInPool = new PacketInPool(packetInPoolSize, INT_MAX);
    _resources = SppUdpResources{&_sppConfig, _packetInPool, _packetOutPool};
}

SppManager::~SppManager() {
    TPN_ASSERT(_theSppManager != NULL);
    // Only the registered manager clears the registration, so destroying an inert second manager
    // leaves the first one in place.
    if (_theSppManager == this)
        _theSppManager = nullptr;
    delete _packetOutPool;
    delete _packetInPool;
}

bool SppManager::Process(int threadIndex) {
    (void)threadIndex;
    TPN_ASSERT(IsInitialized());
    // Blocks the single worker thread until shutdown is requested.
    WaitForShutdownRequest();
    return true;
}

SppConnection* SppManager::CreateConnection(int transportType) {
    switch (transportType) {
    case Spp::UDP_TRANSPORT:
        return new SppUdpConnection();
    case Spp::TCP_TRANSPORT:
        return new SppTcpConnection();
    case Spp::UNDEFINED_TRANSPORT:
        // UNDEFINED_TRANSPORT ends like any unknown type, returning null after the assertions.
        TPN_ASSERT(transportType != Spp::UNDEFINED_TRANSPORT);
        TPN_ASSERT(false);
        return nullptr;
    default:
        TPN_ASSERT(false);
        return nullptr;
    }
}
