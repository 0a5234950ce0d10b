// Writes the colour-coded test skin as a resource script and its files into
// the folder given, for the build to make a skin module from.
#include <cstdio>
#include <exception>

#include "support/SkinBuilder.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <folder> <ini name> <string 5000>\n", argv[0]);
        return 2;
    }
    try {
        tpn_test::SkinBuilder::ColourCoded().WriteResourceScript(argv[1], argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
