// The frame decoder on hand-built frames: the predictor orders ffmpeg never
// writes (0 and 31), stereo weights, frames with their own sample count,
// 20- and 24-bit frames with wasted bits (ffmpeg writes 24-bit frames only,
// without wasted bits), and the frames and configurations it must refuse
// without touching memory outside the frame and the PCM buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "transcode/AlacFrameDecoder.h"

// The cases name only the fields of a frame they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

class BitWriter {
public:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (_bit % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80 >> (_bit % 8)));
            ++_bit;
        }
    }
    std::vector<uint8_t> bytes;

private:
    size_t _bit = 0;
};

// With a Rice modifier of 0 the history never moves: at an initial history
// of 200, k is 1 and a residual is its folded value in unary (escaped to
// raw bits above 8); at 10, every residual is followed by a zero run,
// written here with the 16-bit escape.
constexpr uint8_t kSteadyHistory = 200;
constexpr uint8_t kQuietHistory = 10;

void putResidual(BitWriter& out, int32_t residual, int sampleSize) {
    const uint32_t folded = residual >= 0 ? uint32_t(residual) * 2 : uint32_t(-residual) * 2 - 1;
    if (folded <= 8) {
        out.Put((1u << folded) - 1, int(folded));
        out.Put(0, 1);
    } else {
        out.Put(0x1FF, 9);
        out.Put(folded, sampleSize);
    }
}

struct Channel {
    int predictionType = 0;
    int quantisation = 0;
    std::vector<int16_t> coefficients;
    std::vector<int32_t> residuals;
};

struct Frame {
    int channelField = 0; // channels - 1
    int bitDepth = 16; // as the configuration says
    int wastedBytes = 0;
    std::vector<std::vector<uint32_t>> wasted; // per channel, the low bits of each sample
    bool notCompressed = false;
    int hasSize = -1; // the frame's own sample count, -1 for none
    int shift = 0;
    int weight = 0;
    std::vector<Channel> channels;
    std::vector<int32_t> raw; // not compressed: interleaved samples
};

std::vector<uint8_t> build(const Frame& frame) {
    BitWriter out;
    out.Put(uint32_t(frame.channelField), 3);
    out.Put(0, 4 + 12);
    out.Put(frame.hasSize >= 0, 1);
    out.Put(uint32_t(frame.wastedBytes), 2);
    out.Put(frame.notCompressed, 1);
    if (frame.hasSize >= 0)
        out.Put(uint32_t(frame.hasSize), 32);
    const int sampleSize = frame.bitDepth - 8 * frame.wastedBytes + frame.channelField;
    if (frame.notCompressed) {
        for (int32_t sample : frame.raw)
            out.Put(uint32_t(sample), frame.bitDepth);
        return out.bytes;
    }
    out.Put(uint32_t(frame.shift), 8);
    out.Put(uint32_t(frame.weight), 8);
    for (const Channel& c : frame.channels) {
        out.Put(uint32_t(c.predictionType), 4);
        out.Put(uint32_t(c.quantisation), 4);
        out.Put(0, 3); // Rice modifier
        out.Put(uint32_t(c.coefficients.size()), 5);
        for (int16_t coefficient : c.coefficients)
            out.Put(uint16_t(coefficient), 16);
    }
    if (!frame.wasted.empty())
        for (size_t i = 0; i < frame.wasted[0].size(); ++i)
            for (const std::vector<uint32_t>& bits : frame.wasted)
                out.Put(bits[i], 8 * frame.wastedBytes);
    for (const Channel& c : frame.channels)
        for (int32_t residual : c.residuals)
            putResidual(out, residual, sampleSize);
    return out.bytes;
}

std::vector<uint8_t> configuration(uint32_t frameLength, int bitDepth = 16, uint8_t history = kSteadyHistory,
                                   uint8_t kLimit = 14, uint32_t rate = 44100) {
    std::vector<uint8_t> bytes(kAlacConfigurationSize, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    put32(24, frameLength);
    bytes[29] = uint8_t(bitDepth);
    bytes[30] = 40;
    bytes[31] = history;
    bytes[32] = kLimit;
    put32(44, rate);
    return bytes;
}

struct Decoded {
    int result = 0;
    uint32_t outputSize = 0;
    std::vector<int16_t> pcm;
    std::string complaints;
};

class AlacFrameDecoderTest : public ::testing::Test {
protected:
    bool Setup(int channels, const std::vector<uint8_t>& config, uint32_t capacity = 1 << 16) {
        _decoder = AlacDecoder{};
        _decoder.channels = channels;
        _decoder.outputCapacity = capacity;
        _decoder.complaints = _complaints;
        return alacSetDecoderInfo(config.data(), config.size(), _decoder);
    }
    // Decodes into a guarded buffer: nothing may land past outputCapacity.
    Decoded Decode(const std::vector<uint8_t>& bytes) {
        Decoded decoded;
        const size_t values = _decoder.outputCapacity / 2;
        std::vector<int16_t> pcm(values + 64, 0x5A5A);
        decoded.outputSize = _decoder.outputCapacity;
        // The frame alone on the heap, so that a read past it is caught.
        std::unique_ptr<uint8_t[]> frame(new uint8_t[bytes.size()]);
        if (!bytes.empty())
            std::memcpy(frame.get(), bytes.data(), bytes.size());
        decoded.result = alacDecodeFrame(frame.get(), bytes.size(), decoded.outputSize, _decoder, pcm.data());
        for (size_t i = values; i < pcm.size(); ++i)
            EXPECT_EQ(0x5A5A, pcm[i]) << "written past the buffer at " << i;
        if (decoded.result == 0)
            pcm.resize(decoded.outputSize / 2);
        decoded.pcm = pcm;
        std::fflush(_complaints);
        decoded.complaints.assign(_text, _textSize);
        return decoded;
    }
    void SetUp() override { _complaints = open_memstream(&_text, &_textSize); }
    void TearDown() override {
        std::fclose(_complaints);
        std::free(_text);
    }

    AlacDecoder _decoder;
    FILE* _complaints = nullptr;
    char* _text = nullptr;
    size_t _textSize = 0;
};

TEST_F(AlacFrameDecoderTest, PredictorOrdersZeroAndThirtyOne) {
    const std::vector<int32_t> residuals = {5, -3, 200, 0, -1000, 7, 1, -2};
    ASSERT_TRUE(Setup(1, configuration(8)));
    // Order 0 copies the residuals.
    Decoded copied = Decode(build({.channels = {{.residuals = residuals}}}));
    ASSERT_EQ(0, copied.result) << copied.complaints;
    EXPECT_EQ(16u, copied.outputSize);
    EXPECT_EQ(std::vector<int16_t>(residuals.begin(), residuals.end()), copied.pcm);

    // Order 31: each sample is the previous one plus its residual; the
    // coefficients themselves play no part.
    Decoded summed = Decode(build({.channels = {{.coefficients = std::vector<int16_t>(31, 1234),
                                                 .residuals = residuals}}}));
    ASSERT_EQ(0, summed.result) << summed.complaints;
    std::vector<int16_t> expected;
    int32_t sum = 0;
    for (int32_t r : residuals)
        expected.push_back(int16_t(sum += r));
    EXPECT_EQ(expected, summed.pcm);
}

TEST_F(AlacFrameDecoderTest, LowOrderPredictorFollowsARamp) {
    // Order 1 with coefficient 2 << q predicts the line through the last
    // two samples: after the warm-up, residuals of 0 continue the ramp.
    ASSERT_TRUE(Setup(1, configuration(6)));
    Decoded decoded = Decode(build({.channels = {{.quantisation = 9,
                                                  .coefficients = {1024},
                                                  .residuals = {100, 10, 0, 0, 0, 0}}}}));
    ASSERT_EQ(0, decoded.result) << decoded.complaints;
    // out[2] = ((1024 * (110 - 100) + 256) >> 9) + 100 + 0 = 120.
    EXPECT_EQ((std::vector<int16_t>{100, 110, 120, 130, 140, 150}), decoded.pcm);
}

TEST_F(AlacFrameDecoderTest, StereoWeightsAndRawFrames) {
    ASSERT_TRUE(Setup(2, configuration(4)));
    const Channel a{.residuals = {100, -200, 300, -400}};
    const Channel b{.residuals = {1, 2, 3, -4}};
    // Weight 0: channel A is left, channel B right.
    Decoded copied = Decode(build({.channelField = 1, .channels = {a, b}}));
    ASSERT_EQ(0, copied.result) << copied.complaints;
    EXPECT_EQ((std::vector<int16_t>{100, 1, -200, 2, 300, 3, -400, -4}), copied.pcm);

    // Weight 1, shift 1: right = A - (B >> 1), left = right + B.
    Decoded mixed = Decode(build({.channelField = 1, .shift = 1, .weight = 1, .channels = {a, b}}));
    ASSERT_EQ(0, mixed.result) << mixed.complaints;
    EXPECT_EQ((std::vector<int16_t>{101, 100, -199, -201, 302, 299, -402, -398}), mixed.pcm);

    // Stored raw, with its own sample count: only those samples count.
    Decoded raw = Decode(build({.channelField = 1, .notCompressed = true, .hasSize = 3,
                                .raw = {-32768, 32767, 1, -1, 500, -500}}));
    ASSERT_EQ(0, raw.result) << raw.complaints;
    EXPECT_EQ(12u, raw.outputSize);
    EXPECT_EQ((std::vector<int16_t>{-32768, 32767, 1, -1, 500, -500}), raw.pcm);
}

TEST_F(AlacFrameDecoderTest, DeeperSamplesKeepTheirTop16BitsWithTheWastedBitsBelow) {
    struct Case {
        const char* name;
        int channels;
        Frame frame;
        std::vector<int16_t> pcm;
    };
    const Case cases[] = {
        // (A << 8 | wasted) >> 4: 100 * 256 + 0x12 = 25618 gives 1601;
        // -200 * 256 + 0xFF = -50945 gives -3185 (dropped, not rounded).
        {"20-bit stereo, one wasted byte",
         2,
         {.channelField = 1,
          .bitDepth = 20,
          .wastedBytes = 1,
          .wasted = {{0x12, 0xFF, 0x00, 0x80}, {0, 0, 0x0F, 0xF0}},
          .channels = {{.residuals = {100, -200, 2047, -2048}}, {.residuals = {1, -1, 0, 5}}}},
         {1601, 16, -3185, -16, 32752, 0, -32760, 95}},
        {"20-bit mono",
         1,
         {.bitDepth = 20, .channels = {{.residuals = {300000, -500000, 5, -5}}}},
         {18750, -31250, 0, -1}},
        // Mid/side at 24 bits: right = A - (B >> 1), left = right + B.
        {"24-bit stereo, weighted",
         2,
         {.channelField = 1,
          .bitDepth = 24,
          .shift = 1,
          .weight = 1,
          .channels = {{.residuals = {0x7F00, -0x7F00, 256, 0}}, {.residuals = {512, -512, 0, -0x7F00}}}},
         {128, 126, -128, -126, 1, 1, -64, 63}},
        {"24-bit mono, stored raw",
         1,
         {.bitDepth = 24, .notCompressed = true, .raw = {0x7FFFFF, -0x800000, 0x1FF, -1}},
         {32767, -32768, 1, -1}},
        {"16-bit mono, one wasted byte",
         1,
         {.wastedBytes = 1, .wasted = {{0x34, 0x00}}, .channels = {{.residuals = {1, -1}}}},
         {0x134, -256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Setup(c.channels, configuration(uint32_t(c.pcm.size()) / uint32_t(c.channels), c.frame.bitDepth)));
        const Decoded decoded = Decode(build(c.frame));
        ASSERT_EQ(0, decoded.result) << decoded.complaints;
        EXPECT_EQ(c.pcm.size() * 2, decoded.outputSize);
        EXPECT_EQ(c.pcm, decoded.pcm);
    }
}

TEST_F(AlacFrameDecoderTest, UnsupportedAndDamagedFramesAreRefused) {
    const Channel plain{.residuals = {1, 2, 3, 4}};
    struct Case {
        const char* name;
        int channels;
        std::vector<uint8_t> config;
        Frame frame;
        const char* complaint;
    };
    Channel predicted = plain;
    predicted.predictionType = 1;
    Channel tooLong = plain;
    tooLong.coefficients = std::vector<int16_t>(5, 1);
    const Case cases[] = {
        {"32-bit", 1, configuration(4, 32), {.bitDepth = 32, .channels = {plain}},
         "FIXME: unimplemented sample size 32\n"},
        {"prediction type 1", 1, configuration(4), {.channels = {predicted}},
         "FIXME: unhandled predicition type: 1\n"},
        {"channel field 2", 1, configuration(4), {.channelField = 2, .channels = {plain}}, ""},
        {"stereo frame in a mono file", 1, configuration(4), {.channelField = 1, .channels = {plain, plain}}, ""},
        {"no bits left beside the wasted ones", 1, configuration(4), {.wastedBytes = 2, .channels = {plain}}, ""},
        {"own count above the frame length", 1, configuration(4), {.hasSize = 5, .channels = {plain}}, ""},
        {"more coefficients than samples", 1, configuration(4), {.channels = {tooLong}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fflush(_complaints);
        const size_t before = _textSize;
        ASSERT_TRUE(Setup(c.channels, c.config));
        const Decoded decoded = Decode(build(c.frame));
        EXPECT_EQ(-1, decoded.result);
        EXPECT_EQ(c.complaint, decoded.complaints.substr(before));
    }
}

TEST_F(AlacFrameDecoderTest, RunsAndReadsBeyondTheFrameAreRefused) {
    // A quiet history: each residual is followed by a zero run.
    ASSERT_TRUE(Setup(1, configuration(8, 16, kQuietHistory)));
    auto frameWithRun = [](uint32_t run) {
        BitWriter out;
        out.Put(0, 3 + 4 + 12 + 4);
        out.Put(0, 16 + 4 + 4 + 3 + 5); // order 0
        putResidual(out, 3, 16);
        out.Put(0x1FF, 9);
        out.Put(run, 16);
        for (int i = 0; i < 8; ++i)
            out.Put(0, 1 + 9 + 16); // residual 0, then an empty run
        return out.bytes;
    };
    Decoded fits = Decode(frameWithRun(7));
    ASSERT_EQ(0, fits.result) << fits.complaints;
    EXPECT_EQ((std::vector<int16_t>{3, 0, 0, 0, 0, 0, 0, 0}), fits.pcm);
    EXPECT_EQ(-1, Decode(frameWithRun(8)).result);

    // Every cut of a frame: refused, never read past.
    ASSERT_TRUE(Setup(2, configuration(64)));
    Channel loud;
    for (int i = 0; i < 64; ++i)
        loud.residuals.push_back(i * 997 % 30000 - 15000);
    const std::vector<uint8_t> whole = build({.channelField = 1, .channels = {loud, loud}});
    ASSERT_EQ(0, Decode(whole).result);
    for (size_t size = 0; size + 1 < whole.size(); ++size)
        EXPECT_EQ(-1, Decode(std::vector<uint8_t>(whole.begin(), whole.begin() + long(size))).result) << size;
}

TEST_F(AlacFrameDecoderTest, ConfigurationsThatWouldOverrunAreRefused) {
    struct Case {
        const char* name;
        int channels;
        std::vector<uint8_t> config;
        uint32_t capacity;
        bool accepted;
    };
    const Case cases[] = {
        {"4096 stereo", 2, configuration(4096), 0x3E000, true},
        {"the largest frame that fits", 2, configuration(0x3E000 / 4), 0x3E000, true},
        {"one sample more", 2, configuration(0x3E000 / 4 + 1), 0x3E000, false},
        {"frame length 0", 1, configuration(0), 0x3E000, false},
        {"3 channels", 3, configuration(4096), 0x3E000, false},
        {"k limit 32", 1, configuration(4096, 16, kSteadyHistory, 32), 0x3E000, false},
        {"shorter than 48 bytes", 1, std::vector<uint8_t>(47, 0), 0x3E000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.accepted, Setup(c.channels, c.config, c.capacity));
    }
}

} // namespace
