/*
 * Implements PeerControl with one PeerControlClient and the peer_process functions. The client
 * takes its port from the preferences, with the XML config's HttpPort as default. Shutdown and
 * restart work runs on threads kept in _threads and joined only in the destructor. Subscribe owns
 * at most one PeerEventSubscription. AskBuddies and AskStats copy the XML answers into plain
 * PeerComputer and PeerStatistics values.
 */
#include "ui/core/ProcessPeerControl.h"

#include "config/ConfigManager.h"
#include "ui/core/PeerProcess.h"

namespace desktop {

ProcessPeerControl::ProcessPeerControl(ConfigManager& config)
    : _config(config), _client(config.Preferences(), config.XmlDefaults().ClientConfig.HttpPort),
      _installationFolder(config.ExecutableFolder().ToNative())
{
}

ProcessPeerControl::~ProcessPeerControl()
{
    // The subscription is stopped first, before the shutdown and restart threads are joined, which
    // can each take several seconds.
    _subscription.reset();
    std::lock_guard<std::mutex> lock(_threadsMutex);
    for (std::thread& thread : _threads)
        thread.join();
}

void ProcessPeerControl::startThread(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(_threadsMutex);
    // The thread runs at once; finished threads stay in _threads until the destructor joins them.
    _threads.emplace_back(std::move(work));
}

void ProcessPeerControl::GracefulShutdown()
{
    peer_process::GracefulPeerShutdown(_client, _installationFolder);
}

void ProcessPeerControl::StartShutdownThread()
{
    startThread([this] { GracefulShutdown(); });
}

void ProcessPeerControl::StartAfterLogin()
{
    peer_process::StartPeerAfterLogin(_config.Preferences(), _installationFolder);
}

void ProcessPeerControl::StartRestartThread(bool resetData, std::function<void()> startAgain)
{
    // Capturing this is sound only because the destructor joins this thread before the members go.
    startThread([this, resetData, startAgain = std::move(startAgain)] {
        peer_process::RestartPeer(_client, _installationFolder, _config.ConfigFolder().ToNative(), resetData,
                                  startAgain);
    });
}

void ProcessPeerControl::Subscribe(PeerEventPort& port)
{
    // A second call replaces the running subscription; the assignment destroys the old one, whose
    // destructor stops and joins its worker.
    _subscription = std::make_unique<PeerEventSubscription>(_client, port);
    _subscription->Start();
}

std::optional<std::vector<PeerComputer>> ProcessPeerControl::QueryBuddies()
{
    // nullopt means the query or parse failed; an empty vector means the peer answered with no
    // computers.
    return AskBuddies(_client);
}

std::optional<PeerStatistics> ProcessPeerControl::QueryStats()
{
    return AskStats(_client);
}

std::optional<std::vector<PeerComputer>> AskBuddies(PeerControlClient& client)
{
    const std::unique_ptr<HttpXmlPeerList> answer = client.QueryPeerBuddies();
    if (!answer)
        return std::nullopt;
    std::vector<PeerComputer> computers;
    // A missing peer list gives an empty vector, not a failure.
    if (answer->peers) {
        for (const HttpXmlPeer& peer : *answer->peers)
            computers.push_back({peer.screenName, peer.location});
    }
    return computers;
}

std::optional<PeerStatistics> AskStats(PeerControlClient& client)
{
    const std::unique_ptr<Stats> answer = client.QueryPeerStats();
    if (!answer)
        return std::nullopt;
    // Loads start empty and are filled only when the answer has peerStats.
    PeerStatistics statistics{answer->numberOfFiles, {}};
    if (answer->peerStats) {
        for (const PeerStats& peer : *answer->peerStats)
            statistics.loads.push_back({{peer.peer.screenName, peer.peer.location}, peer.peerLoad});
    }
    return statistics;
}

} // namespace desktop
