// The stand-in connection server of the local demo and the tests: see
// ConnectionServer.h, and --help for its command line.
#include "ConnectionServer.h"
#include "DemoCertificates.h"
#include "ServerOptions.h"
#include "foundation/TpnLog.h"

#include <log4cxx/consoleappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

#include <csignal>
#include <cstdio>
#include <semaphore.h>

namespace {

// Posted by the signal handler and waited on by main. A semaphore is used because sem_post may be
// called from a signal handler, whereas locking or notifying may not.
sem_t stopRequested;

void requestStop(int)
{
    sem_post(&stopRequested); // async-signal-safe
}

void setUpLogging()
{
    auto layout = std::make_shared<log4cxx::PatternLayout>(
        LOG4CXX_STR("%d{yyyy-MM-dd HH:mm:ss,SSS} %p %m [%F:%L]%n"));
    auto appender = std::make_shared<log4cxx::ConsoleAppender>(layout, LOG4CXX_STR("System.err"));
    log4cxx::Logger::getRootLogger()->addAppender(appender);
    tpn_set_log_level(TPN_INFO);
}

} // namespace

int main(int argc, char** argv)
{
    ServerOptions options;
    std::string error;
    bool help = false;
    // Exit codes are 0 after --help, 2 for a bad command line, and 1 when certificates or the
    // server cannot be set up.
    if (!parseServerOptions(std::vector<std::string>(argv + 1, argv + argc), options, error, help)) {
        std::fprintf(help ? stdout : stderr, "%s\n", error.c_str());
        return help ? 0 : 2;
    }
    // Demo-certificate mode returns before logging, signal handling and the server are set up.
    if (!options.demoCertificateFolder.empty()) {
        if (!makeDemoCertificates(options.demoCertificateFolder, options.serverName, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("wrote ca.pem, server.pem and server-key.pem for %s into %s\n", options.serverName.c_str(),
                    options.demoCertificateFolder.c_str());
        return 0;
    }
    setUpLogging();
    // The semaphore is initialised before the handlers are installed, so a signal can never post
    // to an uninitialised semaphore.
    sem_init(&stopRequested, 0, 0);
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    ConnectionServer server(options);
    if (!server.Start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The ports, for scripts that let the system choose them.
    std::printf("tcp-port %u udp-port %u\n", server.GetTcpPort(), server.GetUdpPort());
    std::fflush(stdout);
    // sem_wait returns nonzero when a signal interrupts it, so it is retried until the handler's
    // post is actually received.
    while (sem_wait(&stopRequested) != 0) {
    }
    server.Stop();
    return 0;
}
