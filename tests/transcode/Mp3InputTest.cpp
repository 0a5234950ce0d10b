// The MP3 input scan and the MP3 transcoder: tags and junk ahead of the
// first frame, the frame-header test, start points, mono sources and
// damaged files.
#include <cstring>

#include <gtest/gtest.h>

#include "DecoderFixtures.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
#include "transcode/Mp3Input.h"
#include "transcode/MusicTranscoderMp3.h"
#include "transcode/TranscodeTestFiles.h"

using namespace tpn_test;

namespace {

// A fixture's frames without its ID3v2 tag.
std::string rawFrames(const std::string& name) {
    const std::string bytes = readBytes(mediaPath(name));
    if (bytes.compare(0, 3, "ID3") != 0)
        return bytes;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = (size_t(b[6]) << 21) | (size_t(b[7]) << 14) | (size_t(b[8]) << 7) | b[9];
    return bytes.substr(10 + size);
}

struct Scan {
    int initResult = -2;
    mp3data_struct info{};
    long samples = 0; // per channel, to the end
};

// decode_initfile over the bytes, then every frame to the end.
Scan scan(const std::string& bytes) {
    Scan result;
    FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    Mp3Decoder decoder;
    result.initResult = decode_initfile(file, decoder, result.info);
    if (result.initResult == 0) {
        int16_t left[kMp3MaxFrameSamples];
        int16_t right[kMp3MaxFrameSamples];
        int samples = 0;
        while ((samples = mp3DecodeFromFile(decoder, left, file, right, result.info)) > 0)
            result.samples += samples;
    }
    fclose(file);
    return result;
}

} // namespace

TEST(Mp3InputTest, FrameHeaderTruthTable) {
    struct Case {
        unsigned char bytes[4];
        bool header;
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x04}, true},  // MPEG-1 Layer III, 128 kbit/s, 44100 Hz
        {{0xFF, 0xF3, 0x80, 0xC4}, true},  // MPEG-2, mono
        {{0xFF, 0xE3, 0x10, 0x00}, true},  // MPEG-2.5
        {{0xFF, 0xFA, 0x00, 0x00}, true},  // free format, with CRC
        {{0xFE, 0xFB, 0x90, 0x04}, false}, // no sync
        {{0xFF, 0xDB, 0x90, 0x04}, false}, // sync cut short
        {{0xFF, 0xEB, 0x90, 0x04}, false}, // reserved version
        {{0xFF, 0xFD, 0x90, 0x04}, false}, // Layer II
        {{0xFF, 0xFF, 0x90, 0x04}, false}, // Layer I
        {{0xFF, 0xF9, 0x90, 0x04}, false}, // reserved layer
        {{0xFF, 0xFB, 0xF0, 0x04}, false}, // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x04}, false}, // reserved sample rate
        {{0xFF, 0xFB, 0x90, 0x06}, false}, // reserved emphasis
        {{0xFF, 0xFB, 0x90, 0x07}, true},  // CCITT emphasis
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.header, isMp3FrameHeader(c.bytes)) << std::hex << int(c.bytes[1]) << " " << int(c.bytes[2])
                                                       << " " << int(c.bytes[3]);
}

TEST(Mp3InputTest, FindsTheFirstFrameBehindTagsHeadersAndJunk) {
    const std::string frames = rawFrames("mono.mp3");
    const Scan plain = scan(frames);
    ASSERT_EQ(0, plain.initResult);
    EXPECT_EQ(1, plain.info.stereo);
    EXPECT_EQ(44100, plain.info.samplerate);
    EXPECT_GT(plain.samples, 80000);

    // Inside the skipped bytes lie a stereo frame header and Layer I and II
    // headers: a wrong skip would start there (or a frame later).
    std::string tagBody(257, '\0');
    std::memcpy(&tagBody[40], "\xFF\xFB\x90\x04", 4);
    std::memcpy(&tagBody[250], "\xFF\xFD\x90\x04", 4);
    const std::string id3 = std::string("ID3\x03\x00\x00\x00\x00\x02\x01", 10) + tagBody;
    const std::string aid = std::string("AiD\x01\x10\x00", 6) + std::string("\xFF\xFB\x90\x04\xFF\xFB\x90\x04", 8) +
                            std::string(2, '\0');
    const std::string junk = std::string("junk\xFF\xFD\x90\x04\xFF\xFF\x90\x04\xFF", 13);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"ID3v2 tag of 257 bytes", id3 + frames},
        {"album-id header", aid + frames},
        {"junk and Layer I/II headers", junk + frames},
        {"all of them", id3 + aid + junk + frames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scan found = scan(c.bytes);
        ASSERT_EQ(0, found.initResult);
        EXPECT_EQ(1, found.info.stereo);
        EXPECT_EQ(plain.samples, found.samples);
    }
}

TEST(Mp3InputTest, HostileStartsEndCleanly) {
    struct Case {
        const char* what;
        std::string bytes;
        bool noStream; // decode_initfile must give -1
    };
    const Case cases[] = {
        {"empty", "", true},
        {"tag larger than the file", std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + rawFrames("mono.mp3"), true},
        {"album-id length below its header", std::string("AiD\x01\x00\x00", 6) + std::string(300, '\x55'), true},
        {"Layer I headers only", std::string(2000, '\xFF'), true},
        {"false syncs only", [] {
             std::string bytes;
             for (int i = 0; i < 500; ++i)
                 bytes += std::string("\xFF\xFB\x90\x04", 4) + std::string(50, char(i));
             return bytes;
         }(),
         false},
    };
    // Each scan ends (no hang, no read past the bytes), with -1 where no
    // stream can be found.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scan found = scan(c.bytes);
        if (c.noStream) {
            EXPECT_EQ(-1, found.initResult);
        }
        EXPECT_LT(found.samples, 100000);
    }
}

TEST(Mp3InputTest, StartPoints) {
    EXPECT_EQ(1999938u, mp3StartOffset(4000000, 16383));
    EXPECT_EQ(0u, mp3StartOffset(4000000, 0));
    EXPECT_EQ(4000000u, mp3StartOffset(4000000, 32767));

    // Half-way into a file gives about half of it; past the end, no start.
    const Transcoded whole = transcodeAll(mediaFilePath("cbr128.mp3"), FILETYPE_MP3, false, 128);
    const Transcoded half = transcodeAll(mediaFilePath("cbr128.mp3"), FILETYPE_MP3, false, 128, 2, 44100, 1, 16383);
    ASSERT_TRUE(whole.opened);
    ASSERT_TRUE(half.opened);
    EXPECT_NEAR(double(whole.mp3.size()) / 2, double(half.mp3.size()), whole.mp3.size() / 10.0);
    EXPECT_FALSE(transcodeAll(mediaFilePath("cbr128.mp3"), FILETYPE_MP3, false, 128, 2, 44100, 1, 32767).opened);
}

TEST(Mp3InputTest, TranscodesToTheEndAndStaysThere) {
    auto transcoder = MusicTranscoder::Create(64, mediaFilePath("mono.mp3"), FILETYPE_MP3, 0, 0, 2, 44100, false);
    ASSERT_TRUE(transcoder->Open());
    const auto& info = static_cast<MusicTranscoderMp3&>(*transcoder).StreamInfo();
    EXPECT_EQ(1, info.stereo);
    std::string mp3;
    int size = 0;
    while (const unsigned char* bytes = transcoder->GetNextMp3Buffer(size)) {
        ASSERT_GT(size, 0);
        ASSERT_LE(size, MusicTranscoderMp3::kOutputSize);
        mp3.append(reinterpret_cast<const char*>(bytes), size_t(size));
    }
    EXPECT_EQ(0, size);
    for (int i = 0; i < 3; ++i) {
        size = 5;
        EXPECT_EQ(nullptr, transcoder->GetNextMp3Buffer(size));
        EXPECT_EQ(0, size);
    }
    // Mono stays mono, and the flush brings the whole length: 2 s.
    const std::vector<Mp3Frame> frames = mp3Frames(mp3);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.front().mono && frames.back().mono);
    EXPECT_GE(frames.size() * 1152, 2u * 44100);
}

TEST(Mp3InputTest, TheSourcesEncoderDelayIsSkippedAsItsLameTagSays) {
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const std::string& source = sweep("mp3", 44100, channels);
        const Transcoded ours = transcodeAll(TpnFilePath::FromNative(source), FILETYPE_MP3, false, 96);
        ASSERT_TRUE(ours.opened);
        const std::string& lame = madeBy("mp3input-" + std::to_string(channels) + ".mp3",
                                         "lame --quiet --mp3input -b 96 -t --noreplaygain '" + source + "' OUT");
        EXPECT_TRUE(ours.mp3 == readBytes(lame)) << ours.mp3.size() << " bytes against " << readBytes(lame).size();
    }
}

TEST(Mp3InputTest, DamagedFilesEndWithoutErrors) {
    TemporaryFolder folder;
    const std::string good = readBytes(mediaPath("cbr128.mp3"));
    std::string damaged = good;
    for (size_t i = good.size() / 2; i < good.size() / 2 + 3000; ++i)
        damaged[i] = char(i * 131 + 7);
    writeBytes(folder.File("damaged.mp3"), damaged);
    writeBytes(folder.File("cut.mp3"), good.substr(0, good.size() / 2 + 77));
    for (const char* name : {"damaged.mp3", "cut.mp3"}) {
        SCOPED_TRACE(name);
        const Transcoded out =
            transcodeAll(TpnFilePath::FromNative(folder.File(name)), FILETYPE_MP3, true, 0);
        ASSERT_TRUE(out.opened);
        EXPECT_EQ(0, out.sizes.back());
        EXPECT_GT(out.mp3.size(), 1000u);
    }

    LogCapture log;
    EXPECT_FALSE(transcodeAll(TpnFilePath::FromNative(folder.File("none.mp3")), FILETYPE_MP3, true, 0).opened);
    EXPECT_EQ(1u, log.CountContaining("Error 2 opening file <"));
    writeBytes(folder.File("text.mp3"), std::string(3000, 't'));
    EXPECT_FALSE(transcodeAll(TpnFilePath::FromNative(folder.File("text.mp3")), FILETYPE_MP3, true, 0).opened);
    EXPECT_TRUE(log.Has("Error calling decode_initfile"));
}

TEST(Mp3InputTest, DroppedAfterOneBufferLeaksNothing) {
    // LeakSanitizer checks at the end of the process: the decoder, the LAME
    // handle and the file of a transfer the buddy gave up.
    for (const char* name : {"cbr128.mp3", "aac.m4a"}) {
        auto transcoder = MusicTranscoder::Create(128, mediaFilePath(name),
                                                  std::string(name).ends_with("mp3") ? FILETYPE_MP3 : FILETYPE_M4A,
                                                  0, 0, 2, 44100, true);
        ASSERT_TRUE(transcoder->Open());
        int size = 0;
        EXPECT_NE(nullptr, transcoder->GetNextMp3Buffer(size));
        EXPECT_GT(size, 0);
    }
}
