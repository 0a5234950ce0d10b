// Bits of one Apple Lossless frame, most significant first.
//
// Bits past the end of the frame read as zeros so that the decoder's
// look-ahead never touches memory beyond it; a frame whose decoding
// consumed more bits than it holds is damaged (Overrun).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class AlacBitReader {
public:
    AlacBitReader(const uint8_t* data, size_t size) : _data(data), _size(size), _bitLimit(uint64_t(size) * 8) {}

    // The next 32 bits from the current position, not consumed.
    uint32_t Peek32() const {
        const size_t byte = static_cast<size_t>(_bit >> 3);
        uint64_t window = 0;
        if (byte + 8 <= _size) {
            std::memcpy(&window, _data + byte, 8);
            window = __builtin_bswap64(window);
        } else {
            for (size_t i = 0; i < 8; ++i)
                window = (window << 8) | (byte + i < _size ? _data[byte + i] : 0);
        }
        return static_cast<uint32_t>((window << (_bit & 7)) >> 32);
    }
    // n = 0 ... 32.
    uint32_t PeekBits(int n) const { return n == 0 ? 0 : Peek32() >> (32 - n); }
    void Skip(int n) { _bit += static_cast<uint64_t>(n); }
    uint32_t readBits(int n) {
        const uint32_t value = PeekBits(n);
        Skip(n);
        return value;
    }
    // A value of n bits (1 ... 32) read as two's complement.
    int32_t ReadSigned(int n) {
        const uint32_t value = readBits(n);
        return static_cast<int32_t>(value << (32 - n)) >> (32 - n);
    }
    // Counts 1 bits up to a 0 bit, which is consumed too, but stops after
    // `limit` 1 bits (1 ... 31), consuming only those.
    int ReadUnary(int limit) {
        const uint32_t ones = static_cast<uint32_t>(__builtin_clz(~Peek32() | (1u << (31 - limit))));
        const int count = static_cast<int>(ones);
        Skip(count < limit ? count + 1 : limit);
        return count;
    }

    bool Overrun() const { return _bit > _bitLimit; }

private:
    const uint8_t* _data;
    size_t _size;
    uint64_t _bitLimit;
    uint64_t _bit = 0;
};
