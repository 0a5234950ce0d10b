// The factory, the encoder wrapper and the MP3 that LAME 3.100 makes from
// the settings the serving side asks for, read back from the frame headers.
#include <set>

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "transcode/LameEncoder.h"
#include "transcode/MusicTranscoderGeneric.h"
#include "transcode/MusicTranscoderMp3.h"
#include "transcode/TranscodeTestFiles.h"

using namespace tpn_test;

namespace {

std::unique_ptr<MusicTranscoder> create(XFileType type, const std::string& file = "aac.m4a") {
    return MusicTranscoder::Create(128, mediaFilePath(file), type, 0, 0, 2, 44100, true);
}

} // namespace

TEST(TranscoderFactoryTest, Mp3GoesToTheMp3TranscoderAndTheOtherTypesToTheGenericOne) {
    EXPECT_NE(nullptr, dynamic_cast<MusicTranscoderMp3*>(create(FILETYPE_MP3).get()));
    for (XFileType type : {FILETYPE_M4P, FILETYPE_M4V, FILETYPE_M4A, FILETYPE_WMA, FILETYPE_ALAC})
        EXPECT_NE(nullptr, dynamic_cast<MusicTranscoderGeneric*>(create(type).get())) << type;
}

TEST(TranscoderFactoryTest, UnsupportedTypesFailToOpen) {
    LogCapture log;
    auto flac = create(FILETYPE_FLAC);
    EXPECT_EQ(1u, log.CountContaining("Assertion failure <_fileType == FILETYPE_MP3 || _fileType == FILETYPE_WMA"));
    EXPECT_FALSE(flac->Open());
    EXPECT_TRUE(log.Has("FileType 8 not supported by this transcoder"));
    int size = 7;
    EXPECT_EQ(nullptr, flac->GetNextMp3Buffer(size));
    EXPECT_EQ(-1, size);

    // An AAC file given as ALAC: its sample entry is refused, a clear failure.
    log.Clear();
    EXPECT_FALSE(create(FILETYPE_ALAC)->Open());
    EXPECT_EQ(1u, log.CountContaining("Could not initialize the PCM Stream for file "));

    log.Clear();
    EXPECT_FALSE(create(FILETYPE_M4A, "missing.m4a")->Open());
    EXPECT_EQ(1u, log.CountContaining("Audio type unrecognized, file "));
    EXPECT_EQ(1u, log.CountContaining("Could not initialize the PCM Stream for file "));
}

TEST(TranscoderFactoryTest, EncoderDefaultsAndBufferSizes) {
    LogCapture log;
    LameEncoder encoder(0, 0, true, 128);
    EXPECT_EQ(1u, log.Count(LogCapture::Assertion("_numChannels && _sampleRate")));
    EXPECT_EQ(2, encoder.Channels());
    EXPECT_EQ(44100, encoder.SampleRate());

    EXPECT_EQ(7948u, LameEncoder::OutputCapacity(576));
    EXPECT_EQ(28499u, LameEncoder::OutputCapacity(LameEncoder::kMaxSamplesPerChannel));

    // 1152 stereo values are 576 samples per channel; a second of them
    // makes frames, and the flush gives the rest.
    std::vector<int16_t> pcm(1152);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t((i * 977) % 20000 - 10000);
    int total = 0;
    for (int i = 0; i < 80; ++i) {
        int size = -5;
        auto mp3 = encoder.Encode(pcm.data(), int(pcm.size()), size);
        ASSERT_NE(nullptr, mp3);
        ASSERT_GE(size, 0);
        ASSERT_LE(size_t(size), LameEncoder::OutputCapacity(576));
        total += size;
    }
    EXPECT_GT(total, 0);
    int flushed = -5;
    auto rest = encoder.Flush(flushed);
    EXPECT_GT(flushed, 0);
    EXPECT_LE(flushed, LameEncoder::kFlushBufferSize);
}

TEST(TranscoderFactoryTest, LameChoicesReadFromTheFrameHeaders) {
    struct Case {
        const char* file;
        XFileType type;
        bool vbr;
        int bitrate;
        int frameBitrate; // 0: varies
        int rate;
        bool mono;
    };
    const Case cases[] = {
        // CBR 64: MPEG-2 at 24 kHz, 64 kbit/s in every frame.
        {"aac.m4a", FILETYPE_M4A, false, 64, 64, 24000, false},
        {"stereo.wma", FILETYPE_WMA, false, 64, 64, 24000, false},
        // VBR quality 7 from 44.1 kHz comes out at 32 kHz.
        {"aac.m4a", FILETYPE_M4A, true, 0, 0, 32000, false},
        // 128, LAME's own default of the mean bitrate, holds for mono too.
        {"mono-aac.m4a", FILETYPE_M4A, false, 128, 128, 44100, true},
        {"aac.m4a", FILETYPE_M4A, false, 128, 128, 44100, false},
        {"cbr192.mp3", FILETYPE_MP3, false, 64, 64, 24000, false},
        {"mono.mp3", FILETYPE_MP3, false, 128, 128, 44100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.vbr ? " VBR" : " CBR ") + std::to_string(c.bitrate));
        const Transcoded out = transcodeAll(mediaFilePath(c.file), c.type, c.vbr, c.bitrate);
        ASSERT_TRUE(out.opened);
        EXPECT_EQ(0, out.sizes.back());
        const std::vector<Mp3Frame> frames = mp3Frames(out.mp3);
        ASSERT_GT(frames.size(), 20u);
        size_t covered = frames.back().offset;
        EXPECT_LT(out.mp3.size() - covered, 2000u) << "frames do not run to the end";
        std::set<int> bitrates;
        for (const Mp3Frame& frame : frames) {
            ASSERT_EQ(c.rate, frame.rate);
            ASSERT_EQ(c.mono, frame.mono);
            bitrates.insert(frame.bitrate);
        }
        if (c.frameBitrate) {
            EXPECT_EQ(std::set<int>{c.frameBitrate}, bitrates);
        } else {
            EXPECT_GT(bitrates.size(), 1u);
        }
        if (c.rate == 24000) {
            EXPECT_EQ(0xFF, frames[0].bytes[0]);
            EXPECT_EQ(0xF3, frames[0].bytes[1]);
        }
    }
}
