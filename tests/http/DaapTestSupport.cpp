#include "DaapTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace http_test {

namespace {

// Only tags with these codes are parsed as nested tags; any other code, known or not, keeps its
// bytes as a raw value, so a container left out here shows up as a leaf with no children.
const std::set<std::string> kContainerCodes{"msrv", "mlog", "mupd", "avdb", "adbs", "aply", "apso", "mlcl",
                                            "mlit", "mudl", "mccr", "mdcl"};

// Appends to nodes every tag in bytes[begin, end): each is a 4-byte code, a 4-byte big-endian
// length and that many value bytes. An ASSERT failure returns only from the current call, so an
// enclosing call carries on parsing after the test is marked failed.
void parseInto(const std::string& bytes, size_t begin, size_t end, std::vector<DmapNode>& nodes)
{
    size_t position = begin;
    while (position < end) {
        ASSERT_LE(position + 8, end) << "truncated tag head";
        DmapNode node;
        node.code = bytes.substr(position, 4);
        uint32_t length = 0;
        // Builds the length big-endian from the four bytes after the code, so bytes 0,0,0,45 give
        // 45; the unsigned char cast keeps bytes above 127 from sign-extending into the higher
        // bits.
        for (int i = 0; i < 4; ++i)
            length = (length << 8) | static_cast<unsigned char>(bytes[position + 4 + i]);
        position += 8;
        // For a nested call, end is the parent's end rather than the body's, so a child may not
        // run past its container.
        ASSERT_LE(position + length, end) << "tag " << node.code << " longer than its container";
        if (kContainerCodes.count(node.code) > 0)
            parseInto(bytes, position, position + length, node.children);
        else
            node.value = bytes.substr(position, length);
        position += length;
        nodes.push_back(std::move(node));
    }
}

} // namespace

// Tests each child before descending into it, so a match deep inside an earlier child is returned
// before a later direct child; the node itself is never compared.
const DmapNode* DmapNode::Find(const std::string& wanted) const
{
    for (const DmapNode& child : children) {
        if (child.code == wanted)
            return &child;
        if (const DmapNode* found = child.Find(wanted))
            return found;
    }
    return nullptr;
}

uint64_t DmapNode::Number() const
{
    uint64_t number = 0;
    // Shifts each byte in from the low end: value bytes 1,0 give 256, an empty value gives 0, and
    // of a value longer than eight bytes only the last eight remain.
    for (unsigned char c : value)
        number = (number << 8) | c;
    return number;
}

std::vector<std::string> DmapNode::ChildCodes() const
{
    std::vector<std::string> codes;
    for (const DmapNode& child : children)
        codes.push_back(child.code);
    return codes;
}

// Unlike Find, looks only at direct children and keeps every match in order.
std::vector<const DmapNode*> DmapNode::All(const std::string& wanted) const
{
    std::vector<const DmapNode*> found;
    for (const DmapNode& child : children) {
        if (child.code == wanted)
            found.push_back(&child);
    }
    return found;
}

DmapNode ParseDmap(const std::string& body)
{
    DmapNode root;
    // The root only collects top-level tags; a well-formed answer has exactly one, returned by
    // copy, and with none an empty node comes back, so Find on it returns null.
    parseInto(body, 0, body.size(), root.children);
    EXPECT_EQ(root.children.size(), 1u) << "one top-level tag";
    return root.children.empty() ? DmapNode{} : root.children.front();
}

// The handle Register gives back; its destruction is what the registrar logs as a withdrawal. It
// holds a reference to the registrar, which must outlive every handle.
class RecordedRegistration : public ShareRegistration {
public:
    RecordedRegistration(RecordingRegistrar& registrar, std::string name)
        : _registrar(registrar), _name(std::move(name))
    {
    }
    ~RecordedRegistration() override
    {
        std::lock_guard<std::mutex> lock(_registrar._mutex);
        _registrar._withdrawn.push_back(_name);
    }
    int Socket() override { return -1; }
    int ProcessResult() override { return 0; }

private:
    RecordingRegistrar& _registrar;
    std::string _name;
};

std::unique_ptr<ShareRegistration> RecordingRegistrar::Register(const DaapShareRecord& record)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A refused registration returns null and is recorded neither in Registered nor, later, in
    // Withdrawn.
    if (refuse)
        return nullptr;
    _registered.push_back(record);
    return std::make_unique<RecordedRegistration>(*this, record.serviceName);
}

std::vector<DaapShareRecord> RecordingRegistrar::Registered()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _registered;
}

std::vector<std::string> RecordingRegistrar::Withdrawn()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _withdrawn;
}

HttpDaapServer::RemoteFileSender RecordingSender::Sender()
{
    // The lambda captures this, so the RecordingSender must outlive whatever holds the function.
    return [this](HttpCore& core, const XFile& file, int peerId, const Peer&, XRequestType type) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Logged before succeed is checked, so failed sends appear in Calls too.
            _calls.push_back({file.id, peerId, type});
        }
        if (!succeed)
            return false;
        core.contentType = "audio/mpeg";
        core.SendBody(4, "SONG");
        return true;
    };
}

std::vector<RecordingSender::Call> RecordingSender::Calls()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
}

DaapServerTest::DaapServerTest()
{
    _cache = Open();
}

// Closes the client first, shuts the server down and waits for it, and only then releases the
// server and the cache, since the server was built with a raw pointer to the cache.
DaapServerTest::~DaapServerTest()
{
    _client.reset();
    if (_server != nullptr) {
        _server->Shutdown();
        (void)_server->WaitForShutdown();
    }
    _server.reset();
    _cache.reset();
}

void DaapServerTest::Grow(unsigned int from, unsigned int to, const std::vector<XFile>& songs,
                          const std::vector<unsigned int>& deleted)
{
    // The buddy is reported at revision to before the delta arrives; a failed ASSERT afterwards
    // returns from Grow only, not from the test body.
    _cache->ReceivePeerServersWithState({engine_test::Reported(_buddy, kSignature, to)});
    _cache->ReceiveXFileSetDelta(engine_test::Delta(kSignature, from, to, engine_test::Adding(songs, deleted)),
                                 _buddy);
    _buddyId = _cache->GetPeerServerIdByName(_buddy);
    ASSERT_EQ(_cache->GetRevisionByPeerId(_buddyId), to);
}

void DaapServerTest::StartServer(const HttpCore::Limits& limits)
{
    // Port 0 goes in and the real port is read back through Port() after Startup; the server gets
    // _buddyId, which Grow must already have set.
    _server = std::make_unique<HttpDaapServer>(0, _cache.get(), _buddy, _buddyId, _registrar, _sender.Sender());
    _server->SetLimits(limits);
    ASSERT_TRUE(_server->Startup());
    _client = std::make_unique<HttpTestClient>(_server->Port());
    ASSERT_TRUE(_client->Connected());
    _session = Login(*_client);
}

uint32_t Login(HttpTestClient& client)
{
    std::optional<HttpAnswer> answer = Ask(client, "/login");
    EXPECT_TRUE(answer.has_value());
    if (!answer)
        return 0;
    DmapNode login = ParseDmap(answer->body);
    const DmapNode* id = login.Find("mlid");
    EXPECT_NE(id, nullptr);
    // The session id is the mlid value found anywhere in the answer; with no such tag the
    // expectation fails and 0 comes back.
    return id != nullptr ? static_cast<uint32_t>(id->Number()) : 0;
}

std::vector<PeerClientEvent> DaapServerTest::PopEvents(PeerClientEventType type)
{
    std::vector<PeerClientEvent> events;
    // The base PopEvents empties the sink, so events of other types are dropped here, not kept for
    // a later call.
    for (const PeerClientEvent& event : ClientCacheTest::PopEvents()) {
        if (event.type == type)
            events.push_back(event);
    }
    return events;
}

std::optional<HttpAnswer> Ask(HttpTestClient& client, const std::string& path, const std::string& headers)
{
    // Each extra header line must already end with CRLF; the lone CRLF after them closes the
    // header block. A failed send gives nullopt without reading.
    if (!client.Send("GET " + path + " HTTP/1.1\r\n" + headers + "\r\n"))
        return std::nullopt;
    return client.ReadAnswer();
}

} // namespace http_test
