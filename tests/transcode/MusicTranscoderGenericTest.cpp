// The generic transcoder: the layout the decoder delivers wins over the
// recorded one, buffers stay below 32 KiB, and its end and error answers.
#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
#include "transcode/MusicTranscoderGeneric.h"
#include "transcode/TranscodeTestFiles.h"

using namespace tpn_test;

// Each source is decoded as it really is and then compared with the MP3 made from it, so trusting
// the recorded layout of 2 channels at 44100 Hz would show up as wrong length or garbled sound.
TEST(MusicTranscoderGenericTest, SourcesRecordedWithTheWrongLayoutKeepSpeedAndSound) {
    TemporaryFolder folder;
    struct Case {
        const char* file;
        XFileType type;
        bool vbr;
    };
    // Both recorded as 2 channels at 44100 Hz, as the library once did.
    const Case cases[] = {
        {"mono22050.m4a", FILETYPE_M4A, true},
        {"mono22050.m4a", FILETYPE_M4A, false},
        {"mono48.wma", FILETYPE_WMA, true},
        {"mono48.wma", FILETYPE_WMA, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.vbr ? " VBR" : " CBR"));
        const Pcm source = decodeAll(mediaFilePath(c.file));
        const Transcoded out = transcodeAll(mediaFilePath(c.file), c.type, c.vbr, 128, 2, 44100);
        ASSERT_TRUE(out.opened);
        // A last size of 0 is the clean end; an error would leave -1 there instead.
        ASSERT_EQ(0, out.sizes.back());
        writeBytes(folder.File("out.mp3"), out.mp3);
        const Pcm decoded = decodeAll(TpnFilePath::FromNative(folder.File("out.mp3")));
        // Lengths must agree within 5%: for a 10 s source, within half a second.
        EXPECT_NEAR(source.Seconds(), decoded.Seconds(), source.Seconds() * 0.05);

        // The decoded MP3 is brought back to the source rate so both can be compared sample by
        // sample.
        const Pcm back = resample(decoded, source.rate, true);
        const size_t from = size_t(source.rate); // one second in
        // Encoding delays the signal, so the comparison starts one second in, at the lag found to
        // match best, and leaves out a second at each end.
        const int lag = bestLag(source, back, from, 4096, 4000);
        EXPECT_GT(snrDecibels(source, back, lag, from, source.Frames() - 2 * from), 15.0) << "lag " << lag;
    }
}

TEST(MusicTranscoderGenericTest, LoudSourcesNeverGiveBuffersOver32KiB) {
    struct Case {
        const char* file;
        XFileType type;
        bool vbr;
        int bitrate;
        int leastLargest; // the largest buffer is at least this big
    };
    const Case cases[] = {
        {"aac.m4a", FILETYPE_M4A, false, 320, 14000},
        {"aac.m4a", FILETYPE_M4A, true, 0, 3000},
        {"stereo.wma", FILETYPE_WMA, false, 320, 14000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.bitrate));
        const Transcoded out = transcodeAll(mediaFilePath(c.file), c.type, c.vbr, c.bitrate);
        ASSERT_TRUE(out.opened);
        int largest = 0;
        for (int size : out.sizes)
            largest = std::max(largest, size);
        // The lower bound shows that loud input really filled large buffers, so the upper bound is
        // actually tested.
        EXPECT_GT(largest, c.leastLargest);
        // The cap is the encoder's output capacity for its largest block of samples per channel.
        EXPECT_LE(size_t(largest), LameEncoder::OutputCapacity(LameEncoder::kMaxSamplesPerChannel));
        EXPECT_EQ(0, out.sizes.back());
    }
}

TEST(MusicTranscoderGenericTest, EndAndErrorAnswers) {
    TemporaryFolder folder;
    const std::string good = readBytes(mediaPath("aac.m4a"));
    std::string damaged = good;
    // Damage starts 4 bytes into the mdat payload, so the file still opens but its first packet
    // fails.
    for (size_t i = mdatDataOffset(good) + 4; i < good.size(); ++i)
        damaged[i] = char(i * 37);
    writeBytes(folder.File("damaged.m4a"), damaged);

    // Damaged from the first packet on: an error at once, nothing flushed.
    LogCapture log;
    MusicTranscoderGeneric damagedTranscoder(128, TpnFilePath::FromNative(folder.File("damaged.m4a")), FILETYPE_M4A,
                                             0, 0, 2, 44100, true);
    ASSERT_TRUE(damagedTranscoder.Open());
    int size = 0;
    EXPECT_EQ(nullptr, damagedTranscoder.GetNextMp3Buffer(size));
    // An error is a null buffer with size -1, logged once; the call after it reports the end (0),
    // not the error again.
    EXPECT_EQ(-1, size);
    EXPECT_EQ(1u, log.Count("Stream conversion failed for file " + folder.File("damaged.m4a")));
    EXPECT_EQ(nullptr, damagedTranscoder.GetNextMp3Buffer(size));
    EXPECT_EQ(0, size);

    // A whole file: the flush brings the last frames, then the end for ever.
    MusicTranscoderGeneric transcoder(128, mediaFilePath("mono-aac.m4a"), FILETYPE_M4A, 0, 0, 2, 44100, false);
    ASSERT_TRUE(transcoder.Open());
    // The encoder follows the mono source even though 2 channels were asked for.
    EXPECT_EQ(1, transcoder.Encoder().Channels());
    std::string mp3;
    while (const unsigned char* bytes = transcoder.GetNextMp3Buffer(size))
        mp3.append(reinterpret_cast<const char*>(bytes), size_t(size));
    EXPECT_EQ(0, size);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nullptr, transcoder.GetNextMp3Buffer(size));
        EXPECT_EQ(0, size);
    }
    // 2 s at 44100 Hz is 88200 samples; at 1152 samples per MP3 frame, that needs at least 77
    // frames.
    EXPECT_GE(mp3Frames(mp3).size() * 1152, 2u * 44100);
}
