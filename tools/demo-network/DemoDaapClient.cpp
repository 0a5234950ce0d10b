/*
 * Makes the few DAAP requests a player sends to a share on the loopback address. Each public call
 * builds a path, and Get opens a fresh TCP connection, sends one HTTP/1.1 GET with Connection:
 * close and gathers the body. Parse then walks that body as DMAP and hands each node to a lambda
 * that picks out the one value the call needs. The session id from Login and the revision from
 * Update are stored and carried in the queries of Update, Songs and Fetch, so Login must come
 * first and Update before Songs. Every failure leaves its reason in _error.
 */
#include "DemoDaapClient.h"

#include "http/DmapContentCodes.h"
#include "plugins/browse/ContentCodeTable.h"
#include "plugins/browse/DmapTree.h"
#include "ui/core/HttpAnswerReader.h"

#include <unistd.h>

#include <mutex>

namespace {

// A song crosses the network, and over the relay, on its first fetch: the
// share waits for the buddy's pieces before it answers.
constexpr int kReceiveTimeoutSeconds = 60;
// 64 MiB, passed to ReadBody as the most one answer's body may bring.
constexpr uint64_t kBodyLimit = 64 * 1024 * 1024;

// The vocabulary is the one the shares speak; the parser needs each code's
// type to tell containers from values.
void learnContentCodes()
{
    // call_once fills the shared content-code table a single time, even when several clients parse
    // at once; later calls skip it.
    static std::once_flag learned;
    std::call_once(learned, [] {
        for (const DmapContentCode& row : dmapContentCodes)
            (void)contentCodeTable().Add(row.code, row.name, static_cast<uint8_t>(row.type));
    });
}

} // namespace

// _firstByteTime is reset before sending and set only when the first chunk lands in an empty body,
// so it stays zero when no body byte came.
bool DemoDaapClient::Get(const std::string& path, std::string& body, bool estimatedLength)
{
    const int socket = ConnectTcp("127.0.0.1", _port, kReceiveTimeoutSeconds);
    if (socket < 0) {
        _error = "cannot connect to the share on port " + std::to_string(_port);
        return false;
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    HttpAnswerReader reader(socket);
    HttpAnswerHead head;
    const auto sent = std::chrono::steady_clock::now();
    _firstByteTime = {};
    body.clear();
    // A failed send and an unreadable head are reported with the same message.
    bool read = SendAll(socket, request.data(), request.size()) && reader.ReadHead(head);
    if (!read) {
        _error = "no answer to " + path;
    } else if (head.status != 200) {
        _error = path + " answered " + std::to_string(head.status);
    } else {
        read = reader.ReadBody(head, kBodyLimit, [&](const char* data, size_t size) {
            if (body.empty())
                _firstByteTime = std::chrono::steady_clock::now() - sent;
            body.append(data, size);
            return true;
        });
        // Example: a re-encoded song announced at 4,000,000 bytes that closes after 3,990,000
        // still counts with estimatedLength, but an empty body never does.
        read = read || (estimatedLength && !body.empty());
        if (!read)
            _error = "the answer to " + path + " ended early";
    }
    ::close(socket);
    // `read` is still true when the head came with a non-200 status, so the status is checked
    // again here.
    return read && head.status == 200;
}

template <class OnNode>
bool DemoDaapClient::Parse(const std::string& path, const std::string& body, OnNode onNode)
{
    learnContentCodes();
    // The lambda runs while Feed runs, so anything it stores is set before Parse returns.
    DmapTree tree([&onNode](const DmapNode& node) { onNode(node); });
    size_t used = 0;
    const DmapTree::Step step = tree.Feed(reinterpret_cast<const uint8_t*>(body.data()), body.size(), used);
    // The body counts only when Feed finished the top container and consumed every byte; trailing
    // bytes or a cut-off container fail, with the tree's own reason appended when it has one.
    if (step == DmapTree::Step::Finished && used == body.size())
        return true;
    _error = "the answer to " + path + " is no DMAP document" + (tree.Error().empty() ? "" : ": " + tree.Error());
    return false;
}

std::string DemoDaapClient::SessionQuery() const
{
    return "session-id=" + std::to_string(_session);
}

bool DemoDaapClient::ServerInfo(std::string& name)
{
    std::string body;
    const std::string path = "/server-info";
    // Only the msrv container's minm text is taken; with no msrv node, `name` keeps what the
    // caller passed and the call still succeeds.
    return Get(path, body) && Parse(path, body, [&name](const DmapNode& node) {
               if (node.code == DmapCode("msrv"))
                   name = node.Text(DmapCode("minm"));
           });
}

bool DemoDaapClient::Login()
{
    std::string body;
    const std::string path = "/login";
    // Cleared first so a failed or empty login leaves no stale id for SessionQuery.
    _session = 0;
    if (!Get(path, body) || !Parse(path, body, [this](const DmapNode& node) {
            if (node.code == DmapCode("mlog"))
                _session = node.Number(DmapCode("mlid"), DmapWidth::Long);
        }))
        return false;
    // A well-formed answer without mlid still fails, since zero marks no session.
    if (_session == 0)
        _error = "the login answer holds no session id";
    return _session != 0;
}

bool DemoDaapClient::Update()
{
    std::string body;
    // Asks from revision 1; the revision in the answer is kept for Songs.
    const std::string path = "/update?" + SessionQuery() + "&revision-number=1";
    _revision = 0;
    if (!Get(path, body) || !Parse(path, body, [this](const DmapNode& node) {
            if (node.code == DmapCode("mupd"))
                _revision = node.Number(DmapCode("musr"), DmapWidth::Long);
        }))
        return false;
    if (_revision == 0)
        _error = "the update answer holds no revision";
    return _revision != 0;
}

bool DemoDaapClient::Songs(std::vector<DaapSongEntry>& songs)
{
    std::string body;
    // Without the fields asked for, every listed item would be empty.
    const std::string path = "/databases/1/items?" + SessionQuery() + "&revision-number=" +
                             std::to_string(_revision) + "&meta=dmap.itemid,dmap.itemname";
    // On a parse failure, `songs` may still hold the entries read before the bad part.
    songs.clear();
    return Get(path, body) && Parse(path, body, [&songs](const DmapNode& node) {
               if (node.code == DmapCode("mlit"))
                   songs.push_back({node.Number(DmapCode("miid"), DmapWidth::Long),
                                    std::string(node.Text(DmapCode("minm")))});
           });
}

bool DemoDaapClient::Fetch(uint32_t itemId, std::string& bytes, bool estimatedLength)
{
    // Get clears `bytes` first, so a failed fetch leaves only what arrived before the failure.
    return Get("/databases/1/items/" + std::to_string(itemId) + ".mp3?" + SessionQuery(), bytes, estimatedLength);
}
