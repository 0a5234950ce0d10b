/*
 * Builds the interface table from a getifaddrs list, merging the several entries one interface
 * gets, one per address family, into one row. It also finds the row that holds an address, and the
 * local address the kernel routes from toward a destination. findInterfaceWithAddress only
 * searches a table built earlier.
 */
#include "platform/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Any port will do: a UDP connect only chooses the route.
constexpr uint16_t kRouteProbePort = 9;

// Returns the row named `name`, appending one on first sight; rows keep the order in which names
// first appear, and the returned reference lasts only until the next append.
NetworkInterface& rowFor(std::vector<NetworkInterface>& table, const char* name)
{
    auto found = std::find_if(table.begin(), table.end(),
                              [name](const NetworkInterface& row) { return row.name == name; });
    if (found != table.end())
        return *found;
    NetworkInterface& row = table.emplace_back();
    row.name = name;
    // if_nametoindex gives 0 for an unknown name; an AF_PACKET entry later sets the index from the
    // link itself.
    row.index = if_nametoindex(name);
    return row;
}

} // namespace

std::vector<NetworkInterface> buildInterfaceTable(const ifaddrs* list)
{
    std::vector<NetworkInterface> table;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr)
            continue;
        NetworkInterface& row = rowFor(table, entry->ifa_name);
        if (entry->ifa_flags & IFF_LOOPBACK)
            row.isLoopback = true;
        // An entry with no address still leaves its row, so an interface without addresses is
        // listed too.
        if (entry->ifa_addr == nullptr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            row.ipv4Addresses.push_back(address->sin_addr.s_addr);
        } else if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            row.index = static_cast<unsigned>(link->sll_ifindex);
            // sll_halen is clamped to the size of the sll_addr array: an Ethernet entry with halen
            // 6 copies 6 bytes, and a halen larger than the array copies only the array.
            size_t length = std::min<size_t>(link->sll_halen, sizeof(link->sll_addr));
            row.hardwareAddress.assign(link->sll_addr, link->sll_addr + length);
        }
    }
    return table;
}

bool readInterfaceTable(std::vector<NetworkInterface>& table)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    table = buildInterfaceTable(list);
    freeifaddrs(list);
    return true;
}

const NetworkInterface* findInterfaceWithAddress(const std::vector<NetworkInterface>& table,
                                                 uint32_t address)
{
    for (const NetworkInterface& row : table) {
        if (std::find(row.ipv4Addresses.begin(), row.ipv4Addresses.end(), address) !=
            row.ipv4Addresses.end())
            return &row;
    }
    return nullptr;
}

bool findSourceAddressToward(uint32_t destination, uint32_t& source)
{
    int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (probe < 0)
        return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(kRouteProbePort);
    target.sin_addr.s_addr = destination;
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    bool found = connect(probe, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0 &&
                 getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                 local.sin_addr.s_addr != 0;
    close(probe);
    if (found)
        source = local.sin_addr.s_addr;
    return found;
}
