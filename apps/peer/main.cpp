// ZezuzodaRoro: the headless peer program of the music-sharing network.
//
// Start-up order: broken pipes ignored and the termination signals taken by
// one thread; random seed; configuration (with logging); one-shot options;
// required settings; the decoder library beside the program; the start-up
// network scan; then the application processor, which runs until something
// asks it to shut down (the local API's shutdown command, or the connection
// server rejecting the account or the version).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "config/PeerConfigManager.h"
#include "config/StartupErrors.h"
#include "foundation/TpnLog.h"
#include "foundation/TpnRandom.h"
#include "library/ITunesImporter.h"
#include "platform/BrokenPipeSignal.h"
#include "sharing/AppProcessor.h"
#include "sharing/NetworkScan.h"
#include "sharing/PeerIdentity.h"
#include "transcode/PcmDecoderMediaFoundationDll.h"

namespace {

constexpr int kExitFailure = 255;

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
    std::fflush(stdout);
}

// The signals that end the program at once, as closing its console does.
sigset_t terminatingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

void* signalThread(void*)
{
    sigset_t set = terminatingSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    // Abrupt by design: no shutdown steps.
    _exit(kExitFailure);
}

// Set before any other thread exists (logging's too): a lost connection
// makes a write fail instead of ending the program, and every thread
// inherits the mask, so only the waiting thread takes the termination
// signals.
bool takeSignals()
{
    if (!IgnoreBrokenPipeSignal())
        return false;
    sigset_t set = terminatingSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, signalThread, nullptr) != 0)
        return false;
    pthread_detach(thread);
    return true;
}

bool runPeer(StartupErrors& startupErrors)
{
    const Peer self = OwnPeer();
    if (self.screenName.empty() || self.location.empty()) {
        TPN_LOG(TPN_ERROR, "Screen Name and Location are required settings for the Peer to start");
        return false;
    }
    TPN_LOG(TPN_INFO, "Screen Name: %s   -  Location: %s", self.screenName.c_str(), self.location.c_str());
    // The decoder library is this platform's system decoder: bound always.
    if (!PcmDecoderMediaFoundationDll::BindLibrary()) {
        TPN_LOG(TPN_ERROR, "Unable to initialize PCM Decoder DLL");
        return false;
    }
    TPN_LOG(TPN_INFO, "PCM decoder library bound");
    (void)TheConfig->Preferences().SetIntValue(u"Bonjour Broadcast", TheConfig->IsBonjourBroadcastEnabled() ? 1 : 0);
    if (!ScanNetworkAtStartup(*TheConfig, NetworkScanServices::System(*TheConfig)))
        return false;
    auto processor = std::make_unique<AppProcessor>();
    TheAppProcessor = processor.get();
    if (!processor->Startup()) {
        TPN_LOG(TPN_ERROR, ">>>>>>> App processor FAILED TO START UP <<<<<<");
        processor->Shutdown();
        processor->WaitForShutdown();
        TheAppProcessor = nullptr;
        return false;
    }
    TPN_LOG(TPN_INFO, ">>>>>>> App processor started up <<<<<<");
    startupErrors.Stop();
    // A part that ended on its own along the way (a share that could not be
    // announced, say) does not make an asked-for shutdown a failure.
    (void)processor->WaitForShutdown();
    processor.reset();
    TheAppProcessor = nullptr;
    TPN_LOG(TPN_INFO, ">>>>>>> App processor shutdown complete <<<<<<");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!takeSignals()) {
        std::fprintf(stderr, "Could not set up the signals\n");
        return kExitFailure;
    }
    tpnSeedRandom();
    // The configuration manager is made first and deleted last: every other
    // part of the program reads its settings through it.
    std::unique_ptr<PeerConfigManager> config = std::make_unique<PeerConfigManager>();
    TheConfig = config.get();
    const bool res = TheConfig->Initialize(argc, argv);
    if (!res) {
        TPN_ASSERT(res);
        TPN_LOG(TPN_ERROR, "Could not initialize");
        return kExitFailure;
    }
    // From here a start that fails tells its reasons on the console too, not
    // only in the log. (The configuration's complaints about optional files
    // end nothing; without a folder it has written to the console itself.)
    StartupErrors startupErrors;
    // One-shot options stand alone on the command line.
    if (argc == 2 && std::strcmp(argv[1], "-netdiag") == 0) {
        TPN_LOG(TPN_INFO, "Peer invoked with NatDiag option!");
        (void)ScanNetworkAtStartup(*TheConfig, NetworkScanServices::System(*TheConfig));
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "-musicfolders") == 0) {
        TPN_LOG(TPN_INFO, "Peer invoked with Music Folders Search option!");
        FindITunesMusicFolders();
        return 0;
    }
    printStartupSummary(*TheConfig);
    if (!runPeer(startupErrors)) {
        TPN_LOG(TPN_ERROR, "Error when running peer");
        startupErrors.WriteToStandardError();
        return kExitFailure;
    }
    TheConfig = nullptr;
    config.reset();
    return 0;
}
