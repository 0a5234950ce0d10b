/*
 * Builds the advertised record of a DAAP share from a peer's display name, the port and a local
 * address. The service name is cut to a byte limit without splitting a UTF-8 character. The TXT
 * pairs hold fixed values and two ids derived from the port and the address.
 */
#include "http/ShareRegistrar.h"

#include <cstdio>

std::string truncateUtf8(const std::string& text, size_t limit)
{
    // Example: limit 5 and "abcdé" (é is C3 A9 at bytes 4 and 5); byte 5 is a continuation byte,
    // so the cut moves back to 4 and gives "abcd".
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

DaapShareRecord makeDaapShareRecord(const Peer& peer, int port, int localAddress, uint32_t interfaceIndex)
{
    DaapShareRecord record;
    std::string name = peer.GetDisplayName();
    // Only the service name is cut; the Machine Name pair below carries the full name.
    record.serviceName = truncateUtf8(name, kMaxServiceNameSize);
    record.interfaceIndex = interfaceIndex;
    record.port = static_cast<uint16_t>(port);
    char databaseId[32];
    // Decimal port, hex port, then fixed digits, of which the first 8 characters are kept.
    // Example: port 3689 gives "3689E69…", so the id is "3689E690".
    std::snprintf(databaseId, sizeof(databaseId), "%d%X01234567", port, static_cast<unsigned>(port));
    char machineId[48];
    // The same pattern on the address, of which the first 12 characters are kept as the Machine
    // ID.
    std::snprintf(machineId, sizeof(machineId), "%ld%X0123456789AB", static_cast<long>(localAddress),
                  static_cast<unsigned>(localAddress));
    record.txt = {
        {"txtvers", "1"},
        {"Version", "196608"},
        {"Database ID", std::string(databaseId).substr(0, 8)},
        {"Machine Name", name},
        {"Password", "false"},
        {"Media Kinds Shared", "1"},
        {"Machine ID", std::string(machineId).substr(0, 12)},
    };
    return record;
}
