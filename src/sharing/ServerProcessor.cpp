/*
 * Runs the serving side's registrations and hands each resulting buddy connection to its own
 * thread. The base class runs at least one registration thread, the number set by
 * ServerRegistrationCount. Initialize starts the FileServer before the base class, so every ACCEPT
 * built later can read its database. BuildRendezVousCommand records the database signature and
 * revision it advertises under _mutex, and CreateAbortCallback copies that same pair. A
 * registration therefore ends once the library moves on. Each rendezvous response travels in a
 * ServerProcessorThreadArgs to a transient thread. That thread runs a ServerConnectionProcessor
 * until shutdown or until the connection closes.
 */
#include "sharing/ServerProcessor.h"

#include "config/PeerConfigManager.h"
#include "engine/ClientEventSink.h"
#include "foundation/TpnLog.h"
#include "messages/XmlCommandBuilders.h"
#include "rendezvous/PeerRendezVous.h"
#include "sharing/PeerIdentity.h"
#include "sharing/ServerConnectionProcessor.h"

#include <algorithm>

namespace {

// Carries ownership of one rendezvous from ProcessRendezVousResponse to the transient thread; Take
// moves it out, so a second Take yields null.
class ServerProcessorThreadArgs : public ProcessorWithTransientThreads::ThreadArg {
public:
    explicit ServerProcessorThreadArgs(PeerRendezVous* rendezVous) : _rendezVous(rendezVous) {}
    std::unique_ptr<PeerRendezVous> Take() { return std::move(_rendezVous); }

private:
    std::unique_ptr<PeerRendezVous> _rendezVous;
};

// A zero or negative configured count still gives one registration thread.
int registrationThreads()
{
    return std::max(TheConfig->XmlDefaults().InternalConfig.ServerRegistrationCount, 1);
}

} // namespace

ServerProcessor::ServerProcessor(const Peer& ownPeer) : PeerProcessor(registrationThreads(), true, ownPeer) {}

ServerProcessor::~ServerProcessor()
{
    // Started in Initialize: its thread must end before it goes, also when
    // this processor's own threads never ran.
    if (_fileServer) {
        // Shutdown only asks the file server to stop; WaitForShutdown then blocks until its thread
        // has ended, so the server is not destroyed while running.
        _fileServer->Shutdown();
        _fileServer->WaitForShutdown();
    }
}

bool ServerProcessor::Initialize()
{
    // A repeated call returns at once instead of creating a second file server.
    if (IsInitialized())
        return true;
    TPN_LOG(TPN_INFO, "Server Processor::Initialize() starts");
    const ConfigXml& config = TheConfig->XmlDefaults();
    _fileServer = std::make_unique<FileServer>(config.ServerConfig.RescanInterval, OwnPeer(),
                                               TheConfig->DatabaseFolder(), config.ServerConfig.MaxScanDelta);
    // On failure the base initialization is never reached, so no registration starts; _fileServer
    // stays set, so the destructor still shuts it down.
    if (!_fileServer->Startup())
        return false;
    AddChild(_fileServer.get());
    TPN_LOG(TPN_INFO, "Server Processor::Initialize() done");
    // Base initialization comes last, so a registration never builds a command before the database
    // exists.
    return PeerProcessor::Initialize();
}

unsigned int ServerProcessor::CurrentLoad()
{
    int served = ClientEventSink::GetCounter(ClientEventSink::kServedFileRequests);
    int received = ClientEventSink::GetCounter(ClientEventSink::kReceivedFileAnswers);
    // Example: 3 served requests and 5 received answers give 3 x 40 + 5 x 20 = 220; a negative sum
    // is clamped to 0 before the unsigned cast.
    return static_cast<unsigned int>(std::max(served * 40 + received * 20, 0));
}

void ServerProcessor::BuildRendezVousCommand(std::string& text, uint16_t tcpPort, uint16_t udpPort,
                                             unsigned int timeout)
{
    TPN_ASSERT(IsMyRoleServer());
    unsigned int load = CurrentLoad();
    // Buddies, password and MAC text are gathered before the lock, so _mutex covers only the
    // database reads and the command build.
    std::vector<std::string> buddies = BuddyNames();
    std::string password = AccountPassword();
    std::string mac = ArpAddressText();
    XmlBuffer buffer;
    {
        ScopedMutexLock lock(_mutex);
        LocalFileDatabase& database = _fileServer->Database();
        // Kept under _mutex so CreateAbortCallback copies exactly the pair this ACCEPT advertised,
        // never a signature from one command and a revision from another.
        _advertisedSignature = database.GetDatabaseSignature();
        _advertisedRevision = database.GetCurrentRevision();
        BuildXmlCommandAccept(buddies, mac.c_str(), buffer, GetPeer(), password.c_str(), TheConfig->GetLocalAddress(),
                              tcpPort, udpPort, static_cast<unsigned int>(TheConfig->GetNatCategory()), timeout,
                              _advertisedSignature, _advertisedRevision, load, kPeerBuildNumber);
    }
    // Frees the built bytes with delete[] when the function returns, after text has copied them.
    std::unique_ptr<unsigned char[]> owned(buffer.data);
    text.assign(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

TcpStringIO::AbortCallback* ServerProcessor::CreateAbortCallback()
{
    ScopedMutexLock lock(_mutex);
    // The caller owns the returned callback; it holds the file server pointer, so it must not
    // outlive _fileServer.
    return new ServerProcessorAbortCallback(this, _fileServer.get(), _advertisedSignature, _advertisedRevision);
}

bool ServerProcessorAbortCallback::ShouldAbort()
{
    if (_processor->MustShutdown())
        return true;
    LocalFileDatabase& database = _fileServer->Database();
    // Example: revision 12 advertised and the database now at 13 gives true, ending the wait so
    // the next ACCEPT carries 13.
    return database.GetDatabaseSignature() != _signature || database.GetCurrentRevision() != _revision;
}

bool ServerProcessor::GetConnectionServerAddress(uint32_t& address, uint16_t& tcpPort, uint16_t& udpPort)
{
    // Always succeeds; the address and ports are the configured connection server's.
    ConfiguredConnectionServer(address, tcpPort, udpPort);
    return true;
}

void ServerProcessor::ProcessRendezVousResponse(PeerRendezVous* rendezVous)
{
    TPN_LOG(TPN_INFO, "ServerProcessor starting transient thread for connection processing");
    // If the thread cannot start, this rendezvous goes unserved and only an error is logged.
    if (!StartTransientThread(new ServerProcessorThreadArgs(rendezVous)))
        TPN_LOG(TPN_ERROR, "ServerProcessor failed to start transient thread");
}

bool ServerProcessor::RunTransientTask(ThreadArg* arg)
{
    TPN_LOG(TPN_INFO, "ServerProcessor transient thread for connection processing has started");
    // Owned from the first line, so the argument is deleted on every return path, including the
    // type mismatch below.
    std::unique_ptr<ThreadArg> owned(arg);
    auto* args = dynamic_cast<ServerProcessorThreadArgs*>(arg);
    if (args == nullptr)
        return false;
    // The rendezvous moves into the connection processor, whose Initialize runs it; the database
    // reference is the file server's.
    ServerConnectionProcessor connection(args->Take(), _fileServer->Database());
    if (!connection.Startup()) {
        TPN_LOG(TPN_ERROR, "ServerConnectionProcessor failed to startup");
        // Workers that did start must still be joined.
        connection.Shutdown();
        connection.WaitForShutdown();
        return false;
    }
    TPN_LOG(TPN_INFO, "ServerConnectionProcessor started up");
    // Polls between timed waits for a shutdown request, so a closed connection is noticed within
    // one wait of 2.
    while (!TimedWaitForShutdownRequest(2)) {
        TPN_ASSERT(connection.IsInitialized());
        TPN_ASSERT(connection.Connection() != NULL);
        // Repeats the asserts as a runtime check, so a build without asserts leaves the loop
        // instead of dereferencing null.
        if (connection.Connection() == nullptr || connection.Connection()->IsClosed())
            break;
    }
    // Shutdown closes the connection, ending the workers' waits; WaitForShutdown joins them before
    // the processor leaves scope.
    connection.Shutdown();
    connection.WaitForShutdown();
    TPN_LOG(TPN_INFO, "ServerConnectionProcessor has shutdown");
    return true;
}
