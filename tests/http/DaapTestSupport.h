// What the DAAP tests share: a DMAP reader (independent of the writer under
// test), a registrar that records the shares it is asked to announce, a song
// sender standing in for the content cache's hand-over, and a fixture with a
// client cache, one buddy and his running share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HttpTestSupport.h"
#include "engine/ClientCacheFixture.h"
#include "http/HttpDaapServer.h"
#include "http/ShareRegistrar.h"

namespace http_test {

// One DMAP tag: its code, its raw value, and the tags inside a container.
struct DmapNode {
    std::string code;
    std::string value;
    std::vector<DmapNode> children;

    // The first child (depth first) with the code, or null.
    const DmapNode* Find(const std::string& wanted) const;
    // The value read as a big-endian number of its length.
    uint64_t Number() const;
    // The codes of the direct children, in order.
    std::vector<std::string> ChildCodes() const;
    // The direct children with the code.
    std::vector<const DmapNode*> All(const std::string& wanted) const;
};

// The whole body as one tree; a malformed body fails the test.
DmapNode ParseDmap(const std::string& body);

class RecordingRegistrar : public ShareRegistrar {
public:
    std::unique_ptr<ShareRegistration> Register(const DaapShareRecord& record) override;
    std::vector<DaapShareRecord> Registered();
    // Names withdrawn, in order.
    std::vector<std::string> Withdrawn();
    bool refuse = false;

private:
    friend class RecordedRegistration;
    std::mutex _mutex;
    std::vector<DaapShareRecord> _registered;
    std::vector<std::string> _withdrawn;
};

class RecordingSender {
public:
    struct Call {
        unsigned int fileId;
        int peerId;
        XRequestType type;
    };
    // On success answers the request with "SONG" itself.
    HttpDaapServer::RemoteFileSender Sender();
    std::vector<Call> Calls();
    bool succeed = true;

private:
    std::mutex _mutex;
    std::vector<Call> _calls;
};

// Sends a GET with the extra header lines and reads the answer.
std::optional<HttpAnswer> Ask(HttpTestClient& client, const std::string& path, const std::string& headers = "");
// A login on the client; its session id (0 when the login failed the test).
uint32_t Login(HttpTestClient& client);

class DaapServerTest : public engine_test::ClientCacheTest {
protected:
    static constexpr int kSignature = 77;

    DaapServerTest();
    ~DaapServerTest() override;

    // Reports the buddy at `to` and hands him the delta from..to with songs.
    void Grow(unsigned int from, unsigned int to, const std::vector<XFile>& songs = {},
              const std::vector<unsigned int>& deleted = {});
    // Starts the buddy's share (after Grow made him online).
    void StartServer(const HttpCore::Limits& limits = {});
    // The events of one type, taken out of the sink with all the others.
    std::vector<PeerClientEvent> PopEvents(PeerClientEventType type);
    std::string Session() const { return "session-id=" + std::to_string(_session); }

    std::unique_ptr<engine_test::TestClientCache> _cache;
    Peer _buddy{"Alice", "Home"};
    int _buddyId = 0;
    std::shared_ptr<RecordingRegistrar> _registrar = std::make_shared<RecordingRegistrar>();
    RecordingSender _sender;
    std::unique_ptr<HttpDaapServer> _server;
    std::unique_ptr<HttpTestClient> _client;
    uint32_t _session = 0;
};

} // namespace http_test
