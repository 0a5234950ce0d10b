/*
 * Turns the command-line words into ServerOptions. The two switches that take no value are handled
 * inline; every other option is looked up in a table of setters that write straight into the
 * caller's options. The finished settings are then checked for TLS files and time ranges. The
 * first problem stops parsing with a message in `error`. Fields that are not named keep their
 * defaults, and a repeated option keeps its last value.
 */
#include "ServerOptions.h"

#include <charconv>
#include <functional>
#include <map>

namespace {

const char* const kUsage =
    "usage: connection-server [options]\n"
    "  --listen ADDRESS          address to listen on (127.0.0.1)\n"
    "  --tcp-port PORT           TLS/TCP port (0: any)\n"
    "  --udp-port PORT           UDP port of the rendezvous probes (0: any)\n"
    "  --public-address ADDRESS  address advertised to peers (default: the one they reached)\n"
    "  --cert FILE --key FILE    server certificate chain and key (PEM)\n"
    "  --ca FILE                 check client certificates against this CA\n"
    "  --no-tls                  plain TCP\n"
    "  --accounts FILE           'name:password' lines; without it any password passes\n"
    "  --minimum-build N         lowest accepted peer build (920)\n"
    "  --udp-wait-ms MS          wait for a paired side's UDP probe (5000)\n"
    "  --connect-timeout S       wait for the buddy of a CONNECT (0: the command's)\n"
    "  --active-grace S          a serving peer stays listed after its registration (30)\n"
    "  --idle-timeout S          close a silent connection (600)\n"
    "  --make-demo-certs FOLDER  write ca.pem, server.pem, server-key.pem and stop\n"
    "  --server-name NAME        name of the demo server certificate (localhost)\n"
    "scripted answers, for tests:\n"
    "  --script-rdv-name NAME  --script-connection-id N  --script-session-key TEXT\n"
    "  --script-transport N  --script-traversal N  --script-list-error N\n"
    "  --script-final-answer TEXT  --script-rdv-without-udp\n";

// Accepts only text that is entirely one number within T's range. For a uint16_t port, "8080"
// passes, while "80x", "", "-1" and "70000" fail.
template <class T>
bool toNumber(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

} // namespace

bool parseServerOptions(const std::vector<std::string>& arguments, ServerOptions& options,
                        std::string& error, bool& help)
{
    help = false;
    ServerScript& script = options.script;
    using Setter = std::function<bool(const std::string&)>;
    auto text = [](std::string& target) {
        return Setter([&target](const std::string& v) {
            target = v;
            return true;
        });
    };
    // The lambda is generic, so each field gets from_chars for its own type. The setters capture
    // the fields by reference and are used only while this call runs.
    auto number = [](auto& target) { return Setter([&target](const std::string& v) { return toNumber(v, target); }); };
    auto optionalText = [](std::optional<std::string>& target) {
        return Setter([&target](const std::string& v) { target = v; return true; });
    };
    auto optionalNumber = [](std::optional<uint32_t>& target) {
        return Setter([&target](const std::string& v) {
            // The value is parsed into a local because the optional may hold nothing yet; on a bad
            // number the optional stays as it was.
            uint32_t value = 0;
            if (!toNumber(v, value))
                return false;
            target = value;
            return true;
        });
    };
    // Maps each option that takes the next word as its value to its setter. A setter returns false
    // when that word does not parse.
    const std::map<std::string, Setter> withValue = {
        {"--listen", text(options.listenAddress)},
        {"--tcp-port", number(options.tcpPort)},
        {"--udp-port", number(options.udpPort)},
        {"--public-address", text(options.publicAddress)},
        {"--cert", text(options.certificateFile)},
        {"--key", text(options.keyFile)},
        {"--ca", text(options.caFile)},
        {"--accounts", text(options.accountsFile)},
        {"--minimum-build", number(options.minimumBuild)},
        {"--udp-wait-ms", number(options.udpWaitMs)},
        {"--connect-timeout", number(options.connectTimeoutS)},
        {"--active-grace", number(options.activeGraceS)},
        {"--idle-timeout", number(options.idleTimeoutS)},
        {"--make-demo-certs", text(options.demoCertificateFolder)},
        {"--server-name", text(options.serverName)},
        {"--script-rdv-name", optionalText(script.rdvScreenName)},
        {"--script-connection-id", optionalNumber(script.connectionId)},
        {"--script-session-key", optionalText(script.sessionKey)},
        {"--script-transport", optionalNumber(script.transportType)},
        {"--script-traversal", optionalNumber(script.traversalBehavior)},
        {"--script-list-error", optionalNumber(script.listErrorCode)},
        {"--script-final-answer", optionalText(script.finalAnswer)},
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Help is reported as a failure so the caller stops. The usage text goes in `error`, and
        // `help` tells the caller to print it on stdout and exit normally.
        if (name == "--help" || name == "-h") {
            help = true;
            error = kUsage;
            return false;
        }
        if (name == "--no-tls") {
            options.tls = false;
            continue;
        }
        if (name == "--script-rdv-without-udp") {
            script.rdvWithoutUdp = true;
            continue;
        }
        auto setter = withValue.find(name);
        if (setter == withValue.end()) {
            error = "unknown option " + name + "\n" + kUsage;
            return false;
        }
        // The next word is always taken as the value, even when it starts with dashes: "--listen
        // --no-tls" sets the listen address to "--no-tls".
        if (i + 1 >= arguments.size()) {
            error = "option " + name + " needs a value";
            return false;
        }
        if (!setter->second(arguments[++i])) {
            error = "bad value for " + name + ": " + arguments[i];
            return false;
        }
    }
    // Certificate files are needed only when the server will actually run TLS; in demo-certificate
    // mode the program stops before listening.
    if (options.demoCertificateFolder.empty() && options.tls &&
        (options.certificateFile.empty() || options.keyFile.empty())) {
        error = "TLS needs --cert and --key (or --no-tls)";
        return false;
    }
    // The waits are counted in milliseconds in an int.
    constexpr int kLongestWaitS = 2000000;
    // Times in seconds become milliseconds in an int, whose largest value is 2147483647; 2000000 s
    // is 2000000000 ms, which fits. Negative waits are refused, and so is an idle timeout of 0. A
    // connect timeout of 0 passes and keeps its meaning of "use the command's own".
    if (options.udpWaitMs < 0 || options.connectTimeoutS < 0 || options.activeGraceS < 0 ||
        options.idleTimeoutS <= 0 || options.idleTimeoutS > kLongestWaitS || options.connectTimeoutS > kLongestWaitS) {
        error = "time limits out of range (waits of at most 2000000 seconds)";
        return false;
    }
    return true;
}
