/*
 * Runs one DAAP conversation as a queue of HTTP/1.0 GET requests, with at most one socket open at
 * a time. Connect queues an empty-path placeholder, and ProcessQueue puts content-codes and then
 * server-info in front of the queue until state bits 1 and 2 are set. Each handler inserts its
 * follow-up requests (login, update, databases, containers, items) right behind the request being
 * answered. WantedEvents says which poll events the socket needs, and ProcessResult does one step
 * per readiness: send pending bytes, read, split the head off, check it, and feed the body to the
 * head's DmapTree. That tree's nodes reach Handle and then the user callback.
 */
#include "plugins/browse/DaapClient.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http/DmapBuffer.h"
#include "plugins/browse/ContentCodeTable.h"
#include "plugins/browse/DebugLog.h"

// Requests every field OnSong copies into a DaapSongRecord; each database's items request carries
// it as its query.
const char* const kDaapItemsQuery =
    "type=music&meta=dmap.itemid,dmap.itemname,dmap.itemkind,dmap.persistentid,daap.songalbum,"
    "daap.songartist,daap.songbitrate,daap.songbeatsperminute,daap.songcomment,daap.songcompilation,"
    "daap.songcomposer,daap.songgrouping,daap.songdateadded,daap.songdatemodified,daap.songdisccount,"
    "daap.songdiscnumber,daap.songdisabled,daap.songeqpreset,daap.songformat,daap.songgenre,"
    "daap.songdescription,daap.songrelativevolume,daap.songsamplerate,daap.songsize,daap.songstarttime,"
    "daap.songstoptime,daap.songtime,daap.songtrackcount,daap.songtracknumber,daap.songuserrating,"
    "daap.songyear,daap.songdatakind,daap.songdataurl,com.apple.itunes.norm-volume";

namespace {


// Only path and callbacks are set; query, database, playlist and both revision overrides stay at
// their defaults for the caller to fill in.
std::unique_ptr<DaapRequest> request(std::string path, std::vector<DaapCallbackEntry> callbacks)
{
    auto made = std::make_unique<DaapRequest>();
    made->path = std::move(path);
    made->callbacks = std::move(callbacks);
    return made;
}

std::string dotted(const std::array<uint8_t, 4>& address)
{
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
           std::to_string(address[2]) + "." + std::to_string(address[3]);
}

// An all-zero address counts as unresolved; Send then refuses to open a socket, and the host name
// appears only in the logged text.
bool known(const std::array<uint8_t, 4>& address)
{
    return address != std::array<uint8_t, 4>{};
}

// Zero timeout: returns the events reported right now, or 0 when nothing is ready or poll fails.
short pollNow(int fd, short events)
{
    pollfd entry{fd, events, 0};
    return ::poll(&entry, 1, 0) > 0 ? entry.revents : 0;
}

} // namespace

DaapClient::DaapClient(DaapUserCallback callback, void* user) : _callback(callback), _user(user) {}

DaapClient::~DaapClient()
{
    browseLog().Line("Deallocate DAPP Client (" + _host + ":" + std::to_string(_port) + ")");
    _queue.clear();
    if (_socket)
        CloseSocket();
    else
        browseLog().Line("NO Socket");
}

// Resets the state bits and session but keeps _revision. The queued request has an empty path and
// is only a trigger: ProcessQueue places the handshake in front of it and drops it once it reaches
// the front. A second placeholder is ignored by QueueRequest while one is still queued.
void DaapClient::Connect(std::string host, uint16_t port, std::array<uint8_t, 4> address)
{
    browseLog().Line(" === daapConnect === ");
    _state = 0;
    _session = 0;
    _host = std::move(host);
    _port = port;
    _address = address;
    QueueRequest(request("", {}));
}

// Asks for the next update with revision-number and delta both set to the current revision. When
// the queue was empty, QueueRequest has already sent it; when requests wait but no socket is open,
// the queue is restarted here.
void DaapClient::Refresh()
{
    browseLog().Line(" === daapRefresh === ");
    auto update = request("update", {{DmapCode("mupd"), DaapHandler::Update}});
    update->revisionOverride = _revision;
    update->deltaOverride = _revision;
    bool wasEmpty = _queue.empty();
    QueueRequest(std::move(update));
    if (!wasEmpty && !_socket)
        ProcessQueue();
}

// POLLIN is wanted whenever a socket exists. POLLOUT is added while request bytes remain unsent,
// or while the last poll result held none of POLLIN, POLLOUT or POLLERR, which holds right after
// Send sets _lastPoll to 0.
short DaapClient::WantedEvents() const
{
    if (!_socket)
        return 0;
    short events = POLLIN;
    if (!_socket->pending.empty() || (_lastPoll & (POLLIN | POLLOUT | POLLERR)) == 0)
        events |= POLLOUT;
    return events;
}

std::string DaapClient::QueueLine(const DaapRequest& request) const
{
    std::string line = "daap://" + _host + ":" + std::to_string(_port) + "/" + request.path;
    if (!request.query.empty())
        line += "?" + request.query;
    return line;
}

// An empty-path request is dropped when another empty-path one is queued. Any other request is
// dropped when a request with the same path and no query is queued, whatever its own query. E.g. a
// Refresh while an "update" is queued or in flight adds nothing. Only a request landing in an
// empty queue starts ProcessQueue; later ones wait for the current answer.
void DaapClient::QueueRequest(std::unique_ptr<DaapRequest> added)
{
    for (const auto& queued : _queue) {
        bool samePath = queued->query.empty() && queued->path == added->path;
        if ((added->path.empty() || samePath) && (queued->path.empty() == added->path.empty()))
            return;
    }
    if (_queue.empty()) {
        _queue.push_back(std::move(added));
        browseLog().Line(" started queue ");
        ProcessQueue();
        return;
    }
    browseLog().Line(" added " + added->path + " to end of queue ");
    _queue.push_back(std::move(added));
}

// Position 1 runs right after the request now being answered, so several inserts made during one
// response come out in reverse order.
void DaapClient::InsertAfterHead(std::unique_ptr<DaapRequest> inserted)
{
    _queue.insert(_queue.begin() + (_queue.empty() ? 0 : 1), std::move(inserted));
}

// Trace after Connect: [""] becomes [content-codes, ""]. Once that finishes and is popped,
// server-info is injected, giving [server-info, ""]. Server-info inserts login, so after the pop
// the queue is [login, ""]. Login then inserts update, and so on. The placeholder is popped only
// when it reaches the front with both bits set.
void DaapClient::ProcessQueue()
{
    browseLog().Line(" --- Queue remaining -- ");
    for (const auto& queued : _queue)
        browseLog().Line(QueueLine(*queued));
    if (_queue.empty()) {
        browseLog().Line("Queue is empty");
        return;
    }
    // Once the client is abandoned, no handshake is injected; only Connect resets the state.
    if (_state != kDaapAbandoned) {
        const std::string& head = _queue.front()->path;
        if (!(_state & 1) && head != "content-codes") {
            browseLog().Line(" injected content-codes at front of queue ");
            _queue.push_front(request("content-codes", {{DmapCode("mccr"), DaapHandler::ContentCodes},
                                                        {DmapCode("mdcl"), DaapHandler::Dictionary}}));
        } else if ((_state & 1) && !(_state & 2) && head != "server-info") {
            browseLog().Line(" injected server-info at front of queue ");
            _queue.push_front(request("server-info", {{DmapCode("msrv"), DaapHandler::ServerInfo}}));
        }
    }
    while (!_queue.empty() && _queue.front()->path.empty())
        _queue.pop_front();
    // One request in flight: while a socket is open, the next send waits until ProcessResult
    // closes it. A failed Send leaves the head queued with no socket until ProcessQueue runs
    // again.
    if (!_queue.empty() && !_socket)
        (void)Send(*_queue.front());
}

bool DaapClient::Send(const DaapRequest& sent)
{
    // Nonzero overrides win over _revision and _delta; a zero parameter is left out. E.g. path
    // "databases/3/items" with a query, session 7, revision 2 and delta 0 gives
    // "/databases/3/items?<query>&session-id=7&revision-number=2".
    uint32_t revision = sent.revisionOverride ? sent.revisionOverride : _revision;
    uint32_t delta = sent.deltaOverride ? sent.deltaOverride : _delta;
    std::string hostPart = (known(_address) ? dotted(_address) : _host) + ":" + std::to_string(_port);
    std::string target = "/" + sent.path;
    char separator = '?';
    if (!sent.query.empty()) {
        target += "?" + sent.query;
        separator = '&';
    }
    auto parameter = [&](const char* name, uint32_t value) {
        target += separator;
        target += name;
        target += "=" + std::to_string(value);
        separator = '&';
    };
    if (_session)
        parameter("session-id", _session);
    if (revision)
        parameter("revision-number", revision);
    if (delta)
        parameter("delta", delta);
    browseLog().Line("--Connecting to http://" + hostPart + target);

    // The connect blocks; only afterwards is the socket made non-blocking, so reads and writes in
    // ProcessResult never wait. Any failure closes the descriptor and returns false without
    // setting _socket.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(_port);
    std::memcpy(&peer.sin_addr, _address.data(), 4);
    if (fd < 0 || !known(_address) || ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        if (fd >= 0)
            ::close(fd);
        browseLog().Line("ERROR! Cannot create socket!");
        return false;
    }
    browseLog().Line("--created socket " + std::to_string(fd));
    _socket = std::make_unique<Connection>();
    _socket->fd = fd;
    _lastPoll = 0;

    // Each request uses its own socket, which CloseSocket shuts after the answer; the extra
    // headers go out only once _iTunes is set.
    std::string text = "GET " + target + " HTTP/1.0\r\nHost: " + hostPart + "\r\n";
    if (_iTunes)
        text += "Content-Type: application/x-www-form-urlencoded\r\nClient-DAAP-Version: 3.0\r\n"
                "User-Agent: Vizirivo Zivav WinAmp DAAP Plugin\r\nAccept-Language: en-us, en;q=5.0\r\n";
    text += "\r\n";
    _socket->pending = std::move(text);
    // Bytes that cannot go out now stay in pending; WantedEvents then asks for POLLOUT, and
    // ProcessResult retries before reading anything.
    if (pollNow(fd, POLLOUT) & POLLOUT)
        TrySendPending();
    else
        browseLog().Line("queued send since socket not ready");
    return true;
}

void DaapClient::TrySendPending()
{
    // A short write or an error just stops the loop with the rest kept; MSG_NOSIGNAL keeps a
    // closed peer from raising SIGPIPE.
    std::string& pending = _socket->pending;
    while (!pending.empty()) {
        ssize_t sent = ::send(_socket->fd, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            break;
        pending.erase(0, static_cast<size_t>(sent));
    }
    if (pending.empty())
        browseLog().Line("send succeeded ");
    else
        browseLog().Line("send still failed so we will wait longer " + std::to_string(_lastPoll));
}

void DaapClient::ReadAvailable()
{
    // Reads until the socket would block, appending to body. A return of 0 means the peer closed,
    // and any error other than EAGAIN, EWOULDBLOCK or EINTR marks the connection closed too; EINTR
    // retries the read.
    uint8_t piece[32000];
    for (;;) {
        ssize_t got = ::recv(_socket->fd, piece, sizeof piece, 0);
        if (got == 0) {
            _socket->closed = true;
            return;
        }
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                _socket->closed = true;
            if (errno != EINTR)
                return;
            continue;
        }
        _socket->body.insert(_socket->body.end(), piece, piece + got);
    }
}

// Moves header bytes from the received data into the header block. False
// when the block overflowed.
bool DaapClient::TakeHeaderBytes()
{
    Connection& connection = *_socket;
    size_t taken = 0;
    // Carriage returns are dropped, so the blank line "\r\n\r\n" ends the head as "\n\n". Scanning
    // stops there and only consumed bytes are erased, leaving the start of the body for the
    // parser.
    while (taken < connection.body.size() && !connection.headerComplete) {
        char byte = static_cast<char>(connection.body[taken++]);
        if (byte == '\r')
            continue;
        connection.header += byte;
        size_t length = connection.header.size();
        if (length >= 2 && connection.header[length - 1] == '\n' && connection.header[length - 2] == '\n')
            connection.headerComplete = true;
        else if (length >= kDaapHeaderLimit) {
            browseLog().Line("Headers exceeded buffer!");
            return false;
        }
    }
    connection.body.erase(connection.body.begin(), connection.body.begin() + static_cast<long>(taken));
    return true;
}

// The match needs a preceding newline, so the status line is never searched and names are
// case-sensitive. Leading spaces are skipped: "\nContent-Length: 512\n" gives "512", and an empty
// value gives an empty string.
std::string DaapClient::HeaderValue(const std::string& name) const
{
    const std::string& header = _socket->header;
    std::string wanted = "\n" + name + ":";
    size_t at = header.find(wanted);
    if (at == std::string::npos)
        return {};
    size_t start = header.find_first_not_of(' ', at + wanted.size());
    size_t end = header.find('\n', at + 1);
    if (start == std::string::npos || start > end)
        return {};
    return header.substr(start, end - start);
}

// Reads up to three digits after the first space of the status line, so "HTTP/1.1 200 OK" gives
// 200. A non-2xx status abandons the client, resets _revision to 1 and drops the queue. A missing
// length, or a type not exactly "application/x-dmap-tagged", drops the queue but keeps the state.
// Returns 1 to parse, 0 for an empty body and -1 on refusal.
int DaapClient::CheckHead(const DaapRequest&)
{
    const std::string& header = _socket->header;
    std::string statusLine = header.substr(0, header.find('\n'));
    size_t spaces = statusLine.find(' ');
    int status = 0;
    if (spaces != std::string::npos) {
        size_t digits = statusLine.find_first_not_of(' ', spaces);
        for (size_t i = digits; i != std::string::npos && i < digits + 3 && i < statusLine.size() &&
                                std::isdigit(static_cast<unsigned char>(statusLine[i]));
             ++i)
            status = status * 10 + (statusLine[i] - '0');
    }
    if (status < 200 || status > 299) {
        browseLog().Line("server " + _host + " said " + statusLine);
        browseLog().Line("cannot talk any furthur at this time. ");
        _state = kDaapAbandoned;
        _revision = 1;
        DropQueue();
        CloseSocket();
        return -1;
    }
    std::string length = HeaderValue("Content-Length");
    if (length.empty()) {
        browseLog().Line(" No Content-Length provided from server ");
        DropQueue();
        CloseSocket();
        return -1;
    }
    // A zero-length answer empties the queue as well, so nothing queued behind it is sent.
    if (std::strtoul(length.c_str(), nullptr, 10) == 0) {
        browseLog().Line(" No data to process ");
        DropQueue();
        CloseSocket();
        return 0;
    }
    std::string type = HeaderValue("Content-Type");
    if (type.empty() || type != "application/x-dmap-tagged") {
        browseLog().Line(type.empty() ? " No Content-Type provided from server "
                                      : " Content-Type not application/x-dmap-tagged");
        DropQueue();
        CloseSocket();
        return -1;
    }
    return 1;
}

// Returns 1 when a response finished and the next request was started, 0 while waiting or after an
// empty answer, and -1 when the head or body was refused. While request bytes remain unsent, it
// only retries sending and reads nothing.
int DaapClient::ProcessResult()
{
    if (!_socket)
        return 0;
    if (!_socket->pending.empty()) {
        browseLog().Line(" -- we possibly connected so attempting send ");
        TrySendPending();
        return 0;
    }
    ReadAvailable();
    bool completedNow = false;
    if (!_socket->headerComplete) {
        if (!TakeHeaderBytes()) {
            DropQueue();
            CloseSocket();
            return -1;
        }
        if (!_socket->headerComplete) {
            // The rest of the head comes at the next readiness, unless the peer left.
            if (_socket->closed) {
                DropQueue();
                CloseSocket();
            }
            return 0;
        }
        completedNow = true;
    }
    if (_queue.empty()) {
        // Nobody waits for this answer any more.
        CloseSocket();
        return 0;
    }
    // The tree's handler keeps a reference to head, so head must outlive every Feed; DropQueue
    // parks it in _retired when a handler empties the queue mid-parse.
    DaapRequest& head = *_queue.front();
    if (completedNow) {
        int checked = CheckHead(head);
        if (checked <= 0)
            return checked;
        // The tree is built once, when the head has just completed; later readiness calls keep
        // feeding the same tree.
        head.tree = std::make_unique<DmapTree>([this, &head](const DmapNode& node) { Handle(head, node); });
    }
    Connection& connection = *_socket;
    size_t used = 0;
    // Feed reports the bytes it consumed, and the rest stays in body. NeedMore on a closed
    // connection is a truncated answer: it ends the queue like a refusal but returns 0.
    DmapTree::Step step = head.tree->Feed(connection.body.data(), connection.body.size(), used);
    connection.body.erase(connection.body.begin(), connection.body.begin() + static_cast<long>(used));
    if (step == DmapTree::Step::Refused || (step == DmapTree::Step::NeedMore && connection.closed)) {
        DropQueue();
        CloseSocket();
        // The parked head can go now, because Feed has returned and no handler is running.
        _retired.reset();
        return step == DmapTree::Step::Refused ? -1 : 0;
    }
    if (step == DmapTree::Step::NeedMore)
        return 0;
    browseLog().Line("Finsihed with data");
    CloseSocket();
    // A handler may have dropped the queue (a refused server).
    if (!_queue.empty() && _queue.front().get() == &head)
        _queue.pop_front();
    _retired.reset();
    // Starts the next request, injecting the handshake first if it is still missing.
    ProcessQueue();
    return 1;
}

void DaapClient::CloseSocket()
{
    if (!_socket)
        return;
    browseLog().Line("--closed socket " + std::to_string(_socket->fd));
    char drain[1024];
    // Unread bytes are drained without blocking before the descriptor closes; the next request
    // always opens a fresh socket.
    if (::recv(_socket->fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
        browseLog().Line("--Flushing socket");
        while (::recv(_socket->fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
    }
    ::close(_socket->fd);
    _socket.reset();
}

void DaapClient::DropQueue()
{
    // The head's parse tree may be running a handler; keep the head alive
    // until the parse returns.
    if (!_queue.empty() && _queue.front()->tree) {
        auto head = std::move(_queue.front());
        _queue.clear();
        _retired = std::move(head);
        return;
    }
    _queue.clear();
}

int DaapClient::User(uint32_t database, uint32_t playlist, int event, const void* data, size_t length)
{
    // Returns 0 when no callback was given. data points at a record local to the caller, valid
    // only during the call.
    return _callback ? _callback(this, database, playlist, event, data, length, _user) : 0;
}

void DaapClient::Handle(DaapRequest& current, const DmapNode& node)
{
    // Only the first entry matching the node's code runs, and codes without an entry are ignored;
    // that lets each request's table pick the nodes it cares about from the same tree format.
    const DaapCallbackEntry* entry = nullptr;
    for (const DaapCallbackEntry& callback : current.callbacks)
        if (callback.code == node.code) {
            entry = &callback;
            break;
        }
    if (!entry)
        return;
    switch (entry->handler) {
    case DaapHandler::ContentCodes:
        _state |= 1;
        break;
    case DaapHandler::Dictionary: {
        uint32_t number = node.Number(DmapCode("mcnm"), DmapWidth::Long);
        std::string_view name = node.Text(DmapCode("mcna"));
        uint32_t type = node.Number(DmapCode("mcty"), DmapWidth::Short);
        // A dictionary is added only with a long mcnm, a non-empty name and a nonzero type; a code
        // already known keeps its first entry.
        if (node.Has(DmapCode("mcnm"), DmapWidth::Long) && !name.empty() && type > 0)
            (void)contentCodeTable().Add(number, std::string(name), static_cast<uint8_t>(type));
        break;
    }
    case DaapHandler::ServerInfo:
        OnServerInfo(node);
        break;
    case DaapHandler::Login:
        browseLog().Line(" === daapProcLogin === ");
        _session = node.Number(DmapCode("mlid"), DmapWidth::Long);
        // A new session restarts from revision 1 with no delta, and the update goes right behind
        // login so it is sent next.
        _revision = 1;
        _delta = 0;
        InsertAfterHead(request("update", {{DmapCode("mupd"), DaapHandler::Update}}));
        break;
    case DaapHandler::Update:
        OnUpdate(node);
        break;
    case DaapHandler::Databases: {
        // This mtco bounds how many mlit database entries OnDatabase accepts; a muty of 0 also
        // clears the playlist count.
        _databaseCount = node.Number(DmapCode("mtco"), DmapWidth::Long);
        if (node.Number(DmapCode("muty"), DmapWidth::Byte) == 0)
            _playlistCount = 0;
        uint32_t count = _databaseCount;
        User(0, 0, kDaapCount, &count, sizeof count);
        break;
    }
    case DaapHandler::Database:
        OnDatabase(node);
        break;
    case DaapHandler::Containers: {
        uint32_t count = node.Number(DmapCode("mtco"), DmapWidth::Long);
        // A muty of 1 replaces the playlist count, and any other value adds to it, so counts
        // accumulate until OnUpdate sees a newer revision.
        if (node.Number(DmapCode("muty"), DmapWidth::Byte) == 1)
            _playlistCount = count;
        else
            _playlistCount += count;
        break;
    }
    case DaapHandler::Playlist:
        OnPlaylist(current, node);
        break;
    case DaapHandler::Songs: {
        // The count sits on the parent of mlcl, the response container; it is 0 without a parent.
        uint32_t count = node.parent ? node.parent->Number(DmapCode("mtco"), DmapWidth::Long) : 0;
        User(current.database, current.playlist, kDaapCount, &count, sizeof count);
        break;
    }
    case DaapHandler::Song:
        OnSong(current, node);
        break;
    case DaapHandler::DeleteSongs: {
        uint32_t count = node.parent ? node.parent->Number(DmapCode("mtco"), DmapWidth::Long) : 0;
        // Reports the count first, then each deleted song id as its own event.
        User(current.database, current.playlist, kDaapCount, &count, sizeof count);
        for (const auto& child : node.children)
            if (child->code == DmapCode("miid")) {
                uint32_t id = child->number;
                User(current.database, current.playlist, kDaapDeleted, &id, sizeof id);
            }
        break;
    }
    case DaapHandler::DeletePlaylists:
        for (const auto& child : node.children)
            if (child->code == DmapCode("miid")) {
                uint32_t id = child->number;
                // Each deleted playlist id is passed both as the playlist argument and as the
                // data.
                User(current.database, id, kDaapDeleted, &id, sizeof id);
            }
        break;
    }
}

void DaapClient::OnServerInfo(const DmapNode& node)
{
    browseLog().Line(" === daapProcServerInfo === ");
    // Bit 2 is set before deciding. When the DAAP-Server header starts with the checked prefix,
    // the client is abandoned and the queue dropped, so no login follows. Otherwise the server's
    // flags are stored and login is inserted right after server-info.
    _state |= 2;
    _session = 0;
    if (HeaderValue("DAAP-Server").rfind("iTunes/", 0) == 0)
        _iTunes = true;
    if (_iTunes) {
        browseLog().Line("I cannot speak iTunes an the moment.");
        _state = kDaapAbandoned;
        DropQueue();
        return;
    }
    _loginRequired = static_cast<uint8_t>(node.Number(DmapCode("mslr"), DmapWidth::Byte));
    _browse = static_cast<uint8_t>(node.Number(DmapCode("msbr"), DmapWidth::Byte));
    _autoLogout = static_cast<uint8_t>(node.Number(DmapCode("msal"), DmapWidth::Byte));
    _timeout = node.Number(DmapCode("mstm"), DmapWidth::Long);
    _persistentIds = static_cast<uint8_t>(node.Number(DmapCode("mspi"), DmapWidth::Byte));
    InsertAfterHead(request("login", {{DmapCode("mlog"), DaapHandler::Login}}));
}

void DaapClient::OnUpdate(const DmapNode& node)
{
    uint32_t revision = node.Number(DmapCode("musr"), DmapWidth::Long);
    browseLog().Line(" === daapProcUpdate === revision " + std::to_string(revision));
    // The delta is the previous revision only when the new one is at least 3. E.g. going from 1 to
    // 5 gives _revision 5 and _delta 1; going from 1 to 2 gives _delta 0, a full fetch.
    if (revision > _revision) {
        uint32_t old = _revision;
        _revision = revision;
        _playlistCount = 0;
        _delta = revision >= 3 ? old : 0;
    }
    // The revision, not a count, is what gets reported with kDaapCount here.
    User(0, 0, kDaapCount, &revision, sizeof revision);
    InsertAfterHead(request("databases", {{DmapCode("avdb"), DaapHandler::Databases},
                                          {DmapCode("mlit"), DaapHandler::Database}}));
}

void DaapClient::OnDatabase(const DmapNode& node)
{
    // mlit entries beyond the announced database count are ignored. The record's name points into
    // a local string, valid only during the callback.
    if (_databaseCount == 0)
        return;
    --_databaseCount;
    std::string name(node.Text(DmapCode("minm")));
    DaapDatabaseRecord record{node.Number(DmapCode("miid"), DmapWidth::Long),
                              node.Number(DmapCode("mper"), DmapWidth::Long), name.c_str()};
    User(record.id, 0, kDaapDatabase, &record, sizeof record);
    std::string base = "databases/" + std::to_string(record.id);

    auto update = request("update", {{DmapCode("mupd"), DaapHandler::Update}});
    update->revisionOverride = _revision;
    update->deltaOverride = _revision;
    auto containers = request(base + "/containers", {{DmapCode("mudl"), DaapHandler::DeletePlaylists},
                                                     {DmapCode("aply"), DaapHandler::Containers},
                                                     {DmapCode("mlit"), DaapHandler::Playlist}});
    containers->query = "meta=dmap.itemid,dmap.itemname,dma.persistentid,com.apple.itunes.smart-playlist";
    auto items = request(base + "/items", {{DmapCode("mudl"), DaapHandler::DeleteSongs},
                                           {DmapCode("mlcl"), DaapHandler::Songs},
                                           {DmapCode("mlit"), DaapHandler::Song}});
    items->query = kDaapItemsQuery;
    // Each request goes to position 1, so they run in reverse order: [databases, X] becomes
    // [databases, items, containers, update, X].
    for (auto* made : {&update, &containers, &items}) {
        (*made)->database = record.id;
        InsertAfterHead(std::move(*made));
    }
}

void DaapClient::OnPlaylist(const DaapRequest& current, const DmapNode& node)
{
    // The count guards like OnDatabase's and drops even for the skipped "Library" entry. Each
    // other playlist gets its items request right behind the head, so playlists are fetched in
    // reverse order of arrival.
    if (_playlistCount == 0)
        return;
    --_playlistCount;
    std::string name(node.Text(DmapCode("minm")));
    DaapPlaylistRecord record{node.Number(DmapCode("miid"), DmapWidth::Long),
                              node.Number(DmapCode("mper"), DmapWidth::Long), name.c_str(),
                              static_cast<uint8_t>(node.Number(DmapCode("aeSP"), DmapWidth::Byte))};
    // Only id 1 with the name "Library" in any letter case is skipped; another name at id 1 is
    // kept.
    if (record.id == 1 && strcasecmp(name.c_str(), "Library") == 0)
        return;
    User(current.database, record.id, kDaapPlaylist, &record, sizeof record);
    auto items = request("databases/" + std::to_string(current.database) + "/containers/" +
                             std::to_string(record.id) + "/items",
                         {{DmapCode("mlcl"), DaapHandler::Songs}, {DmapCode("mlit"), DaapHandler::Song}});
    items->query = "type=music&meta=dmap.itemkind,dmap.itemid,dmap.containeritemid";
    items->database = current.database;
    items->playlist = record.id;
    InsertAfterHead(std::move(items));
}

void DaapClient::OnSong(const DaapRequest& current, const DmapNode& node)
{
    // Only items whose mikd is 2 become songs. Text fields point into locals that live only until
    // the callback returns.
    if (node.Number(DmapCode("mikd"), DmapWidth::Byte) != 2)
        return;
    auto text = [&](const char (&tag)[5]) { return std::string(node.Text(DmapCode(tag))); };
    std::string name = text("minm"), album = text("asal"), artist = text("asar"), comment = text("ascm"),
                composer = text("ascp"), grouping = text("agrp"), preset = text("aseq"),
                format = text("asfm"), genre = text("asgn"), description = text("asdt"),
                url = text("asul");
    auto byte = [&](const char (&tag)[5]) { return static_cast<uint8_t>(node.Number(DmapCode(tag), DmapWidth::Byte)); };
    auto shortValue = [&](const char (&tag)[5]) {
        return static_cast<uint16_t>(node.Number(DmapCode(tag), DmapWidth::Short));
    };
    auto longValue = [&](const char (&tag)[5]) { return node.Number(DmapCode(tag), DmapWidth::Long); };
    DaapSongRecord song{};
    song.id = longValue("miid");
    song.persistentId = longValue("mper");
    song.name = name.c_str();
    song.album = album.c_str();
    song.artist = artist.c_str();
    song.bitRate = shortValue("asbr");
    song.beatsPerMinute = shortValue("asbt");
    song.comment = comment.c_str();
    song.compilation = byte("asco");
    song.composer = composer.c_str();
    song.grouping = grouping.c_str();
    song.dateAdded = longValue("asda");
    song.dateModified = longValue("asdm");
    song.discCount = shortValue("asdc");
    song.discNumber = shortValue("asdn");
    song.disabled = byte("asdb");
    song.equaliserPreset = preset.c_str();
    song.format = format.c_str();
    song.genre = genre.c_str();
    song.description = description.c_str();
    song.relativeVolume = byte("asrv");
    song.sampleRate = longValue("assr");
    song.size = longValue("assz");
    song.startTime = longValue("asst");
    song.stopTime = longValue("assp");
    song.time = longValue("astm");
    song.trackCount = shortValue("astc");
    song.trackNumber = shortValue("astn");
    song.userRating = byte("asur");
    song.year = shortValue("asyr");
    song.dataKind = byte("asdk");
    song.dataUrl = url.c_str();
    song.normVolume = longValue("aeNV");
    // A missing track number becomes 1, and a missing count copies the number: no astn and no astc
    // give 1 of 1; astn 4 with no astc gives 4 of 4.
    if (song.trackNumber == 0)
        song.trackNumber = 1;
    if (song.trackCount == 0)
        song.trackCount = song.trackNumber;
    User(current.database, current.playlist, kDaapSong, &song, sizeof song);
}
