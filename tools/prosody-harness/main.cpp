// prosody-harness start|stop <folder>: the set-up and clean-up of the tests
// that need a live XMPP server. "start" writes the set-up into the folder,
// starts prosody on a free port and records port and pid in <folder>/state;
// "stop" stops the server recorded there. Each start begins with an empty
// data folder.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ProsodyHarness.h"

using namespace prosody_harness;

namespace {

constexpr int kAttempts = 3;
constexpr int kStartWaitMs = 20000;
constexpr int kStopGraceMs = 10000;

int start(const std::string& folder)
{
    ProsodyState previous;
    if (ReadState(folder, previous))
        StopProsody(previous.pid, kStopGraceMs);
    // Every run starts without the accounts of the last one.
    std::error_code ignored;
    std::filesystem::remove_all(folder + "/data", ignored);
    std::string error;
    // Another program may take the port between the pick and prosody's bind.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        ProsodyState state{folder, PickFreePort(), 0};
        if (state.port == 0 || !WriteProsodySetup(folder, state.port, error))
            break;
        state.pid = StartProsody(folder, state.port, kStartWaitMs, error);
        if (state.pid > 0) {
            if (!WriteState(state, error)) {
                StopProsody(state.pid, kStopGraceMs);
                break;
            }
            std::printf("prosody %d listens on 127.0.0.1:%d\n", static_cast<int>(state.pid), state.port);
            return 0;
        }
    }
    std::fprintf(stderr, "prosody-harness: %s\n", error.empty() ? "no free port" : error.c_str());
    return 1;
}

int stop(const std::string& folder)
{
    ProsodyState state;
    if (!ReadState(folder, state)) {
        std::printf("no prosody recorded in %s\n", folder.c_str());
        return 0;
    }
    const bool stopped = StopProsody(state.pid, kStopGraceMs);
    std::remove((folder + "/state").c_str());
    if (!stopped) {
        std::fprintf(stderr, "prosody-harness: prosody %d does not stop\n", static_cast<int>(state.pid));
        return 1;
    }
    std::printf("prosody %d stopped\n", static_cast<int>(state.pid));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
        std::fprintf(stderr, "usage: prosody-harness start|stop <folder>\n");
        return 2;
    }
    // prosody takes relative paths in its configuration as relative to its data folder.
    const std::string folder = std::filesystem::absolute(argv[2]).lexically_normal().string();
    return std::strcmp(argv[1], "start") == 0 ? start(folder) : stop(folder);
}
