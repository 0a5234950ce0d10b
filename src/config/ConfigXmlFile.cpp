/*
 * Builds the built-in configuration, reads config.xml over it and writes a configuration back out.
 * Load reads the file into a fresh ConfigXml and hands it to MergeFrom, which goes section by
 * section through mergeCommon, mergeServer, mergeClient and mergeInternal. Each of these uses one
 * small helper per member type to decide whether the file's value counts. Save builds the whole
 * document in memory before it opens the file.
 */
#include "config/ConfigXmlFile.h"

#include <cstdio>
#include <string>

#include "messages/XmlDocument.h"

namespace {

// Placeholders in the reserved ".invalid" domain: a deployment names its
// servers in config.xml.
constexpr const char* kStunServer1 = "stun1.vizirivozivav.invalid";
constexpr const char* kStunServer2 = "stun2.vizirivozivav.invalid";
constexpr const char* kConnectionServer = "connect.vizirivozivav.invalid";
constexpr const char* kXmppServer = "im.vizirivozivav.invalid";
constexpr const char* kXmppDomain = "vizirivozivav.invalid";

// The largest unsigned int. mergeUnsigned treats it as not set, so the file cannot choose this
// value for an interval; kUnsetSigned does the same for the internal counts.
constexpr unsigned int kUnsetUnsigned = 4294967295u;
constexpr int kUnsetSigned = -1;

// An empty text counts as not set, so the file cannot clear a text. For example, an empty
// connection server name keeps the built-in one.
void mergeText(TpnText& target, const TpnText& source)
{
    if (!source.empty())
        target = source;
}

// A value of 0 counts as not set. This helper also serves the thread counts below, so a count of 0
// in the file keeps the target's count.
void mergePort(unsigned short& target, unsigned short source)
{
    if (source != 0)
        target = source;
}

void mergeUnsigned(unsigned int& target, unsigned int source)
{
    if (source != kUnsetUnsigned)
        target = source;
}

// For example, a ClientStreamCount of -1 in the file keeps the built-in 3, while 5 replaces it.
void mergeSigned(int& target, int source)
{
    if (source != kUnsetSigned)
        target = source;
}

void mergeCommon(CommonConfigClass& target, const CommonConfigClass& source)
{
    // RunClient and RunServer have no unset value, so they are copied as read and the file always
    // decides them.
    target.RunClient = source.RunClient;
    target.RunServer = source.RunServer;
    mergeText(target.StunServer.Name1, source.StunServer.Name1);
    mergeText(target.StunServer.Name2, source.StunServer.Name2);
    mergePort(target.StunServer.Port1, source.StunServer.Port1);
    mergePort(target.StunServer.Port2, source.StunServer.Port2);

    ConnectionServerConfig& connection = target.ConnectionServer;
    mergeText(connection.Name, source.ConnectionServer.Name);
    mergePort(connection.UdpPort, source.ConnectionServer.UdpPort);
    mergePort(connection.TcpPort, source.ConnectionServer.TcpPort);
    mergePort(connection.TurnProcessorThreads, source.ConnectionServer.TurnProcessorThreads);
    mergePort(connection.TlsAcceptProcessorThreads, source.ConnectionServer.TlsAcceptProcessorThreads);
    mergePort(connection.TcpRendezVousProcessorThreads, source.ConnectionServer.TcpRendezVousProcessorThreads);
    mergePort(connection.UdpHolePunchProcessorThreads, source.ConnectionServer.UdpHolePunchProcessorThreads);
    mergeText(connection.AgentXSocket, source.ConnectionServer.AgentXSocket);

    mergeText(target.XmppServer.Name, source.XmppServer.Name);
    mergePort(target.XmppServer.Port, source.XmppServer.Port);
    mergeText(target.XmppServer.Domain, source.XmppServer.Domain);

    mergeText(target.SQLServer.Server, source.SQLServer.Server);
    mergeText(target.SQLServer.Database, source.SQLServer.Database);
    mergeText(target.SQLServer.User, source.SQLServer.User);
    mergeText(target.SQLServer.Password, source.SQLServer.Password);
    mergeUnsigned(target.NetworkScanInterval, source.NetworkScanInterval);
}

void mergeServer(ServerConfigClass& target, const ServerConfigClass& source)
{
    mergeUnsigned(target.RescanInterval, source.RescanInterval);
    mergeUnsigned(target.MaxScanDelta, source.MaxScanDelta);
    mergeText(target.ITunesLibraryFile, source.ITunesLibraryFile);
    mergeText(target.WinampPlaylistDirectory, source.WinampPlaylistDirectory);
}

void mergeClient(ClientConfigClass& target, const ClientConfigClass& source)
{
    mergePort(target.FirstDaapPort, source.FirstDaapPort);
    mergePort(target.HttpPort, source.HttpPort);
    mergeUnsigned(target.PeerListUpdateInterval, source.PeerListUpdateInterval);
    mergeUnsigned(target.MaxContentCacheMBytes, source.MaxContentCacheMBytes);
    mergeUnsigned(target.SppReceiveTimeout, source.SppReceiveTimeout);
    target.TlsEnabled = source.TlsEnabled;
    target.TlsClientAuthenticationEnabled = source.TlsClientAuthenticationEnabled;
    // With TLS on, only the file names the file sets replace the target's. With TLS off, even the
    // built-in names are cleared.
    if (source.TlsEnabled) {
        mergeText(target.Tls.PrivateKeyFile, source.Tls.PrivateKeyFile);
        mergeText(target.Tls.CertificateFile, source.Tls.CertificateFile);
        mergeText(target.Tls.TrustedCAsFile, source.Tls.TrustedCAsFile);
    } else {
        target.Tls.PrivateKeyFile.clear();
        target.Tls.CertificateFile.clear();
        target.Tls.TrustedCAsFile.clear();
        target.TlsClientAuthenticationEnabled = false;
    }
}

void mergeInternal(InternalConfigClass& target, const InternalConfigClass& source)
{
    mergeSigned(target.ClientStreamCount, source.ClientStreamCount);
    mergeSigned(target.ServerRegistrationCount, source.ServerRegistrationCount);
    mergeSigned(target.UdpPacketsToSend, source.UdpPacketsToSend);
}

} // namespace

// Members not assigned here keep what a default-constructed ConfigXml holds. These include the Run
// flags, the TLS switches, the processor thread counts and the server's iTunes and Winamp entries.
ConfigXml ConfigXmlFile::BuiltIn()
{
    ConfigXml config;
    CommonConfigClass& common = config.CommonConfig;
    common.StunServer.Name1 = kStunServer1;
    common.StunServer.Name2 = kStunServer2;
    common.StunServer.Port1 = 9098;
    common.StunServer.Port2 = 9099;
    common.ConnectionServer.Name = kConnectionServer;
    common.ConnectionServer.UdpPort = 9100;
    common.ConnectionServer.TcpPort = 443;
    common.ConnectionServer.AgentXSocket = "/var/agentx/master";
    common.XmppServer.Name = kXmppServer;
    common.XmppServer.Port = 443;
    common.XmppServer.Domain = kXmppDomain;
    common.SQLServer.Server = kXmppServer;
    common.SQLServer.Database = "VizirivoZivav";
    common.SQLServer.User = "cs";
    common.SQLServer.Password = "mellowly";
    common.NetworkScanInterval = 3600;

    config.ServerConfig.RescanInterval = 30;
    config.ServerConfig.MaxScanDelta = 256;

    ClientConfigClass& client = config.ClientConfig;
    client.FirstDaapPort = 5689;
    client.HttpPort = 4689;
    client.PeerListUpdateInterval = 30;
    client.MaxContentCacheMBytes = 256;
    client.SppReceiveTimeout = 15000;
    // These are bare file names with no folder.
    client.Tls.PrivateKeyFile = "PrivateKey.pem";
    client.Tls.CertificateFile = "Certificate.pem";
    client.Tls.TrustedCAsFile = "DarezoreVuvodOrerAV.pem";

    config.InternalConfig.ClientStreamCount = 3;
    config.InternalConfig.ServerRegistrationCount = 1;
    config.InternalConfig.UdpPacketsToSend = 10;
    return config;
}

int ConfigXmlFile::Load(ConfigXml& target, const TpnFilePath& path)
{
    // Read into unset values, so that only what the file states is merged;
    // sections and members it leaves out keep the target's values.
    ConfigXml scratch;
    // The lambda reports whether a ConfigXml root element was read, and ReadXmlFile uses that to
    // decide its result.
    const int result = ReadXmlFile(
        path, [&scratch](struct soap* context) { return scratch.soap_get(context, "ConfigXml", nullptr) != nullptr; });
    // Any other result leaves target untouched, so a missing or damaged file keeps the values
    // target already had.
    if (result == kXmlFileLoaded)
        MergeFrom(target, scratch);
    return result;
}

bool ConfigXmlFile::Save(const ConfigXml& config, const TpnFilePath& path)
{
    // soap_serialize runs before soap_put, the order gSOAP requires.
    const std::string document = writeXmlDocument(false, [&config](struct soap* context) {
        config.soap_serialize(context);
        // Writing into memory does not fail.
        (void)config.soap_put(context, "ConfigXml", nullptr);
    });
    // Opening with "w" empties an existing file. This happens only after the document has been
    // built.
    FILE* file = std::fopen(path.ToNative().c_str(), "w");
    if (!file)
        return false;
    std::fwrite(document.data(), 1, document.size(), file);
    std::fflush(file);
    // The document is followed by two newlines.
    std::fputs("\n\n", file);
    std::fflush(file);
    std::fclose(file);
    return true;
}

void ConfigXmlFile::MergeFrom(ConfigXml& target, const ConfigXml& source)
{
    // No section's merge reads another section, so their order does not affect the result.
    mergeCommon(target.CommonConfig, source.CommonConfig);
    mergeServer(target.ServerConfig, source.ServerConfig);
    mergeClient(target.ClientConfig, source.ClientConfig);
    mergeInternal(target.InternalConfig, source.InternalConfig);
}
