// Decodes one generated 10-minute MP3 through the decoder library and with
// the ffmpeg command line, and prints both real-time factors and their
// ratio; then decodes it again with a reader that pauses 5 s after its first
// piece and prints how much the resident memory grew meanwhile.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "DecoderFixtures.h"
#include "mfdecoder/MfAudioDecoderBinding.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int kMinutes = 10;
constexpr int kBufferSize = 253952;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Decodes the whole file; pauses the reader after the first piece when
// asked, returning the resident memory growth over the pause in kB.
long decodeWithLibrary(const std::string& path, bool pause, long* values) {
    const MfAudioDecoderFunctions& f = MfAudioDecoderBinding::Functions();
    std::u16string wide(path.begin(), path.end()); // the generated path is ASCII
    PcmDecoderHandle decoder = f.create(0, kBufferSize);
    if (!f.init(decoder, wide.c_str(), 0)) {
        std::fprintf(stderr, "InitPcmDecoder failed\n");
        std::exit(1);
    }
    long growth = 0;
    *values = 0;
    bool first = true;
    int result;
    while ((result = f.waitForUpdate(decoder)) == 1) {
        int count = 0;
        f.getBuffer(decoder, &count);
        *values += count;
        if (pause && first) {
            const long before = statusKilobytes("VmRSS");
            std::this_thread::sleep_for(std::chrono::seconds(5));
            growth = statusKilobytes("VmRSS") - before;
        }
        first = false;
    }
    f.destroy(decoder);
    if (result != 0) {
        std::fprintf(stderr, "decoding failed\n");
        std::exit(1);
    }
    return growth;
}

} // namespace

int main() {
    if (!MfAudioDecoderBinding::BindLibrary()) {
        std::fprintf(stderr, "the decoder library is not beside this program\n");
        return 1;
    }
    tpn_test::TemporaryFolder folder;
    const std::string path = tpn_test::longMp3(folder.Path(), kMinutes);
    const double seconds = kMinutes * 60.0;

    long values = 0;
    Clock::time_point start = Clock::now();
    decodeWithLibrary(path, false, &values);
    const double libraryTime = secondsSince(start);

    start = Clock::now();
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -f s16le -y /dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    const double commandTime = secondsSince(start);

    const long growth = decodeWithLibrary(path, true, &values);
    std::printf("file: %d min stereo 44.1 kHz MP3, %ld values\n", kMinutes, values);
    std::printf("library: %.1f x real time (%.2f s)\n", seconds / libraryTime, libraryTime);
    std::printf("ffmpeg command: %.1f x real time (%.2f s)\n", seconds / commandTime, commandTime);
    std::printf("library speed / command speed: %.2f\n", commandTime / libraryTime);
    std::printf("resident memory growth while the reader paused 5 s: %ld kB (FIFO bound %d kB); peak RSS %ld kB\n",
                growth, 1024, statusKilobytes("VmHWM"));
    return 0;
}
