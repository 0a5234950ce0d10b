// The factory, the encoder wrapper and the MP3 that LAME 3.100 makes from
// the settings the serving side asks for, read back from the frame headers.
#include <set>

#include <gtest/gtest.h>

#include "DecoderFixtures.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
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

namespace {

struct Source {
    const char* format;
    XFileType type;
    int rate;
    int channels;
};

// Three seconds of each layout in each format a buddy is sent as MP3 made here.
std::vector<Source> layouts() {
    std::vector<Source> sources;
    for (const auto& [format, type] : {std::pair{"aac", FILETYPE_M4A}, {"alac", FILETYPE_ALAC}, {"alac24", FILETYPE_ALAC},
                                       {"mp3", FILETYPE_MP3}})
        for (const auto& [rate, channels] : {std::pair{22050, 1}, {44100, 1}, {48000, 2}})
            sources.push_back({format, type, rate, channels});
    return sources;
}

std::string describe(const Source& source) {
    return std::string(source.format) + " " + std::to_string(source.rate) + " Hz " +
           (source.channels == 1 ? "mono" : "stereo");
}

} // namespace

TEST(TranscoderFactoryTest, ConstantRatesHoldForEverySourceLayout) {
    TemporaryFolder folder;
    for (const Source& source : layouts()) {
        const std::string& path = sweep(source.format, source.rate, source.channels, 3);
        for (int bitrate : {96, 128, 160}) {
            SCOPED_TRACE(describe(source) + " CBR " + std::to_string(bitrate));
            const Transcoded out = transcodeAll(TpnFilePath::FromNative(path), source.type, false, bitrate);
            ASSERT_TRUE(out.opened);
            writeBytes(folder.File("out.mp3"), out.mp3);
            const ProbedAudio probed = ffprobeAudio(folder.File("out.mp3"));
            EXPECT_EQ(bitrate * 1000L, probed.bitrate);
            EXPECT_EQ(source.channels, probed.channels);
            std::set<int> bitrates;
            for (const Mp3Frame& frame : mp3Frames(out.mp3))
                bitrates.insert(frame.bitrate);
            EXPECT_EQ(std::set<int>{bitrate}, bitrates);
        }
    }
}

TEST(TranscoderFactoryTest, VariableRatesAreTheCommandLineEncodersOnTheSameSource) {
    TemporaryFolder folder;
    for (const Source& source : layouts()) {
        SCOPED_TRACE(describe(source));
        const std::string& path = sweep(source.format, source.rate, source.channels, 3);
        const Transcoded out = transcodeAll(TpnFilePath::FromNative(path), source.type, true, 0);
        ASSERT_TRUE(out.opened);
        const std::string options = " -V 7 -t --noreplaygain ";
        std::string command = "lame --quiet --mp3input" + options + "'" + path + "' OUT";
        if (source.type != FILETYPE_MP3) {
            // The command line reads the PCM our decoder gives.
            const Pcm pcm = decodeAs(TpnFilePath::FromNative(path), source.type);
            const std::string raw = folder.File(describe(source) + ".pcm");
            writeBytes(raw, std::string(reinterpret_cast<const char*>(pcm.samples.data()), pcm.samples.size() * 2));
            command = "lame --quiet -r -s " + std::to_string(pcm.rate / 1000.0) +
                      " --bitwidth 16 --signed --little-endian -m " + (pcm.channels == 2 ? "j" : "m") + options +
                      "'" + raw + "' OUT";
        }
        const std::string lame = readBytes(madeBy("vbr " + describe(source) + ".mp3", command));
        EXPECT_TRUE(out.mp3 == lame) << out.mp3.size() << " bytes against " << lame.size();
    }
}
