// ZezuzodaRoro: the headless peer program of the music-sharing network.
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/PeerConfigManager.h"
#include "foundation/TpnLog.h"
#include "library/ITunesImporter.h"

namespace {

constexpr int kExitFailure = -1;

// What the program found at start-up, for whoever started it from a console.
void printStartupSummary(const ConfigManager& config)
{
    const ConfigXml& xml = config.XmlDefaults();
    std::printf("************* Vizirivo Zivav process is starting up ************\n");
    std::printf("Executable: %s  -  Build Number: %d\n", config.ExecutableName().ToNative().c_str(),
                ConfigManager::kBuildNumber);
    std::printf("Configuration folder: %s\n", config.ConfigFolder().ToNative().c_str());
    std::printf("Configuration file: %s\n", config.ConfigFile().ToNative().c_str());
    std::printf("Log file: %s\n", config.LogFile().ToNative().c_str());
    std::printf("Connection server: %s (UDP %u, TCP %u, TLS %s)\n", config.GetConnectionServerName().c_str(),
                xml.CommonConfig.ConnectionServer.UdpPort, xml.CommonConfig.ConnectionServer.TcpPort,
                xml.ClientConfig.TlsEnabled ? "on" : "off");
    std::printf("STUN servers: %s:%u, %s:%u\n", xml.CommonConfig.StunServer.Name1.c_str(),
                xml.CommonConfig.StunServer.Port1, xml.CommonConfig.StunServer.Name2.c_str(),
                xml.CommonConfig.StunServer.Port2);
    std::printf("Local HTTP port: %u\n", xml.ClientConfig.HttpPort);
}

} // namespace

int main(int argc, char** argv)
{
    // The configuration manager is made first and deleted last: every other
    // part of the program reads its settings through it.
    std::unique_ptr<PeerConfigManager> config = std::make_unique<PeerConfigManager>();
    TheConfig = config.get();
    if (!TheConfig->Initialize(argc, argv)) {
        TPN_LOG(TPN_ERROR, "Could not initialize");
        TheConfig = nullptr;
        return kExitFailure;
    }
    // One-shot options stand alone on the command line.
    if (argc == 2 && std::strcmp(argv[1], "-musicfolders") == 0) {
        TPN_LOG(TPN_INFO, "Peer invoked with Music Folders Search option!");
        FindITunesMusicFolders();
        TheConfig = nullptr;
        return 0;
    }
    printStartupSummary(*TheConfig);
    TheConfig = nullptr;
    return 0;
}
