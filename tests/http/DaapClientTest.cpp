// Real DAAP clients on a share: the desktop's DAAP library (daap_client_probe,
// in a process of its own) lists a 50k-song buddy whose library came in
// revisions of at most 256 added songs, reads his playlists and fetches a
// song through the content cache; the listings are decoded independently by
// Perl's DMAP reader. Songs come from a buddy double the test answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "DaapTestSupport.h"
#include "engine/ContentCacheFixture.h"
#include "support/CommandOutput.h"

namespace http_test {
namespace {

using engine_test::FileBytes;

constexpr int kSignature = 77;
// Songs 2.. come in deltas after the first revision (song 1). The desktop's
// library needs about a minute to read a 50k-song listing (its parser grows
// faster than the listing), so the test run lists a smaller library;
// TPN_DAAP_CLIENT_SONGS=50000 runs the full size by hand.
unsigned int librarySongs()
{
    const char* songs = std::getenv("TPN_DAAP_CLIENT_SONGS");
    return songs != nullptr && std::atoi(songs) > 0 ? static_cast<unsigned int>(std::atoi(songs)) : 3000;
}
const unsigned int kLibrarySongs = librarySongs();
// The probe's limit for the whole connection: generous on a loaded machine.
const unsigned int kProbeLimitSeconds = 60 + kLibrarySongs / 50;
constexpr unsigned int kSongsPerRevision = 256;
// Every this many songs one is a WMA file that is not transcoded: counted,
// never listed.
constexpr unsigned int kHiddenEvery = 997;
// Retired by the last revision.
constexpr unsigned int kFirstDeleted = 10;
constexpr unsigned int kLastDeleted = 19;

const char* const kGenres[] = {"Rock", "Électro", "民謡", "Jazz"};

XFile librarySong(unsigned int id)
{
    XFile file = engine_test::Song(id, "Título ♪ " + std::to_string(id));
    file.displayName = "Track " + std::to_string(id) + ".mp3";
    file.size = 200000 + id;
    file.music.artist = "Künstler " + std::to_string(id / 100);
    file.music.album = "アルバム " + std::to_string(id / 12);
    file.music.genre = kGenres[id % 4];
    file.music.tracknumber = static_cast<unsigned short>(id % 20 + 1);
    file.music.year = static_cast<unsigned short>(1960 + id % 60);
    file.music.time = 180000 + id;
    if (id % kHiddenEvery == 0)
        file.fileType = FILETYPE_WMA;
    else if (id % 7 == 0)
        file.fileType = FILETYPE_M4A;
    return file;
}

bool listed(unsigned int id)
{
    return id % kHiddenEvery != 0 && (id < kFirstDeleted || id > kLastDeleted);
}

XPlaylist playlist(unsigned int id, const std::string& name)
{
    XPlaylist list;
    list.id = id;
    list.name = name;
    return list;
}

struct ExpectedPlaylist {
    std::string name;
    std::vector<unsigned int> songs; // as listed, in order
};

class DaapLibraryClientTest : public engine_test::ContentCacheTest {
protected:
    void SetUp() override
    {
        OpenCache();
        _library[1] = engine_test::Song(1, "one");
        // The whole library as a sync leaves it: small revisions, the
        // playlists with the last one, a few songs retired at the end.
        const unsigned int last = 2 + (kLibrarySongs + kSongsPerRevision - 1) / kSongsPerRevision;
        _cache->ReceivePeerServersWithState({engine_test::Reported(kBuddy, kSignature, last)});
        unsigned int revision = 2;
        for (unsigned int first = 2; first < 2 + kLibrarySongs; first += kSongsPerRevision) {
            engine_test::DeltaContent content;
            for (unsigned int id = first; id < std::min(first + kSongsPerRevision, 2 + kLibrarySongs); ++id) {
                content.added.push_back(librarySong(id));
                _library[id] = content.added.back();
            }
            if (revision + 1 == last)
                lastRevision(content);
            content.hasMoreDelta = revision + 1 < last;
            _cache->ReceiveXFileSetDelta(engine_test::Delta(kSignature, revision, revision + 1, content), kBuddy);
            ++revision;
        }
        ASSERT_EQ(_cache->GetRevisionByPeerId(_buddyId), last);
        StartWorker();
        _server = std::make_unique<HttpDaapServer>(0, _cache.get(), kBuddy, _buddyId,
                                                   std::make_shared<RecordingRegistrar>(),
                                                   HttpDaapServer::RemoteFileSender());
        ASSERT_TRUE(_server->Startup());
    }
    void TearDown() override
    {
        _server->Shutdown();
        EXPECT_TRUE(_server->WaitForShutdown());
    }

    void lastRevision(engine_test::DeltaContent& content)
    {
        for (unsigned int id = kFirstDeleted; id <= kLastDeleted; ++id)
            content.deleted.push_back(id);
        content.addedPlaylists = {playlist(3, "Road trip 🚗"), playlist(4, "Café del Mar — ночь")};
        unsigned int itemId = 900;
        // Scattered songs, in the order the buddy keeps them.
        for (unsigned int k = 1; k <= 300; ++k)
            addItem(content, itemId++, 3, 2 + (k * 7919) % kLibrarySongs);
        // Neither retired songs nor WMA files the song listing leaves out
        // end up in the list the library shows.
        for (unsigned int song : {5u, kHiddenEvery, 15u, 1500u, 2u * kHiddenEvery, 42u})
            addItem(content, itemId++, 4, song);
    }
    void addItem(engine_test::DeltaContent& content, unsigned int itemId, unsigned int playlistId,
                 unsigned int songId)
    {
        XPlaylistItem item;
        item.id = itemId;
        item.playlistId = playlistId;
        item.fileId = songId;
        content.addedItems.push_back(item);
        if (listed(songId))
            _playlists[playlistId].songs.push_back(songId);
        _playlists[playlistId].name = playlistId == 3 ? "Road trip 🚗" : "Café del Mar — ночь";
    }

    std::string File(const std::string& name) { return _home.File(name); }

    std::map<unsigned int, XFile> _library;
    std::map<unsigned int, ExpectedPlaylist> _playlists;
    std::unique_ptr<HttpDaapServer> _server;
};

std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, separator))
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

const char* formatOf(const XFile& file)
{
    return file.fileType == FILETYPE_M4A ? "m4a" : "mp3";
}

TEST_F(DaapLibraryClientTest, TheDesktopsDaapLibraryListsTheWholeLibraryAndPlaysASong)
{
    constexpr unsigned int kPlayed = 1234;
    const XFile& played = _library.at(kPlayed);
    const std::string fetched = File("fetched-song");
    const std::string progress = File("probe-progress");
    tpn_test::CommandOutput output;
    std::thread client([&] {
        EXPECT_TRUE(tpn_test::RunCommand("ASAN_OPTIONS=detect_leaks=0 " DAAP_CLIENT_PROBE " 127.0.0.1 " +
                                             std::to_string(_server->Port()) + " " +
                                             std::to_string(kProbeLimitSeconds) + " " + std::to_string(kPlayed) + " " +
                                             fetched + " 2>" + progress,
                                         output));
    });
    // The buddy gets the request for the played song and sends it whole.
    const bool asked = _files.WaitFor(1, static_cast<int>(kProbeLimitSeconds) * 1000 + 5000);
    if (asked) {
        const auto request = _files.Last();
        EXPECT_EQ(request.fileId, kPlayed);
        engine_test::BytesInputStream stream(FileBytes(request.offsetInBytes, played.size), 40000);
        EXPECT_TRUE(_contentCache->ReceiveXResponseRawFile(
            kBuddy, Answer(request, played.size, played.size - request.offsetInBytes), stream));
    }
    client.join();
    ASSERT_TRUE(asked) << config_test::ReadFile(progress);
    ASSERT_EQ(output.exitCode, 0) << config_test::ReadFile(progress);

    std::map<unsigned int, std::vector<std::string>> songs;
    std::map<unsigned int, std::vector<std::string>> playlists;
    std::string fetchLine;
    size_t reportedSongs = 0;
    std::stringstream lines(output.text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("song ", 0) == 0) {
            std::vector<std::string> fields = split(line.substr(5), '\t');
            ASSERT_EQ(fields.size(), 11u) << line;
            songs[static_cast<unsigned int>(std::stoul(fields[0]))] = fields;
        } else if (line.rfind("playlist ", 0) == 0) {
            std::vector<std::string> fields = split(line.substr(9), '\t');
            ASSERT_EQ(fields.size(), 3u) << line;
            playlists[static_cast<unsigned int>(std::stoul(fields[0]))] = fields;
        } else if (line.rfind("songs ", 0) == 0) {
            reportedSongs = std::stoul(line.substr(6));
        } else if (line.rfind("fetch ", 0) == 0) {
            fetchLine = line;
        }
    }

    // Every listed song, with its tags as UTF-8 and nothing else.
    size_t expectedCount = 0;
    for (const auto& [id, file] : _library) {
        if (!listed(id)) {
            EXPECT_EQ(songs.count(id), 0u) << "song " << id << " is hidden or retired";
            continue;
        }
        ++expectedCount;
        auto song = songs.find(id);
        ASSERT_NE(song, songs.end()) << "song " << id;
        const std::vector<std::string>& f = song->second;
        const std::vector<std::string> expected{std::to_string(id),
                                                file.music.name,
                                                file.music.artist,
                                                file.music.album,
                                                file.music.genre,
                                                formatOf(file),
                                                std::to_string(file.music.tracknumber),
                                                std::to_string(file.music.year),
                                                std::to_string(file.music.time / 1000),
                                                "0"};
        // The library keeps durations in seconds; the share sends no sizes
        // (a transcoded song's size is unknown until its stream ends).
        ASSERT_EQ(std::vector<std::string>(f.begin(), f.begin() + 10), expected) << "song " << id;
        EXPECT_NE(f[10].find("/databases/1/items/" + std::to_string(id) + "." + formatOf(file)),
                  std::string::npos)
            << f[10];
    }
    EXPECT_EQ(reportedSongs, expectedCount);
    EXPECT_EQ(songs.size(), expectedCount);

    // The playlists by name, their songs in the buddy's order.
    std::map<std::string, std::string> seen;
    for (const auto& [id, fields] : playlists)
        seen[fields[1]] = fields[2];
    for (const auto& [id, list] : _playlists) {
        std::string ids;
        for (unsigned int song : list.songs)
            ids += (ids.empty() ? "" : ",") + std::to_string(song);
        auto found = seen.find(list.name);
        ASSERT_NE(found, seen.end()) << list.name;
        EXPECT_EQ(found->second, ids) << list.name;
    }

    // The song the player got is the buddy's file, byte for byte.
    EXPECT_EQ(fetchLine, "fetch " + std::to_string(kPlayed) + " 200 " + std::to_string(played.size));
    EXPECT_TRUE(engine_test::SameBytes(FileBytes(0, played.size), config_test::ReadFile(fetched)));
}

// The listings of a small share decoded by Perl's DMAP reader with the
// content codes the share announces.
class DaapPerlDecodingTest : public DaapServerTest {
protected:
    // Asks for each path and decodes the answers; the printed lines per path.
    std::map<std::string, std::vector<std::string>> Decode(const std::vector<std::string>& paths)
    {
        std::string files;
        std::map<std::string, std::string> pathOf;
        for (size_t i = 0; i < paths.size(); ++i) {
            std::optional<HttpAnswer> answer = Ask(*_client, paths[i]);
            EXPECT_TRUE(answer.has_value()) << paths[i];
            if (!answer)
                return {};
            EXPECT_EQ(answer->statusLine, "HTTP/1.1 200 OK") << paths[i];
            const std::string file = _home.File("answer-" + std::to_string(i));
            config_test::WriteFile(file, answer->body);
            files += " " + file;
            pathOf[file] = paths[i];
        }
        tpn_test::CommandOutput output;
        EXPECT_TRUE(tpn_test::RunCommand("perl " DMAP_DECODE_SCRIPT + files + " 2>&1", output));
        EXPECT_EQ(output.exitCode, 0) << output.text;
        std::map<std::string, std::vector<std::string>> decoded;
        std::vector<std::string>* current = nullptr;
        std::stringstream lines(output.text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("file ", 0) == 0)
                current = &decoded[pathOf[line.substr(5)]];
            else if (current != nullptr)
                current->push_back(line);
        }
        return decoded;
    }
};

TEST_F(DaapPerlDecodingTest, ListingsDecodeWithTheSharesOwnContentCodes)
{
    std::vector<XFile> songs;
    for (unsigned int id = 1; id <= 40; ++id)
        songs.push_back(librarySong(id));
    songs[6].fileType = FILETYPE_WMA; // song 7: counted, never listed
    songs[6].music.transcodingtype = XFILE_NO_TRANSCODING;
    Grow(0, 2, songs);
    engine_test::DeltaContent content = engine_test::Adding({librarySong(41), librarySong(42)}, {5});
    content.addedPlaylists = {playlist(3, "Café ☕ — ночь")};
    for (unsigned int song : {42u, 2u, 7u, 30u}) {
        XPlaylistItem item;
        item.id = 700 + song;
        item.playlistId = 3;
        item.fileId = song;
        content.addedItems.push_back(item);
    }
    _cache->ReceivePeerServersWithState({engine_test::Reported(_buddy, kSignature, 3)});
    _cache->ReceiveXFileSetDelta(engine_test::Delta(kSignature, 2, 3, content), _buddy);
    StartServer();

    const std::string session = "&" + Session();
    const std::string meta = "meta=dmap.itemid,dmap.itemname,daap.songartist,daap.songalbum,daap.songgenre,"
                             "daap.songformat,daap.songtime,daap.songtracknumber,daap.songyear,daap.songsize";
    const std::string items = "/databases/1/items?revision-number=3&" + meta + session;
    const std::string delta = "/databases/1/items?revision-number=3&delta=2&meta=dmap.itemid" + session;
    const std::string containers = "/databases/1/containers?revision-number=3" + session;
    // The share numbers its containers: the library 1, the playlist 2.
    const std::string playlistItems = "/databases/1/containers/2/items?revision-number=3" + session;
    std::map<std::string, std::vector<std::string>> decoded = Decode(
        {"/content-codes", "/server-info", "/databases?revision-number=3" + session, items, delta, containers,
         playlistItems});

    // Every listed song with the asked tags in the share's order (never a
    // size), strings intact.
    std::vector<std::string> expected;
    for (unsigned int id = 1; id <= 42; ++id) {
        if (id == 5 || id == 7)
            continue;
        const XFile song = librarySong(id);
        expected.push_back(std::string("item\tdmap.itemname=") + song.music.name + "\tdmap.itemid=" +
                           std::to_string(id) + "\tdaap.songalbum=" + song.music.album +
                           "\tdaap.songartist=" + song.music.artist + "\tdaap.songformat=" + formatOf(song) +
                           "\tdaap.songgenre=" + song.music.genre + "\tdaap.songtime=" +
                           std::to_string(song.music.time) + "\tdaap.songtracknumber=" +
                           std::to_string(song.music.tracknumber) + "\tdaap.songyear=" +
                           std::to_string(song.music.year));
    }
    std::vector<std::string> listed;
    for (const std::string& line : decoded[items]) {
        if (line.rfind("item\t", 0) == 0)
            listed.push_back(line);
    }
    EXPECT_EQ(listed, expected);
    const std::vector<std::string>& head = decoded[items];
    EXPECT_NE(std::find(head.begin(), head.end(), "dmap.specifiedtotalcount=41"), head.end());
    EXPECT_NE(std::find(head.begin(), head.end(), "dmap.returnedcount=41"), head.end());

    // The change from revision 2: two songs added, song 5 retired.
    const std::vector<std::string>& changes = decoded[delta];
    auto retired = std::find(changes.begin(), changes.end(), "begin dmap.deletedidlisting");
    ASSERT_NE(retired, changes.end());
    EXPECT_EQ(std::vector<std::string>(retired, changes.end()),
              (std::vector<std::string>{"begin dmap.deletedidlisting", "dmap.itemid=5", "end dmap.deletedidlisting",
                                        "end daap.databasesongs"}));
    EXPECT_NE(std::find(changes.begin(), changes.end(), "item\tdmap.itemid=41"), changes.end());
    EXPECT_NE(std::find(changes.begin(), changes.end(), "item\tdmap.itemid=42"), changes.end());

    // The library, then the playlist with its UTF-8 name and its songs.
    std::vector<std::string> lists;
    for (const std::string& line : decoded[containers]) {
        if (line.rfind("item\t", 0) == 0)
            lists.push_back(line.substr(line.find("dmap.itemname=")));
    }
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].rfind("dmap.itemname=All Songs\t", 0), 0u) << lists[0];
    EXPECT_EQ(lists[1].rfind("dmap.itemname=Café ☕ — ночь\t", 0), 0u) << lists[1];
    EXPECT_EQ(lists[0].substr(lists[0].rfind('\t')), "\tdmap.itemcount=41") << lists[0];
    std::vector<std::string> entries;
    for (const std::string& line : decoded[playlistItems]) {
        if (line.rfind("item\t", 0) == 0)
            entries.push_back(split(line, '\t').at(2));
    }
    // The WMA file is a song of the selection (counted) that the song
    // listing cannot show; the desktop's library skips it (see above).
    EXPECT_EQ(entries,
              (std::vector<std::string>{"dmap.itemid=2", "dmap.itemid=7", "dmap.itemid=30", "dmap.itemid=42"}));
    const std::vector<std::string>& database = decoded["/databases?revision-number=3" + session];
    ASSERT_EQ(database.size(), 9u);
    EXPECT_EQ(database[6].rfind("item\tdmap.itemid=1\tdmap.itemname=Alice - Home\t", 0), 0u) << database[6];
}

} // namespace
} // namespace http_test
