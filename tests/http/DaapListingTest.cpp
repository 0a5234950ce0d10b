// The listings of a share (database, songs, playlists) and the hand-over of
// song files, read back with an independent DMAP reader.
#include "DaapTestSupport.h"

#include <gtest/gtest.h>

#include "http/DaapListing.h"
#include "http/DaapRequest.h"
#include "support/LogCapture.h"

namespace http_test {
namespace {

using engine_test::Song;

// Each case asks writeSong for the song-format tag alone and reads back what it wrote. An M4A that
// expects transcoding is listed as "mp3", and so is an ALAC without transcoding. A WMA without
// transcoding, or a FLAC, leaves the buffer empty.
TEST(DaapListing, FormatsFollowTheFileTypeAndTheTranscoding)
{
    struct Case {
        XFileType type;
        XFileTranscoding transcoding;
        const char* format; // null: not listed
    };
    for (const Case& c : std::vector<Case>{
             {FILETYPE_M4A, XFILE_TRANSCODING_EXPECTED, "mp3"},
             {FILETYPE_M4A, XFILE_NO_TRANSCODING, "m4a"},
             {FILETYPE_M4A, XFILE_NO_TRANSCODING_BITRATE, "m4a"},
             {FILETYPE_ALAC, XFILE_NO_TRANSCODING, "mp3"},
             {FILETYPE_M4P, XFILE_NO_TRANSCODING, "m4p"},
             {FILETYPE_M4V, XFILE_TRANSCODING_EXPECTED, "mp3"},
             {FILETYPE_WMA, XFILE_TRANSCODING_EXPECTED, "mp3"},
             {FILETYPE_WMA, XFILE_NO_TRANSCODING, nullptr},
             {FILETYPE_FLAC, XFILE_TRANSCODING_EXPECTED, nullptr},
         }) {
        XFile file = Song(7, "Seven", c.type, c.transcoding);
        DmapBuffer buffer;
        // The mask has a single bit set, so asfm is the only tag the reader can find in the item.
        writeSong(buffer, file, uint64_t{1} << kMetaSongFormat);
        DmapBuffer::Bytes bytes = buffer.GetData();
        std::string body(reinterpret_cast<const char*>(bytes.data), bytes.size);
        // A file that is not listed yields no bytes at all, not even an item without tags.
        if (c.format == nullptr) {
            EXPECT_TRUE(body.empty()) << c.type << "/" << c.transcoding;
            continue;
        }
        DmapNode item = ParseDmap(body);
        ASSERT_NE(item.Find("asfm"), nullptr);
        EXPECT_EQ(item.Find("asfm")->value, c.format) << c.type << "/" << c.transcoding;
    }
}

// Each known name sets one bit of the mask: dmap.itemid gives 2 and dmap.itemname gives 4, so the
// pair gives 6. Empty pieces and unknown names add nothing. daap.songdataurl and
// dmap.containeritemid reach bits 32 and 35, above the low 32.
TEST(DaapListing, MetaNamesSetTheirBitsOnly)
{
    EXPECT_EQ(parseMetaFields("dmap.itemid,dmap.itemname"), 6u);
    EXPECT_EQ(parseMetaFields(",dmap.itemid,,nonsense,daap.songdataurl"), 2u | (uint64_t{1} << 32));
    EXPECT_EQ(parseMetaFields("dmap.containeritemid"), uint64_t{1} << 35);
    EXPECT_EQ(parseMetaFields(""), 0u);
}

class DaapListingServerTest : public DaapServerTest {
protected:
    // Adds the fixture's session to the path, joined with "?" when the path has no query yet and
    // with "&" otherwise. It requires a 200 answer and parses the body; a missing answer fails the
    // test and returns an empty node.
    DmapNode List(const std::string& path, const std::string& headers = "")
    {
        std::optional<HttpAnswer> answer = Ask(*_client, path + (path.find('?') == std::string::npos ? "?" : "&") +
                                                             Session(), headers);
        EXPECT_TRUE(answer.has_value());
        if (!answer)
            return {};
        EXPECT_EQ(answer->statusLine, "HTTP/1.1 200 OK") << path;
        return ParseDmap(answer->body);
    }
};

// Four songs are added at revision 2. The WMA without transcoding is counted in mtco and mrco but
// left out of mlcl, so the fourth song becomes the third item.
TEST_F(DaapListingServerTest, SongsListTheAskedTagsInTheirFixedOrder)
{
    XFile wma = Song(3, "Wma", FILETYPE_WMA, XFILE_NO_TRANSCODING);
    XFile utf8 = Song(4, "Ünïcödé ♫");
    Grow(0, 2, {Song(1, "One"), Song(2, "Two", FILETYPE_M4A, XFILE_TRANSCODING_EXPECTED), wma, utf8});
    StartServer();
    DmapNode songs = List("/databases/1/items?meta=dmap.itemid,dmap.itemname&revision-number=2");
    ASSERT_EQ(songs.code, "adbs");
    EXPECT_EQ(songs.Find("mtco")->Number(), 4u) << "the WMA file is counted";
    EXPECT_EQ(songs.Find("mrco")->Number(), 4u);
    std::vector<const DmapNode*> items = songs.Find("mlcl")->All("mlit");
    ASSERT_EQ(items.size(), 3u) << "but not listed";
    // The request names dmap.itemid before dmap.itemname, yet every item carries minm before miid.
    for (const DmapNode* item : items)
        EXPECT_EQ(item->ChildCodes(), (std::vector<std::string>{"minm", "miid"}));
    // The name is sent unchanged as UTF-8.
    EXPECT_EQ(items[2]->Find("minm")->value, "Ünïcödé ♫");
    EXPECT_EQ(items[2]->Find("miid")->Number(), 4u);
    // A trailing "/" lists the same; daap.songsize alone gives empty items.
    DmapNode sized = List("/databases/1/items/?meta=daap.songsize");
    for (const DmapNode* item : sized.Find("mlcl")->All("mlit"))
        EXPECT_TRUE(item->children.empty());

    // With no playlist shared, mctc counts only the library container; mimc includes the unlisted
    // WMA file.
    DmapNode database = List("/databases?revision-number=2");
    ASSERT_EQ(database.code, "avdb");
    EXPECT_EQ(database.Find("minm")->value, "Alice - Home");
    EXPECT_EQ(database.Find("mimc")->Number(), 4u);
    EXPECT_EQ(database.Find("mctc")->Number(), 1u);
}

// The library holds 1 and 2 at revision 3. Then 3 is added and 1 deleted at revision 4, and 4 is
// added at revision 5.
TEST_F(DaapListingServerTest, ADeltaListsTheAddedSongsThenTheDeletedOnes)
{
    Grow(0, 3, {Song(1, "One"), Song(2, "Two")});
    Grow(3, 4, {Song(3, "Three")}, {1});
    Grow(4, 5, {Song(4, "Four")});
    StartServer();
    // From revision 3 to 5: muty 1 marks an update, and mtco 3 is the library at revision 5 (2, 3,
    // 4). mrco 2 counts the songs added since (3, 4), and mudl carries the deleted 1.
    DmapNode changes = List("/databases/1/items?meta=dmap.itemid&delta=3&revision-number=5");
    EXPECT_EQ(changes.Find("muty")->Number(), 1u);
    EXPECT_EQ(changes.Find("mtco")->Number(), 3u);
    EXPECT_EQ(changes.Find("mrco")->Number(), 2u);
    std::vector<uint64_t> added;
    for (const DmapNode* item : changes.Find("mlcl")->All("mlit"))
        added.push_back(item->Find("miid")->Number());
    EXPECT_EQ(added, (std::vector<uint64_t>{3, 4}));
    ASSERT_NE(changes.Find("mudl"), nullptr);
    EXPECT_EQ(changes.Find("mudl")->Find("miid")->Number(), 1u);

    // delta=0 gives the whole library and no deletion list.
    DmapNode whole = List("/databases/1/items?meta=dmap.itemid&delta=0&revision-number=5");
    EXPECT_EQ(whole.Find("mudl"), nullptr);
    EXPECT_EQ(whole.Find("mlcl")->All("mlit").size(), 3u);
}

// The cache is seeded directly because the playlist and its entry have to travel in the same delta
// as the songs.
TEST_F(DaapListingServerTest, ContainersListTheLibraryThenThePlaylists)
{
    engine_test::DeltaContent content = engine_test::Adding({Song(1, "One"), Song(2, "Two")});
    XPlaylist playlist;
    playlist.id = 6;
    playlist.name = "Road";
    content.addedPlaylists.push_back(playlist);
    XPlaylistItem entry;
    entry.id = 40;
    entry.playlistId = 6;
    entry.fileId = 2;
    content.addedItems.push_back(entry);
    // The buddy is reported at revision 2 before its delta arrives. Its id is read back only
    // afterwards.
    _cache->ReceivePeerServersWithState({engine_test::Reported(_buddy, kSignature, 2)});
    _cache->ReceiveXFileSetDelta(engine_test::Delta(kSignature, 0, 2, content), _buddy);
    _buddyId = _cache->GetPeerServerIdByName(_buddy);
    StartServer();

    DmapNode containers = List("/databases/1/containers?revision-number=2");
    ASSERT_EQ(containers.code, "aply");
    std::vector<const DmapNode*> lists = containers.Find("mlcl")->All("mlit");
    ASSERT_EQ(lists.size(), 2u);
    // The library comes first, as "All Songs" with id 1 and the count of all songs; the playlist
    // follows it.
    EXPECT_EQ(lists[0]->ChildCodes(), (std::vector<std::string>{"miid", "minm", "mpco", "mimc"}));
    EXPECT_EQ(lists[0]->Find("miid")->Number(), 1u);
    EXPECT_EQ(lists[0]->Find("minm")->value, "All Songs");
    EXPECT_EQ(lists[0]->Find("mimc")->Number(), 2u);
    EXPECT_EQ(lists[1]->Find("minm")->value, "Road");
    // The playlist's id is taken from the listing rather than from the 6 it was created with.
    unsigned int playlistId = static_cast<unsigned int>(lists[1]->Find("miid")->Number());

    DmapNode library = List("/databases/1/containers/1/items?revision-number=2");
    std::vector<const DmapNode*> items = library.Find("mlcl")->All("mlit");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]->Find("mikd")->Number(), 2u);
    EXPECT_EQ(items[1]->Find("miid")->Number(), 2u);
    // Here song 2 in the library container has container item id 100002.
    EXPECT_EQ(items[1]->Find("mcti")->Number(), 100002u);

    DmapNode road = List("/databases/1/containers/" + std::to_string(playlistId) + "/items?revision-number=2");
    ASSERT_EQ(road.Find("mlcl")->All("mlit").size(), 1u);
    // The playlist's single entry (entry id 40) lists file 2 as its miid.
    EXPECT_EQ(road.Find("miid")->Number(), 2u);
}

// A file goes to the sender only when the song listing would show it. Hidden files, untranscoded
// WMA, a protected file asked for by Winamp and an unknown id all get 404 with no sender call. The
// User-Agent picks the request type, and a request without one counts as iTunes.
TEST_F(DaapListingServerTest, SongFilesGoToTheSenderOnlyWhenTheListingsShowThem)
{
    // The user is Alice too, elsewhere: the cache reads the account when made.
    _cache.reset();
    SetAccount("Alice", "Elsewhere");
    _cache = Open();
    Grow(0, 2,
         {Song(1, "One"), Song(2, "Hidden", FILETYPE_MP3, XFILE_NO_TRANSCODING_HIDE),
          Song(3, "Wma", FILETYPE_WMA, XFILE_NO_TRANSCODING), Song(4, "Protected", FILETYPE_M4P)});
    StartServer();
    struct Case {
        std::string path;
        std::string userAgent;
        std::string status;
        XRequestType type;
    };
    for (const Case& c : std::vector<Case>{
             {"/databases/1/items/1.mp3", "Winamp/5.5", "200 OK", XREQUEST_TYPE_WINAMP},
             {"/databases/1/items/1.mp3", "iTunes/7.0", "200 OK", XREQUEST_TYPE_ITUNES},
             {"/databases/1/items/1.mp3", "", "200 OK", XREQUEST_TYPE_ITUNES},
             {"/databases/1/items/2.mp3", "iTunes/7.0", "404 Not Found", XREQUEST_TYPE_RAW},
             {"/databases/1/items/3.mp3", "iTunes/7.0", "404 Not Found", XREQUEST_TYPE_RAW},
             {"/databases/1/items/4.m4p", "Winamp/5.5", "404 Not Found", XREQUEST_TYPE_RAW},
             {"/databases/1/items/9.mp3", "iTunes/7.0", "404 Not Found", XREQUEST_TYPE_RAW},
         }) {
        // Each 200 must add exactly one sender call, checked against the count taken before the
        // request.
        size_t before = _sender.Calls().size();
        std::optional<HttpAnswer> answer =
            Ask(*_client, c.path + "?" + Session(), c.userAgent.empty() ? "" : "User-Agent: " + c.userAgent + "\r\n");
        ASSERT_TRUE(answer.has_value()) << c.path;
        EXPECT_EQ(answer->statusLine, "HTTP/1.1 " + c.status) << c.path << " " << c.userAgent;
        if (c.status == "200 OK") {
            ASSERT_EQ(_sender.Calls().size(), before + 1);
            EXPECT_EQ(_sender.Calls().back().type, c.type) << c.userAgent;
            EXPECT_EQ(_sender.Calls().back().peerId, _buddyId);
        } else {
            EXPECT_EQ(_sender.Calls().size(), before) << c.path;
        }
    }
    // One artist-being-played event is raised per hand-over, here for the three requests that got
    // 200.
    std::vector<PeerClientEvent> events = PopEvents(PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED);
    EXPECT_EQ(events[0].param, "Artist Album");

    // The user's own protected file, asked for by his iTunes.
    std::optional<HttpAnswer> own =
        Ask(*_client, "/databases/1/items/4.m4p?" + Session(), "User-Agent: iTunes/7.0\r\n");
    // An iTunes client of the same account gets the protected file that Winamp was refused.
    EXPECT_EQ(own->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(_sender.Calls().back().fileId, 4u);
    EXPECT_EQ(PopEvents(PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED).size(), 1u);

    // When the sender fails, the answer is 404 and no event is raised.
    _sender.succeed = false;
    EXPECT_EQ(Ask(*_client, "/databases/1/items/1.mp3?" + Session())->statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_TRUE(PopEvents(PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED).empty());
}

// Advancing the clock by 100000 takes the buddy offline. The song request then ends with the
// connection closed, nothing to read and no sender call.
TEST_F(DaapListingServerTest, ASongOfABuddyGoneOfflineClosesTheConnectionUnanswered)
{
    Grow(0, 2, {Song(1, "One")});
    StartServer();
    _clock.Advance(100000);
    ASSERT_FALSE(_cache->IsPeerServerOnline(_buddyId));
    ASSERT_TRUE(_client->Get("/databases/1/items/1.mp3?" + Session()));
    EXPECT_TRUE(_client->WaitForClose());
    EXPECT_TRUE(_client->Unread().empty());
    EXPECT_TRUE(_sender.Calls().empty());
}

} // namespace
} // namespace http_test
