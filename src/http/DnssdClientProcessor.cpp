#include "http/DnssdClientProcessor.h"

#include "config/PeerConfigManager.h"
#include "foundation/TpnLog.h"

#include <net/if.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

namespace {

// How long one wait for a reply lasts: the worker sees a stop request
// within this time.
constexpr int kPollTimeoutMs = 1000;

} // namespace

DnssdClientProcessor::DnssdClientProcessor(const Peer& peer, int port, std::shared_ptr<ShareRegistrar> registrar)
    : Processor(1), _peer(peer), _port(port), _registrar(std::move(registrar))
{
}

DnssdClientProcessor::~DnssdClientProcessor() = default;

DaapShareRecord DnssdClientProcessor::MakeRecord() const
{
    int localAddress = 0;
    uint32_t interfaceIndex = if_nametoindex("lo");
    if (TheConfig != nullptr) {
        // The preference is read signed, as the text the desktop program wrote.
        if (!TheConfig->Preferences().GetIntValue(u"Local Address", localAddress))
            localAddress = 0;
        // Announced on every interface only while the user asks for it;
        // otherwise for this machine only. The service refuses the
        // "local only" interface of other platforms, hence the loopback's.
        if (TheConfig->IsBonjourBroadcastEnabled())
            interfaceIndex = 0;
    }
    return makeDaapShareRecord(_peer, _port, localAddress, interfaceIndex);
}

bool DnssdClientProcessor::Process(int threadIndex)
{
    TPN_ASSERT(0 == threadIndex);
    TPN_ASSERT(IsInitialized());
    std::string name = _peer.GetDisplayName();
    TPN_LOG(TPN_INFO, "DnssdClientProcessor:Process() starts for host <%s>", name.c_str());
    _registration = _registrar->Register(MakeRecord());
    if (_registration == nullptr) {
        TPN_LOG(TPN_ERROR, "DNSServiceRegister failed");
        return false;
    }
    while (!MustShutdown()) {
        int socket = _registration->Socket();
        if (socket < 0) {
            (void)WaitForShutdownRequestFor(std::chrono::milliseconds(kPollTimeoutMs));
            continue;
        }
        pollfd entry{socket, POLLIN, 0};
        int ready = poll(&entry, 1, kPollTimeoutMs);
        if (ready < 0) {
            int error = errno;
            if (error != 0 && error != EINTR)
                TPN_LOG(TPN_ERROR, "select() returned %d errno %d %s", ready, error, std::strerror(error));
            continue;
        }
        if (ready == 0)
            continue;
        if (MustShutdown())
            break;
        if (int error = _registration->ProcessResult(); error != 0) {
            TPN_LOG(TPN_ERROR, "DNSServiceProcessResult returned %d for host <%s>", error, name.c_str());
            break;
        }
    }
    TPN_LOG(TPN_INFO, "DnssdClientProcessor Process() returns for host <%s>", name.c_str());
    return true;
}

void DnssdClientProcessor::Shutdown()
{
    TPN_LOG(TPN_INFO, "DnssdClientProcessor::Shutdown() starts");
    Processor::Shutdown();
    TPN_LOG(TPN_INFO, "DnssdClientProcessor::Shutdown() returns");
}

bool DnssdClientProcessor::WaitForShutdown()
{
    bool result = Processor::WaitForShutdown();
    _registration.reset();
    return result;
}
