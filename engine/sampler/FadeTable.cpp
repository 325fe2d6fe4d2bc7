/*
 * Computes a decibel-spaced gain ramp in place; entries at or past length keep their earlier
 * values.
 */
#include "engine/sampler/FadeTable.h"

#include <algorithm>
#include <cmath>

namespace corvane {

void FadeTable::Build(int sampleRate)
{
    const int n = std::clamp(sampleRate / 1000, 0, fadeTableMaxLength);
    entries[0] = 0.0;
    if (n > 0) {
        // At 48000, n is 48, so entries climb about 2.08 dB each.
        const double step = 100.0 / double(n);
        for (int i = 1; i < n; ++i)
            entries[i] = std::pow(10.0, (double(i) * step - 100.0) / 20.0);
    }
    length = n;
}

} // namespace corvane
