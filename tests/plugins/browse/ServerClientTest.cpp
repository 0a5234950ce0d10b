// The plug-in's DAAP client, through its entry points and a network thread,
// against our own DAAP server over the client cache of the peer.
#include <gtest/gtest.h>

#include "DaapTestSupport.h"
#include "LibraryContent.h"
#include "ShareDriver.h"
#include "plugins/browse/DaapClient.h"
#include "plugins/browse/DebugLog.h"
#include "support/TemporaryFolder.h"

namespace {

using browse_test::RecordedEvent;
using browse_test::ShareDriver;
using engine_test::Song;

// Each test opens its own debug log before running and closes it after. The client's connection
// lines are read back from that log to check which requests it made, in which order.
class ServerClientTest : public http_test::DaapServerTest {
protected:
    ServerClientTest() { EXPECT_TRUE(browseLog().Open(_logFolder.File("debuglog.txt"))); }
    ~ServerClientTest() override { browseLog().Close(); }

    // The buddy's library at the revision: three songs and the playlist
    // "Road" holding song 2.
    void Seed(unsigned int revision = 2)
    {
        engine_test::DeltaContent content = engine_test::Adding({Song(1, "One"), Song(2, "Two"), Song(20, "Twenty")});
        content.addedPlaylists = {browse_test::playlist(6, "Road")};
        content.addedItems = {browse_test::playlistEntry(40, 6, 2)};
        // The cache learns of the revision first and then gets the delta from 0 to it. Only after
        // that does GetPeerServerIdByName give the id the server is built with.
        _cache->ReceivePeerServersWithState({engine_test::Reported(_buddy, kSignature, revision)});
        _cache->ReceiveXFileSetDelta(engine_test::Delta(kSignature, 0, revision, content), _buddy);
        _buddyId = _cache->GetPeerServerIdByName(_buddy);
        // Port 0 gives the server a free port, which Port() reports.
        _server = std::make_unique<HttpDaapServer>(0, _cache.get(), _buddy, _buddyId, _registrar,
                                                   _sender.Sender());
        ASSERT_TRUE(_server->Startup());
    }

    uint16_t Port() const { return static_cast<uint16_t>(_server->Port()); }
    std::string Log() const { return _logFolder.File("debuglog.txt"); }

    // The client sits on its parked "/update" at the revision.
    bool Parked(uint32_t revision, int limitMs = 10000)
    {
        // Polls until a logged connection line is an update request ending in
        // "&revision-number=R&delta=R". For example, R = 2 needs "&revision-number=2&delta=2". The
        // size check keeps compare inside the line.
        std::string wanted = "/update?session-id=";
        std::string tail = "&revision-number=" + std::to_string(revision) + "&delta=" + std::to_string(revision);
        return ShareDriver::WaitUntil(
            [&] {
                // The log is read again on every try, since the network thread keeps adding to it.
                for (const std::string& line : browse_test::connectingLines(Log()))
                    if (line.find(wanted) != std::string::npos && line.size() > tail.size() &&
                        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                        return true;
                return false;
            },
            limitMs);
    }

    tpn_test::TemporaryFolder _logFolder;
};

TEST_F(ServerClientTest, FirstExchangeListsSongsAndPlaylistsThenWaitsForAnUpdate)
{
    Seed();
    ShareDriver share(Port());
    ASSERT_TRUE(Parked(2));
    // The client belongs to its network thread while it runs.
    share.Stop();
    const uint32_t session = share.Client()->Session();
    // A session of 0 would mean the login gave none.
    ASSERT_NE(session, 0u);
    const std::string place = "http://127.0.0.1:" + std::to_string(Port());
    const std::string s = "session-id=" + std::to_string(session);
    // The first requests are content codes, server info and login, then an update at revision 1.
    // After that come the database, its items and its playlists, asked at the revision the update
    // returned, which is 2.
    std::vector<std::string> expected = {
        place + "/content-codes",
        place + "/server-info",
        place + "/login",
        place + "/update?" + s + "&revision-number=1",
        place + "/databases?" + s + "&revision-number=2",
        place + "/databases/1/items?" + std::string(kDaapItemsQuery) + "&" + s + "&revision-number=2",
        place + "/databases/1/containers?meta=dmap.itemid,dmap.itemname,dma.persistentid,"
                "com.apple.itunes.smart-playlist&" + s + "&revision-number=2",
    };
    std::vector<std::string> lines = browse_test::connectingLines(Log());
    // There must be at least one line beyond these: the parked update, checked as the last line.
    ASSERT_GE(lines.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << i;
    EXPECT_EQ(lines.back(), place + "/update?" + s + "&revision-number=2&delta=2");

    // Every playlist the server lists, each with its own items request.
    std::vector<RecordedEvent> playlists = share.EventsOf(kDaapPlaylist);
    std::vector<std::string> names;
    for (const RecordedEvent& playlist : playlists) {
        names.push_back(playlist.name);
        const std::string items = "/databases/1/containers/" + std::to_string(playlist.value) + "/items?" +
                                  "type=music&meta=dmap.itemkind,dmap.itemid,dmap.containeritemid&" + s +
                                  "&revision-number=2";
        // Each playlist's id is in the event's value, and it must appear in its own items request.
        EXPECT_NE(std::find(lines.begin(), lines.end(), place + items), lines.end()) << items;
    }
    // The server lists the whole library as "All Songs" before the buddy's own playlist.
    EXPECT_EQ(names, (std::vector<std::string>{"All Songs", "Road"}));

    // The songs of the database with their fields; the playlist's one song.
    std::vector<RecordedEvent> songs;
    // Songs of the database listing have playlist 0; songs listed for a playlist carry that
    // playlist's id.
    for (const RecordedEvent& song : share.EventsOf(kDaapSong))
        if (song.playlist == 0)
            songs.push_back(song);
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[0].name, "One");
    EXPECT_EQ(songs[0].album, "Album");
    EXPECT_EQ(songs[0].track, 1);
    EXPECT_EQ(songs[2].name, "Twenty");
    EXPECT_EQ(songs[2].track, 1) << "track 0 becomes 1";
    std::vector<RecordedEvent> roadSongs;
    for (const RecordedEvent& song : share.EventsOf(kDaapSong))
        if (song.playlist == playlists.back().value)
            roadSongs.push_back(song);
    ASSERT_EQ(roadSongs.size(), 1u);
    // Road holds song 2 only, and a song event carries the song id in value.
    EXPECT_EQ(roadSongs[0].value, 2u);
}

// From revision 3 on, the listings after the login ask for the changes
// since revision 1.
TEST_F(ServerClientTest, AtRevisionThreeOrMoreTheListingsAskForADeltaFromTheFirst)
{
    // The buddy is at revision 5, so the client's listings differ from the revision-2 case.
    Seed(5);
    ShareDriver share(Port());
    ASSERT_TRUE(Parked(5));
    share.Stop();
    const std::string place = "http://127.0.0.1:" + std::to_string(Port());
    const std::string s = "session-id=" + std::to_string(share.Client()->Session());
    std::vector<std::string> lines = browse_test::connectingLines(Log());
    ASSERT_GE(lines.size(), 7u);
    // The first three requests are unchanged, and the first update still asks for revision 1.
    EXPECT_EQ(lines[3], place + "/update?" + s + "&revision-number=1");
    EXPECT_EQ(lines[4], place + "/databases?" + s + "&revision-number=5&delta=1");
    EXPECT_EQ(lines[5], place + "/databases/1/items?" + std::string(kDaapItemsQuery) + "&" + s +
                            "&revision-number=5&delta=1");
    EXPECT_EQ(lines.back(), place + "/update?" + s + "&revision-number=5&delta=5");
    size_t songs = 0;
    for (const RecordedEvent& song : share.EventsOf(kDaapSong))
        songs += song.playlist == 0;
    EXPECT_EQ(songs, 3u);
}

TEST_F(ServerClientTest, ALibraryChangeAnswersTheParkedUpdateWithNewAndDeletedSongs)
{
    Seed();
    ShareDriver share(Port());
    ASSERT_TRUE(Parked(2));
    // The library goes from revision 2 to 3 while the client waits on its parked update. The wait
    // below needs song 3 added and song 1 deleted in the database listing.
    Grow(2, 3, {Song(3, "Three")}, {1});
    ASSERT_TRUE(share.WaitFor([](const std::vector<RecordedEvent>& events) {
        bool added = false, deleted = false;
        for (const RecordedEvent& event : events) {
            added |= event.type == kDaapSong && event.value == 3 && event.playlist == 0;
            deleted |= event.type == kDaapDeleted && event.value == 1 && event.playlist == 0;
        }
        return added && deleted;
    }));
    // After the answer, the client parks a new update at revision 3.
    EXPECT_TRUE(Parked(3));
    share.Stop();
    // The revision is read only after Stop, since the client belongs to its network thread while
    // it runs.
    EXPECT_EQ(share.Client()->Revision(), 3u);
}

TEST_F(ServerClientTest, ARefusedConnectIsRetriedByTheNextIdleRefresh)
{
    Seed();
    const uint16_t port = Port();
    // The server is shut down and freed, so its port is known but nothing listens there.
    _server->Shutdown();
    (void)_server->WaitForShutdown();
    _server.reset();
    ShareDriver share(port);
    // Nothing listens: the idle wait ends in a refresh that sends the head again.
    ASSERT_TRUE(ShareDriver::WaitUntil(
        [&] {
            size_t failures = 0;
            for (const std::string& line : browse_test::fileLines(Log()))
                failures += line == "ERROR! Cannot create socket!";
            // Three socket errors show the connect was tried three or more times, each later try
            // coming from an idle refresh.
            return failures >= 3;
        },
        5000));
    share.Stop();
    // content-codes, the start's callbacks and one "update" however many
    // refreshes queued it.
    EXPECT_EQ(share.Client()->QueueLength(), 3u);
    // A refresh with null arguments answers -1.
    EXPECT_EQ(daapRefresh(nullptr, nullptr), -1);
}

} // namespace
