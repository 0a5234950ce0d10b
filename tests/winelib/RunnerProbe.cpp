// A Winelib program that ends in the ways the test runner must tell apart:
//   RunnerProbe <passed> <failed> <exit code> [<text after the closing line>]
// A negative <passed> prints no closing line at all.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const int passed = std::atoi(argv[1]);
    std::printf("probe output\n");
    if (passed >= 0)
        std::printf("%d passed, %s failed\n", passed, argv[2]);
    if (argc > 4)
        std::printf("%s\n", argv[4]);
    return std::atoi(argv[3]);
}
