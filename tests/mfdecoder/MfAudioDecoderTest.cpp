/*
 * Drives the decoder library through the function table that MfAudioDecoderBinding binds: create
 * with a buffer size, init with a UTF-16 path and a start second, then waitForUpdate until it
 * returns something other than 1, taking each block with getBuffer, and finally destroy. A return
 * of 0 from waitForUpdate is the end and -1 a failure. Decoded lengths are checked against the
 * expected durations, and samples against ffmpeg and the transcoders' Apple Lossless decoder.
 * Refused inputs, short buffers, failing files and destroying running decoders are covered too.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "DecoderFixtures.h"
#include "foundation/TpnWrapUnicode.h"
#include "mfdecoder/MfAudioDecoderBinding.h"
#include "support/LogCapture.h"
#include "transcode/TranscodeTestFiles.h"

namespace {

using tpn_test::LogCapture;

// Must be at least FIFOSTREAM_BUF_LEN bytes; ShortBufferFailsEveryRead shows that 131071 makes
// every read fail.
constexpr int kBufferSize = 253952;

// UTF-8 to UTF-16 for init; UTF-16 never needs more code units than UTF-8 has bytes, so
// text.size() + 1 is room enough.
std::u16string utf16(const std::string& text) {
    std::u16string result(text.size() + 1, u'\0');
    const auto* source = reinterpret_cast<const unsigned char*>(text.data());
    char16_t* target = result.data();
    EXPECT_EQ(kConversionOk, utf8ToUtf16(&source, source + text.size(), &target, target + result.size()));
    // The converter advances target, so this trims to the units written; for example "é", two
    // UTF-8 bytes, ends as one unit.
    result.resize(static_cast<size_t>(target - result.data()));
    return result;
}

// Binds on every call and returns the bound table; a failed binding marks the test failed.
const MfAudioDecoderFunctions& library() {
    EXPECT_TRUE(MfAudioDecoderBinding::BindLibrary());
    return MfAudioDecoderBinding::Functions();
}

struct Decoded {
    bool initialized = false;
    std::vector<int16_t> values;
    // Stays 1 when init fails, because the loop never runs.
    int last = 1; // the final Wait result
    int pieces = 0;
    int largestPiece = 0; // in bytes
};

// Collects every block until waitForUpdate stops returning 1; a null handle from create returns
// with initialized false, and destroy runs whether or not init succeeded.
Decoded decode(const std::u16string& path, int startSeconds = 0, int bufferSize = kBufferSize) {
    const MfAudioDecoderFunctions& f = library();
    Decoded result;
    PcmDecoderHandle decoder = f.create(0, bufferSize);
    if (!decoder)
        return result;
    result.initialized = f.init(decoder, path.c_str(), startSeconds);
    if (result.initialized) {
        while ((result.last = f.waitForUpdate(decoder)) == 1) {
            int count = 0;
            const int16_t* values = f.getBuffer(decoder, &count);
            result.values.insert(result.values.end(), values, values + count);
            ++result.pieces;
            // count is in 16-bit values, so bytes are twice count.
            result.largestPiece = std::max(result.largestPiece, count * 2);
        }
    }
    f.destroy(decoder);
    return result;
}

// Converts a UTF-8 fixture path and uses the default buffer size.
Decoded decode(const std::string& path, int startSeconds = 0) { return decode(utf16(path), startSeconds); }

// The threads of this process, counted from /proc.
int threadCount() {
    int count = 0;
    // Each entry in /proc/self/task is one thread; entries starting with a dot (".", "..") are
    // skipped, and an unreadable folder counts as 0.
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

// 32 s of stereo at 44100 Hz is 32 * 44100 * 2 = 2822400 values, within 8820, which is 0.1 s;
// pieces of at most 131072 bytes (65536 values) force more than one piece.
TEST(MfAudioDecoderTest, WholeMp3ComesInBoundedPiecesThenTheEnd) {
    const Decoded decoded = decode(tpn_test::silenceThenToneMp3());
    ASSERT_TRUE(decoded.initialized);
    EXPECT_EQ(0, decoded.last);
    EXPECT_GT(decoded.pieces, 1);
    EXPECT_LE(decoded.largestPiece, 131072);
    EXPECT_NEAR(32.0 * 44100 * 2, double(decoded.values.size()), 0.1 * 44100 * 2);
}

// One channel gives one value per sample: 3 * 22050 = 66150 values.
TEST(MfAudioDecoderTest, MonoFileGivesOneValuePerSample) {
    const Decoded decoded = decode(tpn_test::mono22050Mp3());
    ASSERT_TRUE(decoded.initialized);
    EXPECT_EQ(0, decoded.last);
    EXPECT_NEAR(3.0 * 22050, double(decoded.values.size()), 0.1 * 22050);
}

// Starting at 30 s leaves 2 s, about 176400 values; the first 4410 stereo frames (8820 values)
// must peak above 3000.
TEST(MfAudioDecoderTest, StartSkipsToThePositionAsked) {
    const Decoded decoded = decode(tpn_test::silenceThenToneMp3(), 30);
    ASSERT_TRUE(decoded.initialized);
    EXPECT_EQ(0, decoded.last);
    EXPECT_NEAR(2.0 * 44100 * 2, double(decoded.values.size()), 0.1 * 44100 * 2);
    // The tone is heard within the first tenth of a second.
    int loudest = 0;
    for (size_t i = 0; i < std::min<size_t>(decoded.values.size(), 4410 * 2); ++i)
        loudest = std::max(loudest, std::abs(int(decoded.values[i])));
    EXPECT_GT(loudest, 3000);
}

// Starting at 10 s must match ffmpeg's full decode from value 10 * 44100 * 2 = 882000 on; the
// four-iterator std::equal also requires equal lengths.
TEST(MfAudioDecoderTest, StartsWhereFfmpegsDecodeDoesSampleForSample) {
    for (const char* format : {"mp3", "wma"}) {
        const std::string& path = tpn_test::sweep(format, 44100, 2);
        const std::vector<int16_t> reference = tpn_test::ffmpegDecode(path);
        for (int start : {0, 10}) {
            SCOPED_TRACE(std::string(format) + " from " + std::to_string(start));
            const Decoded decoded = decode(path, start);
            ASSERT_TRUE(decoded.initialized);
            EXPECT_EQ(0, decoded.last);
            EXPECT_TRUE(std::equal(reference.begin() + start * 44100 * 2, reference.end(), decoded.values.begin(),
                                   decoded.values.end()));
        }
    }
}

// The Apple Lossless decoder of the transcoders gives the library's 16-bit
// output of deeper files: their top 16 bits.
TEST(MfAudioDecoderTest, DeepAppleLosslessMatchesTheTranscodersOwnDecoder) {
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const std::string& path = tpn_test::sweep("alac24", 44100, channels, 3);
        const Decoded decoded = decode(path);
        ASSERT_TRUE(decoded.initialized);
        const tpn_test::Pcm ours = tpn_test::decodeAs(TpnFilePath::FromNative(path), FILETYPE_ALAC);
        EXPECT_EQ(channels, ours.channels);
        // 3 s at 44100 Hz gives 132300 values per channel.
        EXPECT_EQ(size_t(3 * 44100 * channels), ours.samples.size());
        EXPECT_TRUE(ours.samples == decoded.values)
            << ours.samples.size() << " values against " << decoded.values.size();
    }
}

TEST(MfAudioDecoderTest, InitRefusesWhatItCannotDecode) {
    std::u16string lone = utf16("/tmp/x");
    // Puts an unpaired high surrogate after "/t", so the path is not valid UTF-16.
    lone.insert(lone.begin() + 2, char16_t(0xD800));
    struct Case {
        const char* name;
        std::u16string path;
        int start;
    };
    // Each of these must fail init: a missing file, a file with no audio, an invalid path and a
    // negative start.
    for (const Case& c : {
             Case{"missing file", utf16("/nonexistent/folder/file.mp3"), 0},
             Case{"video only", utf16(tpn_test::videoOnly()), 0},
             Case{"lone surrogate", lone, 0},
             Case{"negative start", utf16(tpn_test::mono22050Mp3()), -1},
         }) {
        const Decoded decoded = decode(c.path, c.start);
        EXPECT_FALSE(decoded.initialized) << c.name;
    }
}

TEST(MfAudioDecoderTest, OtherLayoutsAndNamesDecode) {
    struct Case {
        const char* name;
        std::string path;
        double expectedValues;
    };
    // The expected counts are the values the decoder is meant to give; for six channels, 2 s at
    // 48000 Hz with two values per frame, 192000 values.
    for (const Case& c : {
             Case{"video then audio", tpn_test::videoThenAudio(), 2.0 * 44100},
             Case{"six channels", tpn_test::sixChannels(), 2.0 * 48000 * 2},
             Case{"odd name", tpn_test::oddlyNamedMp3(), 3.0 * 22050},
         }) {
        const Decoded decoded = decode(c.path);
        ASSERT_TRUE(decoded.initialized) << c.name;
        EXPECT_EQ(0, decoded.last) << c.name;
        // Allows 5 %, for example 4800 values of 96000 in the six-channel case.
        EXPECT_NEAR(c.expectedValues, double(decoded.values.size()), c.expectedValues / 20) << c.name;
    }
}

// Damaged AAC still initializes and yields some blocks before waitForUpdate ends with -1 instead
// of 0.
TEST(MfAudioDecoderTest, RejectedPacketsEndTheStreamWithAFailure) {
    const Decoded decoded = decode(tpn_test::corruptAac());
    ASSERT_TRUE(decoded.initialized);
    EXPECT_GT(decoded.pieces, 0);
    EXPECT_EQ(-1, decoded.last);
}

TEST(MfAudioDecoderTest, ShortBufferFailsEveryRead) {
    LogCapture log;
    // One byte under FIFOSTREAM_BUF_LEN: init succeeds, but no block is ever delivered.
    const Decoded decoded = decode(utf16(tpn_test::mono22050Mp3()), 0, 131071);
    ASSERT_TRUE(decoded.initialized);
    EXPECT_EQ(0, decoded.pieces);
    EXPECT_EQ(-1, decoded.last);
    // The failure appears at each level: the FIFO assertion, the byte stream's Read, and the
    // decoder's FIFO read.
    EXPECT_TRUE(log.Has(LogCapture::Assertion("bufferSize >= FIFOSTREAM_BUF_LEN")));
    EXPECT_TRUE(log.Has("FifoByteStream Read failed"));
    EXPECT_TRUE(log.Has("FIFO read failed"));
}

TEST(MfAudioDecoderTest, DestroyAcceptsNullAndStopsARunningDecoder) {
    const MfAudioDecoderFunctions& f = library();
    // A null handle must be accepted.
    f.destroy(nullptr);
    const int before = threadCount();
    PcmDecoderHandle decoder = f.create(0, kBufferSize);
    ASSERT_TRUE(f.init(decoder, utf16(tpn_test::silenceThenToneMp3()).c_str(), 0));
    ASSERT_EQ(1, f.waitForUpdate(decoder));
    // Destroys a decoder that is still running after its first block.
    f.destroy(decoder);
    // The session's threads are gone; the shared standard queue may stay.
    EXPECT_LE(threadCount(), before + 1);
}

// Two decoders of one file: destroying one from another thread must not cut short the other, which
// still reaches 0 after about 3 s of mono.
TEST(MfAudioDecoderTest, TwoDecodersRunApartOneDestroyedEarly) {
    const MfAudioDecoderFunctions& f = library();
    const std::u16string path = utf16(tpn_test::mono22050Mp3());
    PcmDecoderHandle early = f.create(0, kBufferSize);
    PcmDecoderHandle full = f.create(0, kBufferSize);
    ASSERT_TRUE(f.init(early, path.c_str(), 0));
    ASSERT_TRUE(f.init(full, path.c_str(), 0));
    ASSERT_EQ(1, f.waitForUpdate(early));
    std::thread stopper([&] { f.destroy(early); });
    size_t values = 0;
    int result = 0;
    while ((result = f.waitForUpdate(full)) == 1) {
        int count = 0;
        f.getBuffer(full, &count);
        values += static_cast<size_t>(count);
    }
    stopper.join();
    f.destroy(full);
    EXPECT_EQ(0, result);
    EXPECT_NEAR(3.0 * 22050, double(values), 0.1 * 22050);
}

} // namespace
