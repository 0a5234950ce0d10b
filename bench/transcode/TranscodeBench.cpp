// Transcoding speed as real-time factors (seconds of audio per second of
// wall time): each source format in VBR quality 7 and CBR 128, one stream
// and 4 streams at once (aggregate), beside the LAME command-line encoder
// run on the same PCM with the same settings (`lame -r ... -V 7` /
// `-b 128 --cbr`, `--noreplaygain -t`), which only encodes, and beside
// ffmpeg's command line from the same source file (`-c:a libmp3lame -q:a 7`
// / `-b:a 128k`), which decodes and encodes as the transcoders do. A last
// row compares the Apple Lossless decoder with libavcodec's on the same file.
//
//   transcode_bench [seconds of audio per measurement, default 60]
//
// Goals (reported, not enforced): one stream >= 50x real time and >= 0.9 of
// the command line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "transcode/MusicTranscoder.h"
#include "transcode/PcmDecoderAlac.h"
#include "transcode/PcmDecoderAv.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Source {
    const char* name;
    std::string path;
    XFileType type;
};

struct Mode {
    const char* name;
    bool vbr;
    int bitrate;
    const char* lameArguments;
    const char* ffmpegArguments;
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The source as PCM, as the generic transcoder's decoder gives it.
std::vector<int16_t> decodeSource(const Source& source, int& channels, int& rate) {
    PcmDecoderAv decoder;
    std::vector<int16_t> pcm;
    if (!decoder.Init(TpnFilePath::FromNative(source.path), 0, 0)) {
        std::fprintf(stderr, "cannot decode %s\n", source.path.c_str());
        std::exit(1);
    }
    channels = decoder.Channels();
    rate = decoder.SampleRate();
    while (decoder.WaitForUpdate() == 1) {
        int count = 0;
        const int16_t* values = decoder.GetBuffer(count);
        pcm.insert(pcm.end(), values, values + count);
    }
    return pcm;
}

long transcodeOnce(const Source& source, const Mode& mode) {
    auto transcoder = MusicTranscoder::Create(mode.bitrate, TpnFilePath::FromNative(source.path), source.type, 0, 0,
                                              2, 44100, mode.vbr);
    long bytes = 0;
    int size = 0;
    if (!transcoder->Open())
        return -1;
    while (transcoder->GetNextMp3Buffer(size))
        bytes += size;
    return bytes;
}

// Real-time factor of `streams` threads, each transcoding the source `runs` times.
double transcodeFactor(const Source& source, const Mode& mode, double sourceSeconds, int runs, int streams) {
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int s = 0; s < streams; ++s)
        threads.emplace_back([&] {
            for (int r = 0; r < runs; ++r)
                if (transcodeOnce(source, mode) < 0)
                    std::fprintf(stderr, "cannot transcode %s\n", source.path.c_str());
        });
    for (auto& thread : threads)
        thread.join();
    return sourceSeconds * runs * streams / secondsSince(start);
}

// Real-time factor of the command-line encoder on the PCM repeated `runs` times.
double commandLineFactor(const std::vector<int16_t>& pcm, int channels, int rate, const Mode& mode, int runs,
                         const std::string& folder) {
    const std::string input = folder + "/input.pcm";
    FILE* file = std::fopen(input.c_str(), "wb");
    for (int r = 0; r < runs; ++r)
        std::fwrite(pcm.data(), sizeof(int16_t), pcm.size(), file);
    std::fclose(file);
    char command[512];
    std::snprintf(command, sizeof command,
                  "lame --quiet -r -s %g --bitwidth 16 --signed --little-endian -m %s %s --noreplaygain -t %s %s/out.mp3 2>/dev/null",
                  rate / 1000.0, channels == 2 ? "j" : "m", mode.lameArguments, input.c_str(), folder.c_str());
    const auto start = Clock::now();
    if (std::system(command) != 0) {
        std::fprintf(stderr, "lame failed: %s\n", command);
        return 0;
    }
    const double seconds = secondsSince(start);
    return double(pcm.size()) / channels / rate * runs / seconds;
}

// Real-time factor of ffmpeg transcoding the source file `runs` times over.
double ffmpegFactor(const Source& source, double sourceSeconds, const Mode& mode, int runs,
                    const std::string& folder) {
    char command[1024];
    std::snprintf(command, sizeof command,
                  "ffmpeg -nostdin -hide_banner -loglevel error -y -stream_loop %d -i '%s' -vn -c:a libmp3lame %s "
                  "-f mp3 %s/ffmpeg.mp3",
                  runs - 1, source.path.c_str(), mode.ffmpegArguments, folder.c_str());
    const auto start = Clock::now();
    if (std::system(command) != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", command);
        return 0;
    }
    return sourceSeconds * runs / secondsSince(start);
}

struct Decoding {
    double audioSeconds = 0;
    double wallSeconds = 0;
    double Factor() const { return audioSeconds / wallSeconds; }
};

// A PCM decoder reading the whole file `runs` times; only the updates are
// timed (opening a short file would otherwise weigh as much as decoding it).
template <typename Decoder>
Decoding decodeRuns(const std::string& path, int runs) {
    Decoding decoding;
    for (int r = 0; r < runs; ++r) {
        Decoder decoder;
        if (!decoder.Init(TpnFilePath::FromNative(path), 0, 0)) {
            std::fprintf(stderr, "cannot decode %s\n", path.c_str());
            std::exit(1);
        }
        const auto start = Clock::now();
        while (decoder.WaitForUpdate() == 1) {
            int count = 0;
            decoder.GetBuffer(count);
            decoding.audioSeconds += double(count) / decoder.Channels() / decoder.SampleRate();
        }
        decoding.wallSeconds += secondsSince(start);
    }
    return decoding;
}

// Apple Lossless decoding alone: ours against libavcodec's decoder (through
// the libav PCM decoder) on the same file, in the same run.
void printAlacRow(const char* name, const std::string& path, double audioSeconds) {
    const double fileSeconds = decodeRuns<PcmDecoderAlac>(path, 1).audioSeconds; // also warms the caches
    const int runs = std::max(1, int(audioSeconds / fileSeconds + 0.5));
    const double ours = decodeRuns<PcmDecoderAlac>(path, runs).Factor();
    const double libav = decodeRuns<PcmDecoderAv>(path, runs).Factor();
    std::printf("\n%-24s %12s %12s %10s\n", "decoding only", "ours", "libavcodec", "ours / av");
    std::printf("%-24s %11.0fx %11.0fx %10.2f\n", name, ours, libav, ours / libav);
}

} // namespace

int main(int argc, char** argv) {
    const double audioSeconds = argc > 1 ? std::atof(argv[1]) : 60;
    const std::string fixtures = TPN_TRANSCODE_FIXTURES;
    const std::string tagFixtures = TPN_TAG_FIXTURES;
    const Source sources[] = {
        {"AAC m4a 44.1k stereo", fixtures + "/aac.m4a", FILETYPE_M4A},
        {"AAC m4a 22.05k mono", fixtures + "/mono22050.m4a", FILETYPE_M4A},
        {"WMA 44.1k stereo", tagFixtures + "/stereo.wma", FILETYPE_WMA},
        {"MP3 128k 44.1k stereo", tagFixtures + "/cbr128.mp3", FILETYPE_MP3},
        {"ALAC 44.1k stereo", fixtures + "/alac-stereo.m4a", FILETYPE_ALAC},
    };
    const Mode modes[] = {
        {"VBR q7", true, 0, "-V 7", "-q:a 7"},
        {"CBR 128", false, 128, "-b 128 --cbr", "-b:a 128k"},
    };
    char folderTemplate[] = "/tmp/transcode-bench-XXXXXX";
    const std::string folder = mkdtemp(folderTemplate);

    std::printf("%-24s %-8s %12s %14s %12s %10s %12s %12s\n", "source", "mode", "1 stream", "4 streams agg",
                "lame CLI", "1 / CLI", "ffmpeg", "1 / ffmpeg");
    for (const Source& source : sources) {
        int channels = 0;
        int rate = 0;
        const std::vector<int16_t> pcm = decodeSource(source, channels, rate);
        const double sourceSeconds = double(pcm.size()) / channels / rate;
        const int runs = std::max(1, int(audioSeconds / sourceSeconds + 0.5));
        for (const Mode& mode : modes) {
            transcodeOnce(source, mode); // warm the caches and LAME's tables
            const double one = transcodeFactor(source, mode, sourceSeconds, runs, 1);
            const double four = transcodeFactor(source, mode, sourceSeconds, runs, 4);
            const double cli = commandLineFactor(pcm, channels, rate, mode, runs, folder);
            const double ffmpeg = ffmpegFactor(source, sourceSeconds, mode, runs, folder);
            std::printf("%-24s %-8s %11.1fx %13.1fx %11.1fx %10.2f %11.1fx %12.2f\n", source.name, mode.name, one,
                        four, cli, cli > 0 ? one / cli : 0.0, ffmpeg, ffmpeg > 0 ? one / ffmpeg : 0.0);
            std::fflush(stdout);
        }
    }
    printAlacRow("ALAC 44.1k stereo", fixtures + "/alac-stereo.m4a", audioSeconds * 10);
    std::system(("rm -rf " + folder).c_str());
    return 0;
}
