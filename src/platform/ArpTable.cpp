/*
 * Reads /proc/net/arp into ArpEntry records and finds a peer's hardware address, prompting the
 * kernel to resolve it when needed. parseArpTable skips the header line and any line that lacks
 * six fields, a dotted IPv4 address, "0x" hexadecimal flags or a colon-separated hexadecimal
 * hardware address. resolveHardwareAddress first checks the current table. If the address is not
 * there, it sends one empty UDP datagram to the discard port and re-reads the table every 20 ms
 * until a complete entry appears or the limit passes. No state is kept between calls: every
 * look-up reopens the file.
 */
#include "platform/ArpTable.h"

#include <arpa/inet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr const char* kArpTablePath = "/proc/net/arp";
constexpr uint16_t kResolveProbePort = 9; // discard: nobody is expected to answer
// With the default 1000 ms limit, this gives about 50 re-reads.
constexpr std::chrono::milliseconds kTablePollInterval{20};

// "02:fc:00:00:00:05" -> six bytes.
bool parseHardwareAddress(const std::string& text, std::vector<unsigned char>& bytes)
{
    // Each group must be one or two hexadecimal digits with nothing else, so "02:fc" gives {0x02,
    // 0xfc} and "02:xfc" fails; empty text yields no groups and returns false.
    bytes.clear();
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ':')) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
        if (part.empty() || part.size() > 2 || error != std::errc() || end != part.data() + part.size())
            return false;
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return !bytes.empty();
}

void sendResolveProbe(uint32_t address)
{
    // SOCK_CLOEXEC keeps the probe socket from being inherited across exec.
    int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (probe < 0)
        return;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(kResolveProbePort);
    target.sin_addr.s_addr = address;
    // Only the resolution matters; a refused or undeliverable datagram is fine.
    (void)sendto(probe, "", 0, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                 sizeof(target));
    close(probe);
}

// Reads the file afresh each time, so entries the kernel added since the last read are seen.
bool lookUpCurrentTable(uint32_t address, std::vector<unsigned char>& hardwareAddress)
{
    std::vector<ArpEntry> entries;
    return readArpTable(entries) && findCompleteArpEntry(entries, address, hardwareAddress);
}

} // namespace

bool ArpEntry::IsComplete() const
{
    // The kernel lists unresolved entries too, with this bit clear, so matching the address alone
    // is not enough.
    return (flags & ATF_COM) != 0;
}

std::vector<ArpEntry> parseArpTable(std::string_view text)
{
    std::vector<ArpEntry> entries;
    std::istringstream lines{std::string(text)};
    std::string line;
    // Discards the column titles; empty text yields no entries.
    std::getline(lines, line); // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string ip, hardwareType, flags, hardware, mask, device;
        // The kernel prints six columns: address, hardware type, flags, hardware address, mask and
        // device.
        if (!(fields >> ip >> hardwareType >> flags >> hardware >> mask >> device))
            continue;
        ArpEntry entry;
        in_addr parsed{};
        if (inet_pton(AF_INET, ip.c_str(), &parsed) != 1)
            continue;
        // s_addr stays in network byte order, the form callers pass as address.
        entry.address = parsed.s_addr;
        // The kernel prints the flags as "0x2".
        if (flags.rfind("0x", 0) != 0 ||
            std::from_chars(flags.data() + 2, flags.data() + flags.size(), entry.flags, 16).ec !=
                std::errc())
            continue;
        if (!parseHardwareAddress(hardware, entry.hardwareAddress))
            continue;
        entry.device = device;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool readArpTable(std::vector<ArpEntry>& entries)
{
    // An unreadable file returns false; a readable table with no entries returns true and an empty
    // list.
    std::ifstream file(kArpTablePath);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    entries = parseArpTable(text.str());
    return true;
}

bool findCompleteArpEntry(const std::vector<ArpEntry>& entries, uint32_t address,
                          std::vector<unsigned char>& hardwareAddress)
{
    for (const ArpEntry& entry : entries) {
        // The first complete entry wins, and incomplete entries for the same address are passed
        // over.
        if (entry.address == address && entry.IsComplete()) {
            hardwareAddress = entry.hardwareAddress;
            return true;
        }
    }
    return false;
}

bool resolveHardwareAddress(uint32_t address, std::vector<unsigned char>& hardwareAddress,
                            std::chrono::milliseconds limit)
{
    // An address already resolved is returned without sending anything.
    if (lookUpCurrentTable(address, hardwareAddress))
        return true;
    sendResolveProbe(address);
    // Each wait sleeps before reading, so the first re-read comes 20 ms after the probe and the
    // last may come up to one interval past the deadline.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kTablePollInterval);
        if (lookUpCurrentTable(address, hardwareAddress))
            return true;
    }
    return false;
}
