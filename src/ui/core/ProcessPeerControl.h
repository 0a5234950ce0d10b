// The peer control of the program: the peer process of this installation,
// asked over its local HTTP interface and, failing that, by signals.
//
// Thread rule: the window thread starts the threads; GracefulShutdown may
// run on several threads at once (it shares nothing but the preferences).
// The threads are joined when the object goes.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/core/DesktopPorts.h"
#include "ui/core/PeerControlClient.h"

class ConfigManager;

namespace desktop {

class ProcessPeerControl final : public PeerControl {
public:
    explicit ProcessPeerControl(ConfigManager& config);
    ~ProcessPeerControl() override;
    ProcessPeerControl(const ProcessPeerControl&) = delete;
    ProcessPeerControl& operator=(const ProcessPeerControl&) = delete;

    void GracefulShutdown() override;
    void StartShutdownThread() override;
    void StartAfterLogin() override;
    void StartRestartThread(bool resetData, std::function<void()> startAgain) override;
    void Subscribe(PeerEventPort& port) override;
    std::optional<std::vector<PeerComputer>> QueryBuddies() override;
    std::optional<PeerStatistics> QueryStats() override;

private:
    void startThread(std::function<void()> work);

    ConfigManager& _config;
    PeerControlClient _client;
    const std::string _installationFolder;
    std::mutex _threadsMutex;
    std::vector<std::thread> _threads;
    std::unique_ptr<PeerEventSubscription> _subscription;
};

// The buddy list's queries through client, in the ports' plain types.
std::optional<std::vector<PeerComputer>> AskBuddies(PeerControlClient& client);
std::optional<PeerStatistics> AskStats(PeerControlClient& client);

} // namespace desktop
