/*
 * Builds and runs the top-level processor. The constructor makes the Spp manager and the event
 * sink, and the serving side and the browsing side only when CommonConfig's RunServer and
 * RunClient ask for them. Initialize prepares them in the same order and stops at the first
 * failure. Process starts them in that order and adds each started side as a child. It then scans
 * the network at each configured interval until a shutdown request ends the wait.
 */
#include "sharing/AppProcessor.h"

#include "config/PeerConfigManager.h"
#include "engine/ClientEventSink.h"
#include "foundation/TpnLog.h"
#include "sharing/ClientProcessorManager.h"
#include "sharing/NetworkScan.h"
#include "sharing/PeerIdentity.h"
#include "sharing/ServerProcessor.h"
#include "transport/SppManager.h"

AppProcessor* TheAppProcessor = nullptr;

AppProcessor::AppProcessor() : Processor(1)
{
    TPN_ASSERT(TheConfig != NULL);
    // Only one application processor may exist at a time.
    TPN_ASSERT(TheAppProcessor == NULL);
    _sppManager = std::make_unique<SppManager>();
    _eventSink = std::make_unique<ClientEventSink>();
    // The global sink points at the owned sink from here until the destructor clears it, just
    // before deleting that sink.
    TheClientEventSink = _eventSink.get();
    const CommonConfigClass& common = TheConfig->XmlDefaults().CommonConfig;
    if (common.RunServer)
        _serverProcessor = std::make_unique<ServerProcessor>(OwnPeer());
    if (common.RunClient)
        _clientProcessorManager = std::make_unique<ClientProcessorManager>();
}

AppProcessor::~AppProcessor()
{
    // The sides are deleted first, while the Spp manager and the event sink are still alive.
    _clientProcessorManager.reset();
    _serverProcessor.reset();
    // Nothing else stops the Spp manager's thread, which waits on the
    // manager's own condition: end it before the manager goes.
    _sppManager->Shutdown();
    _sppManager->WaitForShutdown();
    _sppManager.reset();
    TheClientEventSink = nullptr;
    _eventSink.reset();
}

bool AppProcessor::Initialize()
{
    // A second call returns true without preparing anything again.
    if (IsInitialized())
        return true;
    if (!_sppManager->Initialize())
        return false;
    if (_serverProcessor && !_serverProcessor->Initialize())
        return false;
    if (_clientProcessorManager && !_clientProcessorManager->Initialize())
        return false;
    return Processor::Initialize();
}

bool AppProcessor::Process(int threadIndex)
{
    TPN_ASSERT(0 == threadIndex);
    bool started = _sppManager->Startup();
    // A failed start skips every later side, and only a side that started is added as a child.
    if (started && _serverProcessor) {
        started = _serverProcessor->Startup();
        if (started)
            AddChild(_serverProcessor.get());
    }
    if (started && _clientProcessorManager) {
        started = _clientProcessorManager->Startup();
        if (started)
            AddChild(_clientProcessorManager.get());
    }
    if (!started) {
        // Nothing else would ever end the program: it stops with a failure.
        TPN_LOG(TPN_ERROR, ">>>>>>> App processor FAILED TO START UP <<<<<<");
        Shutdown();
        return false;
    }
    networkScanLoop();
    WaitForShutdownRequest();
    return true;
}

void AppProcessor::networkScanLoop()
{
    const NetworkScanServices services = NetworkScanServices::System(*TheConfig);
    for (;;) {
        // Re-read on every pass, so a changed interval applies from the next wait.
        const unsigned int interval = TheConfig->XmlDefaults().CommonConfig.NetworkScanInterval;
        // Returns as soon as a shutdown request arrives during a wait. A failed scan is ignored,
        // and the next interval scans again.
        if (WaitForShutdownRequestFor(std::chrono::seconds(interval)))
            return;
        (void)ScanNetwork(*TheConfig, this, services);
    }
}
