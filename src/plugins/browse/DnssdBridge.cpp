/*
 * Wraps the dns_sd client library behind heap-allocated DnssdRequest objects. Each one holds the
 * library's ref, the caller's reply stored as an untyped pointer, and the caller's context. The
 * library receives the request itself as its context, so each trampoline (browse, resolve, query)
 * casts the stored reply back to its own type, drops errors, converts the library's values and
 * calls the caller. dnssdProcessReady polls the sockets and delivers the replies; the delivering
 * and released flags defer freeing a request that is released while a reply is being delivered.
 */
#include "plugins/browse/DnssdBridge.h"

#include <arpa/inet.h>
#include <dns_sd.h>
#include <net/if.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/browse/DebugLog.h"

// One per started request, owned by the caller's slot until dnssdRelease.
struct DnssdRequest {
    DNSServiceRef ref = nullptr;
    // The caller's reply function; it is only cast back by the trampoline of the function that
    // created the request.
    void* reply = nullptr;
    void* context = nullptr;
    // Set while the library delivers one of this request's replies: a
    // release then only marks it, and the delivery frees it afterwards.
    bool delivering = false;
    // Set when a release happens during delivery; dnssdProcessReady frees the request once all
    // replies of its round have returned.
    bool released = false;
};

namespace {

void destroy(DnssdRequest* request)
{
    // The ref is null when the library never started the request.
    if (request->ref)
        DNSServiceRefDeallocate(request->ref);
    delete request;
}

DnssdRequest* made(void* reply, void* context)
{
    // The compatibility library warns on stderr at every use otherwise.
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    auto* request = new DnssdRequest;
    request->reply = reply;
    request->context = context;
    return request;
}

// The library leaves every other argument undefined on an error.
bool failed(DNSServiceErrorType error, const char* what)
{
    if (error == kDNSServiceErr_NoError)
        return false;
    browseLog().Line(std::string("ERROR! ") + what + " reported " + std::to_string(error));
    return true;
}

void DNSSD_API browseReply(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                           DNSServiceErrorType error, const char* name, const char* type, const char* domain,
                           void* context)
{
    auto* request = static_cast<DnssdRequest*>(context);
    if (failed(error, "browse"))
        return;
    // The Add flag becomes 1 for a service that appeared and 0 for one that went.
    reinterpret_cast<DnssdBrowseReply>(request->reply)(request->context, (flags & kDNSServiceFlagsAdd) ? 1 : 0,
                                                       interfaceIndex, name, type, domain);
}

void DNSSD_API resolveReply(DNSServiceRef, DNSServiceFlags, uint32_t interfaceIndex, DNSServiceErrorType error,
                            const char* fullName, const char* hostTarget, uint16_t port, uint16_t,
                            const unsigned char*, void* context)
{
    auto* request = static_cast<DnssdRequest*>(context);
    if (failed(error, "resolve"))
        return;
    reinterpret_cast<DnssdResolveReply>(request->reply)(request->context, interfaceIndex, fullName, hostTarget,
                                                        ntohs(port));
}

void DNSSD_API queryReply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error, const char* fullName,
                          uint16_t type, uint16_t, uint16_t length, const void* data, uint32_t, void* context)
{
    auto* request = static_cast<DnssdRequest*>(context);
    if (failed(error, "address query"))
        return;
    browseLog().Line(" === query_reply === ");
    browseLog().Line(std::string("fullname     = ") + (fullName ? fullName : ""));
    browseLog().Line("datalen      = " + std::to_string(length));
    uint8_t address[4] = {};
    if (!dnssdAddressOf(type, length, data, address)) {
        browseLog().Line("ERROR! address answer of " + std::to_string(length) + " bytes ignored");
        return;
    }
    browseLog().Line("ip           = " + std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
                     std::to_string(address[2]) + "." + std::to_string(address[3]));
    reinterpret_cast<DnssdAddressReply>(request->reply)(request->context, fullName, address);
}

int started(DnssdRequest** slot, DnssdRequest* request, DNSServiceErrorType error)
{
    if (error != kDNSServiceErr_NoError) {
        // The ref is cleared before destroy so that nothing the failed call left in it gets
        // deallocated, and the caller's slot is left null.
        request->ref = nullptr;
        destroy(request);
        *slot = nullptr;
        return error;
    }
    *slot = request;
    return 0;
}

} // namespace

bool dnssdAddressOf(uint16_t type, uint16_t length, const void* data, uint8_t address[4])
{
    if (type != kDNSServiceType_A || length != 4 || !data)
        return false;
    std::memcpy(address, data, 4);
    return true;
}

uint32_t dnssdLocalInterface()
{
    // if_nametoindex returns 0 when there is no such interface; to dns_sd, 0 means every
    // interface.
    return if_nametoindex("lo");
}

int dnssdBrowse(DnssdRequest** slot, uint32_t interfaceIndex, const char* type, const char* domain,
                DnssdBrowseReply reply, void* context)
{
    DnssdRequest* request = made(reinterpret_cast<void*>(reply), context);
    return started(slot, request,
                   DNSServiceBrowse(&request->ref, 0, interfaceIndex, type, domain, browseReply, request));
}

int dnssdResolve(DnssdRequest** slot, uint32_t interfaceIndex, const char* name, const char* type,
                 const char* domain, DnssdResolveReply reply, void* context)
{
    DnssdRequest* request = made(reinterpret_cast<void*>(reply), context);
    return started(slot, request,
                   DNSServiceResolve(&request->ref, 0, interfaceIndex, name, type, domain, resolveReply, request));
}

int dnssdQueryAddress(DnssdRequest** slot, uint32_t interfaceIndex, const char* host, DnssdAddressReply reply,
                      void* context)
{
    DnssdRequest* request = made(reinterpret_cast<void*>(reply), context);
    // Flags 0: the compatibility library refuses the long-lived query flag,
    // and its queries stay open anyway, so later answers still arrive.
    return started(slot, request,
                   DNSServiceQueryRecord(&request->ref, 0, interfaceIndex, host, kDNSServiceType_A,
                                         kDNSServiceClass_IN, queryReply, request));
}

void dnssdRelease(DnssdRequest* request)
{
    if (!request)
        return;
    // Inside a delivery, freeing now would pull the request out from under the library call, so it
    // is only marked.
    if (request->delivering) {
        request->released = true;
        return;
    }
    destroy(request);
}

size_t dnssdProcessReady(DnssdRequest* const* requests, size_t count)
{
    std::vector<pollfd> sockets;
    std::vector<DnssdRequest*> polled;
    for (size_t i = 0; i < count; ++i) {
        // Null slots and requests already released in this round are left out of the poll.
        if (!requests[i] || requests[i]->released)
            continue;
        sockets.push_back({DNSServiceRefSockFD(requests[i]->ref), POLLIN, 0});
        // polled runs parallel to sockets, so index i maps a poll result back to its request.
        polled.push_back(requests[i]);
    }
    // A zero timeout means no waiting; nothing ready and a failed poll both return 0.
    if (sockets.empty() || ::poll(sockets.data(), sockets.size(), 0) <= 0)
        return 0;
    std::vector<DnssdRequest*> ready;
    for (size_t i = 0; i < sockets.size(); ++i)
        if (sockets[i].revents & (POLLIN | POLLHUP | POLLERR))
            ready.push_back(polled[i]);
    browseLog().Line("=== checkDNSEvents ===");
    browseLog().Line("found waiting results to process.");
    // Mark them all first: a reply of one may release another of the set.
    for (DnssdRequest* request : ready)
        request->delivering = true;
    // A request released by an earlier reply in this round gets no delivery.
    for (DnssdRequest* request : ready)
        if (!request->released)
            (void)DNSServiceProcessResult(request->ref);
    for (DnssdRequest* request : ready) {
        // Requests that were not released stay alive; only those marked during the round are freed
        // here.
        request->delivering = false;
        if (request->released)
            destroy(request);
    }
    // The count includes ready requests that were released during the round.
    return ready.size();
}
