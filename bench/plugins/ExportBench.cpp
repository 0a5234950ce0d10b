// What the library export costs the player's window thread, over a library
// of 20,000 files (the query's cap): the minute tick when nothing changed
// (the digest of every name, no file touched) and a forced export (the
// digest, UTF-8 names and the file written, synced and renamed into place).
//
//   export_bench [--benchmark_...]   (writes into a folder under /tmp)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "plugins/export/LibraryExport.h"

namespace {

using namespace library_export;

class FixedClock : public Clock {
public:
    int64_t NowSeconds() const override { return now; }
    int64_t now = 1'700'000'000;
};

struct Library {
    Library()
    {
        char folder[] = "/tmp/export-bench-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        path = std::string(folder) + "/" + LibraryExporter::kFileName;
        // Paths of the usual shape: artist and album folders, numbered tracks.
        for (int i = 0; i < 20000; ++i) {
            const std::string name = "C:\\Users\\someone\\Music\\Artist " + std::to_string(i / 120) + "\\Album " +
                                     std::to_string(i / 12) + "\\" + std::to_string(i % 12 + 1) +
                                     " - A Song Title Of Some Length.mp3";
            names.emplace_back(name.begin(), name.end());
        }
        for (const std::u16string& name : names)
            pointers.push_back(name.c_str());
    }
    ~Library()
    {
        std::remove(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
    NameList List() const { return {pointers.data(), sizeof(const char16_t*), pointers.size()}; }

    std::string path;
    std::vector<std::u16string> names;
    std::vector<const char16_t*> pointers;
};

void UnchangedTick(benchmark::State& state)
{
    Library library;
    FixedClock clock;
    Utf8Names utf8;
    LibraryExporter exporter(library.path, clock, utf8);
    if (!exporter.Export(library.List(), true))
        state.SkipWithError("the first export failed");
    for (auto _ : state) {
        clock.now += LibraryExporter::kMinimumInterval;
        benchmark::DoNotOptimize(exporter.IsDue() && exporter.Export(library.List(), false));
    }
}
BENCHMARK(UnchangedTick)->Unit(benchmark::kMillisecond);

void ForcedExport(benchmark::State& state)
{
    Library library;
    FixedClock clock;
    Utf8Names utf8;
    LibraryExporter exporter(library.path, clock, utf8);
    for (auto _ : state)
        if (!exporter.Export(library.List(), true))
            state.SkipWithError("export failed");
}
BENCHMARK(ForcedExport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
