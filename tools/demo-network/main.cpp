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
    "usage: demo-network            the demo on this machine\n"
    "       demo-network --lab      the demo inside tools/natlab/natlab.sh RECIPE --peer RECIPE\n"
    "       demo-network --set-up alice|bob --ca FILE --server-tcp N --server-udp N --stun1 N --stun2 N\n"
    "                    --http N --daap N [--music FOLDER] [--server-name NAME] [--stun-names NAME1,NAME2]\n"
    "                    (one peer's home; the demo runs it)\n";

// Each of these must appear exactly once as a name followed by its value; --set-up takes the
// role's name.
const char* const kRequired[] = {"--set-up", "--ca",   "--server-tcp", "--server-udp",
                                 "--stun1",  "--stun2", "--http",       "--daap"};
const char* const kOptional[] = {"--music", "--server-name", "--stun-names"};

// Every required option once, optional ones at most once, nothing else.
bool knownOptions(int argc, char** argv, std::map<std::string, std::string>& options)
{
    // Options come in name/value pairs after the program name, so argc must be odd: eight required
    // pairs give argc 17.
    if (argc % 2 != 1)
        return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        bool known = false;
        for (const char* name : kRequired)
            known = known || name == std::string(argv[i]);
        for (const char* name : kOptional)
            known = known || name == std::string(argv[i]);
        // emplace fails on a name already seen, which rejects duplicates.
        if (!known || !options.emplace(argv[i], argv[i + 1]).second)
            return false;
    }
    for (const char* name : kRequired) {
        if (options.count(name) == 0)
            return false;
    }
    return true;
}

int usage(bool help)
{
    // --help prints to standard output and exits with 0; a misuse prints to standard error and
    // exits with 2.
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}

// A port number, or 0 when the text is none.
uint16_t port(const std::string& text)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // Empty text, trailing characters or a value above 65535 give 0. For example, "8080" gives
    // 8080, while "80x" and "70000" give 0. "0" itself is refused by the same checks in main.
    return end != text.c_str() && *end == '\0' && value < 65536 ? static_cast<uint16_t>(value) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // No arguments runs the demo on this machine and --lab runs it inside the lab; argc == 2 is
    // passed on as the lab flag.
    if (argc == 1 || (argc == 2 && std::string(argv[1]) == "--lab"))
        return runDemoNetwork({ExecutablePath(argv[0]), DEMO_PEER_PROGRAM, DEMO_CONNECTION_SERVER_PROGRAM}, argc == 2);
    if (argc == 2 && std::string(argv[1]) == "--help")
        return usage(true);
    std::map<std::string, std::string> options;
    if (!knownOptions(argc, argv, options))
        return usage(false);
    // An unknown role gives null, which is refused below along with the other missing values.
    const DemoPeerRole* role = findDemoPeerRole(options["--set-up"]);
    DemoPeerPorts ports;
    ports.serverTcp = port(options["--server-tcp"]);
    ports.serverUdp = port(options["--server-udp"]);
    ports.stun1 = port(options["--stun1"]);
    ports.stun2 = port(options["--stun2"]);
    ports.http = port(options["--http"]);
    ports.firstDaap = port(options["--daap"]);
    if (options.count("--server-name"))
        ports.serverName = options["--server-name"];
    if (options.count("--stun-names")) {
        const std::string& names = options["--stun-names"];
        // Only the first comma splits: "a,b,c" gives "a" and "b,c", and "a," leaves an empty
        // second name that the check below refuses.
        const size_t comma = names.find(',');
        if (comma == std::string::npos)
            return usage(false);
        ports.stunName1 = names.substr(0, comma);
        ports.stunName2 = names.substr(comma + 1);
    }
    // The server and STUN names must end up non-empty, whether they came from the command line or
    // are left as DemoPeerPorts sets them.
    if (role == nullptr || options["--ca"].empty() || ports.serverTcp == 0 || ports.serverUdp == 0 ||
        ports.stun1 == 0 || ports.stun2 == 0 || ports.http == 0 || ports.firstDaap == 0 ||
        ports.serverName.empty() || ports.stunName1.empty() || ports.stunName2.empty())
        return usage(false);
    // Without --music, operator[] inserts an empty folder and passes that.
    return setUpDemoPeer(*role, options["--ca"], ports, options["--music"]);
}
