#include "TransportTable.h"

namespace {

enum class Mapping { Cone, Incrementing, Random, Unknown };

Mapping mappingOf(uint32_t category)
{
    // Only well-formed categories count: one of the three mappings, one
    // filtering bit, and the low nibble 1.
    uint32_t filter = category & 0xF0;
    if ((category & 0xFFFF0000u) != 0 || (category & 0x0F) != 1 ||
        (filter != 0x10 && filter != 0x20 && filter != 0x40))
        return Mapping::Unknown;
    switch (category & 0xFF00) {
    case 0x1000:
        return Mapping::Cone;
    case 0x2100:
        return Mapping::Incrementing;
    case 0x2200:
        return Mapping::Random;
    default:
        return Mapping::Unknown;
    }
}

// A cone whose filter lets in packets from any port of an address it has
// contacted: the random side's first packets then get through.
bool admitsAnyPort(uint32_t category)
{
    return category == 0x1011 || category == 0x1021;
}

// The choice when side A's mapping is the harder one to predict.
TransportChoice chooseOrdered(Mapping mappingA, Mapping mappingB, uint32_t b)
{
    if (mappingA == Mapping::Cone && mappingB == Mapping::Cone)
        return {kTransportUdp, kTraversalDirect};
    if (mappingA == Mapping::Incrementing && mappingB == Mapping::Cone)
        return {kTransportUdp, kTraversalMultiple};
    if (mappingA == Mapping::Random && mappingB == Mapping::Cone && admitsAnyPort(b))
        return {kTransportUdp, kTraversalDirect};
    return kRelayChoice;
}

} // namespace

TransportChoice chooseTransport(uint32_t serverCategory, uint32_t clientCategory)
{
    Mapping server = mappingOf(serverCategory);
    Mapping client = mappingOf(clientCategory);
    TransportChoice choice = chooseOrdered(server, client, clientCategory);
    if (choice == kRelayChoice)
        choice = chooseOrdered(client, server, serverCategory);
    return choice;
}
