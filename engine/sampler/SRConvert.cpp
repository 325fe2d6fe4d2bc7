#include "engine/sampler/SRConvert.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace corvane {

// The prototype low-pass: 125 points, 25 per input sample, over 5 input
// samples, symmetric about entry 62 (entry i equals entry 124 - i).
//
// How it was made (tools/make_src_coefficients.py makes it again): entries
// 0-9, 50, 55, 58, 60, 61 and 62 are fixed values of the original design;
// the others are the smoothest curve (least sum of squared second
// differences over the whole table) that passes through them under the
// condition that the five taps of every one of the 25 phases add up to
// exactly 0.5, so that with the output's factor of 2 every phase passes DC
// at exactly unity gain and the images of DC at multiples of the input rate
// vanish. The result is a symmetric windowed low-pass: -7.5 dB at the input
// Nyquist frequency, below -36 dB from 0.7 of the input rate on.
const double gCoefficientTable[125] = {
    -0.00054299999999999997, -0.00056999999999999998, -0.00086799999999999996, -0.0012750000000000001, -0.0017639999999999999,
    -0.0023609999999999998, -0.0031199999999999999, -0.0039890000000000004, -0.0050470000000000003, -0.0062680000000000001,
    -0.0088548158420229933, -0.012476150977452716, -0.016868717076769336, -0.021771798624477055, -0.026923560315003019,
    -0.032064739656798402, -0.037004082377410798, -0.041933862302048319, -0.046748269866216531, -0.05136774550542144,
    -0.055679979655169166, -0.059583598098508044, -0.062970226618486475, -0.065718240998153266, -0.067672267020557009,
    -0.06877843046874646, -0.06894163996791923, -0.068025586985421729, -0.06599546298860054, -0.06278270944480166,
    -0.058305517821371444, -0.052475079585656295, -0.045213521552544843, -0.036410220536925816, -0.025980803353688391,
    -0.01354281342801931, 0.00090267771723417988, 0.017286590340128399, 0.035537271884695631, 0.055584189585045268,
    0.077354237861262665, 0.10070630291433674, 0.12511574284759591, 0.15035599915407105, 0.17617426332679259,
    0.20235047685879068, 0.22865364589555315, 0.25485977658256775, 0.28075812506532194, 0.30617169748930351,
    0.330822, 0.35447175590075053, 0.37700403702134044, 0.3982004151915548, 0.41787621224117949,
    0.43586000000000003, 0.45198735029780129, 0.46602064100699686, 0.47775499999999999, 0.48695930514922381,
    0.49373699999999998, 0.49780799999999997, 0.49916425347328186, 0.49780799999999997, 0.49373699999999998,
    0.48695930514922381, 0.47775499999999999, 0.46602064100699686, 0.45198735029780129, 0.43586000000000003,
    0.41787621224117949, 0.3982004151915548, 0.37700403702134044, 0.35447175590075053, 0.330822,
    0.30617169748930351, 0.28075812506532194, 0.25485977658256775, 0.22865364589555315, 0.20235047685879068,
    0.17617426332679259, 0.15035599915407105, 0.12511574284759591, 0.10070630291433674, 0.077354237861262665,
    0.055584189585045268, 0.035537271884695631, 0.017286590340128399, 0.00090267771723417988, -0.01354281342801931,
    -0.025980803353688391, -0.036410220536925816, -0.045213521552544843, -0.052475079585656295, -0.058305517821371444,
    -0.06278270944480166, -0.06599546298860054, -0.068025586985421729, -0.06894163996791923, -0.06877843046874646,
    -0.067672267020557009, -0.065718240998153266, -0.062970226618486475, -0.059583598098508044, -0.055679979655169166,
    -0.05136774550542144, -0.046748269866216531, -0.041933862302048319, -0.037004082377410798, -0.032064739656798402,
    -0.026923560315003019, -0.021771798624477055, -0.016868717076769336, -0.012476150977452716, -0.0088548158420229933,
    -0.0062680000000000001, -0.0050470000000000003, -0.0039890000000000004, -0.0031199999999999999, -0.0023609999999999998,
    -0.0017639999999999999, -0.0012750000000000001, -0.00086799999999999996, -0.00056999999999999998, -0.00054299999999999997,
};

namespace {

void FreeState(float*& history, float*& coefficients)
{
    delete[] history;
    delete[] coefficients;
    history = nullptr;
    coefficients = nullptr;
}

} // namespace

int64_t SRConvert::OutputFramesFor(int64_t L, int64_t M, int64_t inputFrames)
{
    if (M <= 0)
        return 0;
    return (M + L * inputFrames - 1) / M;
}

int SRConvert::SRCInit(int L, int M, int channels, int largestInputFrames,
                       int* largestOutputFrames)
{
    SRCRelease();
    if (L < 1 || L > kMaxFactor || M < 1 || M > kMaxFactor || (channels != 1 && channels != 2) ||
        largestInputFrames < 0)
        return 0;
    // Computed in 64 bits: a long whole-file conversion must fail here rather
    // than wrap to a small buffer.
    const int64_t outFrames = L == M ? largestInputFrames
                                     : OutputFramesFor(L, M, largestInputFrames);
    if (outFrames > INT_MAX)
        return 0;

    State* s = new (std::nothrow) State;
    if (!s)
        return 0;
    s->L = uint32_t(L);
    s->M = uint32_t(M);
    s->channels = uint32_t(channels);
    s->largestInput = largestInputFrames;
    if (L != M) {
        const uint32_t taps = kTaps;
        s->coefficients = new (std::nothrow) float[size_t(taps) * size_t(L)];
        // 5 frames of history and room for the first 5 frames of a block.
        s->historySize = uint32_t(2 * kTaps * channels);
        s->history = new (std::nothrow) float[s->historySize];
        if (!s->coefficients || !s->history) {
            FreeState(s->history, s->coefficients);
            delete s;
            return 0;
        }
        std::fill(s->history, s->history + s->historySize, 0.0f);
        // 16.16 positions in table points: 25 points per input sample spread
        // over the L phases of each input sample.
        const uint32_t step = 1638400u / uint32_t(L);
        for (uint32_t k = 0; k < taps * uint32_t(L); ++k) {
            const uint32_t p = k * step;
            const uint32_t index = p >> 16;
            const uint32_t f = p & 0xFFFFu;
            double c;
            if (index < 124) {
                const float w = 1.0f - float(f) / 65536.0f;
                c = double(w) * gCoefficientTable[index] +
                    double(f) * gCoefficientTable[index + 1] / 65536.0;
            } else {
                c = gCoefficientTable[std::min<uint32_t>(index, 124)];
            }
            // Stored doubled: the output's factor of 2 folded in, exactly
            // (a power of two changes no rounding).
            // Kept phase by phase (the 5 taps of phase p at 5p..5p+4) so that one
            // output frame reads one run of 5.
            s->coefficients[(k % uint32_t(L)) * taps + k / uint32_t(L)] = 2.0f * float(c);
        }
    }
    s->phase = 0;
    state = s;
    if (largestOutputFrames)
        *largestOutputFrames = int(outFrames);
    return 1;
}

namespace {

// Emits the output frames due while the window w (5 frames, w[4] the
// newest) is current, advancing phase; returns the new output position.
template <int Channels>
inline float* Emit(const float* w, const float* coef, uint32_t L, uint32_t M, uint32_t& phase,
                   float* out)
{
    while (phase < L) {
        const float* c = coef + size_t(phase) * SRConvert::kTaps;
        const float c0 = c[0];
        const float c1 = c[1];
        const float c2 = c[2];
        const float c3 = c[3];
        const float c4 = c[4];
        for (int ch = 0; ch < Channels; ++ch)
            out[ch] = c0 * w[4 * Channels + ch] + c1 * w[3 * Channels + ch] +
                      c2 * w[2 * Channels + ch] + c3 * w[1 * Channels + ch] + c4 * w[ch];
        out += Channels;
        phase += M;
    }
    phase -= L;
    return out;
}

// The window for input frame i is frames i..i+4 of (5 history frames, then
// the input). The first five windows reach into the history and are read
// from a small joined copy; the rest are read straight from the input, so
// no block is copied whole.
template <int Channels>
int Convert(const float* in, float* out, int n, float* history, const float* coef, uint32_t L,
            uint32_t M, uint32_t& phaseInOut)
{
    constexpr int taps = SRConvert::kTaps;
    uint32_t phase = phaseInOut;
    float* const first = out;
    const int head = std::min(n, taps);
    std::memcpy(history + taps * Channels, in, sizeof(float) * size_t(head) * Channels);
    for (int i = 0; i < head; ++i)
        out = Emit<Channels>(history + i * Channels, coef, L, M, phase, out);
    for (int i = taps; i < n; ++i)
        out = Emit<Channels>(in + (i - taps) * Channels, coef, L, M, phase, out);
    // Keep the last 5 frames of history and input as the next history.
    if (n >= taps)
        std::memcpy(history, in + size_t(n - taps) * Channels, sizeof(float) * taps * Channels);
    else
        std::memmove(history, history + size_t(n) * Channels, sizeof(float) * taps * Channels);
    phaseInOut = phase;
    return int((out - first) / Channels);
}

} // namespace

int SRConvert::SRCProcess(const float* input, float* output, int inputFrames)
{
    State* s = state;
    if (!s || inputFrames <= 0 || inputFrames > s->largestInput || !input || !output)
        return 0;
    if (s->L == s->M) {
        std::memcpy(output, input, sizeof(float) * size_t(inputFrames) * s->channels);
        return inputFrames;
    }
    if (s->channels == 2)
        return Convert<2>(input, output, inputFrames, s->history, s->coefficients, s->L, s->M,
                          s->phase);
    return Convert<1>(input, output, inputFrames, s->history, s->coefficients, s->L, s->M,
                      s->phase);
}

void SRConvert::SRCRelease()
{
    if (!state)
        return;
    FreeState(state->history, state->coefficients);
    delete state;
    state = nullptr;
}

} // namespace corvane
