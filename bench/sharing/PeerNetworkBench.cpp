// Two peer programs on loopback, as the demo runs them, timed as a music
// player sees them through the browsing peer's DAAP share: the first audio
// byte of a song already in the content cache, of one fetched over the live
// link to the buddy, of one the buddy re-encodes, and of one that needs a
// new rendezvous (after the idle link was reaped, two minutes later); and
// the time until a buddy's whole library of several thousand songs is
// listed by the share, from her start and from the end of her scan, with
// the processor time she spends serving it meanwhile. Goals are reported,
// never asserted.
//
//   peer_network_bench [songs in the large library, default 5000] [--no-rendezvous]
#include "ConnectionServer.h"
#include "DemoCertificates.h"
#include "DemoDaapClient.h"
#include "DemoPeerProgram.h"
#include "DemoSongs.h"
#include "StunServerProcess.h"
#include "config/LogSetup.h"
#include "foundation/TpnLog.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartLimit = std::chrono::seconds(60);
// Ten minutes, and a second more for every 50 songs: a slow sync of a large
// library is still measured to its end.
std::chrono::seconds syncLimit(int songs)
{
    return std::chrono::seconds(600 + songs / 50);
}
// Client processors idle this long are reaped (120 s) at the next check.
constexpr auto kReapLimit = std::chrono::seconds(200);
constexpr int kCachedRuns = 9;
constexpr const char* kAllInCache = "skipping network request (ALL IN CACHE)";
constexpr const char* kScanDone = "Local file scan successful";

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// User and system processor time of a running process; 0 when unreadable.
double processorSeconds(pid_t pid)
{
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command name, which ends with the last ')'.
    const size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return 0;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                    &system) != 2)
        return 0;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

size_t occurrences(const std::string& text, const std::string& fragment)
{
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}

class Bench {
public:
    Bench(std::string folder, int librarySongs, bool withRendezvous)
        : _folder(std::move(folder)), _librarySongs(librarySongs), _withRendezvous(withRendezvous),
          _alice("alice", _folder + "/alice"), _bob("bob", _folder + "/bob")
    {
    }

    bool Run()
    {
        AddRollingLogFile(_folder + "/connection-server.log", _folder + "/connection-server.%i.log", 10 << 20);
        tpn_set_log_level(TPN_INFO);
        std::string error;
        if (!makeDemoCertificates(_folder, kDemoServerName, error) || !_stun.Start(_folder, error))
            return Fail(error);
        if (!MakeMusic(error))
            return Fail(error);
        ServerOptions options;
        options.certificateFile = _folder + "/server.pem";
        options.keyFile = _folder + "/server-key.pem";
        _server = std::make_unique<ConnectionServer>(options);
        if (!_server->Start(error))
            return Fail(error);
        for (DemoPeerProgram* peer : {&_alice, &_bob}) {
            peer->ports.serverTcp = _server->GetTcpPort();
            peer->ports.serverUdp = _server->GetUdpPort();
            peer->ports.stun1 = _stun.Port1();
            peer->ports.stun2 = _stun.Port2();
            if (!peer->SetUp(DEMO_NETWORK_PROGRAM, _folder + "/ca.pem", peer == &_alice ? _music : ""))
                return Fail("cannot set up " + peer->Role() + "'s home");
        }
        if (!_bob.Start(PEER_PROGRAM) || !_bob.WaitForApi(kStartLimit))
            return Fail("bob's peer program did not come up");
        const bool passed = Measure();
        _bob.Stop(std::chrono::seconds(30));
        _alice.Stop(std::chrono::seconds(30));
        _server->Stop();
        return passed;
    }

private:
    bool MakeMusic(std::string& error)
    {
        _music = _folder + "/music";
        std::filesystem::create_directories(_music);
        const Clock::time_point start = Clock::now();
        if (!makeDemoSong(_music, 1, "Cached Tone", "440", 128, _played, error) ||
            !makeDemoSong(_music, 2, "Rendezvous Tone", "330", 128, _afterRendezvous, error) ||
            !makeDemoSong(_music, 3, "Transcoded Tone", "220-880", 192, _transcoded, error))
            return false;
        const std::string command = std::string("'" MP3_TREE_SCRIPT "' '") + _music + "/library' " +
                                    std::to_string(_librarySongs) + " >/dev/null";
        if (std::system(command.c_str()) != 0) {
            error = "make-mp3-tree.sh failed";
            return false;
        }
        std::printf("music: 3 songs of 30 s (128, 128 and 192 kbit/s) and %d one-second songs, made in %.1f s\n",
                    _librarySongs, std::chrono::duration<double>(Clock::now() - start).count());
        return true;
    }

    bool Measure()
    {
        const size_t expected = static_cast<size_t>(_librarySongs) + 3;
        const Clock::time_point start = Clock::now();
        if (!_alice.Start(PEER_PROGRAM))
            return Fail("alice's peer program did not start");
        DemoDaapClient client(_bob.ports.firstDaap);
        std::vector<DaapSongEntry> songs;
        // The share comes up once Bob sees Alice online; its listing grows
        // with each delta until her whole library is there. Asked twice a
        // second, so that the listing itself does not load the peer. The end
        // of her scan is read from her log in the same rhythm.
        const pid_t alicePid = _alice.Process()->Pid();
        Clock::time_point scanDone{}, firstListed{};
        double scanDoneCpu = 0;
        const bool synced = waitUntil(syncLimit(_librarySongs), [&] {
            if (scanDone == Clock::time_point{} && _alice.Log().find(kScanDone) != std::string::npos) {
                scanDone = Clock::now();
                scanDoneCpu = processorSeconds(alicePid);
            }
            if (client.Login() && client.Update() && client.Songs(songs)) {
                if (!songs.empty() && firstListed == Clock::time_point{})
                    firstListed = Clock::now();
                if (songs.size() == expected && scanDone != Clock::time_point{})
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return false;
        });
        if (!synced)
            return Fail("bob's share of alice did not list " + std::to_string(expected) + " songs within " +
                        std::to_string(syncLimit(_librarySongs).count()) + " s");
        const Clock::time_point syncedAt = Clock::now();
        const double syncCpu = processorSeconds(alicePid) - scanDoneCpu;
        Row("alice's scan of " + std::to_string(expected) + " songs, from her start", scanDone - start, "");
        Row("first songs listed by bob's share of alice, from her start", firstListed - start,
            "goal <= list interval + 10 s");
        Row("full sync of the library (" + std::to_string(expected) + " songs), from Alice's start",
            syncedAt - start, "");
        Row("full sync of the library, from the end of her scan", syncedAt - scanDone,
            "goal <= 60 s for 50,000 songs");
        std::printf("%-75s %10.1f s\n", "alice's processor time from the end of her scan to the full sync", syncCpu);

        const uint32_t played = ItemOf(songs, _played.title);
        const uint32_t transcoded = ItemOf(songs, _transcoded.title);
        const uint32_t afterRendezvous = ItemOf(songs, _afterRendezvous.title);
        std::string bytes;
        if (!client.Fetch(played, bytes))
            return Fail("DAAP: " + client.Error());
        Row("first audio byte, uncached, over the live link", client.FirstByteTime(), "goal <= 300 ms");

        std::vector<Clock::duration> cached;
        while (cached.size() < static_cast<size_t>(kCachedRuns)) {
            const size_t before = occurrences(_bob.Log(), kAllInCache);
            if (!client.Fetch(played, bytes))
                return Fail("DAAP: " + client.Error());
            if (occurrences(_bob.Log(), kAllInCache) > before)
                cached.push_back(client.FirstByteTime());
        }
        std::sort(cached.begin(), cached.end());
        Row("first audio byte, from the cache (median of " + std::to_string(kCachedRuns) + ")",
            cached[cached.size() / 2], "goal <= 50 ms");

        if (!client.Fetch(transcoded, bytes, true))
            return Fail("DAAP: " + client.Error());
        Row("first audio byte, re-encoded by the buddy (192 kbit/s source), uncached", client.FirstByteTime(),
            ("(" + std::to_string(bytes.size() / 1024) + " KB of MP3 in all)").c_str());

        if (!_withRendezvous)
            return true;
        std::printf("waiting for bob's idle link to alice to be reaped (two minutes)...\n");
        const std::string reaped = "Client-Peer processor deleted for peer-server <Alice - Home>";
        if (!waitUntil(kReapLimit, [&] { return _bob.Log().find(reaped) != std::string::npos; }))
            return Fail("bob's link to alice was not reaped");
        if (!client.Fetch(afterRendezvous, bytes))
            return Fail("DAAP: " + client.Error());
        Row("first audio byte, uncached, needing a new rendezvous", client.FirstByteTime(), "");
        return true;
    }

    static uint32_t ItemOf(const std::vector<DaapSongEntry>& songs, const std::string& title)
    {
        for (const DaapSongEntry& song : songs) {
            if (song.name == title)
                return song.itemId;
        }
        return 0;
    }

    static void Row(const std::string& what, Clock::duration time, const char* goal)
    {
        std::printf("%-75s %10.1f ms  %s\n", what.c_str(), milliseconds(time), goal);
    }

    bool Fail(const std::string& what) const
    {
        std::fprintf(stderr, "peer_network_bench: %s (files kept in %s)\n", what.c_str(), _folder.c_str());
        return false;
    }

    std::string _folder;
    int _librarySongs;
    bool _withRendezvous;
    std::string _music;
    DemoSong _played, _afterRendezvous, _transcoded;
    StunServerProcess _stun;
    std::unique_ptr<ConnectionServer> _server;
    DemoPeerProgram _alice;
    DemoPeerProgram _bob;
};

} // namespace

int main(int argc, char** argv)
{
    int songs = 5000;
    bool withRendezvous = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-rendezvous")
            withRendezvous = false;
        else if ((songs = std::atoi(argv[i])) <= 0) {
            std::fprintf(stderr, "usage: peer_network_bench [songs] [--no-rendezvous]\n");
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string folder = (std::filesystem::temp_directory_path() / "peer-network-bench.XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        return 1;
    if (!Bench(folder, songs, withRendezvous).Run())
        return 1;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
