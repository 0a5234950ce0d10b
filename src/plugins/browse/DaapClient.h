// The plug-in's client of one DAAP share: HTTP/1.0 over non-blocking TCP,
// one request per connection, a queue of pending requests, and handlers
// keyed by content code that walk login and listing and report databases,
// playlists, songs and deletions through the user callback. Made on the
// window thread; from then on only the share's network thread drives it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "plugins/browse/DaapRecords.h"
#include "plugins/browse/DmapTree.h"

enum class DaapHandler {
    ContentCodes,
    Dictionary,
    ServerInfo,
    Login,
    Update,
    Databases,
    Database,
    Containers,
    Playlist,
    Songs,
    Song,
    DeleteSongs,
    DeletePlaylists,
};

struct DaapCallbackEntry {
    uint32_t code;
    DaapHandler handler;
};

struct DaapRequest {
    std::string path; // empty: carries only callbacks
    std::string query;
    uint32_t database = 0;
    uint32_t playlist = 0;
    uint32_t revisionOverride = 0;
    uint32_t deltaOverride = 0;
    std::vector<DaapCallbackEntry> callbacks;
    std::unique_ptr<DmapTree> tree;
};

inline constexpr uint8_t kDaapAbandoned = 255;
// The longest header block of an answer, line feeds counted, carriage
// returns left out.
inline constexpr size_t kDaapHeaderLimit = 2048;

class DaapClient {
public:
    DaapClient(DaapUserCallback callback, void* user);
    ~DaapClient();
    DaapClient(const DaapClient&) = delete;
    DaapClient& operator=(const DaapClient&) = delete;

    // Sets the share's place and queues the start of the sequence; on an
    // existing client, clears its state flags and session first.
    void Connect(std::string host, uint16_t port, std::array<uint8_t, 4> address);
    // Queues "update" at the client's revision; with no connection open,
    // sends the head of the queue again (a connect that failed earlier).
    void Refresh();
    // Called when the socket is ready. −1 after a refused answer head.
    int ProcessResult();

    void SetUser(DaapUserCallback callback, void* user)
    {
        _callback = callback;
        _user = user;
    }
    DaapUserCallback Callback() const { return _callback; }

    int Socket() const { return _socket ? _socket->fd : -1; }
    // Poll events the network thread waits for.
    short WantedEvents() const;
    // The last poll's outcome, as the network thread saw it.
    void SetReadiness(short revents) { _lastPoll = revents; }

    uint8_t State() const { return _state; }
    uint32_t Session() const { return _session; }
    uint32_t Revision() const { return _revision; }
    uint32_t DeltaBase() const { return _delta; }
    bool ITunes() const { return _iTunes; }
    size_t QueueLength() const { return _queue.size(); }
    const std::string& Host() const { return _host; }
    uint16_t Port() const { return _port; }
    std::array<uint8_t, 4> Address() const { return _address; }

private:
    struct Connection {
        int fd = -1;
        std::string pending;
        std::string header; // carriage returns left out
        bool headerComplete = false;
        bool closed = false; // the peer ended the connection
        std::vector<uint8_t> body;
        size_t bodyUsed = 0;
    };

    void QueueRequest(std::unique_ptr<DaapRequest> request);
    void InsertAfterHead(std::unique_ptr<DaapRequest> request);
    void ProcessQueue();
    bool Send(const DaapRequest& request);
    void TrySendPending();
    void ReadAvailable();
    bool TakeHeaderBytes();
    int CheckHead(const DaapRequest& request);
    void CloseSocket();
    void DropQueue();
    std::string HeaderValue(const std::string& name) const;
    std::string QueueLine(const DaapRequest& request) const;

    void Handle(DaapRequest& request, const DmapNode& node);
    void OnServerInfo(const DmapNode& node);
    void OnUpdate(const DmapNode& node);
    void OnDatabase(const DmapNode& node);
    void OnPlaylist(const DaapRequest& request, const DmapNode& node);
    void OnSong(const DaapRequest& request, const DmapNode& node);
    int User(uint32_t database, uint32_t playlist, int event, const void* data, size_t length);

    DaapUserCallback _callback;
    void* _user;
    std::string _host;
    uint16_t _port = 0;
    std::array<uint8_t, 4> _address{};
    uint8_t _state = 0;
    bool _iTunes = false;
    uint32_t _session = 0;
    uint32_t _revision = 0;
    uint32_t _delta = 0;
    uint32_t _databaseCount = 0;
    uint32_t _playlistCount = 0;
    uint8_t _loginRequired = 0, _browse = 0, _autoLogout = 0, _persistentIds = 0;
    uint32_t _timeout = 0;
    short _lastPoll = 0;
    std::unique_ptr<Connection> _socket;
    std::deque<std::unique_ptr<DaapRequest>> _queue;
    // A head dropped while its answer was being parsed, freed after the parse.
    std::unique_ptr<DaapRequest> _retired;
};

// The query of a database's items: the 34 fields the song record holds.
extern const char* const kDaapItemsQuery;
