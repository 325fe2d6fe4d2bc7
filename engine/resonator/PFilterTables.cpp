// The resonator's shared constant tables: interpolation weights, dither and
// the zero excitation. All are built at compile time and are read-only, so
// any number of voices may read them at once.
#include "engine/resonator/PFilter.h"

namespace corvane {

namespace {

constexpr std::array<Lane4, 16> MakeInterp(bool upper)
{
    std::array<Lane4, 16> t{};
    for (int p = 0; p < 16; ++p) {
        const float w = upper ? float(p) / 16.0f : 1.0f - float(p) / 16.0f;
        t[p] = Lane4{{w, w, w, w}};
    }
    return t;
}

// Dither: a fixed noise of Gaussian spread, standard deviation about 8.4e-9,
// held to +-2.45e-8 and rounded to three significant digits. The first three
// entries are fixed; the rest come from a 64-bit xorshift generator with a
// fixed seed, each value the sum of twelve uniform numbers (a close
// approximation of a normal distribution), redrawn while it lies outside the
// range.
class DitherNoise {
public:
    constexpr double Next()
    {
        for (;;) {
            double sum = 0.0;
            for (int i = 0; i < 12; ++i)
                sum += double(NextBits() >> 11) * 0x1.0p-53;
            const double v = (sum - 6.0) * kSigma;
            if (v >= -kLimit && v <= kLimit)
                return RoundToThreeDigits(v);
        }
    }

private:
    static constexpr double kSigma = 8.55e-9;  // before the cut at the limit
    static constexpr double kLimit = 2.45e-8;

    constexpr uint64_t NextBits()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

    // In units of 1e-12 the values stay below 24,500: round to the hundreds
    // above 10,000, the tens above 1,000, the units below.
    static constexpr double RoundToThreeDigits(double v)
    {
        const double scaled = v * 1e12;
        long long units = (long long)(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
        const long long mag = units < 0 ? -units : units;
        const long long step = mag >= 10000 ? 100 : mag >= 1000 ? 10 : 1;
        const long long half = step / 2;
        units = units < 0 ? -((mag + half) / step * step) : (mag + half) / step * step;
        return double(units) * 1e-12;
    }

    uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

constexpr std::array<Lane4, PFilter::kSlots> MakeDither()
{
    std::array<Lane4, PFilter::kSlots> t{};
    t[0] = Lane4{{6.47e-9f, 6.47e-9f, 2.82e-9f, 2.82e-9f}};
    t[1] = Lane4{{1.24e-8f, 1.24e-8f, 6.29e-9f, 6.29e-9f}};
    t[2] = Lane4{{1.67e-9f, 1.67e-9f, -7.3e-10f, -7.3e-10f}};
    DitherNoise noise;
    for (int i = 3; i < PFilter::kSlots; ++i) {
        const float a = float(noise.Next());
        const float b = float(noise.Next());
        t[i] = Lane4{{a, a, b, b}};
    }
    return t;
}

}  // namespace

constinit const std::array<Lane4, 16> PFilter::interp_n0 = MakeInterp(false);
constinit const std::array<Lane4, 16> PFilter::interp_n1 = MakeInterp(true);
constinit const std::array<Lane4, PFilter::kSlots> PFilter::dither = MakeDither();
constinit const std::array<double, 2 * PFilter::ZERO_LEN> PFilter::zero_buf{};

}  // namespace corvane
