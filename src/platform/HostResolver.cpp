/*
 * Resolves host names to IPv4 addresses through getaddrinfo and hands out one process-wide
 * resolver for callers that take a HostResolver.
 */
#include "platform/HostResolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace {

class SystemHostResolver final : public HostResolver {
public:
    bool ResolveIpv4(const std::string& name, std::vector<uint32_t>& addresses) const override
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM; // one entry per address, not one per socket type
        addrinfo* results = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &results) != 0)
            return false;
        // Cleared only after a successful lookup, so a failed one leaves the caller's vector as it
        // was; the find below keeps only the first of any repeated address.
        addresses.clear();
        for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
            uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back(address);
        }
        freeaddrinfo(results);
        return !addresses.empty();
    }
};

} // namespace

const HostResolver& systemHostResolver()
{
    // A function-local static, built once even when several threads make the first call.
    static const SystemHostResolver resolver;
    return resolver;
}
