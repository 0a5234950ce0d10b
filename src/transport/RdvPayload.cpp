/*
 * Serializes and parses the rendezvous payload. Build writes the big-endian number and then both
 * texts with their terminators. Parse first resets the object, so a failed parse leaves it empty
 * and invalid, and fills the fields only after the whole layout has checked out.
 */
#include "transport/RdvPayload.h"

#include <cstring>
#include <utility>

#include "foundation/TpnLog.h"

RdvPayload::RdvPayload(uint32_t number, std::string location, std::string peerName)
    : _number(number), _location(std::move(location)), _peerName(std::move(peerName)), _valid(true) {}

int RdvPayload::Build(unsigned char* buffer, int capacity) const {
    // GetSize counts 4 number bytes plus each text and its terminator: location "ab" and peer "c"
    // give 4 + 3 + 2 = 9 bytes.
    const int bufferSize = GetSize();
    if (bufferSize > capacity)
        return -1;
    unsigned char* const _buffer = buffer;
    unsigned char* p = buffer;
    *p++ = static_cast<unsigned char>(_number >> 24);
    *p++ = static_cast<unsigned char>(_number >> 16);
    *p++ = static_cast<unsigned char>(_number >> 8);
    *p++ = static_cast<unsigned char>(_number);
    for (const std::string* text : {&_location, &_peerName}) {
        std::memcpy(p, text->c_str(), text->size() + 1);
        p += text->size() + 1;
    }
    const int _bufferSize = bufferSize;
    TPN_ASSERT(_buffer + _bufferSize == p);
    return bufferSize;
}

bool RdvPayload::Parse(const unsigned char* payload, int size) {
    *this = RdvPayload();
    if (size < 4)
        return false;
    const unsigned char* end = payload + size;
    const unsigned char* location = payload + 4;
    // The search is bounded by the given size, so a missing terminator fails the parse instead of
    // reading past the end.
    const unsigned char* locationEnd = static_cast<const unsigned char*>(std::memchr(location, 0, end - location));
    if (locationEnd == nullptr)
        return false;
    const unsigned char* peerName = locationEnd + 1;
    const unsigned char* peerNameEnd = static_cast<const unsigned char*>(std::memchr(peerName, 0, end - peerName));
    // The peer name's terminator must be the very last byte; any trailing byte rejects the
    // payload.
    if (peerNameEnd == nullptr || peerNameEnd + 1 != end)
        return false;
    _number = (uint32_t{payload[0]} << 24) | (uint32_t{payload[1]} << 16) | (uint32_t{payload[2]} << 8) | payload[3];
    _location.assign(reinterpret_cast<const char*>(location), locationEnd - location);
    _peerName.assign(reinterpret_cast<const char*>(peerName), peerNameEnd - peerName);
    _valid = true;
    return true;
}
