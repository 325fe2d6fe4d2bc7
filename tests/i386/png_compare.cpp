// Compares two pictures as the GUI tests do (a pixel differs when a channel
// is off by more than 48; up to 2 % may): exit 0 when alike, else 1 with
// the difference said. Given an area X Y W H, only that area is compared
// and at most one pixel in a thousand of it may differ (the two window
// layers' edges of antialiased shapes): what it shows is text a user reads
// (the browser's rows), where a row missing or another name is several
// hundred pixels.
#include "gui/screenshots.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string compareArea(const char* shot, const char* reference, int x0, int y0, int w, int h)
{
    const kivtest::PixelDifference d = kivtest::differingPixels(shot, reference, false, x0, y0, w, h);
    if (!d.problem.empty())
        return d.problem;
    if (d.differing * 1000 > d.pixels)
        return std::to_string(d.differing) + " of " + std::to_string(d.pixels) + " pixels of the area differ";
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage: png_compare SHOT REFERENCE [X Y W H]\n");
        return 2;
    }
    const std::string problem =
        argc == 3 ? kivtest::compareWithReference(argv[1], argv[2])
                  : compareArea(argv[1], argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                                std::atoi(argv[5]), std::atoi(argv[6]));
    if (!problem.empty()) {
        std::printf("%s\n", problem.c_str());
        return 1;
    }
    std::printf("alike\n");
    return 0;
}
