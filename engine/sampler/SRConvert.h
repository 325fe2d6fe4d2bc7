// Rational sample-rate conversion of interleaved float audio by L/M (L up,
// M down) with a polyphase FIR of 5 taps per phase. Callers reduce the
// ratio themselves: L = target / gcd, M = source / gcd.
//
// SRCProcess carries its phase and the last 5 input frames from call to
// call, so a signal cut into blocks converts exactly as one stream; the
// first output of a fresh conversion sees 5 frames of silence as history.
// With L = M the input is copied unchanged.
//
// Threads: one user at a time. SRCInit allocates (never on the audio
// thread); SRCProcess allocates nothing.
#pragma once

#include <cstdint>

namespace corvane {

// The 125-point low-pass prototype (25 points per input sample over 5 input
// samples, symmetric about entry 62) the coefficient sets are made from.
extern const double gCoefficientTable[125];

class SRConvert {
public:
    static constexpr int kTaps = 5;
    static constexpr int kMaxFactor = 10000;

    SRConvert() = default;
    SRConvert(const SRConvert&) = delete;
    SRConvert& operator=(const SRConvert&) = delete;
    ~SRConvert() { SRCRelease(); }

    // Prepares a conversion by L/M for 1 or 2 channels and input blocks of at
    // most largestInputFrames; *largestOutputFrames receives the most frames
    // one block can give (ceil(L x input / M)). Returns 1, or 0 (converter
    // idle) for factors outside 1..10000, other channel counts, a block size
    // below 0 or an output size beyond int, or no memory.
    int SRCInit(int L, int M, int channels, int largestInputFrames, int* largestOutputFrames);
    // Converts one block of at most the prepared size into output, which must
    // hold the largest output SRCInit reported. Returns the frames written;
    // 0 when idle or for a block outside the prepared size.
    int SRCProcess(const float* input, float* output, int inputFrames);
    void SRCRelease();

    bool IsPrepared() const { return state != nullptr; }

    // 64-bit form of the output size for callers that must check it first:
    // ceil(L x inputFrames / M).
    static int64_t OutputFramesFor(int64_t L, int64_t M, int64_t inputFrames);

private:
    struct State {
        float* history = nullptr;       // 5 history frames + 5 frames of room
        float* coefficients = nullptr;  // 5 x L, phase p's taps j at 5p + j, doubled
        uint32_t L = 1;
        uint32_t M = 1;
        uint32_t taps = kTaps;
        uint32_t historySize = 0;       // samples
        uint32_t phase = 0;             // 0 <= phase < L between output frames
        uint32_t channels = 1;
        int32_t largestInput = 0;
    };
    State* state = nullptr;
};

} // namespace corvane
