// The payload of the rendezvous PING and ACK packets: a 32-bit number
// (big-endian), the rendezvous location and the peer name, each text
// zero-terminated, and nothing after the second terminator.
#pragma once

#include <cstdint>
#include <string>

class RdvPayload {
public:
    RdvPayload() = default;
    RdvPayload(uint32_t number, std::string location, std::string peerName);

    // Writes the payload into `buffer` of `capacity` bytes; returns its size,
    // or -1 when it does not fit.
    int Build(unsigned char* buffer, int capacity) const;
    // Reads a payload of `size` bytes. On failure the texts are empty and
    // IsValid is false.
    bool Parse(const unsigned char* payload, int size);

    bool IsValid() const { return _valid; }
    uint32_t GetNumber() const { return _number; }
    const std::string& GetLocation() const { return _location; }
    const std::string& GetPeerName() const { return _peerName; }
    int GetSize() const { return static_cast<int>(_location.size() + _peerName.size()) + 6; }

private:
    uint32_t _number = 0;
    std::string _location;
    std::string _peerName;
    bool _valid = false;
};
