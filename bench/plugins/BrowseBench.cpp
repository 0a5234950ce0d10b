// The browsing plug-in's core at library scale: a 50,000-song listing read
// from a loopback share into the song model, and one search and sort of
// 50,000 songs.
#include <benchmark/benchmark.h>

#include <poll.h>

#include "plugins/browse/ContentCodeTable.h"
#include "plugins/browse/DaapClient.h"
#include "ListingTarget.h"
#include "plugins/browse/SongModel.h"
#include "plugins/browse/ScriptedDmapServer.h" // the tests' scripted share
#include "http/DmapContentCodes.h"

namespace {

// The size of the listing, and also the count the read loop waits for before it stops.
constexpr uint32_t kSongs = 50000;

// Builds the complete DMAP answer to the items request once, outside the timing. Open and Close
// nest containers: a status of 200, the item counts, then a list of kSongs items.
std::string listing()
{
    DmapWriter writer;
    writer.Open("adbs").Long("mstt", 200).Byte("muty", 0).Long("mtco", kSongs).Long("mrco", kSongs).Open("mlcl");
    // Example: id 1234 gives Artist 534, Album 1234, track 2 and year 1994. The remainders spread
    // 700 artists and 4000 albums.
    for (uint32_t id = 1; id <= kSongs; ++id)
        writer.Open("mlit").Byte("mikd", 2).Long("miid", id).Long64("mper", 0, id)
            .Text("minm", "Song number " + std::to_string(id)).Text("asar", "Artist " + std::to_string(id % 700))
            .Text("asal", "Album " + std::to_string(id % 4000)).Text("asgn", "Genre").Short("astn", id % 14)
            .Short("asyr", static_cast<uint16_t>(1950 + id % 70)).Long("astm", 200000).Long("assz", 4000000)
            .Text("asfm", "mp3").Close();
    // The two Close calls end the item list and the outer container.
    return dmapAnswer(writer.Close().Close().Bytes());
}

void BM_ListingIntoModel(benchmark::State& state)
{
    const std::string items = listing();
    // Answers by the path without its query string. The content codes come from the shared table
    // so the client can decode every tag. An update without delta= gives revision 2. A delta
    // update, like any unknown path, gets a 404.
    ScriptedDmapServer server([&](const std::string& target, const std::string&) -> std::vector<std::string> {
        DmapWriter writer;
        std::string path = target.substr(0, target.find('?'));
        if (path == "/content-codes") {
            writer.Open("mccr").Long("mstt", 200);
            for (const DmapContentCode& row : dmapContentCodes)
                appendContentCodeDictionary(writer.Buffer(), row);
            writer.Close();
        } else if (path == "/server-info")
            writer.Open("msrv").Long("mstt", 200).Close();
        else if (path == "/login")
            writer.Open("mlog").Long("mstt", 200).Long("mlid", 1).Close();
        else if (path == "/update" && target.find("delta=") == std::string::npos)
            writer.Open("mupd").Long("mstt", 200).Long("musr", 2).Close();
        else if (path == "/databases")
            writer.Open("avdb").Long("mstt", 200).Long("mtco", 1).Open("mlcl").Open("mlit").Long("miid", 1)
                .Close().Close().Close();
        else if (path == "/databases/1/items")
            return {items};
        else
            return {"HTTP/1.0 404 Not Found\r\n\r\n"};
        return {dmapAnswer(writer.Bytes())};
    });
    // Each iteration builds a new client and model, so the whole exchange from connect to the last
    // song is timed.
    for (auto _ : state) {
        ListingTarget target;
        DaapClient client(ListingTarget::intoModel, &target);
        client.Connect("bench.local", server.Port(), {127, 0, 0, 1});
        // The loop ends when the socket closes or the model holds every song. A poll that times
        // out after 500 ms passes readiness 0 and skips ProcessResult.
        while (client.Socket() >= 0 && target.share.songs.Size() < kSongs) {
            pollfd entry{client.Socket(), client.WantedEvents(), 0};
            int ready = ::poll(&entry, 1, 500);
            client.SetReadiness(ready > 0 ? entry.revents : 0);
            if (ready > 0)
                (void)client.ProcessResult();
        }
        // A short listing marks an error instead of reporting a time.
        if (target.share.songs.Size() != kSongs)
            state.SkipWithError("listing incomplete");
    }
}
BENCHMARK(BM_ListingIntoModel)->Unit(benchmark::kMillisecond);

void BM_RefilterAndSort(benchmark::State& state)
{
    // The songs are built once, outside the timing. The unique_ptrs own them, and all holds the
    // raw pointers that filterSongs reads.
    std::vector<std::unique_ptr<DaapSong>> songs;
    std::vector<DaapSong*> all;
    for (uint32_t id = 1; id <= kSongs; ++id) {
        auto song = std::make_unique<DaapSong>();
        song->name = "Song number " + std::to_string(id);
        song->artist = "Artist " + std::to_string(id % 700);
        song->album = "Album " + std::to_string(id % 4000);
        song->year = static_cast<uint16_t>(1950 + id % 70);
        song->trackNumber = static_cast<uint16_t>(id % 14);
        all.push_back(song.get());
        songs.push_back(std::move(song));
    }
    SortOrder order;
    // One click on Album before the loop sets the sort column. Every iteration then sorts a fresh
    // filter result under the same order.
    order.Click(SongColumn::Album);
    for (auto _ : state) {
        FilterResult result = filterSongs(all, "artist 1");
        order.Sort(result.songs);
        // Keeps the sorted result from being optimised away.
        benchmark::DoNotOptimize(result.songs.data());
    }
}
BENCHMARK(BM_RefilterAndSort)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
