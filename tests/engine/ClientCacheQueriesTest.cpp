/*
 * Exercises the read side of ClientCache on a buddy's library built from deltas: songs present,
 * added and retired at a revision, the filter on protected and unusual types by account and
 * client, paging of song ids, playlists as containers with the whole library as container 1,
 * folder listings and lookup by display path, and a buddy's display name. Every test gets an
 * initialised cache from the fixture's constructor and feeds it deltas through Send, which checks
 * that each one moved the buddy's revision on. Reads go through the cache's queries, except where
 * the test reads LISTS and LISTITEMS ids straight from the database to predict the ids the cache
 * hands out.
 */
#include <algorithm>
#include <set>

#include "ClientCacheFixture.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace engine_test {
namespace {

const Peer kBob("Bob", "Office");
// Every delta in this file carries the same signature, so the cache never sees a change of
// library.
constexpr int kSignature = 99;

using Ids = std::vector<unsigned int>;

XPlaylist Playlist(unsigned int id, const std::string& name)
{
    XPlaylist list;
    list.id = id;
    list.name = name;
    return list;
}

XPlaylistItem Entry(unsigned int id, unsigned int playlistId, unsigned int fileId)
{
    XPlaylistItem item;
    item.id = id;
    item.playlistId = playlistId;
    item.fileId = fileId;
    return item;
}

class ClientCacheQueriesTest : public ClientCacheTest {
protected:
    // The cache is opened before each test body runs, so every test starts on an empty,
    // initialised database.
    ClientCacheQueriesTest() : _cache(Open()) {}

    // Bob's library in five revisions: songs 1 and 2 in revision 2, song 3
    // in 3, song 4 in 4; song 5 in 5, which also retires song 3.
    int BobInFiveRevisions()
    {
        // Bob is reported at 5 before any delta arrives; the first delta jumps from 0 to 2, so
        // revision 1 never exists.
        _cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 5)});
        Send(0, 2, Adding({Song(1, "One"), Song(2, "Two")}));
        Send(2, 3, Adding({Song(3, "Three")}));
        Send(3, 4, Adding({Song(4, "Four")}));
        Send(4, 5, Adding({Song(5, "Five")}, {3}));
        return _cache->GetPeerServerIdByName(kBob);
    }

    void Send(unsigned int from, unsigned int to, const DeltaContent& content, const Peer& peer = kBob)
    {
        _cache->ReceiveXFileSetDelta(Delta(kSignature, from, to, content), peer);
        // An ASSERT in a helper ends only the helper; the calling test carries on after a failed
        // delta.
        ASSERT_EQ(_cache->GetRevisionByPeerId(_cache->GetPeerServerIdByName(peer)), to);
    }

    std::unique_ptr<TestClientCache> _cache;
};

TEST_F(ClientCacheQueriesTest, SongsPresentAddedAndRetiredByRevision)
{
    const int bob = BobInFiveRevisions();
    // Retired in 5: absent from every present list, also of revisions before 5.
    EXPECT_EQ(_cache->GetDaapSongIds(bob, 4, false), (Ids{1, 2, 4}));
    EXPECT_EQ(_cache->GetDaapSongIds(bob, 3, false), (Ids{1, 2}));
    EXPECT_EQ(_cache->GetDaapSongIds(bob, 5, false), (Ids{1, 2, 4, 5}));
    EXPECT_EQ(_cache->CountDaapSongs(bob, 5, false), 4);
    // The vector starts with a stale entry: GetDaapSongs replaces its contents rather than
    // appending to them.
    std::vector<XFile> songs{Song(77, "stale")};
    _cache->GetDaapSongs(bob, 5, songs, false);
    EXPECT_EQ(IdsOf(songs), (Ids{1, 2, 4, 5}));
    EXPECT_EQ(songs[3].music.name, "Five");

    EXPECT_EQ(_cache->GetDaapDeletedSongIds(bob, 4, 5, false), Ids{3});
    EXPECT_EQ(_cache->GetDaapDeletedSongIds(bob, 3, 5, false), Ids{3});
    EXPECT_TRUE(_cache->GetDaapDeletedSongIds(bob, 2, 5, false).empty()) << "added after the base revision";

    // From base 2 only song 4 and song 5 count as added; song 3 was added in 3 but is retired by
    // 5, so it is left out.
    EXPECT_EQ(_cache->GetDaapAddedSongIds(bob, 4, 5, false), Ids{5});
    EXPECT_EQ(_cache->GetDaapAddedSongIds(bob, 2, 5, false), (Ids{4, 5}));
    // The same vector is reused: the four songs of the earlier call are replaced by the two added
    // ones.
    _cache->GetDaapAddedSongs(bob, 2, 5, songs, false);
    EXPECT_EQ(IdsOf(songs), (Ids{4, 5}));
    EXPECT_EQ(songs[1].music.name, "Five");
    EXPECT_EQ(_cache->CountDaapAddedSongs(bob, 2, 5, false), 2);
    // From base 0 every present song counts: 1, 2, 4 and 5.
    EXPECT_EQ(_cache->CountDaapAddedSongs(bob, 0, 5, false), 4);

    // By id, the version present at a revision; 0 asks for the current one.
    std::unique_ptr<XFile> atFour = _cache->GetXFileById(bob, 3, 4);
    ASSERT_NE(atFour, nullptr);
    EXPECT_EQ(atFour->music.name, "Three");
    // Song 3 is gone now and at revision 5; song 4 did not yet exist at revision 3; bob + 1 is no
    // known buddy.
    EXPECT_EQ(_cache->GetXFileById(bob, 3, 0), nullptr);
    EXPECT_EQ(_cache->GetXFileById(bob, 3, 5), nullptr);
    EXPECT_EQ(_cache->GetXFileById(bob, 4, 3), nullptr);
    EXPECT_NE(_cache->GetXFileById(bob, 4, 0), nullptr);
    EXPECT_EQ(_cache->GetXFileById(bob + 1, 4, 0), nullptr);
}

// Which rows are songs, for which buddy and which client.
TEST_F(ClientCacheQueriesTest, SongFilterHidesProtectedFilesExceptFromTheOwnAccountInITunes)
{
    const std::vector<XFile> library = {
        Song(1, "m4a", FILETYPE_M4A),
        Song(2, "mp3", FILETYPE_MP3),
        Song(3, "wma", FILETYPE_WMA),
        Song(4, "alac", FILETYPE_ALAC),
        Song(5, "m4p", FILETYPE_M4P),
        Song(6, "m4v", FILETYPE_M4V),
        Song(7, "hidden", FILETYPE_MP3, XFILE_NO_TRANSCODING_HIDE),
        PlainFile(8, {"Music"}, "untagged.mp3", false),
        Song(9, "flac", FILETYPE_FLAC),
    };
    // The account set by the fixture is "Me" at "Laptop", so a buddy named "Me" counts as the own
    // account whatever his location. Only the own account seen from iTunes gets the M4P and M4V
    // songs; nobody gets the hidden song, the untagged file or the FLAC one.
    const struct {
        const char* name;
        Peer buddy;
        bool iTunes;
        Ids songs;
    } cases[] = {
        {"own account, iTunes", Peer("Me", "Desktop"), true, {1, 2, 3, 4, 5, 6}},
        {"own account, another client", Peer("Me", "Desktop"), false, {1, 2, 3, 4}},
        {"own name in another case", Peer("ME", "Attic"), true, {1, 2, 3, 4}},
        {"another buddy, iTunes", kBob, true, {1, 2, 3, 4}},
    };
    for (const auto& filter : cases) {
        SCOPED_TRACE(filter.name);
        _cache->ReceivePeerServersWithState({Reported(filter.buddy, kSignature, 2)});
        DeltaContent content;
        content.added = library;
        // The first two rows share the buddy "Me" at "Desktop"; only the first sends his library,
        // the second finds him already at 2 and reuses it.
        if (_cache->GetRevisionByPeerId(_cache->GetPeerServerIdByName(filter.buddy)) == 0)
            Send(0, 2, content, filter.buddy);
        const int id = _cache->GetPeerServerIdByName(filter.buddy);
        EXPECT_EQ(_cache->GetDaapSongIds(id, 2, filter.iTunes), filter.songs);
        EXPECT_EQ(_cache->CountDaapSongs(id, 2, filter.iTunes), static_cast<int>(filter.songs.size()));
        EXPECT_EQ(_cache->GetDaapAddedSongIds(id, 0, 2, filter.iTunes), filter.songs);
        std::vector<XFile> added;
        _cache->GetDaapAddedSongs(id, 0, 2, added, filter.iTunes);
        EXPECT_EQ(IdsOf(added), filter.songs);
    }
}

TEST_F(ClientCacheQueriesTest, PagesOfSongIdsCoverTheListInRowOrder)
{
    _cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 4)});
    // Remote ids deliberately out of order inside each delta.
    Ids inserted;
    unsigned int revision = 1;
    for (int delta = 0; delta < 3; ++delta) {
        DeltaContent content;
        for (int i = 0; i < 80; ++i) {
            // Ids fall by 7 inside a delta and rise between deltas: 1000 down to 447, then 2000
            // down to 1447, then 3000 down to 2447, 240 songs in all.
            const unsigned int id = static_cast<unsigned int>(1000 * (delta + 1) - 7 * i);
            content.added.push_back(Song(id, "Song" + std::to_string(id)));
            inserted.push_back(id);
        }
        if (delta == 2)
            content.deleted = {inserted[3], inserted[50]};
        // The three deltas go 0 to 2, 2 to 3 and 3 to 4, so revision ends at 4, the advertised
        // one.
        Send(delta == 0 ? 0 : revision, revision + 1, content);
        ++revision;
    }
    // Index 50 is erased before index 3; the other order would shift the later element down by one
    // before it was read.
    std::erase(inserted, inserted[50]);
    std::erase(inserted, inserted[3]);
    const int bob = _cache->GetPeerServerIdByName(kBob);
    const Ids all = _cache->GetDaapSongIds(bob, revision, false);
    // The full list comes back in the order rows were inserted, not sorted by id: 238 ids.
    ASSERT_EQ(all, inserted);

    // 77 leaves a short last page of 7, 500 covers everything in one page, and 1 takes 238 pages
    // plus a final empty one.
    for (int size : {1, 40, 77, 500}) {
        SCOPED_TRACE(size);
        Ids paged;
        XPageRequest page;
        page._limit = size;
        for (page._offset = 0;; page._offset += size) {
            const Ids part = _cache->GetDaapSongIds(bob, revision, false, &page);
            paged.insert(paged.end(), part.begin(), part.end());
            // A short page, possibly an empty one, ends the loop; when the total is a multiple of
            // the size, one extra empty page is fetched.
            if (static_cast<int>(part.size()) < size)
                break;
        }
        EXPECT_EQ(paged, all);
    }
}

TEST_F(ClientCacheQueriesTest, ContainersArePlaylistsPresentAtTheRevisionAfterTheLibrary)
{
    _cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 3)});
    DeltaContent first;
    first.added = {Song(1, "One"), Song(2, "Two"), Song(3, "Three"),
                   Song(4, "Protected", FILETYPE_M4P)};
    first.addedPlaylists = {Playlist(70, "Road"), Playlist(80, "Night")};
    // Entries in the buddy's order, which is that of their ids.
    first.addedItems = {Entry(503, 70, 3), Entry(501, 70, 1), Entry(502, 70, 2), Entry(504, 70, 4)};
    Send(0, 2, first);
    const int bob = _cache->GetPeerServerIdByName(kBob);
    // A playlist's container id is its LISTS Id plus one, since container 1 is the whole library.
    const unsigned int road = static_cast<unsigned int>(Query("select Id from LISTS where ListRemoteId = 70")) + 1;
    const unsigned int night = static_cast<unsigned int>(Query("select Id from LISTS where ListRemoteId = 80")) + 1;

    EXPECT_EQ(_cache->GetDaapContainerIds(bob, 2), (Ids{1, road, night}));
    EXPECT_EQ(_cache->CountDaapContainers(bob, 2), 3);
    EXPECT_EQ(_cache->GetDaapContainers(bob, 2),
              (std::vector<DaapContainerName>{{1, "All Songs"}, {road, "Road"}, {night, "Night"}}));

    auto entryId = [&](unsigned int remoteId) {
        return static_cast<unsigned int>(
            Query("select Id from LISTITEMS where RemoteId = " + std::to_string(remoteId)));
    };
    // Bob is not the own account, so even with the flag true his M4P song 4 stays out. Items come
    // back ordered by entry id, 501 to 503, though 503 was sent first, each paired with the song's
    // remote id.
    std::unique_ptr<DaapContainer> list = _cache->getDaapContainerById(bob, 0, 2, road, true);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->containerName, "Road");
    const std::vector<DaapContainerItem> current = {
        {entryId(501), 1}, {entryId(502), 2}, {entryId(503), 3}};
    EXPECT_EQ(list->currentItems, current) << "the protected song is filtered out";
    EXPECT_EQ(list->addedItems, current);
    XPageRequest page;
    page._limit = 1;
    page._offset = 1;
    // Offset 1 and limit 1 leave only the second current entry, 502.
    list = _cache->getDaapContainerById(bob, 0, 2, road, false, &page);
    EXPECT_EQ(list->currentItems, (std::vector<DaapContainerItem>{{entryId(502), 2}}));
    EXPECT_EQ(list->addedItems.size(), 3u) << "the page limits the current items only";

    std::vector<XFile> files;
    ASSERT_TRUE(_cache->GetXFilesOfContainer(bob, files, road, 2));
    EXPECT_EQ(IdsOf(files), (Ids{1, 2, 3}));
    files.clear();
    // Container 1 is the library, so the same page gives its second song, 2.
    ASSERT_TRUE(_cache->GetXFilesOfContainer(bob, files, 1, 2, &page));
    EXPECT_EQ(IdsOf(files), (Ids{2}));

    // Revision 3 retires song 2 and the playlist Night.
    DeltaContent second;
    second.deleted = {2};
    second.deletedPlaylists = {80};
    second.added = {Song(5, "Five")};
    Send(2, 3, second);
    EXPECT_EQ(_cache->GetDaapContainerIds(bob, 3), (Ids{1, road}));
    // Night is reported as deleted between 2 and 3; asked from 3 to 3 nothing changed.
    EXPECT_EQ(_cache->GetDaapDeletedContainerIds(bob, 2, 3), Ids{night});
    EXPECT_TRUE(_cache->GetDaapDeletedContainerIds(bob, 3, 3).empty());

    // The delta retired no playlist entry, only song 2, yet its entry 502 moves to the removed
    // items.
    list = _cache->getDaapContainerById(bob, 2, 3, road, false);
    EXPECT_EQ(list->currentItems, (std::vector<DaapContainerItem>{{entryId(501), 1}, {entryId(503), 3}}));
    EXPECT_TRUE(list->addedItems.empty());
    EXPECT_EQ(list->removedItems, (std::vector<DaapContainerItem>{{entryId(502), 2}}));

    std::unique_ptr<DaapContainer> library = _cache->getDaapContainerById(bob, 2, 3, 1, false);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->containerName, "All Songs");
    // Library items carry 100000 plus the song's remote id, e.g. 100005 for song 5.
    EXPECT_EQ(library->currentItems,
              (std::vector<DaapContainerItem>{{100001, 1}, {100003, 3}, {100005, 5}}));
    EXPECT_EQ(library->addedItems, (std::vector<DaapContainerItem>{{100005, 5}}));
    EXPECT_EQ(library->removedItems, (std::vector<DaapContainerItem>{{100002, 2}}));

    LogCapture capture;
    EXPECT_EQ(_cache->getDaapContainerById(bob, 2, 3, night, false), nullptr);
    // The logged id is the LISTS Id, one below the container id the caller used.
    EXPECT_TRUE(capture.Has("ClientCache::getDaapRealContainerById(): failed to find list with db id =" +
                            std::to_string(night - 1)));
    files.clear();
    EXPECT_FALSE(_cache->GetXFilesOfContainer(bob, files, night, 3));
    EXPECT_EQ(_cache->getDaapContainerById(bob + 1, 0, 3, road, false), nullptr) << "another buddy's id";
}

TEST_F(ClientCacheQueriesTest, FoldersListTheirCurrentRows)
{
    _cache->ReceivePeerServersWithState({Reported(kBob, kSignature, 3)});
    DeltaContent content;
    content.added = {
        PlainFile(1, {}, "Music", true),
        PlainFile(2, {"Music"}, "Rock", true),
        PlainFile(3, {"Music", "Rock"}, "a.mp3", false),
        PlainFile(4, {"Music", "Rock"}, "b.mp3", false),
        PlainFile(5, {"Music", "Rock"}, "Live", true),
        PlainFile(6, {"Music"}, "notes.txt", false),
        PlainFile(7, {"Music", "notes.txt"}, "odd", false),
    };
    Send(0, 2, content);
    DeltaContent later;
    later.deleted = {4};
    Send(2, 3, later);
    const int bob = _cache->GetPeerServerIdByName(kBob);

    std::vector<XFile> files;
    ASSERT_TRUE(_cache->GetXFilesInFolder(bob, {"Music", "Rock"}, files));
    // Song 4 was retired in revision 3, so Rock lists only a.mp3 and the folder Live.
    EXPECT_EQ(IdsOf(files), (Ids{3, 5}));
    EXPECT_EQ(files[0].displayPath, (std::vector<std::string>{"Music", "Rock"}));
    files.clear();
    // An empty path lists the top level, where only the folder Music sits.
    ASSERT_TRUE(_cache->GetXFilesInFolder(bob, {}, files));
    EXPECT_EQ(IdsOf(files), Ids{1});
    files.clear();
    ASSERT_TRUE(_cache->GetXFilesInFolder(bob, {"Music"}, files));
    // Only direct children count: Rock and notes.txt, not the rows below Rock.
    EXPECT_EQ(IdsOf(files), (Ids{2, 6}));
    files.clear();
    // Row 7 sits under notes.txt, but notes.txt is a plain file, so listing it fails.
    EXPECT_FALSE(_cache->GetXFilesInFolder(bob, {"Music", "notes.txt"}, files)) << "a file is no folder";
    EXPECT_FALSE(_cache->GetXFilesInFolder(bob, {"Music", "Pop"}, files));
    // The failing lookups leave the cleared vector empty.
    EXPECT_TRUE(files.empty());

    std::unique_ptr<XFile> found = _cache->GetXFileByDisplayPath(bob, {"Music", "Rock", "a.mp3"});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, 3u);
    EXPECT_EQ(_cache->GetXFileByDisplayPath(bob, {"Music", "Rock", "b.mp3"}), nullptr) << "retired";
    // A top-level entry is found by its name with an empty path.
    EXPECT_NE(_cache->GetXFileByDisplayName(bob, "Music", {}), nullptr);

    LogCapture capture;
    EXPECT_EQ(_cache->GetXFileByDisplayPath(bob, {}), nullptr);
    // An empty path trips the logged assertion and returns null instead of a file.
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("displayPathAndName.size() > 0")));
}

TEST_F(ClientCacheQueriesTest, DisplayNameOfABuddy)
{
    const int bob = BobInFiveRevisions();
    std::string text;
    _cache->GetPeerServerDisplayNameById(bob, text);
    // The display name is the screen name and the location joined by " - ".
    EXPECT_EQ(text, "Bob - Office");
    std::string unknown = "kept";
    _cache->GetPeerServerDisplayNameById(bob + 10, unknown);
    // An unknown id leaves the string as it was.
    EXPECT_EQ(unknown, "kept");
}

} // namespace
} // namespace engine_test
