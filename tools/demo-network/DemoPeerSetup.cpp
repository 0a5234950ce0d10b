#include "DemoPeerSetup.h"

#include <netinet/in.h>

#include <fstream>

bool writeDemoPeerConfig(const std::string& dataFolder, std::string& error)
{
    const std::string path = dataFolder + "/config.xml";
    std::ofstream file(path, std::ios::binary);
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<ConfigXml><CommonConfig><ConnectionServer><Name>" << kDemoServerName
         << "</Name></ConnectionServer></CommonConfig><ClientConfig><TlsEnabled>true</TlsEnabled><Tls>"
            "<TrustedCAsFile>ca.pem</TrustedCAsFile><CertificateFile>client.pem</CertificateFile>"
            "<PrivateKeyFile>client-key.pem</PrivateKeyFile></Tls></ClientConfig>"
            "<InternalConfig><UdpPacketsToSend>10</UdpPacketsToSend></InternalConfig></ConfigXml>";
    file.close();
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool setDemoPeerNetwork(PeerConfigManager& config, unsigned int natCategory, const std::string& arpAddress)
{
    bool stored = config.Preferences().SetIntValue(u"Local Address", static_cast<int>(htonl(INADDR_LOOPBACK)));
    stored = config.Preferences().SetIntValue(u"NAT Category", static_cast<int>(natCategory)) && stored;
    return config.SetArpAddress(TpnUtf8String(arpAddress)) && stored;
}
