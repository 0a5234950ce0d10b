// The local application API through which the desktop program watches and
// controls the peer: the reachable buddies, a buddy's library folder by
// folder, his playlists and their items, statistics, a stream of the peer's
// events for subscribers, and the shutdown command. Every answer but the
// shutdown's is an XML document; every request that cannot be served is
// answered 403. It answers the local machine only, whatever the sharing
// settings say.
#pragma once

#include "http/HttpServerBase.h"

#include <functional>
#include <string>
#include <vector>

class HttpAppServer : public HttpServerBase {
public:
    // requestShutdown stops the whole peer after the shutdown answer was
    // queued.
    HttpAppServer(int port, ClientCache* clientCache, std::function<void()> requestShutdown);

    bool Initialize() override;

protected:
    void DistributeUpdates() override;
    // Every pending event, so that the ones that stop the peer (a rejected
    // account or version) reach the desktop program.
    void DistributeRemainingUpdates() override;
    void HandleRequest(const std::string& path) override;

private:
    // False when the request fails (it is then answered 403).
    bool serveDirectoryRequest(const std::string& kind, std::vector<std::string> components);
    bool serveCommand(const std::string& command);
    bool answerPeerList();
    bool answerFolder(int peerId, const Peer& peer, const std::vector<std::string>& components);
    bool answerPlaylists(int peerId);
    bool answerPlaylistItems(int peerId, const Peer& peer, unsigned int playlistId);
    bool answerStats();
    // Serialises and queues one XML answer; false (after logging failure)
    // when it cannot be serialised.
    bool answerXml(const TpnXml& message, const char* failure);
    // Sends the oldest event to the subscribers; false when there was none.
    bool distributeOneEvent();

    std::function<void()> _requestShutdown;
};
