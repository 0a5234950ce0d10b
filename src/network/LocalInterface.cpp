/*
 * Works out which local interface reaches a server, and whether a peer shares the local link.
 * getLocalAddressForDestination reads the interface table and the routed source address under the
 * network mutex. checkServerAddress pairs that lookup with a TCP test connection, made outside the
 * mutex. findLocalInterfaceToServer turns the server name into addresses and runs
 * checkServerAddress on each, in random order, until one succeeds. isHostOnLocalNetwork compares
 * MAC texts, falling back to an ARP look-up.
 */
#include "network/LocalInterface.h"

#include "foundation/Mutex.h"
#include "foundation/TpnLog.h"
#include "foundation/TpnRandom.h"
#include "network/SocketUtils.h"
#include "platform/ArpTable.h"
#include "platform/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace {

// Only 6-byte link-level addresses are formatted as MAC text.
constexpr size_t kMacAddressLength = 6;

// A function-local static, built on first use and shared by every caller in the process.
Mutex& networkMutex()
{
    static Mutex mutex;
    return mutex;
}

} // namespace

bool getLocalAddressForDestination(uint32_t destination, uint32_t& localAddress,
                                   std::string& macAddress)
{
    ScopedMutexLock lock(networkMutex());
    localAddress = 0;
    std::vector<NetworkInterface> table;
    if (!readInterfaceTable(table)) {
        TPN_LOG(TPN_ERROR, "GetIfTable failed.");
        return false;
    }
    uint32_t source = 0;
    if (!findSourceAddressToward(destination, source))
        return false;
    // The routed source address must match a row of the table just read, or there is no interface
    // to report.
    const NetworkInterface* row = findInterfaceWithAddress(table, source);
    if (row == nullptr)
        return false;
    if (row->isLoopback) {
        // The loopback interface has no real link-level address to report.
        localAddress = htonl(INADDR_LOOPBACK);
        return true;
    }
    // With another length, macAddress is left unchanged but the call still succeeds.
    if (row->hardwareAddress.size() == kMacAddressLength)
        formatMacAddress(row->hardwareAddress.data(), static_cast<int>(kMacAddressLength), macAddress);
    else
        TPN_LOG(TPN_WARNING, "Unexpected length of link-level address: %d",
                static_cast<int>(row->hardwareAddress.size()));
    localAddress = source;
    return true;
}

bool testServerConnection(uint16_t port, uint32_t& localAddress, uint32_t serverAddress)
{
    if (port == 0)
        return false;
    sockaddr_in local{};
    int testSocket = connectTcpSocket(serverAddress, port, local);
    if (testSocket == -1) {
        TPN_LOG(TPN_ERROR, "Failed to create a test socket");
        return false;
    }
    // The address comes from the local side that connectTcpSocket filled in for the test socket.
    localAddress = local.sin_addr.s_addr;
    shutdown(testSocket, SHUT_RDWR);
    close(testSocket);
    TPN_LOG(TPN_INFO, "Socket test successful.");
    return true;
}

bool checkServerAddress(std::string& macAddress, uint32_t serverAddress, uint32_t& localAddress,
                        uint16_t port)
{
    if (getLocalAddressForDestination(serverAddress, localAddress, macAddress) && port != 0) {
        // The interface's address is the answer, not the one the test used.
        uint32_t testAddress = localAddress;
        if (testServerConnection(port, testAddress, serverAddress))
            return true;
    }
    localAddress = 0;
    return false;
}

bool findLocalInterfaceToServer(const std::string& serverName, uint16_t port,
                                uint32_t& serverAddress, uint32_t& localAddress,
                                std::string& macAddress, const HostResolver& resolver)
{
    serverAddress = 0;
    localAddress = 0;
    std::vector<uint32_t> candidates;
    in_addr numeric{};
    if (inet_pton(AF_INET, serverName.c_str(), &numeric) == 1)
        candidates.push_back(numeric.s_addr);
    else if (!resolver.ResolveIpv4(serverName, candidates))
        return false;

    // Several addresses of one name share the load: try them in random order.
    std::multimap<int, uint32_t> shuffled;
    for (uint32_t candidate : candidates)
        shuffled.emplace(tpnRand(), candidate);
    for (const auto& [key, candidate] : shuffled) {
        serverAddress = candidate;
        // The host-order port is converted here because checkServerAddress expects network order.
        if (checkServerAddress(macAddress, candidate, localAddress, htons(port)))
            return true;
    }
    serverAddress = 0;
    return false;
}

bool isHostOnLocalNetwork(const std::string& localMacAddress, uint32_t address,
                          const std::string& peerMacAddress)
{
    // An empty peer MAC or a zero address ends the check without a look-up.
    if (peerMacAddress.empty() || address == 0)
        return false;
    // Equal MAC texts are decided without touching the ARP table.
    if (localMacAddress == peerMacAddress)
        return true;
    ScopedMutexLock lock(networkMutex());
    std::vector<unsigned char> hardwareAddress;
    if (!resolveHardwareAddress(address, hardwareAddress) ||
        hardwareAddress.size() != kMacAddressLength)
        return false;
    std::string text;
    formatMacAddress(hardwareAddress.data(), static_cast<int>(kMacAddressLength), text);
    // Both texts come from formatMacAddress, so they compare in the same format.
    return text == peerMacAddress;
}
