/*
 * Helpers shared by the transcode tests. They find fixture files, read and write raw bytes, decode
 * a file to interleaved 16-bit PCM, resample or downmix with libswresample, compare two signals by
 * SNR and by lag, run a MusicTranscoder to collect its MP3 output, and walk MP3 frame headers.
 * decodeAll and decodeAs both go through readBlocks, which calls Init and then pulls blocks until
 * WaitForUpdate stops returning 1.
 */
#include "transcode/TranscodeTestFiles.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern "C" {
#include <libswresample/swresample.h>
}

#include "transcode/MusicTranscoder.h"
#include "transcode/PcmDecoderAv.h"

namespace tpn_test {

// Looks in the transcode fixtures folder first and falls back to the tag fixtures folder whenever
// the file cannot be opened there, without checking that the fallback exists.
std::string mediaPath(const std::string& name) {
    const std::string own = std::string(TPN_TRANSCODE_FIXTURES) + "/" + name;
    return std::ifstream(own) ? own : std::string(TPN_TAG_FIXTURES) + "/" + name;
}

TpnFilePath mediaFilePath(const std::string& name) { return TpnFilePath::FromNative(mediaPath(name)); }

std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads in binary mode, so no newline translation happens, and throws rather than return an
    // empty string for an unreadable path.
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes) {
    // Write failures are not reported.
    std::ofstream(path, std::ios::binary) << bytes;
}

size_t mdatDataOffset(const std::string& bytes) {
    // Takes the first occurrence of the four letters anywhere in the bytes, so the result is right
    // only if they do not appear earlier. The value returned is the first payload byte of an atom
    // with an 8-byte header.
    const size_t at = bytes.find("mdat");
    if (at == std::string::npos)
        throw std::runtime_error("no mdat");
    return at + 4;
}

namespace {

// Throws if Init fails. The largest block is measured in frames, as count divided by channels: a
// stereo block of 32768 values counts as 16384.
Pcm readBlocks(PcmDecoder& decoder, const TpnFilePath& path, int startSeconds, int* lastResult, int* largestBlock) {
    Pcm pcm;
    if (!decoder.Init(path, startSeconds, 0))
        throw std::runtime_error("cannot decode " + path.ToNative());
    pcm.channels = decoder.Channels();
    pcm.rate = decoder.SampleRate();
    int result = 0;
    int largest = 0;
    while ((result = decoder.WaitForUpdate()) == 1) {
        int count = 0;
        const int16_t* values = decoder.GetBuffer(count);
        pcm.samples.insert(pcm.samples.end(), values, values + count);
        largest = std::max(largest, count / pcm.channels);
    }
    if (lastResult)
        *lastResult = result;
    if (largestBlock)
        *largestBlock = largest;
    return pcm;
}

} // namespace

Pcm decodeAll(const TpnFilePath& path, int startSeconds, int* lastResult, int* largestBlock) {
    PcmDecoderAv decoder;
    return readBlocks(decoder, path, startSeconds, lastResult, largestBlock);
}

Pcm decodeAs(const TpnFilePath& path, XFileType type) {
    const std::unique_ptr<PcmDecoder> decoder = PcmDecoder::Create(type);
    return readBlocks(*decoder, path, 0, nullptr, nullptr);
}

Pcm resample(const Pcm& pcm, int rate, bool mono) {
    Pcm source = pcm;
    // Downmixes by keeping the even-indexed values, the first channel only, not an average of
    // both.
    if (mono && pcm.channels == 2) {
        source.channels = 1;
        source.samples.clear();
        for (size_t i = 0; i < pcm.Frames(); ++i)
            source.samples.push_back(pcm.samples[2 * i]);
    }
    // An unchanged rate returns before libswresample is touched.
    if (source.rate == rate)
        return source;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, source.channels);
    SwrContext* context = nullptr;
    if (swr_alloc_set_opts2(&context, &layout, AV_SAMPLE_FMT_S16, rate, &layout, AV_SAMPLE_FMT_S16, source.rate, 0,
                            nullptr) < 0 ||
        swr_init(context) < 0)
        throw std::runtime_error("resampler");
    Pcm result{source.channels, rate, {}};
    // The estimate gets 4096 frames of slack, so the flush below has room.
    const int room = swr_get_out_samples(context, static_cast<int>(source.Frames())) + 4096;
    result.samples.resize(static_cast<size_t>(room) * source.channels);
    uint8_t* target = reinterpret_cast<uint8_t*>(result.samples.data());
    const uint8_t* input = reinterpret_cast<const uint8_t*>(source.samples.data());
    int produced = swr_convert(context, &target, room, &input, static_cast<int>(source.Frames()));
    // Output is S16, so the pointer moves on by produced frames × 2 bytes × channels. The second
    // call, with null input, drains the samples the resampler still holds.
    uint8_t* rest = target + produced * 2 * source.channels;
    produced += swr_convert(context, &rest, room - produced, nullptr, 0);
    result.samples.resize(static_cast<size_t>(produced) * source.channels);
    swr_free(&context);
    return result;
}

// Tries lags 0 to maxLag. Because the comparison is strict, a tie keeps the smallest lag.
int bestLag(const Pcm& reference, const Pcm& delayed, size_t from, size_t window, int maxLag) {
    int best = 0;
    double bestSnr = -1e300;
    for (int lag = 0; lag <= maxLag; ++lag) {
        const double snr = snrDecibels(reference, delayed, lag, from, window);
        if (snr > bestSnr) {
            bestSnr = snr;
            best = lag;
        }
    }
    return best;
}

// Compares only the first channel of each signal. The loop stops at the shorter of the window and
// either signal. Noise is floored at 1, so identical signals give a finite value. For example, a
// signal energy of 1e6 with noise of 100 gives 40 dB.
double snrDecibels(const Pcm& reference, const Pcm& delayed, int lag, size_t from, size_t count) {
    double signal = 0;
    double noise = 0;
    for (size_t i = from; i < from + count && i + lag < delayed.Frames() && i < reference.Frames(); ++i) {
        const double a = reference.samples[i * reference.channels];
        const double b = delayed.samples[(i + lag) * delayed.channels];
        signal += a * a;
        noise += (a - b) * (a - b);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

Transcoded transcodeAll(const TpnFilePath& path, XFileType type, bool vbr, int bitrate, int channels,
                        int sampleRate, int startSeconds, int startFraction) {
    Transcoded result;
    // Every size is recorded, including the null or non-positive one that ends the loop, so
    // sizes.back() shows how the stream ended.
    auto transcoder =
        MusicTranscoder::Create(bitrate, path, type, startSeconds, startFraction, channels, sampleRate, vbr);
    result.opened = transcoder->Open();
    if (!result.opened)
        return result;
    for (;;) {
        int size = 0;
        const unsigned char* bytes = transcoder->GetNextMp3Buffer(size);
        result.sizes.push_back(size);
        if (!bytes || size <= 0)
            return result;
        result.mp3.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    }
}

std::vector<Mp3Frame> mp3Frames(const std::string& mp3) {
    static const int kBitrates[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
    static const int kRates[3] = {44100, 48000, 32000};
    std::vector<Mp3Frame> frames;
    size_t at = 0;
    while (at + 4 <= mp3.size()) {
        const auto* b = reinterpret_cast<const unsigned char*>(mp3.data() + at);
        // The header test requires the 0xFF sync, the remaining sync bits and Layer III in the
        // second byte. It rejects bitrate indexes 0 and 15 and sample rate index 3. The walk stops
        // at the first byte that does not start a header, so a leading tag ends it at once.
        if (b[0] != 0xFF || (b[1] & 0xE6) != 0xE2 || (b[2] >> 4) == 0 || (b[2] >> 4) == 15 || (b[2] & 0x0C) == 0x0C)
            break;
        Mp3Frame frame;
        const int versionBits = (b[1] >> 3) & 3;
        // Version bits 3 mean MPEG-1 and 2 mean MPEG-2; anything else is stored as 25. That value
        // selects the second bitrate row and a quarter of the base sample rate.
        frame.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
        frame.bitrate = kBitrates[frame.version == 1 ? 0 : 1][b[2] >> 4];
        frame.rate = kRates[(b[2] >> 2) & 3] / (frame.version == 1 ? 1 : frame.version == 2 ? 2 : 4);
        frame.mono = (b[3] >> 6) == 3;
        frame.offset = at;
        frame.bytes[0] = b[0];
        frame.bytes[1] = b[1];
        const int padding = (b[2] >> 1) & 1;
        // For example, MPEG-1 at 128 kbps and 44100 Hz without padding gives 18432000 / 44100 =
        // 417 bytes after integer division.
        at += size_t((frame.version == 1 ? 144000 : 72000) * frame.bitrate / frame.rate + padding);
        frames.push_back(frame);
    }
    return frames;
}

} // namespace tpn_test
