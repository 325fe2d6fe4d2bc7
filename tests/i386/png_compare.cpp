// Compares two pictures as the GUI tests do (a pixel differs when a channel
// is off by more than 48; up to 2 % may): exit 0 when alike, else 1 with
// the difference said.
#include "gui/screenshots.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: png_compare SHOT REFERENCE\n");
        return 2;
    }
    const std::string problem = kivtest::compareWithReference(argv[1], argv[2]);
    if (!problem.empty()) {
        std::printf("%s\n", problem.c_str());
        return 1;
    }
    std::printf("alike\n");
    return 0;
}
