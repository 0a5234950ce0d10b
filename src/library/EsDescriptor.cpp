#include "library/EsDescriptor.h"

#include "library/ByteFields.h"

namespace {

constexpr uint8_t kEsDescriptorTag = 0x03;
constexpr uint8_t kDecoderConfigTag = 0x04;
constexpr uint8_t kDecoderSpecificInfoTag = 0x05;

// A descriptor: its tag and the range of its body inside the data.
struct Descriptor {
    uint8_t tag = 0;
    size_t body = 0;
    size_t end = 0;
};

// Reads the tag and the length (one to four bytes of seven bits each) at
// position; the body must end within limit.
bool readDescriptor(const unsigned char* data, size_t position, size_t limit, Descriptor& descriptor) {
    if (position >= limit)
        return false;
    descriptor.tag = data[position++];
    size_t length = 0;
    for (int i = 0; i < 4; ++i) {
        if (position >= limit)
            return false;
        const unsigned char byte = data[position++];
        length = (length << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            break;
    }
    if (length > limit - position)
        return false;
    descriptor.body = position;
    descriptor.end = position + length;
    return true;
}

// Reads bits from the most significant one on; a read past the end gives 0s.
class BitReader {
public:
    BitReader(const unsigned char* data, size_t size) : _data(data), _size(size) {}
    uint32_t Read(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++_bit) {
            const size_t byte = _bit / 8;
            const int bit = (byte < _size) ? (_data[byte] >> (7 - _bit % 8)) & 1 : 0;
            value = (value << 1) | static_cast<uint32_t>(bit);
        }
        return value;
    }

private:
    const unsigned char* _data;
    size_t _size;
    size_t _bit = 0;
};

void readAudioSpecificConfig(const unsigned char* data, size_t size, EsDescriptor& descriptor) {
    if (size == 0)
        return;
    BitReader bits(data, size);
    uint32_t objectType = bits.Read(5);
    if (objectType == 31)
        objectType = 32 + bits.Read(6);
    if (bits.Read(4) == 15) // samplingFrequencyIndex: an explicit 24-bit rate follows
        bits.Read(24);
    descriptor.audioObjectType = static_cast<uint8_t>(objectType);
    descriptor.channelConfiguration = static_cast<uint8_t>(bits.Read(4));
}

bool readDecoderConfig(const unsigned char* data, const Descriptor& config, EsDescriptor& descriptor) {
    // objectTypeIndication, streamType, bufferSizeDB(3), maxBitrate(4), avgBitrate(4)
    if (config.end - config.body < 13)
        return false;
    descriptor.objectType = data[config.body];
    descriptor.averageBitrate = readBigEndian32(data + config.body + 9);
    size_t position = config.body + 13;
    Descriptor inner;
    while (position < config.end && readDescriptor(data, position, config.end, inner)) {
        if (inner.tag == kDecoderSpecificInfoTag) {
            readAudioSpecificConfig(data + inner.body, inner.end - inner.body, descriptor);
            break;
        }
        position = inner.end;
    }
    return true;
}

} // namespace

bool ParseEsDescriptor(const unsigned char* data, size_t size, EsDescriptor& descriptor) {
    descriptor = EsDescriptor();
    Descriptor es;
    if (!readDescriptor(data, 0, size, es) || es.tag != kEsDescriptorTag || es.end - es.body < 3)
        return false;
    // ES_ID(2), then flags: stream dependence, URL, OCR stream.
    const unsigned char flags = data[es.body + 2];
    size_t position = es.body + 3;
    if (flags & 0x80)
        position += 2;
    if (flags & 0x40) {
        if (position >= es.end)
            return false;
        position += 1 + size_t{data[position]};
    }
    if (flags & 0x20)
        position += 2;
    Descriptor inner;
    while (position < es.end && readDescriptor(data, position, es.end, inner)) {
        if (inner.tag == kDecoderConfigTag)
            return readDecoderConfig(data, inner, descriptor);
        position = inner.end;
    }
    return false;
}
