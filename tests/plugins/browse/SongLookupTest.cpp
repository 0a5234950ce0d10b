/*
 * Tests the song lookup helpers: finding a song from a play address across several shares, the tag
 * values used in title formatting, and parsing the player's playlists XML. The fixture builds two
 * shares on the loopback address that differ only in host name and port. Each holds one song with
 * id 42 in database 1, so only the song's name tells which share a lookup matched.
 */
#include <gtest/gtest.h>

#include "plugins/browse/SongLookup.h"

namespace {

class SongLookupTest : public ::testing::Test {
protected:
    SongLookupTest()
    {
        first.host = "bob.local";
        first.port = 3689;
        first.address = {127, 0, 0, 1};
        second.host = "alice.local";
        second.port = 3690;
        second.address = {127, 0, 0, 1};
        // Both shares get the same song except for its name, which is what the test checks to see
        // which share was found.
        for (ShareSongs* share : {&first, &second}) {
            auto song = std::make_unique<DaapSong>();
            song->share = share;
            song->id = 42;
            song->database = 1;
            song->name = share == &first ? "Bob's" : "Alice's";
            song->artist = "Artist";
            // The chained assignment sets both format and extension to "m4a".
            song->format = song->extension = "m4a";
            song->genre = "Jazz";
            song->year = 1999;
            share->songs.Append(std::move(song));
        }
    }
    ShareSongs first, second;
    std::vector<ShareSongs*> shares{&first, &second};
};

TEST_F(SongLookupTest, AddressLookups)
{
    struct Case {
        const char* address;
        const char* found; // title, or null
    };
    // A numeric address must match a share's address and port. A host name matches without its
    // port, as the "alice.local:1" case shows. The other misses are a wrong database, a wrong or
    // zero item id, no extension, a non-http/daap scheme, an unknown port and an octet above 255.
    const Case cases[] = {
        {"http://127.0.0.1:3689/databases/1/items/42.mp3?session-id=7", "Bob's"},
        {"daap://127.0.0.1:3690/databases/1/items/42.mp3", "Alice's"},
        {"http://alice.local:1/databases/1/items/42.m4a", "Alice's"},
        {"http://127.0.0.0:3689/databases/1/items/42.mp3", nullptr}, // last number 0: a host name
        {"http://127.0.0.1:3689/databases/2/items/42.mp3", nullptr},
        {"http://127.0.0.1:3689/databases/1/items/0.mp3", nullptr},
        {"http://127.0.0.1:3689/databases/1/items/42", nullptr},
        {"http://127.0.0.1:3689/databases/1/items/43.mp3", nullptr},
        {"ftp://127.0.0.1:3689/databases/1/items/42.mp3", nullptr},
        {"http://127.0.0.1:9/databases/1/items/42.mp3", nullptr},
        {"http://300.0.0.1:3689/databases/1/items/42.mp3", nullptr},
    };
    for (const Case& test : cases) {
        DaapSong* song = findSongByAddress(shares, test.address);
        if (test.found) {
            // `ASSERT` stops the test before a null song would be dereferenced.
            ASSERT_NE(song, nullptr) << test.address;
            EXPECT_EQ(song->name, test.found);
        } else {
            EXPECT_EQ(song, nullptr) << test.address;
        }
    }
}

TEST_F(SongLookupTest, TitleFormattingTags)
{
    DaapSong& song = *first.songs[0];
    // The question mark and the trailing dot give `sf(title)` characters to replace and to drop.
    song.name = "What? Now.";
    // Tag names are matched regardless of case ("ARTIST"), and so is the value inside `cmp`
    // ("jazz" against "Jazz"). Without a mapped path, `filename` is the play address, which ends
    // in .mp3 even for an m4a song and has no session id. Unknown tags give an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"ARTIST", "Artist"},
        {"comp", "Artist"}, // no composer: the artist
        {"cmp(genre,jazz)", "Jazz"},
        {"cmp(genre,Rock)", ""},
        {"sf(title)", "What_ Now"},
        {"host", "bob.local"},
        {"filename", "http://127.0.0.1:3689/databases/1/items/42.mp3"},
        {"trackno", "0"},
        {"compilation", ""},
        {"year", "1999"},
        {"unknown", ""},
    };
    for (const auto& [tag, value] : cases)
        EXPECT_EQ(tagValue(song, tag), value) << tag;
    // Once a composer and a mapped path are set, they take the place of the artist and the play
    // address.
    song.composer = "Composer";
    song.mappedPath = "/music/now.mp3";
    EXPECT_EQ(tagValue(song, "comp"), "Composer");
    EXPECT_EQ(tagValue(song, "filename"), "/music/now.mp3");
    // A 5000-character comment is cut to the buffer size minus one, leaving room for the
    // terminator.
    song.comment = std::string(5000, 'c');
    EXPECT_EQ(tagValue(song, "comment").size(), kTagValueBuffer - 1);
}

TEST(PlaylistsXmlTest, EntitiesAndFolders)
{
    // The three entries cover a quoted title with entities, unquoted attribute values, and a title
    // made only of entities.
    std::string text = "<playlists><playlist filename=\"plf1.m3u8\" title=\"Rock &amp; Roll &lt;3&gt;\" />"
                       "<playlist filename=C:\\lists\\b.m3u title=Quiet/>"
                       "<playlist filename=\"x.m3u\" title=\"&apos;&quot;\"/></playlists>";
    auto lists = parsePlaylistsXml(text, "C:\\Player");
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0].title, "Rock & Roll <3>");
    // A bare file name is placed under the player directory's plugins\ml folder, while an absolute
    // path is kept as it is.
    EXPECT_EQ(lists[0].fileName, "C:\\Player\\plugins\\ml\\plf1.m3u8");
    EXPECT_EQ(lists[1].title, "Quiet");
    EXPECT_EQ(lists[1].fileName, "C:\\lists\\b.m3u");
    EXPECT_EQ(lists[2].title, "'\"");
}

} // namespace
