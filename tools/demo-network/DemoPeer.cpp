#include "DemoPeer.h"

#include "DemoPeerProcessor.h"
#include "DemoPeerSetup.h"
#include "SizedBufferExchange.h"
#include "config/PeerConfigManager.h"
#include "platform/UserFolders.h"
#include "transport/SppManager.h"
#include "transport/SppTypes.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>

namespace {

const DemoPeerRole kRoles[] = {
    {"alice", "Alice", "Home", true, "02:00:00:00:00:0A", 0x1011},
    {"bob", "Bob", "Laptop", false, "02:00:00:00:00:0B", 0x1041},
};

// What Bob says first and what Alice answers with.
const std::string kGreeting = "Hello Alice, this is Bob. May I browse your music?";
constexpr size_t kAnswerSize = 384 * 1024;
constexpr int kAnswerSeed = 7;

// The rendezvous and the exchange together; the parent allows a little more.
constexpr auto kExchangeLimit = std::chrono::seconds(12);

const DemoPeerRole& otherRole(const DemoPeerRole& role)
{
    return role.serving ? kRoles[1] : kRoles[0];
}

void say(const DemoPeerRole& role, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(const DemoPeerRole& role, const char* format, ...)
{
    std::printf("  %-5s | ", role.name);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::printf("\n");
}

std::string transportName(const ExchangeOutcome& outcome)
{
    if (outcome.transportType == Spp::TCP_TRANSPORT)
        return "TCP relay (through the connection server)";
    if (outcome.transportType == Spp::UDP_TRANSPORT)
        return outcome.traversalBehavior == CONNECT_MULTIPLE ? "UDP multiple" : "UDP direct";
    return "unknown transport " + std::to_string(outcome.transportType);
}

// Its own data folder with config.xml and the CA it trusts.
bool setUpConfiguration(const DemoPeerRole& role, const std::string& caFile)
{
    const std::string folder = UserDataFolder();
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (!failure)
        std::filesystem::copy_file(caFile, folder + "/ca.pem", std::filesystem::copy_options::overwrite_existing,
                                   failure);
    if (failure) {
        say(role, "FAILED: cannot set up %s: %s", folder.c_str(), failure.message().c_str());
        return false;
    }
    std::string error;
    if (!writeDemoPeerConfig(folder, error)) {
        say(role, "FAILED: %s", error.c_str());
        return false;
    }
    return true;
}

bool checkOutcome(const DemoPeerRole& role, const ExchangeOutcome& outcome, size_t sent, const std::string& expected)
{
    if (outcome.result != SPP_OK) {
        say(role, "FAILED: the exchange over %s ended with Spp result %d", transportName(outcome).c_str(),
            outcome.result);
        return false;
    }
    if (outcome.received != expected) {
        say(role, "FAILED: received %zu bytes, expected %zu intact bytes", outcome.received.size(),
            expected.size());
        return false;
    }
    if (role.serving) {
        say(role, "received %zu bytes, checked intact; sent %zu bytes", outcome.received.size(), sent);
        return true;
    }
    // The asking side sees the whole round trip: its request out, the answer in.
    const double seconds = std::chrono::duration<double>(outcome.exchangeTime).count();
    const double megabytes = static_cast<double>(sent + outcome.received.size()) / 1e6;
    say(role, "sent %zu bytes, received %zu bytes, checked intact (round trip %.1f ms, %.1f MB/s)", sent,
        outcome.received.size(), seconds * 1000, seconds > 0 ? megabytes / seconds : 0.0);
    return true;
}

int runConfigured(const DemoPeerRole& role, uint16_t serverTcpPort, uint16_t serverUdpPort)
{
    const DemoPeerRole& other = otherRole(role);
    if (!setDemoPeerNetwork(*TheConfig, role.natCategory, role.arpAddress)) {
        say(role, "FAILED: cannot store its network settings");
        return 1;
    }
    SppManager manager;
    DemoPeerProcessor peer(role.serving, Peer(role.screenName, role.computerName),
                           Peer(other.screenName, other.computerName), role.arpAddress, role.natCategory,
                           serverTcpPort, serverUdpPort);
    auto announced = std::make_shared<std::atomic<bool>>(false);
    peer.onRegistering = [&role, &other, announced, serverTcpPort] {
        if (announced->exchange(true))
            return;
        if (role.serving)
            say(role, "registers with 127.0.0.1:%u over TLS as %s/%s, serving its buddy %s (NAT category 0x%x)",
                serverTcpPort, role.screenName, role.computerName, other.screenName, role.natCategory);
        else
            say(role, "registers with 127.0.0.1:%u over TLS as %s/%s, asking for %s/%s (NAT category 0x%x)",
                serverTcpPort, role.screenName, role.computerName, other.screenName, other.computerName,
                role.natCategory);
    };
    const std::string answer = exchangePayload(kAnswerSize, kAnswerSeed);
    std::promise<ExchangeOutcome> done;
    if (role.serving)
        serveOnce(peer, answer, done);
    else
        askOnce(peer, kGreeting, done);
    if (!peer.Start()) {
        say(role, "FAILED: the registration thread did not start");
        return 1;
    }
    auto finished = done.get_future();
    if (finished.wait_for(kExchangeLimit) != std::future_status::ready) {
        peer.Stop();
        say(role, "FAILED: no rendezvous and exchange within %lld s",
            static_cast<long long>(kExchangeLimit.count()));
        return 1;
    }
    peer.Stop();
    const ExchangeOutcome outcome = finished.get();
    say(role, "met %s through the server; transport: %s", other.screenName, transportName(outcome).c_str());
    if (role.serving) {
        if (!checkOutcome(role, outcome, answer.size(), kGreeting))
            return 1;
        say(role, "got the greeting \"%s\" and answered with %zu KB", outcome.received.c_str(), kAnswerSize / 1024);
        return 0;
    }
    return checkOutcome(role, outcome, kGreeting.size(), answer) ? 0 : 1;
}

} // namespace

const DemoPeerRole* findDemoPeerRole(const std::string& name)
{
    for (const DemoPeerRole& role : kRoles) {
        if (name == role.name)
            return &role;
    }
    return nullptr;
}

int runDemoPeer(const DemoPeerRole& role, const std::string& caFile, uint16_t serverTcpPort, uint16_t serverUdpPort)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!setUpConfiguration(role, caFile))
        return 1;
    PeerConfigManager config;
    TheConfig = &config;
    const char* argv[] = {"demo-network"};
    int status = 1;
    if (config.Initialize(1, argv))
        status = runConfigured(role, serverTcpPort, serverUdpPort);
    else
        say(role, "FAILED: cannot read its configuration in %s", UserDataFolder().c_str());
    TheConfig = nullptr;
    return status;
}
