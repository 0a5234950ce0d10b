// The transcoder's decoder for MP3: the decoder library driven through the
// functions bound at start-up, checked against the library called directly
// and against libav's decoder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "DecoderFixtures.h"
#include "foundation/TpnFilePath.h"
#include "mfdecoder/MfAudioDecoderBinding.h"
#include "support/TemporaryFolder.h"
#include "transcode/PcmDecoderAlac.h"
#include "transcode/PcmDecoderAv.h"
#include "transcode/PcmDecoderMediaFoundationDll.h"

namespace {

// last starts at 1 and stays 1 if Init fails.
struct Pcm {
    bool initialized = false;
    int last = 1;
    int channels = 0;
    int sampleRate = 0;
    std::vector<int16_t> values;
};

// Every block of a decoder until it ends; a decoder that never ends fails
// the test at the bound instead of hanging it.
Pcm drain(PcmDecoder& decoder, const std::string& path, int startSeconds = 0)
{
    // Channels and SampleRate are read only after a successful Init.
    Pcm pcm;
    pcm.initialized = decoder.Init(TpnFilePath::FromNative(path), startSeconds, 0);
    if (!pcm.initialized)
        return pcm;
    pcm.channels = decoder.Channels();
    pcm.sampleRate = decoder.SampleRate();
    // If the bound is reached, last is still 1 and the check below fails instead of the test
    // hanging.
    for (int blocks = 0; blocks < 100000 && (pcm.last = decoder.WaitForUpdate()) == 1; ++blocks) {
        int count = 0;
        const int16_t* values = decoder.GetBuffer(count);
        pcm.values.insert(pcm.values.end(), values, values + count);
    }
    EXPECT_NE(1, pcm.last) << "no end after 100000 blocks: " << path;
    return pcm;
}

// The library's own functions, called as the binding hands them out.
std::vector<int16_t> decodeDirectly(const std::string& path, int startSeconds)
{
    const MfAudioDecoderFunctions& f = MfAudioDecoderBinding::Functions();
    std::vector<int16_t> values;
    // Uses the proxy's buffer size, so the library runs under the same setting it gets through the
    // proxy.
    PcmDecoderHandle handle = f.create(0, PcmDecoderMediaFoundationDll::kBufferBytes);
    const std::u16string name = TpnFilePath::FromNative(path).ToU16String();
    // If init fails the result is empty, and the handle is still destroyed.
    if (f.init(handle, name.c_str(), startSeconds)) {
        for (int blocks = 0; blocks < 100000 && f.waitForUpdate(handle) == 1; ++blocks) {
            int count = 0;
            const int16_t* block = f.getBuffer(handle, &count);
            values.insert(values.end(), block, block + count);
        }
    }
    f.destroy(handle);
    return values;
}

class ProxyDecoderTest : public ::testing::Test {
protected:
    // Binds before every test; a failed bind ends the test.
    void SetUp() override { ASSERT_TRUE(PcmDecoderMediaFoundationDll::BindLibrary()); }
};

// Each file is decoded three ways, through the proxy, by calling the library directly and by
// libav, and all three must match value for value, starting point included.
TEST_F(ProxyDecoderTest, FilesDecodeAsTheLibraryAndLibavDecodeThem)
{
    const struct {
        const char* what;
        const std::string& path;
        int startSeconds;
        int channels;
        int sampleRate;
    } cases[] = {
        {"stereo MP3", tpn_test::silenceThenToneMp3(), 0, 2, 44100},
        {"stereo MP3 from 30 s", tpn_test::silenceThenToneMp3(), 30, 2, 44100},
        {"mono MP3", tpn_test::mono22050Mp3(), 0, 1, 22050},
        {"AAC", tpn_test::toneAac(), 0, 2, 44100},
        {"WMA", tpn_test::toneWma(), 0, 2, 44100},
    };
    for (const auto& c : cases) {
        PcmDecoderMediaFoundationDll proxy;
        const Pcm pcm = drain(proxy, c.path, c.startSeconds);
        ASSERT_TRUE(pcm.initialized) << c.what;
        EXPECT_EQ(0, pcm.last) << c.what;
        EXPECT_EQ(c.channels, pcm.channels) << c.what;
        EXPECT_EQ(c.sampleRate, pcm.sampleRate) << c.what;
        EXPECT_GT(pcm.values.size(), 0u) << c.what;
        // The proxy must add nothing to what the library gives.
        EXPECT_TRUE(pcm.values == decodeDirectly(c.path, c.startSeconds)) << c.what;
        PcmDecoderAv av;
        const Pcm reference = drain(av, c.path, c.startSeconds);
        EXPECT_TRUE(pcm.values == reference.values)
            << c.what << ": " << pcm.values.size() << " values through the library, " << reference.values.size()
            << " from libav";
    }
}

// A text file named like an MP3 and a missing file both fail Init; damaged AAC initializes but
// ends with -1.
TEST_F(ProxyDecoderTest, DamagedFilesFailWithoutHanging)
{
    tpn_test::TemporaryFolder folder;
    const std::string text = folder.File("not music.mp3");
    // The temporary object writes the text and closes the file before the decoder opens it.
    std::ofstream(text) << "this is not an MP3 file\n";
    {
        PcmDecoderMediaFoundationDll proxy;
        EXPECT_FALSE(drain(proxy, text).initialized);
    }
    {
        PcmDecoderMediaFoundationDll proxy;
        EXPECT_FALSE(drain(proxy, folder.File("missing.mp3")).initialized);
    }
    // Each proxy lives in its own scope, so one is destroyed before the next starts.
    PcmDecoderMediaFoundationDll proxy;
    const Pcm corrupt = drain(proxy, tpn_test::corruptAac());
    ASSERT_TRUE(corrupt.initialized);
    EXPECT_EQ(-1, corrupt.last);
}

// The factory gives the proxy only for MP3; ALAC has its own decoder, while WMA and M4A go to
// libav.
TEST_F(ProxyDecoderTest, FactoryGivesTheProxyForMp3AndABindingIsKept)
{
    EXPECT_NE(nullptr, dynamic_cast<PcmDecoderMediaFoundationDll*>(PcmDecoder::Create(FILETYPE_MP3).get()));
    EXPECT_NE(nullptr, dynamic_cast<PcmDecoderAlac*>(PcmDecoder::Create(FILETYPE_ALAC).get()));
    EXPECT_NE(nullptr, dynamic_cast<PcmDecoderAv*>(PcmDecoder::Create(FILETYPE_WMA).get()));
    EXPECT_NE(nullptr, dynamic_cast<PcmDecoderAv*>(PcmDecoder::Create(FILETYPE_M4A).get()));
    // A second binding keeps the first one's functions.
    EXPECT_TRUE(PcmDecoderMediaFoundationDll::BindLibrary());
    // After a second successful bind the table still has its create function.
    EXPECT_NE(nullptr, MfAudioDecoderBinding::Functions().create);
}

} // namespace
