// ZezuzodaRoro: the headless peer program of the music-sharing network.
#include <cstdio>
#include <cstring>

namespace {

void printUsage()
{
    std::printf("Usage: ZezuzodaRoro [-f config-file] [-v] [-h] [-w] [-netdiag] [-musicfolders]\n");
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return 0;
        }
    }
    printUsage();
    return 0;
}
