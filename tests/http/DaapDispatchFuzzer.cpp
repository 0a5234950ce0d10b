// libFuzzer target for the DAAP dispatch: each input is cut into request
// heads that a share of a small seeded buddy library answers (path kinds,
// query numbers, meta names, the "/databases" forms, the listings built
// from the client cache), with a valid session added after any the input
// names itself.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/ClientCacheFixture.h"
#include "foundation/TpnLog.h"
#include "http/HttpDaapServer.h"

namespace {

using engine_test::Song;

// A buddy with songs over three revisions, a deletion and a playlist.
class SeededCache : public engine_test::ClientCacheTest {
public:
    SeededCache()
    {
        tpn_set_log_level(TPN_ERROR + 1); // the dispatch logs every request
        cache = Open();
        const Peer buddy("Fuzz", "Box");
        engine_test::DeltaContent first = engine_test::Adding(
            {Song(1, "One"), Song(2, "Two", FILETYPE_M4A, XFILE_TRANSCODING_EXPECTED),
             Song(3, "Wma", FILETYPE_WMA, XFILE_NO_TRANSCODING), Song(4, "Hidden", FILETYPE_MP3,
                                                                      XFILE_NO_TRANSCODING_HIDE)});
        XPlaylist playlist;
        playlist.id = 1;
        playlist.name = "List";
        first.addedPlaylists.push_back(playlist);
        XPlaylistItem item;
        item.id = 1;
        item.playlistId = 1;
        item.fileId = 2;
        first.addedItems.push_back(item);
        cache->ReceivePeerServersWithState({engine_test::Reported(buddy, 5, 4)});
        cache->ReceiveXFileSetDelta(engine_test::Delta(5, 0, 2, first), buddy);
        cache->ReceiveXFileSetDelta(engine_test::Delta(5, 2, 3, engine_test::Adding({Song(5, "Five")}, {1})), buddy);
        cache->ReceiveXFileSetDelta(engine_test::Delta(5, 3, 4, engine_test::Adding({Song(6, "Six")})), buddy);
        peerId = cache->GetPeerServerIdByName(buddy);
        server = std::make_unique<FuzzServer>(cache.get(), buddy, peerId);
        if (!server->Initialize())
            std::abort();
        sessionId = server->OpenSession();
    }
    ~SeededCache() override
    {
        server->Shutdown();
        (void)server->WaitForShutdown();
    }
    void TestBody() override {}

    // The dispatch without the loop: requests are handed over as the loop
    // would, answers go to no connection.
    class FuzzServer : public HttpDaapServer {
    public:
        FuzzServer(ClientCache* cache, const Peer& peer, int peerId)
            : HttpDaapServer(0, cache, peer, peerId, std::make_shared<NoRegistrar>(),
                             [](HttpCore&, const XFile&, int, const Peer&, XRequestType) { return false; })
        {
        }
        uint32_t OpenSession() { return openSession(); }
        void Serve(const HttpRequest& request)
        {
            _httpServer->request = request;
            _httpServer->clientSocket = -1;
            _httpServer->headSent = false;
            httpHandleRequestFunction(*_httpServer);
            DistributeUpdates();
        }
    };

    class NoRegistrar : public ShareRegistrar {
    public:
        std::unique_ptr<ShareRegistration> Register(const DaapShareRecord&) override { return nullptr; }
    };

    std::unique_ptr<engine_test::TestClientCache> cache;
    int peerId = 0;
    std::unique_ptr<FuzzServer> server;
    uint32_t sessionId = 0;
};

SeededCache& seeded()
{
    static SeededCache* instance = new SeededCache(); // lives for the whole run
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SeededCache& world = seeded();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        size_t end = FindRequestHeadEnd(input);
        std::string_view head = input.substr(0, end);
        HttpRequest request;
        std::string requestLine;
        if (ParseRequestHead(head, request, requestLine) == HttpParseResult::Ok) {
            request.StoreVariable("session-id", std::to_string(world.sessionId));
            world.server->Serve(request);
        }
        if (end == std::string_view::npos)
            break;
        input.remove_prefix(end);
    }
    return 0;
}
