// Engine units: DLS-style timecents and absolute cents times 65536 in int32,
// converted with 2^(v / 78643200); gains in centibels times 65536.
#pragma once

#include <cstdint>

namespace corvane {

constexpr double kConvLinearToCents = 113458154.63963893; // 65536 * 1200 / ln 2
constexpr int32_t kConvPitchToCents = 78643200;            // 1200 * 65536, one octave
constexpr double kConvCentsToLinear = 1.0 / 78643200.0;
constexpr int32_t kHardZero = 0x08000000;                  // zero / off
constexpr int32_t kAbsolutePitchCents = 238395828;         // MIDI key 0
constexpr int32_t k96dB = 62914560;                        // 960 * 65536
constexpr int32_t k100Percent = 65536000;                  // 1000 * 65536
constexpr double kFraction127 = 1.0 / 127.0;
constexpr double kFraction7Bits = 1.0 / 128.0;
constexpr double kFraction14Bit = 1.0 / 16384.0;
constexpr double kFraction15Bits = 1.0 / 32768.0;
constexpr double kFraction16Bits = 1.0 / 65536.0;
constexpr double kFraction32Bits = 1.0 / 4294967296.0;
constexpr double kFraction48Bits = 1.0 / 281474976710656.0;
constexpr double kFractionLeft32Bits = 4294967296.0;
constexpr double kConvFactorCents = 1.0 / 1200.0;
constexpr double kPI = 3.14159265358979323846;
constexpr double kPI_over_2 = kPI / 2.0;
constexpr double k2PI = kPI * 2.0;

} // namespace corvane
