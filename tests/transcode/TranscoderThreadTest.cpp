// Transcoders started at once on fresh LAME tables give the same bytes as
// the same transcoders run one by one.
#include <thread>

#include <gtest/gtest.h>

#include "transcode/TranscodeTestFiles.h"

using namespace tpn_test;

TEST(TranscoderThreadTest, EightAtOnceMatchLoneRuns) {
    struct Job {
        const char* file;
        XFileType type;
        bool vbr;
        int bitrate;
    };
    const Job jobs[8] = {
        {"cbr128.mp3", FILETYPE_MP3, true, 0},   {"mono.mp3", FILETYPE_MP3, false, 64},
        {"cbr192.mp3", FILETYPE_MP3, false, 128}, {"vbr.mp3", FILETYPE_MP3, true, 0},
        {"aac.m4a", FILETYPE_M4A, true, 0},       {"mono-aac.m4a", FILETYPE_M4A, false, 64},
        {"stereo.wma", FILETYPE_WMA, false, 128}, {"mono48.wma", FILETYPE_WMA, true, 0},
    };
    // First the concurrent runs, while the process has made no LAME handle.
    std::vector<Transcoded> together(8);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                together[i] = transcodeAll(mediaFilePath(jobs[i].file), jobs[i].type, jobs[i].vbr, jobs[i].bitrate);
            });
    }
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(jobs[i].file);
        const Transcoded alone = transcodeAll(mediaFilePath(jobs[i].file), jobs[i].type, jobs[i].vbr, jobs[i].bitrate);
        ASSERT_TRUE(together[i].opened);
        EXPECT_GT(alone.mp3.size(), 1000u);
        EXPECT_TRUE(alone.mp3 == together[i].mp3);
    }
}
