/*
 * Builds a demo peer's config.xml as text and stores the preferences a desktop program would
 * leave. Both config writers use clientSection, which splices caller-made XML into the TLS
 * template. They also use writeFile, which reports failure through `error`. The preference setters
 * attempt every value even after one fails, and return false if any failed. demoSetUpCommand turns
 * a DemoPeerPorts into a set-up command line, adding the optional flags only when a value differs
 * from its default.
 */
#include "DemoPeerSetup.h"

#include <netinet/in.h>

#include <fstream>

namespace {

// The single %s is where clientSection puts the client's own elements, ahead of the TLS settings.
constexpr const char* kClientTls =
    "<ClientConfig>%s<TlsEnabled>true</TlsEnabled><Tls>"
    "<TrustedCAsFile>ca.pem</TrustedCAsFile><CertificateFile>client.pem</CertificateFile>"
    "<PrivateKeyFile>client-key.pem</PrivateKeyFile></Tls></ClientConfig>";

bool writeFile(const std::string& path, const std::string& text, std::string& error)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    // Checked after close, so a failure while flushing counts as well. A path whose folder does
    // not exist fails at open and is reported the same way.
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// The client section with `ports` (XML elements) before the TLS settings.
std::string clientSection(const std::string& ports)
{
    std::string section = kClientTls;
    // The template holds exactly one %s, and replacing its two characters removes it. With "" from
    // writeDemoPeerConfig, the TLS settings follow <ClientConfig> directly.
    section.replace(section.find("%s"), 2, ports);
    return section;
}

std::string element(const char* name, const std::string& value)
{
    // The value goes in as given, which lets callers nest one element's text inside another, as
    // writeDemoProgramConfig does.
    return std::string("<") + name + ">" + value + "</" + name + ">";
}

std::string element(const char* name, unsigned int value)
{
    // Ports (uint16_t) and 5u resolve to this overload. For example, 5 becomes
    // <PeerListUpdateInterval>5</PeerListUpdateInterval>.
    return element(name, std::to_string(value));
}

} // namespace

bool writeDemoPeerConfig(const std::string& dataFolder, std::string& error)
{
    return writeFile(dataFolder + "/config.xml",
                     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigXml><CommonConfig>"
                                 "<ConnectionServer><Name>") +
                         kDemoServerName + "</Name></ConnectionServer></CommonConfig>" + clientSection("") +
                         "<InternalConfig><UdpPacketsToSend>10</UdpPacketsToSend></InternalConfig></ConfigXml>",
                     error);
}

bool setDemoPeerNetwork(PeerConfigManager& config, unsigned int natCategory, const std::string& arpAddress)
{
    // The loopback address is stored in network byte order as an int. On a little-endian host the
    // stored value is 0x0100007F.
    bool stored = config.Preferences().SetIntValue(u"Local Address", static_cast<int>(htonl(INADDR_LOOPBACK)));
    // Each setter runs before `&& stored`, so an earlier failure never skips a later store, and
    // the result is false if any one failed.
    stored = config.Preferences().SetIntValue(u"NAT Category", static_cast<int>(natCategory)) && stored;
    return config.SetArpAddress(TpnUtf8String(arpAddress)) && stored;
}

bool writeDemoProgramConfig(const std::string& dataFolder, const DemoPeerPorts& ports, std::string& error)
{
    // With the default name and TCP port 4433, the second part reads
    // <ConnectionServer><Name>localhost</Name><UdpPort>…</UdpPort><TcpPort>4433</TcpPort></ConnectionServer>.
    const std::string common =
        element("StunServer", element("Name1", ports.stunName1) + element("Name2", ports.stunName2) +
                                  element("Port1", ports.stun1) + element("Port2", ports.stun2)) +
        element("ConnectionServer", element("Name", ports.serverName) + element("UdpPort", ports.serverUdp) +
                                        element("TcpPort", ports.serverTcp));
    // These go into the client section ahead of the TLS settings.
    const std::string client = element("FirstDaapPort", ports.firstDaap) + element("HttpPort", ports.http) +
                               element("PeerListUpdateInterval", 5u);
    return writeFile(dataFolder + "/config.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigXml>" + element("CommonConfig", common) +
                         clientSection(client) +
                         "<InternalConfig><UdpPacketsToSend>10</UdpPacketsToSend></InternalConfig></ConfigXml>",
                     error);
}

bool setDemoProgramPreferences(PeerConfigManager& config, const std::string& screenName, const std::string& location,
                               const std::string& password, const std::string& musicFolder)
{
    UserPreferences& preferences = config.Preferences();
    bool stored = preferences.SetUtf8StringValue(u"Account Name", TpnUtf8String(screenName));
    stored = preferences.SetUtf8StringValue(u"Peer Location", TpnUtf8String(location)) && stored;
    stored = preferences.SetEncryptedString(TpnUtf8String(password)) && stored;
    stored = preferences.SetIntValue(u"Files Sharing", 0) && stored;
    stored = preferences.SetIntValue(u"Playlists Sharing", 0) && stored;
    // With an empty folder, SetNewSharedFolders is not called at all.
    if (!musicFolder.empty())
        stored = preferences.SetNewSharedFolders({TpnFilePath::FromNative(musicFolder)}) && stored;
    return stored;
}

std::vector<std::string> demoSetUpCommand(const std::string& program, const std::string& role,
                                          const std::string& caFile, const DemoPeerPorts& ports,
                                          const std::string& musicFolder)
{
    // Every port is written, even one still at 0.
    std::vector<std::string> command = {program,
                                        "--set-up",
                                        role,
                                        "--ca",
                                        caFile,
                                        "--server-tcp",
                                        std::to_string(ports.serverTcp),
                                        "--server-udp",
                                        std::to_string(ports.serverUdp),
                                        "--stun1",
                                        std::to_string(ports.stun1),
                                        "--stun2",
                                        std::to_string(ports.stun2),
                                        "--http",
                                        std::to_string(ports.http),
                                        "--daap",
                                        std::to_string(ports.firstDaap)};
    // The optional flags follow, added only when needed. For example, a lab run with a server name
    // other than "localhost" gets --server-name.
    if (!musicFolder.empty())
        command.insert(command.end(), {"--music", musicFolder});
    if (ports.serverName != kDemoServerName)
        command.insert(command.end(), {"--server-name", ports.serverName});
    // Both STUN names travel together, joined by a comma as "first,second", as soon as either
    // differs from its default.
    if (ports.stunName1 != kDemoStunAddress1 || ports.stunName2 != kDemoStunAddress2)
        command.insert(command.end(), {"--stun-names", ports.stunName1 + "," + ports.stunName2});
    return command;
}
