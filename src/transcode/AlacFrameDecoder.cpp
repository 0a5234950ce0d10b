#include "transcode/AlacFrameDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

#include "library/ByteFields.h"
#include "transcode/AlacBitReader.h"
#include "transcode/AlacStream.h"

namespace {

// Prefix of 1 bits that escapes to a raw value (residuals) or to a 16-bit
// run length (zero runs).
constexpr int kEscapePrefix = 9;
// The FIR order that means "first difference": each sample is the previous
// one plus its residual.
constexpr int kFirstDifferenceOrder = 31;

struct ChannelParameters {
    int predictionType = 0;
    int quantisation = 0;
    int riceModifier = 0;
    int coefficientCount = 0;
    int16_t coefficients[32] = {};
};

void complain(const AlacDecoder& decoder, const char* format, ...) __attribute__((format(printf, 2, 3)));
void complain(const AlacDecoder& decoder, const char* format, ...) {
    va_list args;
    va_start(args, format);
    printComplaint(decoder.complaints, format, args);
    va_end(args);
}

// Two's complement value of the low `bits` bits (1 ... 32).
inline int32_t signExtend(uint32_t value, int bits) {
    return static_cast<int32_t>(value << (32 - bits)) >> (32 - bits);
}

inline int floorLog2(uint32_t value) { return 31 - __builtin_clz(value); }

// Residuals of one channel. False for a zero run past the frame's end.
bool decodeAdaptiveRice(AlacBitReader& bits, int32_t* residuals, uint32_t count, int sampleSize,
                        uint32_t initialHistory, int kLimit, uint32_t multiplier, uint32_t kMask) {
    uint32_t history = initialHistory;
    uint32_t signModifier = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t x = static_cast<uint32_t>(bits.ReadUnary(kEscapePrefix));
        if (x == kEscapePrefix) {
            x = bits.readBits(sampleSize);
        } else {
            const int k = std::min(floorLog2((history >> 9) + 3), kLimit);
            if (k != 1) {
                const uint32_t extra = bits.PeekBits(k);
                x *= (1u << k) - 1;
                if (extra > 1) {
                    x += extra - 1;
                    bits.Skip(k);
                } else if (k > 0) {
                    // The last of the k bits belongs to the next code.
                    bits.Skip(k - 1);
                }
            }
        }
        x += signModifier;
        residuals[i] = (x & 1) ? -static_cast<int32_t>((x >> 1) + 1) : static_cast<int32_t>(x >> 1);
        history += x * multiplier - ((history * multiplier) >> 9);
        signModifier = 0;
        if (x > 0xFFFF) {
            history = 0xFFFF;
            continue;
        }
        if (history >= 128 || i + 1 >= count)
            continue;
        // A quiet stretch: a run of zero residuals follows.
        signModifier = 1;
        const uint32_t prefix = static_cast<uint32_t>(bits.ReadUnary(kEscapePrefix));
        uint32_t run = 0;
        if (prefix == kEscapePrefix) {
            run = bits.readBits(16);
        } else {
            const int k = (history == 0 ? 32 : __builtin_clz(history)) + static_cast<int>((history + 16) >> 6) - 24;
            const uint32_t extra = bits.PeekBits(k);
            run = (((1u << k) - 1) & kMask) * prefix;
            if (extra > 1) {
                run += extra - 1;
                bits.Skip(k);
            } else {
                bits.Skip(k - 1);
            }
        }
        if (run > count - i - 1)
            return false;
        std::fill_n(residuals + i + 1, run, 0);
        i += run;
        if (run > 0xFFFF)
            signModifier = 0;
        history = 0;
    }
    return true;
}

// Samples of one channel from its residuals. Arithmetic wraps at 32 bits
// as the format's reference does; only damaged frames get there.
void predictorDecompressFir(const int32_t* residuals, int32_t* out, uint32_t count, int sampleSize,
                            int16_t* coefficients, int order, int quantisation) {
    if (count == 0)
        return;
    out[0] = residuals[0];
    if (order == 0) {
        std::copy_n(residuals, count, out);
        return;
    }
    const uint32_t warmUp = order == kFirstDifferenceOrder ? count - 1 : std::min<uint32_t>(order, count - 1);
    for (uint32_t j = 1; j <= warmUp; ++j)
        out[j] = signExtend(uint32_t(residuals[j]) + uint32_t(out[j - 1]), sampleSize);
    if (order == kFirstDifferenceOrder)
        return;
    const uint32_t rounding = quantisation > 0 ? 1u << (quantisation - 1) : 0;
    for (uint32_t i = uint32_t(order) + 1; i < count; ++i) {
        const int32_t base = out[i - order - 1];
        const int32_t* history = out + i - 1; // history[-j] = out[i - 1 - j]
        int64_t sum = 0;
        for (int j = 0; j < order; ++j)
            sum += int64_t(coefficients[j]) * (int64_t(history[-j]) - base);
        const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(sum) + rounding) >> quantisation;
        out[i] = signExtend(uint32_t(scaled) + uint32_t(base) + uint32_t(residuals[i]), sampleSize);

        // Adaptation: nudge the coefficients against the prediction error.
        int64_t error = residuals[i];
        if (error > 0) {
            for (int j = order - 1; j >= 0 && error > 0; --j) {
                const int64_t difference = int64_t(base) - history[-j];
                const int sign = (difference > 0) - (difference < 0);
                coefficients[j] = static_cast<int16_t>(coefficients[j] - sign);
                error -= (std::abs(difference) >> quantisation) * (order - j);
            }
        } else if (error < 0) {
            for (int j = order - 1; j >= 0 && error < 0; --j) {
                const int64_t difference = int64_t(base) - history[-j];
                const int sign = (difference > 0) - (difference < 0);
                coefficients[j] = static_cast<int16_t>(coefficients[j] + sign);
                error -= ((-std::abs(difference)) >> quantisation) * (order - j);
            }
        }
    }
}

// Mid/side back to left and right, in place: A becomes left, B right.
void deinterlaceStereo(int32_t* a, int32_t* b, uint32_t count, int shift, int weight) {
    if (weight == 0)
        return;
    const int boundedShift = std::min(shift, 63);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t scaled = static_cast<int32_t>((int64_t(b[i]) * weight) >> boundedShift);
        const uint32_t right = uint32_t(a[i]) - uint32_t(scaled);
        const uint32_t left = right + uint32_t(b[i]);
        a[i] = static_cast<int32_t>(left);
        b[i] = static_cast<int32_t>(right);
    }
}

// One channel into every stride-th value of the output: the wasted low
// bits appended, then the top 16 bits of the depth kept (the low bits are
// dropped, not rounded, as a conversion of the full samples to 16 bits does).
void writePcm(const int32_t* samples, const uint32_t* wasted, int wastedBits, int depth, uint32_t count,
              int16_t* output, int stride) {
    const int shift = depth - 16;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = uint32_t(samples[i]);
        if (wastedBits > 0)
            value = (value << wastedBits) | wasted[i];
        output[size_t(i) * size_t(stride)] = static_cast<int16_t>(static_cast<int32_t>(value) >> shift);
    }
}

bool readChannelParameters(AlacBitReader& bits, const AlacDecoder& decoder, uint32_t count,
                           ChannelParameters& parameters) {
    parameters.predictionType = static_cast<int>(bits.readBits(4));
    parameters.quantisation = static_cast<int>(bits.readBits(4));
    parameters.riceModifier = static_cast<int>(bits.readBits(3));
    parameters.coefficientCount = static_cast<int>(bits.readBits(5));
    for (int j = 0; j < parameters.coefficientCount; ++j)
        parameters.coefficients[j] = static_cast<int16_t>(bits.readBits(16));
    if (parameters.predictionType != 0) {
        complain(decoder, "FIXME: unhandled predicition type: %i", parameters.predictionType);
        return false;
    }
    const int order = parameters.coefficientCount;
    return order == 0 || order == kFirstDifferenceOrder || uint32_t(order) <= count;
}

} // namespace

bool alacSetDecoderInfo(const uint8_t* configuration, size_t size, AlacDecoder& decoder) {
    if (size < kAlacConfigurationSize)
        return false;
    const uint8_t* p = configuration + 24;
    AlacDecoder& d = decoder;
    d.frameLength = readBigEndian32(p);
    d.compatibleVersion = p[4];
    d.bitDepth = p[5];
    d.riceHistoryMultiplier = p[6];
    d.riceInitialHistory = p[7];
    d.riceKLimit = p[8];
    d.numChannels = p[9];
    d.maxRun = readBigEndian16(p + 10);
    d.maxFrameBytes = readBigEndian32(p + 12);
    d.averageBitRate = readBigEndian32(p + 16);
    d.sampleRate = readBigEndian32(p + 20);
    d.bytesPerFrame = uint32_t(d.channels) * 2;
    // The channel count sets the output stride and the k limit a shift;
    // the frame length sizes every array and must fit the PCM buffer.
    if ((d.channels != 1 && d.channels != 2) || d.riceKLimit > 31 || d.frameLength == 0 ||
        d.frameLength > d.outputCapacity / d.bytesPerFrame) {
        complain(d, "unsupported decoder configuration: %i channels, frame length %u, k limit %i", d.channels,
                 d.frameLength, d.riceKLimit);
        return false;
    }
    d.residualsA.assign(d.frameLength, 0);
    d.residualsB.assign(d.frameLength, 0);
    d.samplesA.assign(d.frameLength, 0);
    d.samplesB.assign(d.frameLength, 0);
    d.wastedA.assign(d.frameLength, 0);
    d.wastedB.assign(d.frameLength, 0);
    return true;
}

int alacDecodeFrame(const uint8_t* input, size_t size, uint32_t& outputSize, AlacDecoder& decoder,
                    int16_t* output) {
    const uint32_t capacity = outputSize;
    outputSize = decoder.frameLength * decoder.bytesPerFrame;
    if (decoder.samplesA.empty())
        return -1;
    AlacBitReader bits(input, size);
    // Channels - 1 of the frame's element; a frame of another layout than
    // the file's would be written with the wrong stride.
    const uint32_t channelField = bits.readBits(3);
    if (channelField > 1 || int(channelField) + 1 != decoder.channels)
        return -1;
    const bool stereo = channelField == 1;
    bits.Skip(4 + 12);
    const bool hasSize = bits.readBits(1) != 0;
    const uint32_t wastedBytes = bits.readBits(2);
    const bool notCompressed = bits.readBits(1) != 0;
    uint32_t count = decoder.frameLength;
    if (hasSize) {
        count = bits.readBits(32);
        if (count > decoder.frameLength)
            return -1;
        outputSize = count * decoder.bytesPerFrame;
    }
    if (outputSize > capacity)
        return -1;
    if (decoder.bitDepth != 16 && decoder.bitDepth != 20 && decoder.bitDepth != 24) {
        complain(decoder, "FIXME: unimplemented sample size %i", int(decoder.bitDepth));
        return -1;
    }
    // Wasted bytes: the low bits of every sample are stored apart, uncoded,
    // and the coded part is that much narrower.
    int wastedBits = static_cast<int>(wastedBytes) * 8;
    if (wastedBits >= decoder.bitDepth)
        return -1;
    const int sampleSize = decoder.bitDepth - wastedBits + (stereo ? 1 : 0);
    int32_t* samples[2] = {decoder.samplesA.data(), decoder.samplesB.data()};
    uint32_t* wasted[2] = {decoder.wastedA.data(), decoder.wastedB.data()};
    int shift = 0;
    int weight = 0;
    if (!notCompressed) {
        if (stereo) {
            shift = static_cast<int>(bits.readBits(8));
            weight = static_cast<int>(bits.readBits(8));
        } else {
            bits.Skip(16);
        }
        ChannelParameters parameters[2];
        const int channels = stereo ? 2 : 1;
        for (int c = 0; c < channels; ++c)
            if (!readChannelParameters(bits, decoder, count, parameters[c]))
                return -1;
        if (wastedBits > 0) {
            for (uint32_t i = 0; i < count; ++i) {
                wasted[0][i] = bits.readBits(wastedBits);
                if (stereo)
                    wasted[1][i] = bits.readBits(wastedBits);
            }
        }
        int32_t* residuals[2] = {decoder.residualsA.data(), decoder.residualsB.data()};
        const uint32_t kMask = (1u << decoder.riceKLimit) - 1;
        for (int c = 0; c < channels; ++c) {
            const ChannelParameters& p = parameters[c];
            const uint32_t multiplier = uint32_t(decoder.riceHistoryMultiplier) * uint32_t(p.riceModifier) / 4;
            if (!decodeAdaptiveRice(bits, residuals[c], count, sampleSize, decoder.riceInitialHistory,
                                    decoder.riceKLimit, multiplier, kMask))
                return -1;
            predictorDecompressFir(residuals[c], samples[c], count, sampleSize, parameters[c].coefficients,
                                   p.coefficientCount, p.quantisation);
        }
    } else {
        // Raw samples at the full depth, the channels of each position in
        // turn; nothing is wasted.
        for (uint32_t i = 0; i < count; ++i) {
            samples[0][i] = bits.ReadSigned(decoder.bitDepth);
            if (stereo)
                samples[1][i] = bits.ReadSigned(decoder.bitDepth);
        }
        wastedBits = 0;
    }
    if (bits.Overrun())
        return -1;
    if (stereo)
        deinterlaceStereo(samples[0], samples[1], count, shift, weight);
    for (int c = 0; c < decoder.channels; ++c)
        writePcm(samples[c], wasted[c], wastedBits, decoder.bitDepth, count, output + c, decoder.channels);
    return 0;
}
