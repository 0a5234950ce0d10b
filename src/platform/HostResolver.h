// Turning a host name into IPv4 addresses.
//
// The interface choice asks a HostResolver rather than the system directly so
// that tests can answer names of their own. The system resolver is thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class HostResolver {
public:
    virtual ~HostResolver() = default;

    // The IPv4 addresses of `name` in network byte order, each once, in the
    // order the resolver gives them; false when the name cannot be resolved.
    virtual bool ResolveIpv4(const std::string& name, std::vector<uint32_t>& addresses) const = 0;
};

// The system's resolver (hosts file, DNS, ... as the machine is configured).
const HostResolver& systemHostResolver();
