#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <thread>

#include "ScriptedDmapServer.h"
#include "http/DmapContentCodes.h"
#include "plugins/browse/ContentCodeTable.h"
#include "plugins/browse/DaapClient.h"
#include "plugins/browse/DebugLog.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr uint32_t kSession = 77;
constexpr uint32_t kRevision = 5;
const std::array<uint8_t, 4> kLoopback{127, 0, 0, 1};

struct Event {
    int type;
    uint32_t database;
    uint32_t playlist;
    uint32_t value; // count, deleted id, or the record's id
    std::string name;
    DaapSongRecord song{};
};

int record(DaapClient*, uint32_t database, uint32_t playlist, int type, const void* data, size_t, void* user)
{
    auto& events = *static_cast<std::vector<Event>*>(user);
    Event event{type, database, playlist, 0, {}};
    if (type == kDaapCount || type == kDaapDeleted) {
        event.value = *static_cast<const uint32_t*>(data);
    } else if (type == kDaapDatabase) {
        auto* database = static_cast<const DaapDatabaseRecord*>(data);
        event.value = database->id;
        event.name = database->name;
    } else if (type == kDaapPlaylist) {
        auto* playlist = static_cast<const DaapPlaylistRecord*>(data);
        event.value = playlist->id;
        event.name = playlist->name;
    } else if (type == kDaapSong) {
        event.song = *static_cast<const DaapSongRecord*>(data);
        event.value = event.song.id;
        event.name = event.song.name; // the texts die with the callback
        event.song.name = nullptr;
    }
    events.push_back(event);
    return 0;
}

std::vector<Event> ofType(const std::vector<Event>& events, int type)
{
    std::vector<Event> found;
    for (const Event& event : events)
        if (event.type == type)
            found.push_back(event);
    return found;
}

// Our own server's content codes, plus what a test adds.
std::string contentCodes(const std::function<void(DmapWriter&)>& extra = {})
{
    DmapWriter writer;
    writer.Open("mccr").Long("mstt", 200);
    for (const DmapContentCode& row : dmapContentCodes)
        appendContentCodeDictionary(writer.Buffer(), row);
    if (extra)
        extra(writer);
    return writer.Close().Bytes();
}

DmapWriter& song(DmapWriter& writer, uint32_t id, const std::string& name, uint16_t track, uint16_t tracks)
{
    return writer.Open("mlit")
        .Byte("mikd", 2)
        .Long("miid", id)
        .Long64("mper", 1, 2)
        .Text("minm", name)
        .Text("asar", "Artist")
        .Text("asal", "Album")
        .Short("astn", track)
        .Short("astc", tracks)
        .Short("asyr", 1999)
        .Long("astm", 61000)
        .Text("asfm", "m4a")
        .Close();
}

// The peer's share as the client sees it; each path's answer can be
// replaced by a test.
class Share {
public:
    std::map<std::string, std::vector<std::string>> overrides;

    std::vector<std::string> Answer(const std::string& target, const std::string&)
    {
        std::string path = target.substr(0, target.find('?'));
        if (auto found = overrides.find(path); found != overrides.end())
            return found->second;
        DmapWriter writer;
        if (path == "/content-codes")
            return {dmapAnswer(contentCodes())};
        if (path == "/server-info")
            writer.Open("msrv").Long("mstt", 200).Byte("mslr", 1).Text("minm", "Bob").Close();
        else if (path == "/login")
            writer.Open("mlog").Long("mstt", 200).Long("mlid", kSession).Close();
        else if (path == "/update") {
            if (target.find("delta=") != std::string::npos)
                return {}; // parked: the test ends here
            writer.Open("mupd").Long("mstt", 200).Long("musr", kRevision).Close();
        } else if (path == "/databases")
            writer.Open("avdb").Long("mstt", 200).Byte("muty", 0).Long("mtco", 1).Long("mrco", 1)
                .Open("mlcl").Open("mlit").Long("miid", 1).Long64("mper", 0, 9).Text("minm", "Bob").Close()
                .Close().Close();
        else if (path == "/databases/1/items") {
            writer.Open("adbs").Long("mstt", 200).Byte("muty", 0).Long("mtco", 2).Long("mrco", 2).Open("mlcl");
            song(writer, 11, "First", 0, 0);
            song(writer, 12, "Second", 3, 0).Close().Close();
        } else if (path == "/databases/1/containers")
            writer.Open("aply").Long("mstt", 200).Byte("muty", 0).Long("mtco", 2).Long("mrco", 2)
                .Open("mlcl")
                .Open("mlit").Long("miid", 1).Text("minm", "Library").Close()
                .Open("mlit").Long("miid", 5).Text("minm", "Road").Byte("aeSP", 0).Close()
                .Close().Close();
        else if (path == "/databases/1/containers/5/items")
            writer.Open("apso").Long("mstt", 200).Byte("muty", 0).Long("mtco", 1).Long("mrco", 1)
                .Open("mlcl").Open("mlit").Byte("mikd", 2).Long("miid", 12).Long("mcti", 1).Close()
                .Close().Close();
        else
            return {"HTTP/1.0 404 Not Found\r\n\r\n"};
        return {dmapAnswer(writer.Bytes())};
    }
};

class DaapClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        contentCodeTable().Reset();
        ASSERT_TRUE(browseLog().Open(_folder.File("debuglog.txt")));
    }
    void TearDown() override { browseLog().Close(); }

    std::string Log() const
    {
        std::ifstream file(_folder.File("debuglog.txt"));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    ScriptedDmapServer::Script Script()
    {
        return [this](const std::string& target, const std::string& head) { return share.Answer(target, head); };
    }

    // The network thread's loop, bounded; stops when the client has no
    // connection open or the condition holds.
    static void Drive(DaapClient& client, const std::function<bool()>& done)
    {
        for (int round = 0; round < 500 && !done() && client.Socket() >= 0; ++round) {
            pollfd entry{client.Socket(), client.WantedEvents(), 0};
            int ready = ::poll(&entry, 1, 50);
            client.SetReadiness(ready > 0 ? entry.revents : 0);
            if (ready > 0)
                (void)client.ProcessResult();
        }
    }

    static std::function<bool()> Requests(const ScriptedDmapServer& server, size_t count)
    {
        return [&server, count] { return server.Targets().size() >= count; };
    }

    tpn_test::TemporaryFolder _folder;
    Share share;
    std::vector<Event> events;
};

TEST_F(DaapClientTest, FirstExchangeLogsInListsAndParksAnUpdate)
{
    ScriptedDmapServer server(Script());
    DaapClient client(record, &events);
    client.Connect("bob.local", server.Port(), kLoopback);
    Drive(client, Requests(server, 9));

    const std::vector<std::string> names = {
        "dmap.itemid", "dmap.itemname", "dmap.itemkind", "dmap.persistentid", "daap.songalbum",
        "daap.songartist", "daap.songbitrate", "daap.songbeatsperminute", "daap.songcomment",
        "daap.songcompilation", "daap.songcomposer", "daap.songgrouping", "daap.songdateadded",
        "daap.songdatemodified", "daap.songdisccount", "daap.songdiscnumber", "daap.songdisabled",
        "daap.songeqpreset", "daap.songformat", "daap.songgenre", "daap.songdescription",
        "daap.songrelativevolume", "daap.songsamplerate", "daap.songsize", "daap.songstarttime",
        "daap.songstoptime", "daap.songtime", "daap.songtrackcount", "daap.songtracknumber",
        "daap.songuserrating", "daap.songyear", "daap.songdatakind", "daap.songdataurl",
        "com.apple.itunes.norm-volume"};
    ASSERT_EQ(names.size(), 34u);
    std::string meta;
    for (const std::string& name : names)
        meta += (meta.empty() ? "" : ",") + name;
    const std::string session = "session-id=77&revision-number=5&delta=1";
    EXPECT_EQ(server.Targets(),
              (std::vector<std::string>{
                  "/content-codes", "/server-info", "/login", "/update?session-id=77&revision-number=1",
                  "/databases?" + session, "/databases/1/items?type=music&meta=" + meta + "&" + session,
                  "/databases/1/containers?meta=dmap.itemid,dmap.itemname,dma.persistentid,"
                  "com.apple.itunes.smart-playlist&" + session,
                  "/databases/1/containers/5/items?type=music&meta=dmap.itemkind,dmap.itemid,"
                  "dmap.containeritemid&" + session,
                  "/update?session-id=77&revision-number=5&delta=5"}));
    EXPECT_NE(server.Heads()[0].find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(client.Session(), kSession);
    EXPECT_EQ(client.Revision(), kRevision);

    auto playlists = ofType(events, kDaapPlaylist);
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0].name, "Road");
    EXPECT_EQ(playlists[0].playlist, 5u);
    auto databases = ofType(events, kDaapDatabase);
    ASSERT_EQ(databases.size(), 1u);
    EXPECT_EQ(databases[0].name, "Bob");

    auto songs = ofType(events, kDaapSong);
    ASSERT_EQ(songs.size(), 3u); // two in the database, one in the playlist
    EXPECT_EQ(songs[0].name, "First");
    EXPECT_EQ(songs[0].song.trackNumber, 1); // track 0 becomes 1
    EXPECT_EQ(songs[0].song.trackCount, 1); // count 0 becomes the track
    EXPECT_EQ(songs[1].song.trackNumber, 3);
    EXPECT_EQ(songs[1].song.trackCount, 3);
    EXPECT_EQ(songs[0].song.persistentId, 1u); // the high half
    EXPECT_EQ(songs[0].song.year, 1999);
    EXPECT_EQ(songs[0].song.time, 61000u);
    EXPECT_EQ(songs[0].database, 1u);
    EXPECT_EQ(songs[2].value, 12u);
    EXPECT_EQ(songs[2].playlist, 5u);

    // Counts: revision, databases, songs of the database, of the playlist.
    auto counts = ofType(events, kDaapCount);
    std::vector<uint32_t> values;
    for (const Event& count : counts)
        values.push_back(count.value);
    EXPECT_EQ(values, (std::vector<uint32_t>{kRevision, 1, 2, 1}));
    EXPECT_EQ(counts[3].playlist, 5u);
}

} // namespace
