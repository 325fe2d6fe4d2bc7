// kivsintable: writes the sine table's entries as a C++ source file, run at
// build time so that no process computes the 81,920 sines when it starts.
// The entries are the very doubles the table was once filled with at run
// time, sin(2 pi i / 65536), written as hexadecimal literals so that the
// compiler reads back each bit. A 32-bit build takes the native build's
// program, so both carry the same values.
//
//   kivsintable OUTPUT.cpp
#include "engine/core/EngineConstants.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr unsigned kEntries = 81920;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kivsintable OUTPUT.cpp\n");
        return 2;
    }
    // Written beside the output and renamed over it, so that a failed run
    // never leaves half a table for the compiler.
    const std::string path = argv[1];
    const std::string partial = path + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (!out) {
        std::perror(partial.c_str());
        return 1;
    }
    std::fprintf(out,
                 "// Made by kivsintable at build time: sin(2 pi i / 65536) for i below %u.\n"
                 "#include \"engine/modulation/FunctionTable.h\"\n\n"
                 "namespace corvane {\n\n"
                 "static_assert(SinTable::kEntries == %u);\n\n"
                 "alignas(64) const double SinTable::kValues[SinTable::kEntries] = {\n",
                 kEntries, kEntries);
    for (unsigned i = 0; i < kEntries; ++i)
        std::fprintf(out, "%a,\n", std::sin(corvane::k2PI * double(i) / 65536.0));
    std::fprintf(out, "};\n\n} // namespace corvane\n");
    const bool written = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
