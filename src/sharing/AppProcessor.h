// The top of the peer program: owns the Spp manager, the serving side, the
// browsing side and the event sink. Its thread starts the Spp manager and
// both sides and then re-scans the network every NetworkScanInterval
// seconds until it is asked to shut down; any thread may ask, through
// TheAppProcessor.
#pragma once

#include "foundation/Processor.h"

#include <memory>

class ClientEventSink;
class ClientProcessorManager;
class ServerProcessor;
class SppManager;

class AppProcessor : public Processor {
public:
    AppProcessor();
    // Deletes the browsing side, the serving side, then the Spp manager
    // (its shutdown requested and its thread joined), the event sink last.
    ~AppProcessor() override;

    bool Initialize() override;
    bool Process(int threadIndex) override;

    ServerProcessor* GetServerProcessor() { return _serverProcessor.get(); }
    ClientProcessorManager* GetClientProcessorManager() { return _clientProcessorManager.get(); }

private:
    void networkScanLoop();

    std::unique_ptr<SppManager> _sppManager;
    std::unique_ptr<ServerProcessor> _serverProcessor;
    std::unique_ptr<ClientProcessorManager> _clientProcessorManager;
    std::unique_ptr<ClientEventSink> _eventSink;
};

// The running application processor; null before it is made and after it
// is deleted.
extern AppProcessor* TheAppProcessor;
