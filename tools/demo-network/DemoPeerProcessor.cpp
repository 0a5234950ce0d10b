/*
 * Fills in what PeerProcessor asks of a peer. The connection server's address comes from the
 * constructor's values, and the Accept or Connect command is built from self, target, MAC and NAT
 * category. Rendezvous results arrive on the registration thread through
 * ProcessRendezVousResponse. They go either to onRendezVous or into a mutex-guarded queue, which
 * WaitForRendezVous drains in arrival order. Stop does nothing unless Start succeeded, and the
 * destructor stops first so the thread no longer calls into a dying object.
 */
#include "DemoPeerProcessor.h"

#include "config/PeerConfigManager.h"
#include "messages/XmlCommandBuilders.h"

#include <arpa/inet.h>

#include <chrono>

namespace {

// The stand-in server accepts any password without an accounts file.
constexpr const char* kPassword = "secret";

} // namespace

DemoPeerProcessor::DemoPeerProcessor(bool server, const Peer& self, const Peer& target, const std::string& mac,
                                     unsigned int natCategory, uint16_t serverTcpPort, uint16_t serverUdpPort,
                                     uint32_t serverAddress)
    : PeerProcessor(1, server, server ? self : target),
      _self(self),
      _target(target),
      _mac(mac),
      _natCategory(natCategory),
      _serverTcpPort(serverTcpPort),
      _serverUdpPort(serverUdpPort),
      _serverAddress(serverAddress)
{
}

DemoPeerProcessor::~DemoPeerProcessor()
{
    // The registration thread calls into this object: it ends first.
    Stop();
}

void DemoPeerProcessor::ProcessRendezVousResponse(PeerRendezVous* rendezVous)
{
    // Ownership of the raw pointer is taken at once; it then moves either to the callback or into
    // the queue.
    std::unique_ptr<PeerRendezVous> owned(rendezVous);
    if (onRendezVous) {
        onRendezVous(std::move(owned));
        return;
    }
    std::lock_guard lock(_mutex);
    _kept.push_back(std::move(owned));
    // The waiter's predicate rechecks the queue, so a wake-up without an item does not end its
    // wait early.
    _arrived.notify_all();
}

void DemoPeerProcessor::BuildRendezVousCommand(std::string& text, uint16_t tcpPort, uint16_t udpPort,
                                               unsigned int timeout)
{
    if (onRegistering)
        onRegistering();
    XmlBuffer buffer;
    uint32_t localAddress = TheConfig->GetLocalAddress();
    if (IsMyRoleServer())
        BuildXmlCommandAccept({_target.screenName}, _mac.c_str(), buffer, _self, kPassword, localAddress, tcpPort,
                              udpPort, _natCategory, timeout, 11, 5, 0, kPeerBuildNumber);
    else
        BuildXmlCommandConnect({_target.screenName}, _mac.c_str(), buffer, _self, _target, kPassword,
                               localAddress, tcpPort, udpPort, _natCategory,
                               static_cast<unsigned int>(GetConnectionId()), timeout, kPeerBuildNumber);
    // Frees the builder's buffer when the method returns, after the text has been copied out of
    // it.
    std::unique_ptr<unsigned char[]> data(buffer.data);
    text.assign(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

bool DemoPeerProcessor::GetConnectionServerAddress(uint32_t& address, uint16_t& tcpPort, uint16_t& udpPort)
{
    // Returned in network byte order: the default 0x7F000001 (host order) comes out as the bytes
    // 7F 00 00 01 in memory.
    address = htonl(_serverAddress);
    tcpPort = htons(_serverTcpPort);
    udpPort = htons(_serverUdpPort);
    return true;
}

std::unique_ptr<PeerRendezVous> DemoPeerProcessor::WaitForRendezVous(int limitMs)
{
    std::unique_lock lock(_mutex);
    // Gives null only if the queue is still empty when the limit (15000 ms by default) runs out.
    if (!_arrived.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return !_kept.empty(); }))
        return nullptr;
    std::unique_ptr<PeerRendezVous> next = std::move(_kept.front());
    _kept.pop_front();
    return next;
}

bool DemoPeerProcessor::Start()
{
    if (!Initialize())
        return false;
    _started = Startup();
    return _started;
}

void DemoPeerProcessor::Stop()
{
    // Makes Stop harmless after a failed Start or when called a second time, as the destructor
    // does.
    if (!_started)
        return;
    Shutdown();
    WaitForShutdown();
    _started = false;
}
