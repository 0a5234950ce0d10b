// demo-network: the local demo network (see DemoNetwork.h). Without
// arguments it runs the whole demo; the demo starts itself again with
// --set-up for each of its peers' homes.
#include "DemoNetwork.h"
#include "DemoPeer.h"
#include "platform/ExecutablePath.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: demo-network\n"
    "       demo-network --set-up alice|bob --ca FILE --server-tcp N --server-udp N --stun1 N --stun2 N\n"
    "                    --http N --daap N [--music FOLDER]   (one peer's home; the demo runs it)\n";

int usage(bool help)
{
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}

// A port number, or 0 when the text is none.
uint16_t port(const std::string& text)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && value < 65536 ? static_cast<uint16_t>(value) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 1)
        return runDemoNetwork({ExecutablePath(argv[0]), DEMO_PEER_PROGRAM});
    if (argc == 2 && std::string(argv[1]) == "--help")
        return usage(true);
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    const DemoPeerRole* role = findDemoPeerRole(options["--set-up"]);
    DemoPeerPorts ports;
    ports.serverTcp = port(options["--server-tcp"]);
    ports.serverUdp = port(options["--server-udp"]);
    ports.stun1 = port(options["--stun1"]);
    ports.stun2 = port(options["--stun2"]);
    ports.http = port(options["--http"]);
    ports.firstDaap = port(options["--daap"]);
    const size_t given = options.count("--music") ? 9 : 8;
    if (argc % 2 != 1 || options.size() != given || static_cast<size_t>(argc) != 2 * given + 1 || role == nullptr ||
        options["--ca"].empty() || ports.serverTcp == 0 || ports.serverUdp == 0 || ports.stun1 == 0 ||
        ports.stun2 == 0 || ports.http == 0 || ports.firstDaap == 0)
        return usage(false);
    return setUpDemoPeer(*role, options["--ca"], ports, options["--music"]);
}
