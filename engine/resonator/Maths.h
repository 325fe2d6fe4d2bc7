// Integer arithmetic and small tables of the resonator engine.
//
// Q15 fixed point: an int whose low 15 bits are the fraction (32768 = 1.0).
// Powers of two, logarithms, a sine and two attack-like curves come from
// 16-segment tables with linear interpolation; the resonator filter turns a
// pitch into a delay-line step with exp2 and takes its tuning reference from
// log2, and the resonator voice reads the direct float tables.
//
// Every operation is defined for every int input: the arithmetic that the
// curves rely on (wrap-around of 32-bit products and doublings, shift counts
// taken modulo 32) is done on unsigned 32-bit values, so no input reaches
// undefined behaviour. The callers' useful ranges are given per operation.
//
// Threads: stateless and table-driven; any thread.
#pragma once

#include <cstdint>

namespace corvane {

class Maths {
public:
    static constexpr int FP_SHIFT = 15;
    static constexpr int FP_ONE = 32768;
    static constexpr int FP_TWO = 65536;
    static constexpr int FP_MASK = 32767;
    static constexpr int TABLE_ACCURACY = 4;  // index bits of the 16-segment tables

    // What log2 answers for 0, which has no logarithm (and for negative
    // values whose doubling reaches 0 without passing 32768..65535): one
    // octave below the smallest real result, log2(1) = -15 octaves.
    static constexpr int LOG2_FLOOR = -16 * FP_ONE;

    Maths() = default;

    // 32768 x 2^(x / 32768) for x >> 15 in -16..15. Outside that range the
    // shift count wraps modulo 32 as on the original 32-bit machine (16
    // octaves up gives 0, 17 octaves down a large value).
    static int exp2(int x);
    // The same segment interpolation and shift over the exp3 and attack tables.
    static int exp3(int x);
    static int atk(int x);
    // 32768 x log2(x / 32768) for x > 0. A negative x is doubled with 32-bit
    // wrap-around until it lands in 32768..65535 (the resonator's tuning
    // reference relies on this: log2(-194800) = 34033); 0, and negative
    // values whose doubling ends at 0, give LOG2_FLOOR.
    static int log2(int x);
    // 32768 x sin(pi x / 32768): a full period spans 65536 units.
    static int sine(int x);
    // Segment interpolation on a 17-point table (16 segments) at x in Q15,
    // 0..32767 covering the table; x is held to 0..32768, so the table's
    // 17th point is the last one read.
    static int interpolate_table(const int32_t* table, int x);
    // exp2, exp3 and atk of x x s (32-bit product), shifted right by s
    // (modulo 32): exp_scale(u, 8) = 128 x 2^(u / 4096).
    static int exp_scale(int x, int s);
    static int exp3_scale(int x, int s);
    static int atk_scale(int x, int s);

    // Interpolation tables: 16 segments, a 17th end point, then guards.
    // round(32768 x 2^(i/16)), i = 0..16, and a guard.
    static constexpr int32_t exp2_table[18] = {
        32768, 34219, 35734, 37316, 38968, 40693, 42495, 44376, 46341,
        48393, 50535, 52773, 55109, 57549, 60097, 62757, 65536, 65536};
    // round(32768 x log2(1 + i/16)), i = 0..16, and a guard.
    static constexpr int32_t log2_table[18] = {
        0,     2866,  5568,  8124,  10549, 12855, 15055, 17156, 19168,
        21098, 22952, 24736, 26455, 28114, 29717, 31267, 32768, 32768};
    // round(32768 x sin(pi i / 16)): half a period.
    static constexpr int32_t sine_table[17] = {
        0,     6393,  12540, 18205, 23170, 27246, 30274, 32138, 32768,
        32138, 30274, 27246, 23170, 18205, 12540, 6393,  0};
    // 32767 + 100 i^2, i = 0..18.
    static constexpr int32_t exp3_table[19] = {
        32767, 32867, 33167, 33667, 34367, 35267, 36367, 37667, 39167, 40867,
        42767, 44867, 47167, 49667, 52367, 55267, 58367, 61667, 65167};
    static constexpr int32_t atk4_table[19] = {
        56656, 59089, 60984, 62426, 63496, 64262, 64789, 65133, 65341, 65456,
        65510, 65531, 65535, 65535, 65535, 65535, 65535, 65535, 65535};

    // Direct tables, indexed 0..127.
    // Velocity curve in Q15 (readers divide by 32767.0): 1951 at velocity 0,
    // 32767 at 127.
    static const int32_t vel0_table[128];
    // Pre-delay amplitude values: 0..1750 in steps of 250, then 2104 rising
    // to 32767 at entry 127.
    static const float pre0_table[128];
    // Resonator height per slit-height index: odd about entry 63 (0 there),
    // -1.04 at entry 0 and +1.04 at entry 127, flat near both ends.
    static const float slit_height[128];
    // Output gain per slit-height index for the 2X resonator types: 0.125 at
    // entry 0, a peak of 1.0 where the height is 0, 0.137 at entry 127.
    static const float slit_height_volX2[128];
    // The same for the 1X types: 1.0 at both ends, up to 1.06 between.
    static const float slit_height_volX1[128];
};

}  // namespace corvane
