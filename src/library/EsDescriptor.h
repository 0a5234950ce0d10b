// The MPEG-4 elementary stream descriptor of an "esds" atom (ISO/IEC
// 14496-1 descriptors), read as far as the decoder configuration and the
// start of the AudioSpecificConfig.
#pragma once

#include <cstddef>
#include <cstdint>

struct EsDescriptor {
    uint8_t objectType = 0;           // objectTypeIndication; 0x40 MPEG-4 audio
    uint32_t averageBitrate = 0;      // bit/s
    uint8_t audioObjectType = 0;      // 0 when there is no AudioSpecificConfig
    uint8_t channelConfiguration = 0; // 0 when it is not given
};

// Parses the descriptor bytes that follow the atom's version and flags.
// False when there is no ES descriptor with a decoder configuration, or a
// length passes the data's end.
[[nodiscard]] bool ParseEsDescriptor(const unsigned char* data, size_t size, EsDescriptor& descriptor);
