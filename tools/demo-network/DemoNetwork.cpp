/*
 * Runs the whole demo end to end in a temporary folder. It makes certificates and test songs, and
 * starts a STUN server unless the lab supplies one. Then, for each round, it starts a connection
 * server, sets up and starts two peer programs, and has a DAAP client on bob's side play a song
 * from alice's share. The song's bytes are checked against the file, and then bob's log is watched
 * for a replay served from cache. Each round stops both peers and the server once Play has run,
 * whether it passed or failed. In lab mode the namespaces and STUN servers come from the
 * environment, this process moves into bob's namespace, and the connection server runs as a child
 * in the public namespace.
 */
#include "DemoNetwork.h"

#include "ChildProcess.h"
#include "ConnectionServer.h"
#include "DemoCertificates.h"
#include "DemoDaapClient.h"
#include "DemoPeer.h"
#include "DemoPeerProgram.h"
#include "DemoReport.h"
#include "DemoSongs.h"
#include "NetworkNamespace.h"
#include "StunServerProcess.h"
#include "config/LogSetup.h"
#include "foundation/TpnLog.h"
#include "transport/SppTypes.h"
#include "ui/core/PeerEventSubscription.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Passed to AddRollingLogFile as the size limit for the connection server's log.
constexpr size_t kServerLogSize = 10 * 1024 * 1024;
// Start-up tests the NAT (a few seconds), registers, and the list refresh
// runs every 5 s; the buddy's share is up well within this.
constexpr auto kShareLimit = std::chrono::seconds(60);
// How long StartPeer waits for a peer's local API, and Play for bob's event subscription.
constexpr auto kApiLimit = std::chrono::seconds(30);
// How long Stop lets a peer end after asking it to; past this the stop reports a kill.
constexpr auto kStopLimit = std::chrono::seconds(30);
// The pieces of a played song are stored behind the player's back; the
// second play may come a little early and be fetched again.
constexpr int kCachedPlayAttempts = 10;
// PlaySong counts this line in bob's log before and after each replay; a new one marks a play
// served without the network.
constexpr const char* kAllInCache = "skipping network request (ALL IN CACHE)";

// Rounds differ only in the transport the server is scripted to force; nullopt lets the server
// choose.
struct Round {
    const char* title;
    std::optional<uint32_t> forcedTransport; // the server's scripted transport
};

// Locally, the first round lets the server pick and the second forces the TCP relay, so the song
// crosses both paths.
const std::vector<Round> kRounds = {
    {"UDP direct (the transport the server picks for two peers without NAT)", std::nullopt},
    {"the TCP relay (the server is told to force it)", Spp::TCP_TRANSPORT},
};
// The lab runs a single round, with the transport left to the server.
const std::vector<Round> kLabRounds = {
    {"the transport the server picks for the two routers of the lab", std::nullopt},
};

// In the NAT lab the connection server listens on the lab's first public
// address at fixed ports; its certificate carries the address as its name.
constexpr const char* kLabServerAddress = "192.0.2.1";
// labServerAnswers probes this TCP port; the UDP port is only handed to the server and the peers.
constexpr uint16_t kLabServerTcpPort = 7000;
constexpr uint16_t kLabServerUdpPort = 7001;

// What tools/natlab/natlab.sh tells the programs it runs.
struct Lab {
    // The namespace the lab's connection server is started in.
    std::string publicNamespace;
    std::string aliceNamespace; // the lab's first host
    std::string bobNamespace;   // the second host, where the demo itself runs
    // The two STUN server names with their UDP ports, passed on to both peers.
    std::string stunName1, stunName2;
    uint16_t stunPort1 = 0, stunPort2 = 0;
};

// An unset variable reads as empty, which labFromEnvironment treats as missing.
std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::optional<Lab> labFromEnvironment()
{
    // atoi yields 0 for an unset or non-numeric port, which the check below rejects.
    Lab lab{variable("NATLAB_PUB"),
            variable("NATLAB_HOST"),
            variable("NATLAB_PEER_HOST"),
            variable("NATLAB_SERVER1"),
            variable("NATLAB_SERVER2"),
            static_cast<uint16_t>(std::atoi(variable("NATLAB_PORT1").c_str())),
            static_cast<uint16_t>(std::atoi(variable("NATLAB_PORT2").c_str()))};
    // All seven values are required; if any is missing there is no lab, and runDemoNetwork exits
    // with status 2.
    if (lab.publicNamespace.empty() || lab.aliceNamespace.empty() || lab.bobNamespace.empty() ||
        lab.stunName1.empty() || lab.stunName2.empty() || lab.stunPort1 == 0 || lab.stunPort2 == 0)
        return std::nullopt;
    return lab;
}

// True once a TCP connect to the lab server's address and port succeeds; the connection is closed
// at once without speaking TLS. waitUntil calls it repeatedly while the server starts.
bool labServerAnswers()
{
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(kLabServerTcpPort);
    inet_pton(AF_INET, kLabServerAddress, &server.sin_addr);
    // If socket creation fails, connect on -1 fails too, so the probe just reports false.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    ::close(socket);
    return connected;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bob's events as the desktop program would get them; only the share
// coming up matters here.
class ShareWatch : public PeerEventPort {
public:
    void OnConnecting() override {}
    void OnSubscribed() override { subscribed = true; }
    void OnPeerOnline() override { shareUp = true; }
    void OnArtistPlayed(const std::string&) override {}
    // A refusal ends Play's wait for the share early instead of letting it run the full limit.
    void OnAuthenticationError() override { refused = true; }

    // Set by the event callbacks and polled by Play's wait predicates; atomic so the two sides
    // need no lock.
    std::atomic<bool> subscribed{false};
    std::atomic<bool> shareUp{false};
    std::atomic<bool> refused{false};
};

// One peer program of a round and its part in the demo.
struct PeerRun {
    // `role` is held by reference, so the role passed in must outlive the PeerRun.
    PeerRun(const DemoPeerRole& role, const std::string& home, const std::string& networkNamespace)
        : role(role), program(role.name, home, networkNamespace)
    {
    }

    const DemoPeerRole& role;
    DemoPeerProgram program;
};

class DemoNetwork {
public:
    DemoNetwork(DemoPrograms programs, std::string folder, std::optional<Lab> lab)
        : _programs(std::move(programs)), _folder(std::move(folder)), _lab(std::move(lab))
    {
    }

    // Certificates and songs come before any server, and the STUN server before the rounds because
    // every round's peers get its ports. The STUN server stops only after the last round. A
    // failing round returns false at once, without the STUN stop line.
    bool Run()
    {
        (void)_report.Open(_folder + "/demo.log");
        _report.Say("%s demo network in %s", _lab ? "NAT lab" : "Local", _folder.c_str());
        const std::string serverFolder = _folder + "/server";
        std::filesystem::create_directories(serverFolder);
        AddRollingLogFile(serverFolder + "/connection-server.log", serverFolder + "/connection-server.%i.log",
                          kServerLogSize);
        tpn_set_log_level(TPN_INFO);
        std::string error;
        // The server certificate's name must match what the peers dial: the lab address, or the
        // local demo name.
        const char* serverName = _lab ? kLabServerAddress : kDemoServerName;
        if (!makeDemoCertificates(serverFolder, serverName, error))
            return Fail("cannot make the demo certificates: " + error);
        _report.Say("- demo CA and server certificate for \"%s\" written to %s", serverName, serverFolder.c_str());
        _music = _folder + "/music";
        std::filesystem::create_directories(_music);
        Clock::time_point start = Clock::now();
        if (!makeDemoSongs(_music, _songs, error))
            return Fail("cannot make the songs: " + error);
        _report.Say("- %zu songs of 30 s made with sox and lame (CBR 128 kbit/s, ID3-tagged) in %s (%.1f s)",
                    _songs.size(), _music.c_str(), secondsSince(start));
        if (_lab) {
            _report.Say("- the lab's STUN server on %s and %s, UDP ports %u and %u; alice in %s, bob in %s",
                        _lab->stunName2.c_str(), _lab->stunName1.c_str(), _lab->stunPort1, _lab->stunPort2,
                        _lab->aliceNamespace.c_str(), _lab->bobNamespace.c_str());
        } else {
            if (!_stun.Start(serverFolder, error))
                return Fail("the STUN server did not start: " + error);
            _report.Say("- STUN server (turnserver) on %s and %s, UDP ports %u and %u", kDemoStunAddress2,
                        kDemoStunAddress1, _stun.Port1(), _stun.Port2());
        }
        int number = 1;
        // Rounds are numbered from 1; round n keeps its peers' homes under round-n.
        for (const Round& round : _lab ? kLabRounds : kRounds) {
            const Clock::time_point roundStart = Clock::now();
            if (!RunRound(number, round))
                return false;
            _report.Say("- round %d took %.1f s", number++, secondsSince(roundStart));
        }
        if (!_lab) {
            _stun.Stop();
            _report.Say("\n- STUN server stopped");
        }
        return true;
    }

private:
    // The local ConnectionServer object is built in both modes but started only outside the lab.
    // In the lab, a child runs the server in the public namespace with the same certificate and
    // key. A SetUp failure returns before any teardown, leaving a lab child to ChildProcess's
    // destructor.
    bool RunRound(int number, const Round& round)
    {
        _report.Say("\nRound %d: %s", number, round.title);
        ServerOptions options;
        options.certificateFile = _folder + "/server/server.pem";
        options.keyFile = _folder + "/server/server-key.pem";
        options.script.transportType = round.forcedTransport;
        ConnectionServer server(options);
        std::unique_ptr<ChildProcess> labServer;
        DemoPeerPorts ports;
        if (_lab) {
            labServer = std::make_unique<ChildProcess>(
                commandInNetworkNamespace(_lab->publicNamespace,
                                          {_programs.connectionServer, "--listen", kLabServerAddress, "--tcp-port",
                                           std::to_string(kLabServerTcpPort), "--udp-port",
                                           std::to_string(kLabServerUdpPort), "--cert", options.certificateFile,
                                           "--key", options.keyFile}),
                environmentWith({}), _folder + "/server/connection-server.out");
            // A child that failed to start and a server that does not answer within 10 s both fail
            // the round.
            if (!labServer->Started() || !waitUntil(std::chrono::seconds(10), labServerAnswers))
                return Fail("the connection server did not start in " + _lab->publicNamespace);
            ports.serverName = kLabServerAddress;
            ports.serverTcp = kLabServerTcpPort;
            ports.serverUdp = kLabServerUdpPort;
            ports.stunName1 = _lab->stunName1;
            ports.stunName2 = _lab->stunName2;
            ports.stun1 = _lab->stunPort1;
            ports.stun2 = _lab->stunPort2;
        } else {
            std::string error;
            if (!server.Start(error))
                return Fail("the connection server did not start: " + error);
            ports.serverTcp = server.GetTcpPort();
            ports.serverUdp = server.GetUdpPort();
            ports.stun1 = _stun.Port1();
            ports.stun2 = _stun.Port2();
        }
        _report.Say("- connection server up on %s%s", _lab ? kLabServerAddress : "127.0.0.1",
                    round.forcedTransport ? ", told to relay every connection" : "");
        _report.Log("TLS on TCP port %u, rendezvous probes on UDP port %u%s", ports.serverTcp, ports.serverUdp,
                    round.forcedTransport ? ", transport forced to TCP" : "");
        const std::string roundFolder = _folder + "/round-" + std::to_string(number);
        // Alice runs in the lab's first host; bob stays in this process's namespace, so the DAAP
        // client reaches his share on loopback.
        PeerRun alice(*findDemoPeerRole("alice"), roundFolder + "/alice", _lab ? _lab->aliceNamespace : "");
        PeerRun bob(*findDemoPeerRole("bob"), roundFolder + "/bob", "");
        for (PeerRun* peer : {&alice, &bob}) {
            // Each peer keeps its own API and DAAP ports but takes the round's server and STUN
            // settings; `own` is copied before the overwrite.
            const DemoPeerPorts own = peer->program.ports;
            peer->program.ports = ports;
            peer->program.ports.http = own.http;
            peer->program.ports.firstDaap = own.firstDaap;
            if (!SetUp(*peer))
                return false;
        }
        const bool passed = Play(alice, bob);
        // Whatever happened, nothing is left running.
        bool stopped = Stop(bob) && passed;
        stopped = Stop(alice) && stopped;
        if (labServer) {
            // The lab server gets SIGTERM and up to 5 s; its exit status is not checked.
            labServer->Terminate();
            (void)labServer->Wait(Clock::now() + std::chrono::seconds(5));
        } else {
            server.Stop();
        }
        _report.Say("- connection server stopped");
        // Fail returns false, so a failed round logs its title and ends the run.
        return stopped || Fail("round " + std::to_string(number) + " over " + round.title + " failed");
    }

    bool SetUp(PeerRun& peer)
    {
        DemoPeerProgram& program = peer.program;
        // Only the serving role gets the music folder; the other gets an empty path. Both get the
        // demo CA written by Run.
        if (!program.SetUp(_programs.demo, _folder + "/server/ca.pem", peer.role.serving ? _music : ""))
            return Fail(std::string("cannot set up the home of ") + peer.role.name);
        const DemoPeerRole& buddy = otherDemoPeerRole(peer.role);
        _report.Say("- %s's home is %s: account %s on computer %s, buddy %s%s", peer.role.name,
                    program.Home().c_str(), peer.role.screenName, peer.role.computerName, buddy.screenName,
                    peer.role.serving ? ", sharing the songs" : "");
        _report.Log("%s: local API on port %u, DAAP shares from port %u", peer.role.name, program.ports.http,
                    program.ports.firstDaap);
        return true;
    }

    bool StartPeer(PeerRun& peer)
    {
        const Clock::time_point start = Clock::now();
        DemoPeerProgram& program = peer.program;
        // Start and the wait for the API are timed together, so the reported seconds include the
        // NAT test and registration.
        if (!program.Start(_programs.peer))
            return Fail("cannot start " + _programs.peer);
        // Up once its local API answers (after the NAT test and the start of both sides).
        if (!program.WaitForApi(kApiLimit))
            return Fail(std::string(peer.role.name) + "'s peer program did not come up; see " + program.DataFolder() +
                        "/ZezuzodaRoro.log");
        _report.Say("- %s's peer program is up: its network tested, signed in to the connection server (%.1f s)",
                    peer.role.name, secondsSince(start));
        _report.Log("%s: NAT tested, registered, local API answers on port %u", peer.role.name,
                    program.Control().Port());
        return true;
    }

    // Bob sees Alice, plays a song through his share of her music, checks
    // it, and plays it again from his cache.
    bool Play(PeerRun& alice, PeerRun& bob)
    {
        // Bob starts and his subscription is confirmed before alice starts, so the share-up event
        // that follows her arrival finds a listener.
        if (!StartPeer(bob))
            return false;
        ShareWatch watch;
        PeerEventSubscription subscription(bob.program.Control(), watch);
        subscription.Start();
        if (!waitUntil(kApiLimit, [&watch] { return watch.subscribed.load(); }))
            return Fail("bob's event subscription was not taken");
        _report.Say("- listening for news from bob's peer program, as his desktop program would");
        _report.Log("subscribed to bob's events (/subscribe)");
        if (!StartPeer(alice))
            return false;
        const Clock::time_point start = Clock::now();
        // Polls until bob's buddy list names Alice and the share-up event has come, or until a
        // refusal arrives.
        const bool seen = waitUntil(kShareLimit, [&bob, &watch] {
            const std::vector<std::string> online = bob.program.OnlineBuddies();
            const bool listed = std::find(online.begin(), online.end(), "Alice") != online.end();
            return (listed && watch.shareUp) || watch.refused;
        });
        if (!seen || watch.refused)
            return Fail("bob did not list alice with her share up within 60 s");
        _report.Say("- bob sees Alice online, and her music is shared on his computer, after %.1f s",
                    secondsSince(start));
        _report.Log("/xfile lists Alice; event 10: her DAAP share is up");
        // Read before the song plays, from the last rendezvous line in bob's log so far.
        const std::string transport = Transport(bob.program.Log());
        if (!PlaySong(bob))
            return false;
        _report.Say("- transport between bob and alice: %s", transport.c_str());
        subscription.Stop();
        return true;
    }

    // Each step is timed on its own and resets `start`. The song must match alice's file byte for
    // byte on the first fetch, which goes through the network. It must match again on a replay
    // that bob's log marks as served from cache.
    bool PlaySong(PeerRun& bob)
    {
        DemoDaapClient client(bob.program.ports.firstDaap);
        Clock::time_point start = Clock::now();
        std::string shareName;
        if (!client.ServerInfo(shareName))
            return Fail("DAAP: " + client.Error());
        _report.Say("- a music player finds the share \"%s\" on bob's computer (%.0f ms)", shareName.c_str(),
                    secondsSince(start) * 1000);
        _report.Log("DAAP /server-info on port %u", bob.program.ports.firstDaap);
        start = Clock::now();
        if (!client.Login())
            return Fail("DAAP: " + client.Error());
        _report.Say("- the player signs in to the share (%.0f ms)", secondsSince(start) * 1000);
        _report.Log("DAAP /login: session %u", client.Session());
        start = Clock::now();
        if (!client.Update())
            return Fail("DAAP: " + client.Error());
        _report.Say("- the player reads which version of the library it sees (%.0f ms)", secondsSince(start) * 1000);
        _report.Log("DAAP /update: revision %u", client.Revision());
        start = Clock::now();
        std::vector<DaapSongEntry> listed;
        if (!client.Songs(listed))
            return Fail("DAAP: " + client.Error());
        _report.Say("- the player lists %zu songs (%.0f ms)", listed.size(), secondsSince(start) * 1000);
        _report.Log("DAAP /databases/1/items: %zu songs", listed.size());
        const DemoSong& wanted = _songs.front();
        const DaapSongEntry* entry = nullptr;
        // Every entry is checked; the last one whose name equals the wanted title wins.
        for (const DaapSongEntry& song : listed)
            entry = song.name == wanted.title ? &song : entry;
        // The listing must hold exactly as many songs as were made, so extra or missing songs fail
        // even when the wanted title is there.
        if (listed.size() != _songs.size() || entry == nullptr)
            return Fail("DAAP: the share does not list the " + std::to_string(_songs.size()) + " songs with \"" +
                        wanted.title + "\"");
        const std::string original = readWholeFile(wanted.path);
        start = Clock::now();
        std::string played;
        // Without estimatedLength, the whole announced length must arrive.
        if (!client.Fetch(entry->itemId, played))
            return Fail("DAAP: " + client.Error());
        if (played != original)
            return Fail("the song played through bob's share (" + std::to_string(played.size()) +
                        " bytes) differs from alice's file (" + std::to_string(original.size()) + " bytes)");
        _report.Say("- played \"%s\" through the network: %zu bytes, identical to alice's file (%.0f ms)",
                    wanted.title.c_str(), played.size(), secondsSince(start) * 1000);
        _report.Log("DAAP song request for item %u", entry->itemId);
        // Up to 10 replays, each after 500 ms. A replay that went to the network again must still
        // be identical, and then it is simply retried.
        for (int attempt = 0; attempt < kCachedPlayAttempts; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // Counting right before the fetch ties a new cache line to this replay rather than an
            // earlier one.
            const size_t cachedBefore = Occurrences(bob.program.Log(), kAllInCache);
            start = Clock::now();
            if (!client.Fetch(entry->itemId, played))
                return Fail("DAAP: " + client.Error());
            const double elapsed = secondsSince(start);
            if (played != original)
                return Fail("the song played again differs from alice's file");
            if (Occurrences(bob.program.Log(), kAllInCache) > cachedBefore) {
                _report.Say("- played it again: identical, and bob's log says \"%s\" (%.0f ms)", kAllInCache,
                            elapsed * 1000);
                return true;
            }
        }
        return Fail("the song never came from bob's cache");
    }

    // Asks the peer to stop through its local API; it must end with 0.
    bool Stop(PeerRun& peer)
    {
        // A peer with no process was never started and counts as stopped.
        if (peer.program.Process() == nullptr)
            return true;
        const Clock::time_point start = Clock::now();
        const int status = peer.program.Stop(kStopLimit);
        // Any non-zero status fails the stop; a negative one is reported as a kill at the
        // deadline.
        if (status != 0) {
            _report.Say("! %s's peer program %s", peer.role.name,
                        status < 0 ? "did not stop in time and was killed" : "ended with a failure status");
            return false;
        }
        _report.Say("- %s's peer program stopped when asked, with exit status 0 (%.1f s)", peer.role.name,
                    secondsSince(start));
        _report.Log("%s: /command/shutdown answered, exit status 0", peer.role.name);
        return true;
    }

    // The transport of the browsing side's last rendezvous, as its log tells.
    static std::string Transport(const std::string& log)
    {
        // Reads the text after the last marker as a name, one word, then a hexadecimal number, all
        // within the 32 characters that follow. A name of TCP means the relay; otherwise the
        // number decides, e.g. "1f" parses as 31 and is compared with CONNECT_MULTIPLE.
        const std::string marker = "using transport ";
        const size_t at = log.rfind(marker);
        if (at == std::string::npos)
            return "unknown";
        std::istringstream line(log.substr(at + marker.size(), 32));
        std::string name, word;
        unsigned int method = 0;
        line >> name >> word >> std::hex >> method;
        if (name == "TCP")
            return "TCP relay (through the connection server)";
        return method == CONNECT_MULTIPLE ? "UDP multiple" : "UDP direct";
    }

    // Each search restarts one character past the last hit, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    static size_t Occurrences(const std::string& text, const std::string& fragment)
    {
        size_t count = 0;
        for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
            ++count;
        return count;
    }

    // Always returns false, so callers can write return Fail(...). stdout is flushed first so its
    // buffered lines come before the failure line on stderr.
    bool Fail(const std::string& what)
    {
        _report.Log("FAILED: %s", what.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "demo-network: FAILED: %s\n", what.c_str());
        return false;
    }

    DemoPrograms _programs;
    std::string _folder;
    std::optional<Lab> _lab;
    std::string _music;
    std::vector<DemoSong> _songs;
    StunServerProcess _stun;
    DemoReport _report;
};

} // namespace

// Exit codes: 2 when lab mode runs outside the lab setup, 1 when the folder cannot be made or a
// round fails (the folder is kept), 0 after success with the folder removed.
int runDemoNetwork(const DemoPrograms& programs, bool inLab)
{
    // Line-buffered stdout, so each progress line shows as soon as it is written, even through a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::optional<Lab> lab;
    if (inLab) {
        lab = labFromEnvironment();
        // The demo plays through Bob's share, on his loopback: it runs where
        // he does. No other thread exists yet to be left behind.
        if (!lab || !enterNetworkNamespace(lab->bobNamespace)) {
            std::fprintf(stderr, "demo-network: --lab runs inside tools/natlab/natlab.sh RECIPE --peer RECIPE\n");
            return 2;
        }
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "demo-network.XXXXXX").string();
    // mkdtemp replaces the six X characters in `pattern` in place, so `pattern` then names the
    // folder it made.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "demo-network: FAILED: cannot make a temporary folder from %s\n", pattern.c_str());
        return 1;
    }
    if (!DemoNetwork(programs, pattern, lab).Run()) {
        std::fprintf(stderr, "demo-network: the folder %s is kept with the logs (demo.log, server/connection-server.log, "
                             "and ZezuzodaRoro.log in each peer's .local/share/Vizirivo Zivav)\n", pattern.c_str());
        return 1;
    }
    std::error_code ignored;
    // Errors while removing are ignored; success is reported either way.
    std::filesystem::remove_all(pattern, ignored);
    std::printf("\nDemo finished: every round played the song intact through the network, then from the cache; "
                "temporary folder removed.\n");
    return 0;
}
