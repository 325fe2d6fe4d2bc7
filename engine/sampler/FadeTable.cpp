#include "engine/sampler/FadeTable.h"

#include <algorithm>
#include <cmath>

namespace corvane {

double Fade_Table[fadeTableMaxLength] = {};
int Fade_Length = 0;

void BuildFadeTable(int sampleRate)
{
    const int n = std::clamp(sampleRate / 1000, 0, fadeTableMaxLength);
    Fade_Table[0] = 0.0;
    if (n > 0) {
        const double step = 100.0 / double(n);
        for (int i = 1; i < n; ++i)
            Fade_Table[i] = std::pow(10.0, (double(i) * step - 100.0) / 20.0);
    }
    Fade_Length = n;
}

} // namespace corvane
