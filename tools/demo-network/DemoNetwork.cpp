#include "DemoNetwork.h"

#include "ChildProcess.h"
#include "ConnectionServer.h"
#include "DemoCertificates.h"
#include "DemoPeerSetup.h"
#include "config/LogSetup.h"
#include "foundation/TpnLog.h"
#include "transport/SppTypes.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Each peer gives up after 12 s; a round that runs longer is stopped.
constexpr auto kRoundLimit = std::chrono::seconds(14);
constexpr size_t kServerLogSize = 10 * 1024 * 1024;

struct Round {
    const char* title;
    std::optional<uint32_t> forcedTransport; // the server's scripted transport
};

const Round kRounds[] = {
    {"UDP direct (the transport the server picks for two cone NATs)", std::nullopt},
    {"the TCP relay (the server is told to force it)", Spp::TCP_TRANSPORT},
};

const char* const kPeers[] = {"alice", "bob"};

// The variables that place a user's settings, all inside the peer's home.
std::vector<std::string> peerEnvironment(const std::string& home)
{
    return environmentWith({"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                            "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
                            "XDG_STATE_HOME=" + home + "/.local/state", "WINEPREFIX=" + home + "/.wine"});
}

class DemoNetwork {
public:
    DemoNetwork(std::string program, std::string folder) : _program(std::move(program)), _folder(std::move(folder))
    {
    }

    bool Run()
    {
        std::printf("Local demo network in %s\n", _folder.c_str());
        const std::string serverFolder = _folder + "/server";
        std::filesystem::create_directories(serverFolder);
        AddRollingLogFile(serverFolder + "/connection-server.log", serverFolder + "/connection-server.%i.log",
                          kServerLogSize);
        tpn_set_log_level(TPN_INFO);
        std::string error;
        if (!makeDemoCertificates(serverFolder, kDemoServerName, error))
            return Fail("cannot make the demo certificates: " + error);
        std::printf("- demo CA and server certificate for \"%s\" written to %s\n", kDemoServerName,
                    serverFolder.c_str());
        for (const char* peer : kPeers)
            std::filesystem::create_directories(_folder + "/" + peer);
        std::printf("- alice (serving) and bob (browsing) each get their own HOME under %s\n", _folder.c_str());
        int number = 1;
        for (const Round& round : kRounds) {
            if (!RunRound(number++, round))
                return false;
        }
        return true;
    }

private:
    bool RunRound(int number, const Round& round)
    {
        std::printf("\nRound %d: %s\n", number, round.title);
        ServerOptions options;
        options.certificateFile = _folder + "/server/server.pem";
        options.keyFile = _folder + "/server/server-key.pem";
        options.script.transportType = round.forcedTransport;
        ConnectionServer server(options);
        std::string error;
        if (!server.Start(error))
            return Fail("the connection server did not start: " + error);
        std::printf("- connection server on 127.0.0.1: TLS on TCP port %u, rendezvous probes on UDP port %u%s\n",
                    server.GetTcpPort(), server.GetUdpPort(),
                    round.forcedTransport ? ", relay forced" : "");
        std::fflush(stdout);
        std::vector<std::unique_ptr<ChildProcess>> peers;
        for (const char* peer : kPeers) {
            peers.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{_program, "--peer", peer, "--ca", _folder + "/server/ca.pem",
                                         "--tcp-port", std::to_string(server.GetTcpPort()), "--udp-port",
                                         std::to_string(server.GetUdpPort())},
                peerEnvironment(_folder + "/" + peer)));
            if (!peers.back()->Started())
                return Fail(std::string("cannot start the peer ") + peer);
        }
        const Clock::time_point deadline = Clock::now() + kRoundLimit;
        bool passed = true;
        for (size_t i = 0; i < peers.size(); ++i) {
            const int status = peers[i]->Wait(deadline);
            if (status != 0) {
                std::printf("! %s %s\n", kPeers[i],
                            status < 0 ? "did not finish in time and was stopped" : "reported a failure");
                passed = false;
            }
        }
        server.Stop();
        std::printf("- connection server stopped\n");
        return passed || Fail(std::string("round ") + std::to_string(number) + " over " + round.title + " failed");
    }

    bool Fail(const std::string& what) const
    {
        std::fflush(stdout);
        std::fprintf(stderr, "demo-network: FAILED: %s\n", what.c_str());
        return false;
    }

    std::string _program;
    std::string _folder;
};

} // namespace

int runDemoNetwork(const std::string& program)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string pattern = (std::filesystem::temp_directory_path() / "demo-network.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "demo-network: FAILED: cannot make a temporary folder from %s\n", pattern.c_str());
        return 1;
    }
    if (!DemoNetwork(program, pattern).Run()) {
        std::fprintf(stderr, "demo-network: the folder %s is kept with the logs (connection-server.log, and "
                             "demo-network.log in each peer's data folder)\n", pattern.c_str());
        return 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    std::printf("\nDemo finished: both transports carried the buffers intact; temporary folder removed.\n");
    return 0;
}
