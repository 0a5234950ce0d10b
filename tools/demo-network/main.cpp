// demo-network: the local demo network (see DemoNetwork.h). Without
// arguments it runs the whole demo; the demo starts itself again with
// --peer for each of its peers.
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
    "       demo-network --peer alice|bob --ca FILE --tcp-port N --udp-port N   (one demo peer; the demo runs it)\n";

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
        return runDemoNetwork(ExecutablePath(argv[0]));
    if (argc == 2 && std::string(argv[1]) == "--help")
        return usage(true);
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    const DemoPeerRole* role = findDemoPeerRole(options["--peer"]);
    const uint16_t tcpPort = port(options["--tcp-port"]);
    const uint16_t udpPort = port(options["--udp-port"]);
    if (argc != 9 || options.size() != 4 || role == nullptr || options["--ca"].empty() || tcpPort == 0 || udpPort == 0)
        return usage(false);
    return runDemoPeer(*role, options["--ca"], tcpPort, udpPort);
}
