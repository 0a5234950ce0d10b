// The PCM layer over libav: lengths, exact starts (against ffmpeg's own
// decode of the whole file), the end pattern, damaged and cut files,
// protected files and the block size.
#include <algorithm>

#include <gtest/gtest.h>

#include "DecoderFixtures.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
#include "transcode/PcmDecoderAv.h"
#include "transcode/TranscodeTestFiles.h"

using namespace tpn_test;

namespace {

std::string utf16(const std::string& ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

} // namespace

TEST(PcmDecoderAvTest, DeliversTheWholeSourceInBlocksOfAtMost16384Samples) {
    struct Case {
        const char* file;
        int channels;
        int rate;
        double seconds;
        int frameSamples;
    };
    const Case cases[] = {
        {"aac.m4a", 2, 44100, 5, 1024},
        {"mono22050.m4a", 1, 22050, 33, 1024},
        {"mono-aac.m4a", 1, 44100, 2, 1024},
        {"stereo.wma", 2, 44100, 6, 2048},
        {"mono48.wma", 1, 48000, 10, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int last = 9;
        int largest = 0;
        const Pcm pcm = decodeAll(mediaFilePath(c.file), 0, &last, &largest);
        EXPECT_EQ(0, last);
        EXPECT_EQ(c.channels, pcm.channels);
        EXPECT_EQ(c.rate, pcm.rate);
        EXPECT_NEAR(c.seconds * c.rate, double(pcm.Frames()), c.frameSamples);
        EXPECT_EQ(PcmDecoder::kMaxSamplesPerChannel, largest);
    }
}

TEST(PcmDecoderAvTest, EndsWithOnesThenZeroForEver) {
    PcmDecoderAv decoder;
    ASSERT_TRUE(decoder.Init(mediaFilePath("mono-aac.m4a"), 0, 0));
    std::vector<int> results;
    for (int i = 0; i < 12; ++i)
        results.push_back(decoder.WaitForUpdate());
    // 2 s at 44100 Hz in blocks of 16384: six blocks, then the end.
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}), results);
    int count = -1;
    decoder.GetBuffer(count);
    EXPECT_EQ(0, count);
}

TEST(PcmDecoderAvTest, StartInSecondsIsExact) {
    const Pcm whole = decodeAll(mediaFilePath("mono22050.m4a"));
    const Pcm from30 = decodeAll(mediaFilePath("mono22050.m4a"), 30);
    ASSERT_EQ(whole.rate, from30.rate);
    EXPECT_NEAR(3.0 * whole.rate, double(from30.Frames()), 1024);
    // The first second after the start matches the whole decode from 30 s on.
    Pcm tail = whole;
    tail.samples.erase(tail.samples.begin(), tail.samples.begin() + 30 * whole.rate);
    EXPECT_EQ(0, bestLag(tail, from30, 0, 2000, 300));
    EXPECT_GT(snrDecibels(tail, from30, 0, 0, size_t(whole.rate)), 30.0);

    // A start past the end gives the end at once.
    EXPECT_EQ(0u, decodeAll(mediaFilePath("mono-aac.m4a"), 60).Frames());
}

TEST(PcmDecoderAvTest, StartsWhereFfmpegsDecodeDoesSampleForSample) {
    struct Case {
        const char* format;
        int rate;
        int channels;
    };
    const Case cases[] = {{"mp3", 44100, 2}, {"mp3", 22050, 1}, {"wma", 44100, 2}, {"aac", 44100, 2}};
    for (const Case& c : cases) {
        const std::string& path = sweep(c.format, c.rate, c.channels);
        const std::vector<int16_t> reference = ffmpegDecode(path);
        for (int start : {0, 10}) {
            SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.rate) + " from " + std::to_string(start));
            const Pcm ours = decodeAll(TpnFilePath::FromNative(path), start);
            ASSERT_EQ(c.channels, ours.channels);
            ASSERT_EQ(c.rate, ours.rate);
            Pcm tail{c.channels, c.rate, {}};
            tail.samples.assign(reference.begin() + ptrdiff_t(start) * c.rate * c.channels, reference.end());
            EXPECT_EQ(tail.samples.size(), ours.samples.size());
            if (start > 0 && std::string(c.format) == "aac") {
                // After a seek the AAC decoder's state differs a little: the
                // same samples, nearly (its last two frames differ more).
                EXPECT_EQ(0, bestLag(tail, ours, 0, 4000, 2048));
                EXPECT_GE(snrDecibels(tail, ours, 0, 0, tail.Frames() - 2048), 72.0);
                continue;
            }
            const auto mismatch = std::mismatch(tail.samples.begin(), tail.samples.end(), ours.samples.begin(),
                                                ours.samples.end());
            EXPECT_TRUE(mismatch.first == tail.samples.end())
                << "first difference at value " << (mismatch.first - tail.samples.begin());
        }
    }
}

TEST(PcmDecoderAvTest, DamagedAndCutFiles) {
    TemporaryFolder folder;
    const std::string good = readBytes(mediaPath("aac.m4a"));
    const size_t data = mdatDataOffset(good);

    // A damaged middle: the decoder rejects the packets there.
    std::string damaged = good;
    for (size_t i = data + (good.size() - data) / 2; i < data + (good.size() - data) / 2 + 4000; ++i)
        damaged[i] = char(i * 37);
    writeBytes(folder.File("damaged.m4a"), damaged);
    int last = 9;
    const Pcm part = decodeAll(TpnFilePath::FromNative(folder.File("damaged.m4a")), 0, &last);
    EXPECT_EQ(-1, last);
    EXPECT_GT(part.Frames(), 0u);

    // A cut download: what is there, then the end.
    writeBytes(folder.File("cut.m4a"), good.substr(0, data + (good.size() - data) / 2));
    const Pcm cut = decodeAll(TpnFilePath::FromNative(folder.File("cut.m4a")), 0, &last);
    EXPECT_EQ(0, last);
    EXPECT_NEAR(2.5, cut.Seconds(), 0.3);

    // Not audio at all.
    LogCapture log;
    writeBytes(folder.File("text.m4a"), std::string(5000, 'x'));
    PcmDecoderAv decoder;
    EXPECT_FALSE(decoder.Init(TpnFilePath::FromNative(folder.File("text.m4a")), 0, 0));
    EXPECT_EQ(1u, log.Count("Audio type unrecognized, file " + folder.File("text.m4a")));
}

TEST(PcmDecoderAvTest, ProtectedFilesAreRefused) {
    TemporaryFolder folder;
    std::string drms = readBytes(mediaPath("aac.m4a"));
    const size_t entry = drms.find("mp4a");
    ASSERT_NE(std::string::npos, entry);
    drms.replace(entry, 4, "drms");
    writeBytes(folder.File("drms.m4a"), drms);

    // A content-encryption object in a Windows Media header (written over
    // the composer text, which is long enough for a GUID and a size).
    std::string wma = readBytes(mediaPath("stereo.wma"));
    const std::string composer = utf16("Fixture Composer");
    const size_t text = wma.find(composer);
    ASSERT_NE(std::string::npos, text);
    const unsigned char guid[16] = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                    0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
    wma.replace(text, 16, reinterpret_cast<const char*>(guid), 16);
    writeBytes(folder.File("protected.wma"), wma);

    for (const char* name : {"drms.m4a", "protected.wma"}) {
        SCOPED_TRACE(name);
        LogCapture log;
        PcmDecoderAv decoder;
        EXPECT_FALSE(decoder.Init(TpnFilePath::FromNative(folder.File(name)), 0, 0));
        EXPECT_EQ(1u, log.CountContaining("Protected audio file cannot be decoded: "));
    }
}
