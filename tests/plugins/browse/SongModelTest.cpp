/*
 * Tests the song model. It checks the growable array's capacity steps and how `ApplyEvent` turns
 * client events into songs, playlists, counts, revisions and deletions on a share. It also checks
 * that a reader holding the model lock can read cells while another thread applies events. The
 * rest covers the search, sort and cell-text helpers that views use. Two builders make a client
 * song record and a model song with only the fields the tests look at.
 */
#include <gtest/gtest.h>

#include <thread>

#include "plugins/browse/SongModel.h"

namespace {

DaapSongRecord record(uint32_t id, const char* name)
{
    DaapSongRecord song{};
    song.id = id;
    song.name = name;
    song.artist = "Artist";
    song.album = "Album";
    song.trackNumber = 1;
    return song;
}

// Disc, track and year let the sort tests control the order. A year of 0 shows as an empty cell,
// as `CellTexts` checks.
std::unique_ptr<DaapSong> song(const char* artist, const char* album, const char* title, uint16_t disc,
                               uint16_t track, uint16_t year = 0)
{
    auto made = std::make_unique<DaapSong>();
    made->artist = artist;
    made->album = album;
    made->name = title;
    made->discNumber = disc;
    made->trackNumber = track;
    made->year = year;
    return made;
}

TEST(GrowableArrayTest, GrowsAndShrinksInStepsOf32)
{
    GrowableArray<int> array;
    // 32 appends fill exactly one step, and the 33rd raises the capacity to 64.
    for (int i = 0; i < 32; ++i)
        array.Append(i);
    EXPECT_EQ(array.Capacity(), 32u);
    array.Append(32);
    EXPECT_EQ(array.Capacity(), 64u);
    // Going from 33 to 32 elements shrinks the capacity back to 32.
    array.RemoveAt(0); // 32 left: back to 32
    EXPECT_EQ(array.Capacity(), 32u);
    // Removal shifts the later elements down, so index 0 now holds 1.
    EXPECT_EQ(array[0], 1);
    EXPECT_EQ(array[31], 32);
    for (int i = 0; i < 31; ++i)
        array.RemoveAt(0);
    EXPECT_EQ(array.Size(), 1u);
    // Capacity only shrinks when the size lands on a multiple of 32, so at size 1 it stays 32
    // instead of dropping to 0.
    EXPECT_EQ(array.Capacity(), 32u); // 1 is no multiple of 32
}

TEST(SongModelTest, EventsBuildAndShrinkAShare)
{
    SongModel model;
    ShareSongs share;
    share.name = "Bob";
    auto first = record(11, "First"), second = record(12, "Second");
    // With a size of 0, the model uses the stop time as the size, giving 900.
    first.size = 0;
    first.stopTime = 900;
    (void)model.ApplyEvent(share, 5, 1, 0, kDaapSong, &first);
    (void)model.ApplyEvent(share, 5, 1, 0, kDaapSong, &second);
    EXPECT_EQ(share.songs[0]->size, 900u); // no size: the stop time

    DaapPlaylistRecord library{1, 0, "Library", 0}, road{5, 0, "Road", 0};
    // The playlist record with id 1 reports no change and is never added, so only "Road" ends up
    // in `playlists`.
    EXPECT_EQ(model.ApplyEvent(share, 5, 1, 5, kDaapPlaylist, &library).kind, ModelChange::None);
    EXPECT_EQ(model.ApplyEvent(share, 5, 1, 5, kDaapPlaylist, &road).kind, ModelChange::PlaylistAdded);
    // Applying the same playlist again gives `None` and adds no duplicate.
    EXPECT_EQ(model.ApplyEvent(share, 5, 1, 5, kDaapPlaylist, &road).kind, ModelChange::None);
    (void)model.ApplyEvent(share, 5, 1, 5, kDaapSong, &second);
    ASSERT_EQ(share.playlists.Size(), 1u);
    EXPECT_EQ(share.playlists[0]->songs[0]->name, "Second");

    uint32_t count = 2;
    (void)model.ApplyEvent(share, 5, 1, 0, kDaapCount, &count);
    EXPECT_EQ(share.songCount, 2);
    uint32_t revision = 5;
    EXPECT_EQ(model.ApplyEvent(share, 5, 0, 0, kDaapCount, &revision).kind, ModelChange::Updated);
    EXPECT_EQ(share.revision, 5u);

    // The view holds a raw pointer to song 12. The deletion must also clear it from the playlist
    // and the view so that no pointer is left dangling.
    share.view.Append(share.songs[1].get());
    uint32_t gone = 12;
    (void)model.ApplyEvent(share, 5, 1, 0, kDaapDeleted, &gone);
    EXPECT_EQ(share.songs.Size(), 1u);
    EXPECT_TRUE(share.playlists[0]->songs.Empty());
    EXPECT_TRUE(share.view.Empty());
    // A deletion that names playlist 5 treats the id in `data` as a playlist id and removes that
    // playlist.
    EXPECT_EQ(model.ApplyEvent(share, 5, 1, 5, kDaapDeleted, &road.id).kind, ModelChange::PlaylistRemoved);
    EXPECT_TRUE(share.playlists.Empty());
}

// A view reads cells while the network thread adds and removes songs.
TEST(SongModelTest, ViewsReadUnderTheLockWhileSongsChange)
{
    SongModel model;
    ShareSongs share;
    // Each id is added, and every third one is deleted right after, so 500 adds and 166 deletions
    // leave 334 songs.
    std::thread network([&] {
        for (uint32_t id = 1; id <= 500; ++id) {
            auto added = record(id, "Song");
            (void)model.ApplyEvent(share, 1, 1, 0, kDaapSong, &added);
            if (id % 3 == 0)
                (void)model.ApplyEvent(share, 1, 1, 0, kDaapDeleted, &id);
        }
    });
    for (int round = 0; round < 500; ++round) {
        // The test relies on `ApplyEvent` taking this same lock, so no song can be freed while the
        // pointers are copied and their cells read.
        std::lock_guard guard(model.Lock());
        std::vector<DaapSong*> view;
        for (auto& each : share.songs)
            view.push_back(each.get());
        if (!view.empty()) {
            EXPECT_EQ(cellText(view, view.size() - 1, SongColumn::Title), u"Song");
        }
        // An index equal to the view's size gives empty text, and this is checked on an empty view
        // too.
        EXPECT_TRUE(cellText(view, view.size(), SongColumn::Title).empty()); // past the end
    }
    network.join();
    EXPECT_EQ(share.songs.Size(), 334u);
}

TEST(SongModelTest, SearchMatchesEveryWordInAnyField)
{
    auto a = song("Miles Davis", "Kind of Blue", "So What", 1, 1, 1959);
    a->time = 61000;
    a->size = 2048 * 1024;
    auto b = song("Davis Trio", "Live", "Blue Train", 1, 1, 1960);
    b->comment = "kind words";
    auto c = song("Other", "Album", "Title", 1, 1, 1959);
    c->composer = "Miles";
    std::vector<DaapSong*> songs{a.get(), b.get(), c.get()};
    struct Case {
        const char* search;
        size_t matches;
    };
    // The search splits on runs of spaces, ignores letter case, and needs every word to appear in
    // some field. "davis  blue" matches a through its artist and album, and b through its artist
    // and title. "1959" matches through the year, and "kind davis" matches b through its comment.
    // An empty search keeps all songs.
    const Case cases[] = {
        {"", 3}, {"davis  blue", 2}, {"MILES", 2}, {"1959", 2}, {"kind davis", 2}, {"blue 1960", 1}, {"nothing", 0},
    };
    for (const Case& test : cases)
        EXPECT_EQ(filterSongs(songs, test.search).songs.size(), test.matches) << test.search;
    // The status line sums the matches: 61000 ms shows as 1:01, and 2048 × 1024 bytes shows as
    // 2.00 MB.
    EXPECT_EQ(filterSongs(songs, "So What").status, "1 songs, 1:01, 2.00 MB");
}

TEST(SongModelTest, SortOrders)
{
    // Album sorting ignores letter case ("double" against "Double") and then orders by disc and by
    // track within the disc.
    auto d2t1 = song("A", "Double", "x", 2, 1), d1t2 = song("A", "Double", "y", 1, 2),
         d1t1 = song("A", "double", "z", 1, 1);
    std::vector<DaapSong*> songs{d2t1.get(), d1t2.get(), d1t1.get()};
    SortOrder order;
    order.Click(SongColumn::Album);
    order.Sort(songs);
    EXPECT_EQ(songs, (std::vector<DaapSong*>{d1t1.get(), d1t2.get(), d2t1.get()}));
    // Clicking the same column again reverses the order.
    order.Click(SongColumn::Album); // flip
    order.Sort(songs);
    EXPECT_EQ(songs, (std::vector<DaapSong*>{d2t1.get(), d1t2.get(), d1t1.get()}));

    auto old = song("B", "X", "old", 0, 0, 1970), recent = song("B", "X", "new", 0, 0, 2001);
    std::vector<DaapSong*> years{old.get(), recent.get()};
    // After Year is clicked, Album no longer reports descending, and the first Year click sorts
    // newest first.
    order.Click(SongColumn::Year);
    EXPECT_FALSE(order.Descending(SongColumn::Album));
    order.Sort(years);
    EXPECT_EQ(years.front(), recent.get()); // newest first
    order.Click(SongColumn::Year);
    order.Sort(years);
    EXPECT_EQ(years.front(), old.get());
}

TEST(SongModelTest, CellTexts)
{
    // A time of 5400000 ms is 5400 seconds, which shows as 1.5 hours. Disc 1 with a disc count of
    // 2 shows as "1/2".
    auto a = song("Ärzte", "Album", "Title", 1, 4, 0);
    a->discCount = 2;
    a->time = 5400000;
    std::vector<DaapSong*> view{a.get()};
    EXPECT_EQ(cellText(view, 0, SongColumn::Artist), u"Ärzte");
    EXPECT_EQ(cellText(view, 0, SongColumn::Disc), u"1/2");
    EXPECT_EQ(cellText(view, 0, SongColumn::Length), u"1.5 hours");
    EXPECT_EQ(cellText(view, 0, SongColumn::Year), u"");
    EXPECT_EQ(cellText(view, 0, SongColumn::Added), u"");
    EXPECT_EQ(cellText(view, 1, SongColumn::Artist), u"");
    // An invalid byte becomes U+FFFD, and a valid four-byte sequence becomes one code point,
    // stored in UTF-16 as a surrogate pair.
    EXPECT_EQ(toUtf16("a\xff" "b\xf0\x9f\x8e\xb5"), u"a\uFFFDb\U0001F3B5");
}

} // namespace
