// The shares of the plug-in's lab run (tests/plugins/browse-lab-test.sh):
// three buddies' libraries served by our DAAP server and announced through
// the lab's mDNS daemon. The Wine side steers it with command files in
// $BROWSE_LAB_DIR and reads the answers there:
//   ready            "<name> <port>" per share, once all are announced
//   withdraw-bob     Bob's share ends        -> bob-gone
//   readd-bob        Bob's share comes back  -> bob-back
//   change-alice     alice's library changes -> alice-changed
//   quit             everything ends
// Skips outside the lab.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "DaapTestSupport.h"
#include "LibraryContent.h"

namespace {

using engine_test::Song;

// Carol's library has songs 1 to 3000, big enough that listing it takes many pieces.
constexpr int kBigLibrary = 3000;

// Holds the three buddies the lab serves. It also has the helpers that move a buddy's library
// forward in the client cache, start or end its DAAP server, and take command files or write
// answers.
class LabShares : public http_test::DaapServerTest {
protected:
    // One served buddy: the label used in answers, the peer the cache knows it by, its signature,
    // the revision last reported, the server id the cache gave it, and its running server, if any.
    struct Buddy {
        std::string label;
        Peer peer;
        int signature;
        unsigned int revision = 0;
        int id = 0;
        std::unique_ptr<HttpDaapServer> server;
    };

    // Reports all three buddies with their current revisions in one call, so a change to one buddy
    // still leaves the other two reported.
    void Report()
    {
        std::vector<PeerWithState> reported;
        for (Buddy* buddy : {&_bob, &_alice, &_carol})
            reported.push_back(engine_test::Reported(buddy->peer, buddy->signature, buddy->revision));
        _cache->ReceivePeerServersWithState(reported);
    }

    // Reports the new revision first, then hands over the delta from the old revision, then reads
    // back the server id. For example, alice going to 3 sends the report with 3, then the delta
    // from 2 to 3.
    void Change(Buddy& buddy, unsigned int to, const engine_test::DeltaContent& content)
    {
        const unsigned int from = buddy.revision;
        buddy.revision = to;
        Report();
        _cache->ReceiveXFileSetDelta(engine_test::Delta(buddy.signature, from, to, content), buddy.peer);
        buddy.id = _cache->GetPeerServerIdByName(buddy.peer);
    }

    // Port 0 makes each start take a free port, which Port() then gives. The buddy's id must
    // already have been set by Change.
    void Serve(Buddy& buddy)
    {
        buddy.server = std::make_unique<HttpDaapServer>(0, _cache.get(), buddy.peer, buddy.id,
                                                        makeDnssdShareRegistrar(), _sender.Sender());
        ASSERT_TRUE(buddy.server->Startup());
    }

    // Returns at once for a buddy with no server, so a buddy already withdrawn can be ended again
    // at the close.
    static void End(Buddy& buddy)
    {
        if (!buddy.server)
            return;
        buddy.server->Shutdown();
        (void)buddy.server->WaitForShutdown();
        buddy.server.reset();
    }

    // Takes the command file when it is there.
    bool Take(const std::string& command) { return std::remove((_folder + "/" + command).c_str()) == 0; }

    // Writes under a .tmp name and then renames it to the answer's name, so a reader polling the
    // folder sees the answer only once its text is complete.
    void Answer(const std::string& name, const std::string& text = "")
    {
        const std::string temporary = _folder + "/" + name + ".tmp";
        std::ofstream(temporary) << text;
        std::rename(temporary.c_str(), (_folder + "/" + name).c_str());
    }

    std::string _folder;
    // All three start at revision 0 with no server; the signatures 101 to 103 keep their libraries
    // apart.
    Buddy _bob{"bob", {"Bob", "Home"}, 101, 0, 0, nullptr};
    Buddy _alice{"alice", {"alice", "Home"}, 102, 0, 0, nullptr};
    Buddy _carol{"carol", {"Carol", "Home"}, 103, 0, 0, nullptr};
};

TEST_F(LabShares, ServeUntilQuit)
{
    const char* folder = std::getenv("BROWSE_LAB_DIR");
    if (std::getenv("DAAPLAB") == nullptr || folder == nullptr)
        GTEST_SKIP() << "runs inside tools/daaplab/daaplab.sh only";
    _folder = folder;

    // Each library reaches revision 2 before any server starts. Alice also gets the playlist Road
    // holding song 2 and quiet holding songs 1 and 3.
    Change(_bob, 2, engine_test::Adding({Song(1, "One")}));
    engine_test::DeltaContent alice = engine_test::Adding({Song(1, "One"), Song(2, "Two"), Song(3, "Three")});
    alice.addedPlaylists = {browse_test::playlist(6, "Road"), browse_test::playlist(7, "quiet")};
    alice.addedItems = {browse_test::playlistEntry(40, 6, 2), browse_test::playlistEntry(41, 7, 1),
                        browse_test::playlistEntry(42, 7, 3)};
    Change(_alice, 2, alice);
    std::vector<XFile> many;
    for (unsigned int id = 1; id <= kBigLibrary; ++id)
        many.push_back(Song(id, "Song " + std::to_string(id)));
    Change(_carol, 2, engine_test::Adding(many));
    for (Buddy* buddy : {&_bob, &_alice, &_carol})
        Serve(*buddy);
    // The answer holds one "label port" line per buddy, written only after all three servers have
    // started.
    std::string ports;
    for (Buddy* buddy : {&_bob, &_alice, &_carol})
        ports += buddy->label + " " + std::to_string(buddy->server->Port()) + "\n";
    Answer("ready", ports);

    // Checks the command files every 50 ms. It stops on quit or after 100 s, whichever comes
    // first.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    while (std::chrono::steady_clock::now() < end && !Take("quit")) {
        if (Take("withdraw-bob")) {
            End(_bob);
            Answer("bob-gone");
        }
        if (Take("readd-bob")) {
            Serve(_bob);
            Answer("bob-back", std::to_string(_bob.server->Port()));
        }
        if (Take("change-alice")) {
            // Alice moves from revision 2 to 3 with song 4 in the delta.
            Change(_alice, 3, engine_test::Adding({Song(4, "Four")}, {1}));
            Answer("alice-changed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Ends every buddy still served, whether the loop stopped on quit or on the time limit.
    for (Buddy* buddy : {&_bob, &_alice, &_carol})
        End(*buddy);
}

} // namespace
