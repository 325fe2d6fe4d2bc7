/*
 * Filters blocks of audio in place, through one or two biquad sections or through the character
 * paths: a saturating low pass, a saturating ladder and a sine-modulated gain. The setters turn
 * requests into a frequency, Q and resonance, and CalcCoeffs makes section coefficients or
 * character ramp targets from them. Processing then glides the character ramps to their targets
 * over the block, while biquad coefficients change at once. The stored resonance depends on the
 * type, so the type is set first, as SetParams does. The filters share one constant table set;
 * coefficients and delay state belong to each object.
 */
#include "engine/dsp/Filter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace corvane {

// Read-only data shared by every filter, built once before any audio runs.
struct FilterTables {
    enum Compensation { kAiryComp, kVolComp, kSqdComp, kHardComp, kHard2Comp, kCompCount };
    double compensation[kCompCount][128];
    double interp0[128];
    double interp1[128];
    double synthyVol[128];
    double sat[20];
    double filtSat[2052];
    double filtSat2[2052];
    double sine2k[2048];

    FilterTables();
};

namespace {

double RoundTo6(double v) { return std::round(v * 1e6) / 1e6; }

}  // namespace

FilterTables::FilterTables()
{
    // Level compensation by cutoff: the character filters are level-matched
    // through the drive law's output level, so the compensation is unity.
    for (auto& table : compensation)
        std::fill(std::begin(table), std::end(table), 1.0);
    for (int i = 0; i < 128; ++i) {
        interp0[i] = 1.0 - i / 128.0;
        interp1[i] = i / 128.0;
        // Make-up level falling by 12 dB per 64 steps of drive: unity at 64,
        // so a clean setting and a driven one sound about equally loud.
        synthyVol[i] = std::exp2(-(i - 64) / 32.0);
    }
    // Entries 0 to 16 are the curve's points, half a unit of input apart from -4 to 4, with zero
    // at entry 8. Entry 17 repeats the last point because SatLookup reads the right neighbour even
    // at exactly 4.
    static constexpr double kSat[20] = {-32767, -32512, -32256, -31744, -30720, -28672, -24576,
                                        -16384, 0,      16384,  24576,  28672,  30720,  31744,
                                        32256,  32512,  32767,  32767,  0,      0};
    std::copy(std::begin(kSat), std::end(kSat), sat);
    // Saturation curves over -4..4 in steps of 1/256, with guard entries for
    // the interpolation's right neighbour at the top of the range.
    for (int i = 0; i < 2048; ++i) {
        const double x = i / 256.0 - 4.0;
        // The sine folds instead of levelling off: it peaks at 4 for x = 2, is back to about 2.83
        // at x = 3 and reaches 0 at x = 4. The square below has no negative values, so it adds an
        // offset that the kSqd path has to remove.
        filtSat[i] = RoundTo6(4.0 * std::sin(Filter::PI_ * x / 4.0));
        filtSat2[i] = RoundTo6(x * x / 4.0);
    }
    filtSat[2048] = filtSat[2049] = filtSat[2050] = filtSat[2051] = 0.0;
    filtSat2[2048] = filtSat2[2049] = 4.0;
    filtSat2[2050] = filtSat2[2051] = 0.0;
    for (int i = 0; i < 2048; ++i)
        sine2k[i] = RoundTo6(std::sin(Filter::TWO_PI * i / 2048.0));
}

namespace {

const FilterTables& Tables()
{
    // Built when the first Filter is constructed, a step the language makes safe between threads.
    // The filters keep the pointer, so processing never reaches this initialisation.
    static const FilterTables tables;
    return tables;
}

// NaN-safe limit to -4..4 (NaN goes to -4 so no table index is undefined).
inline double Limit4(double z)
{
    if (!(z >= -4.0))
        return -4.0;
    return z > 4.0 ? 4.0 : z;
}

// The 17-point curve of types 11 and 12, linearly interpolated, in -1..1.
inline double SatLookup(const FilterTables& t, double z)
{
    // Bits 14 and up pick the point, the lower 14 bits are the fraction. For z = 0.25, i is
    // 139264, k is 8 and the remainder 8192, halfway from 0 to 16384, which gives about 0.25.
    const int i = int((Limit4(z) + 4.0) * 32768.0);
    const int k = i >> 14;
    return (t.sat[k] + (i & 0x3FFF) * (t.sat[k + 1] - t.sat[k]) * (1.0 / 16384.0)) / 32767.0;
}

// The 2048-step curves of types 13-16, weighted by the interpolation tables.
inline double CurveLookup(const FilterTables& t, const double* curve, double z)
{
    const double v = Limit4(z) + 4.0;
    // One curve step is 128 units of v * 32768, so the low 7 bits are the fraction between j and j
    // + 1. For z = 1/512, j is 1024 and phi 64, an even mix of both entries. At z = 4, j is 2048,
    // hence the guard entries.
    const int j = int(v * 256.0);
    const int phi = int(v * 32768.0) & 127;
    return curve[j] * t.interp0[phi] + curve[j + 1] * t.interp1[phi];
}

// Sine-table index from a phase in table steps, wrapped to the table. The
// conversion is done in 64 bits so a counter that has run for hours cannot
// overflow before the mask.
inline int SpreadIndexRound(double v) { return int(std::llrint(v) & Filter::SIN_MASK); }
inline int SpreadIndexTrunc(double v) { return int(int64_t(v) & Filter::SIN_MASK); }

// NaN-safe limit of the Sqd feedback state to -8..8.
inline double LimitFeedback(double s)
{
    if (!(s >= -8.0))
        return -8.0;
    return s > 8.0 ? 8.0 : s;
}

inline void Advance(double& value, double step) { value += step; }

}  // namespace

const char* Filter::TypeName(int type)
{
    // The order must follow the type numbers. The code also compares types by range, with
    // everything above kHiPass4Pole treated as a character type, so a type cannot be inserted or
    // moved freely.
    static const char* const kNames[kTypeCount] = {
        "bypass",       "LoPass 1Pole", "HiPass 1Pole", "AllPass 1Pole", "LoPass 2Pole",
        "HiPass 2Pole", "BPass 2Pole",  "BStop 2Pole",  "Peak 2Pole",    "LoPass 4Pole",
        "HiPass 4Pole", "Airy",         "Synthy",       "Fkd",           "Sqd",
        "Var1",         "Var2",         "Spread",       "SpreadB"};
    return type >= 0 && type < kTypeCount ? kNames[type] : nullptr;
}

// Clears the signal history and the spread counter only. The ramps keep their values and targets,
// so the next block does not glide in from zero.
void Filter::CharacterChannel::ClearState()
{
    std::fill(std::begin(out), std::end(out), 0.0);
    std::fill(std::begin(in), std::end(in), 0.0);
    feedback = lastW = delayedIn2 = 0.0;
    x1 = x2 = y1 = y2 = 0.0;
    frameCount = 0.0;
}

Filter::Filter() : tables_(&Tables())
{
    InitAsm();
    CalcCoeffs();
}

// --- set-up ---------------------------------------------------------------

void Filter::SetSampleRate(double rate)
{
    // An unusable rate is ignored and the previous one stays in force, which keeps the divisions
    // by sampleRate_ valid.
    if (!std::isfinite(rate) || rate <= 0.0 || rate == sampleRate_)
        return;
    sampleRate_ = rate;
    // The spread constants follow the rate at once, not only at the next Reset.
    InitAsm();
    CalcCoeffs();
}

// Silences both signal paths but keeps type, frequency, Q, drive and the mark that the character
// path has been set up, so a later SetFreq ramps instead of jumping.
void Filter::Reset()
{
    for (auto& section : delay_)
        for (auto& d : section)
            d = Delay{};
    for (auto& ch : channel_)
        ch.ClearState();
    InitAsm();
}

// Divides by the rate once, so that the spread loops get from a cutoff to a sine-table position by
// multiplication alone.
void Filter::InitAsm()
{
    k0_ = C_32_x_TWO_PI / sampleRate_;
    k1_ = C_3500_x_PI / sampleRate_ * C_2K_OVER_TWO_PI;
    k2_ = C_4000_x_PI / sampleRate_ * C_2K_OVER_TWO_PI;
    k3_ = C_5000_x_PI / sampleRate_ * C_2K_OVER_TWO_PI;
}

void Filter::SetParam(int id, double value)
{
    switch (id) {
    case kParamFrequency:
        SetFreq(value, true);
        break;
    case kParamQ:
        SetQ(value, true);
        break;
    case kParamType:
        // Converting a double outside the range of int is undefined, so such values are dropped
        // before the cast. The cast truncates: 4.9 selects type 4.
        if (std::isfinite(value) && value > double(INT_MIN) - 1.0 && value < double(INT_MAX) + 1.0) {
            const int type = int(value);
            if (type != type_)
                SetType(type, true);
        }
        break;
    default:
        break;
    }
}

double Filter::GetParam(int id)
{
    // Frequency is reported as derived for the type, not as requested: 1000 Hz set on kSynthy
    // reads back as 833.
    switch (id) {
    case kParamFrequency:
        return frequency_;
    case kParamQ:
        return q_;
    case kParamType:
        return type_;
    default:
        return 0.0;
    }
}

void Filter::SetType(int type, bool recalc)
{
    if (type != type_) {
        type_ = type;
        // The stored frequency is derived per type (the character types
        // scale and limit it): derive it again from the last request. The
        // character path's first set-up waits for the caller's SetFreq, so
        // it starts at the frequency the note asks for.
        if (freqType_ != type_)
            DeriveFrequency(requestedFreq_);
    }
    if (recalc)
        CalcCoeffs();
}

void Filter::SetFreq(double hz, bool recalc)
{
    // An unchanged request costs nothing, except that a character type that was never set up still
    // has to pass through, even at the same frequency.
    const bool character = type_ > kHiPass4Pole && type_ < kTypeCount;
    if (!std::isfinite(hz) ||
        (hz == requestedFreq_ && type_ == freqType_ && (!character || characterInitialised_)))
        return;
    DeriveFrequency(hz);
    if (character && !characterInitialised_) {
        // The first set-up puts cutoff and resonance straight onto their targets, so the note does
        // not begin with a sweep from old values. Later changes ramp.
        SetCharacterTargets(true);
        for (auto& ch : channel_)
            ch.ClearState();
        characterInitialised_ = true;
    }
    // Character types recalculate even when recalc is false, because CalcCoeffs is what passes the
    // new frequency on to their ramp targets.
    if (character || recalc)
        CalcCoeffs();
}

// Keeps the raw request beside the derived value, so that SetType can derive again without adding
// one type's scaling to another's. For 1000 Hz, kAiry gets (1000 - 20) * 0.85 = 833 and kFkd 833 *
// 0.95 = 791.35. A request of 20 Hz scales to 0 and is lifted to 5, the lowest frequency
// CalcCoeffs accepts, which also keeps the resonance laws from dividing by zero.
void Filter::DeriveFrequency(double hz)
{
    requestedFreq_ = hz;
    freqType_ = type_;
    double f = std::clamp(hz, 20.0, 20000.0);
    if (type_ > kHiPass4Pole) {
        f = (f - 20.0) * 0.85;
        if (type_ == kFkd)
            f = std::max(std::min(f * 0.95, 6000.0), 23.0);
        else if (type_ == kVar1)
            f = std::min(f * 0.95, 8170.0);
        else if (type_ == kVar2)
            f = std::max(f, 250.0);
    }
    frequency_ = std::max(f, 5.0);
}

void Filter::SetQ(double q, bool recalc)
{
    if (!std::isfinite(q))
        return;
    q = std::clamp(q, MIN_Q, MAX_Q);
    if (q == q_)
        return;
    q_ = q;
    if (type_ >= kAiry && type_ <= kVar2)
        RunResonanceLaw(false);
    if (recalc)
        CalcCoeffs();
}

void Filter::SetResonance(double dB, bool recalc)
{
    if (!std::isfinite(dB) || (dB == requestedResonance_ && type_ == resonanceType_))
        return;
    requestedResonance_ = dB;
    resonanceType_ = type_;
    const double stored = std::clamp(dB, 0.0, MAX_RESONANCE_DB);
    // kVar1 works with a quarter of the resonance, so 24 dB is stored as 6. This is why type_ must
    // already be the new type when this runs.
    gainOrResonance_ = type_ == kVar1 ? stored * 0.25 : stored;
    // The Q follows the requested value beyond the stored 24 dB, but stays
    // within the range SetQ accepts: 0 would divide by zero and a huge Q
    // puts the poles on the unit circle.
    q_ = std::clamp(std::pow(10.0, dB / 20.0) * ONE_OVER_SQRT2, MIN_Q, MAX_Q);
    RunResonanceLaw(false);
    if (recalc)
        CalcCoeffs();
}

void Filter::SetGain(double dB, bool recalc)
{
    if (!std::isfinite(dB))
        return;
    // Gain and resonance share this field, so whichever is set last counts. Only the peak filter
    // reads it as a gain in CalcCoeffs.
    gainOrResonance_ = std::clamp(dB, -MAX_RESONANCE_DB, MAX_RESONANCE_DB);
    if (recalc)
        CalcCoeffs();
}

void Filter::SetParams(int type, double hz, double resonanceDB)
{
    const bool character = type > kHiPass4Pole && type < kTypeCount;
    if (type == type_ && type == freqType_ && type == resonanceType_ && hz == requestedFreq_ &&
        resonanceDB == requestedResonance_ && (!character || characterInitialised_))
        return;
    // The type goes first because both the stored resonance and the derived frequency depend on
    // it. Recalculation is held back so that the sections are worked out from the complete set at
    // the end.
    SetType(type, false);
    SetResonance(resonanceDB, false);
    SetFreq(hz, false);
    // SetResonance skips a request it has already seen, so a Q set by SetQ in the meantime would
    // survive it. Taking q_ from resonanceDB again keeps the two in step.
    if (std::isfinite(resonanceDB))
        q_ = std::clamp(std::pow(10.0, resonanceDB / 20.0) * ONE_OVER_SQRT2, MIN_Q, MAX_Q);
    CalcCoeffs();
}

void Filter::SetParams(int type, double hz, double resonanceDB, double gainDB)
{
    SetParams(type, hz, resonanceDB);
    // Runs after the resonance because that may just have overwritten the shared field; the
    // coefficients are then calculated once more with the gain.
    if (gainDB != gainOrResonance_)
        SetGain(gainDB, true);
}

void Filter::SetSaturation(float drive, bool recalc)
{
    const double d = std::isfinite(drive) ? std::clamp(double(drive), 0.0, 127.0) : 0.0;
    drive_ = float(d);
    saturationFactor_ = d / 127.0;
    if (type_ >= kAiry && type_ < kTypeCount) {
        double exponent;
        if (type_ == kAiry) {
            // Drive 64 is unity gain. Airy rises more gently than it falls: drive 0 gives 2^-3.2,
            // about 0.11, and 127 gives 2^2.625, about 6.2.
            exponent = d < 64.0 ? (d - 64.0) / 20.0 : (d - 64.0) / 24.0;
        } else if (type_ == kSqd) {
            // m runs from 0 to 36, so the exponent goes from -16 at drive 0 to -7 at drive 127,
            // and the Sqd input is attenuated over the whole range.
            const double m = d * 36.0 / 127.0;
            exponent = m > 63.0 ? (m - 64.0) / 8.0 : (m - 64.0) / 4.0;
        } else {
            exponent = (d - 64.0) / 16.0;
        }
        // Only targets are set, and the next processed block ramps to them. The envelope gain
        // enters here alone, so SetEnvAmpGain takes effect with the next SetSaturation. A type
        // change does not run this law, so the drive has to be set again after one.
        const double gain = envAmpGain_ * std::exp2(exponent);
        const double level = tables_->synthyVol[int(d)];
        for (auto& ch : channel_) {
            ch.drive.target = gain;
            ch.level.target = level;
        }
    }
    if (recalc)
        CalcCoeffs();
}

void Filter::SetEnvAmpGain(double gain)
{
    if (std::isfinite(gain))
        envAmpGain_ = gain;
}

// --- coefficients and laws ----------------------------------------------------

void Filter::CalcCoeffs()
{
    // The cases below fill in only the coefficients they need and leave the others at Section's
    // defaults, so leftovers of the previous type must go first.
    section_[0] = Section{};
    section_[1] = Section{};
    const double fs = sampleRate_;
    if (frequency_ < 5.0 || frequency_ >= fs || type_ < 0 || type_ >= kTypeCount)
        return;
    // Held below Nyquist: tan(pi f / fs) and the cookbook sections turn
    // unstable from half the rate up.
    const double f = std::min(frequency_, kNyquistLimit * fs);
    const double w = TWO_PI * f / fs;
    const double c = std::cos(w);
    const double s = std::sin(w);
    // The usual cookbook bandwidth term: at 1000 Hz, a rate of 44100 and a Q of 0.7071 it is about
    // 0.1. A higher Q makes it smaller and brings the poles nearer to the unit circle.
    const double alpha = s / (2.0 * q_);
    Section& s1 = section_[0];
    Section& s2 = section_[1];

    // The bandwidth term is an argument so that cascaded sections can each have their own. The low
    // pass has unity gain at 0 Hz, the high pass at half the sample rate.
    auto lowPass = [c](Section& sec, double a) {
        sec.b1 = (1.0 - c) / (1.0 + a);
        sec.b0 = sec.b2 = sec.b1 / 2.0;
        sec.a1 = -2.0 * c / (1.0 + a);
        sec.a2 = (1.0 - a) / (1.0 + a);
    };
    auto highPass = [c](Section& sec, double a) {
        sec.b1 = -(1.0 + c) / (1.0 + a);
        sec.b0 = sec.b2 = -sec.b1 / 2.0;
        sec.a1 = -2.0 * c / (1.0 + a);
        sec.a2 = (1.0 - a) / (1.0 + a);
    };

    switch (type_) {
    case kLoPass1Pole:
    case kHiPass1Pole: {
        // The bilinear form of a one-pole filter. At a quarter of the rate t is 1 and a1 is 0,
        // which leaves the low pass as the average of two neighbouring samples.
        const double t = std::tan(PI_ * f / fs);
        s1.a1 = -(1.0 - t) / (1.0 + t);
        if (type_ == kLoPass1Pole) {
            s1.b0 = s1.b1 = (1.0 + s1.a1) / 2.0;
        } else {
            s1.b0 = (1.0 - s1.a1) / 2.0;
            s1.b1 = -(1.0 - s1.a1) / 2.0;
        }
        break;
    }
    case kAllPass1Pole: {
        const double e = std::exp(-TWO_PI * f / fs);
        s1.b0 = s1.a1 = -e;
        s1.b1 = 1.0;
        break;
    }
    case kLoPass2Pole:
        lowPass(s1, alpha);
        break;
    case kHiPass2Pole:
        highPass(s1, alpha);
        break;
    case kBandPass2Pole:
        s1.b0 = alpha / (1.0 + alpha);
        s1.b1 = 0.0;
        s1.b2 = -alpha / (1.0 + alpha);
        s1.a1 = -2.0 * c / (1.0 + alpha);
        s1.a2 = (1.0 - alpha) / (1.0 + alpha);
        break;
    case kBandStop2Pole:
        s1.b0 = s1.b2 = 1.0 / (1.0 + alpha);
        s1.b1 = -2.0 * c / (1.0 + alpha);
        s1.a1 = -2.0 * c / (1.0 + alpha);
        s1.a2 = (1.0 - alpha) / (1.0 + alpha);
        break;
    case kPeak2Pole: {
        // A is the square root of the linear gain, because boost in the numerator and cut in the
        // denominator multiply at the centre: 12 dB gives A of about 2 and a centre gain of about
        // 4. At 0 dB numerator and denominator are equal and the signal passes unchanged.
        const double A = std::pow(10.0, gainOrResonance_ / 40.0);
        const double d = 1.0 + alpha / A;
        s1.b0 = (1.0 + alpha * A) / d;
        s1.b1 = s1.a1 = -2.0 * c / d;
        s1.b2 = (1.0 - alpha * A) / d;
        s1.a2 = (1.0 - alpha / A) / d;
        break;
    }
    case kLoPass4Pole:
        lowPass(s1, alpha);
        // The second section has a fixed Q of about 0.707, since 1.414 stands for 2 * Q. Resonance
        // therefore acts on the first section alone.
        lowPass(s2, s / 1.414);
        break;
    case kHiPass4Pole:
        highPass(s1, alpha);
        highPass(s2, s / 1.414);
        break;
    case kAiry:
        // The divisor 12 * q_ amounts to six times the set Q, so even a Q of 0.707 gives this low
        // pass one of about 4.2.
        lowPass(s1, s / (12.0 * q_));
        SetCharacterTargets(false);
        break;
    default:
        if (type_ > kAiry)
            SetCharacterTargets(false);
        break;
    }
}

void Filter::SetCharacterTargets(bool setCurrent)
{
    if (type_ < kAiry || type_ >= kTypeCount)
        return;
    const double f = frequency_;
    // The ladder takes a fraction of the range, for example 853 / 20100 = 0.042 for a derived 833
    // Hz, while the spread types take a quarter of the shifted frequency, here 213.25.
    const double cutoff = type_ >= kSpread ? (f + 20.0) * 0.25 : (f + 20.0) / 20100.0;
    static constexpr int kTable[] = {FilterTables::kAiryComp, FilterTables::kVolComp,
                                     FilterTables::kVolComp,  FilterTables::kSqdComp,
                                     FilterTables::kHardComp, FilterTables::kHard2Comp};
    // The quotient is limited before the cast so that it always fits an int. Each table step
    // covers 156.25 Hz.
    const int index = std::clamp(int(std::min(f / 156.25, 1e9)), 0, 127);
    const double comp =
        type_ <= kVar2 ? tables_->compensation[kTable[type_ - kAiry]][index] : 1.0;
    for (auto& ch : channel_) {
        ch.cutoff.target = cutoff;
        if (setCurrent)
            ch.cutoff.value = cutoff;
        ch.compensation = comp;
    }
    RunResonanceLaw(setCurrent);
}

void Filter::RunResonanceLaw(bool setCurrent)
{
    // R is a reference, so a limit applied in a case below is stored and also holds for the next
    // run of the law.
    double& R = gainOrResonance_;
    const double f = frequency_;
    double value;
    switch (type_) {
    case kAiry: {
        const double n = (f + 20.0) / 20100.0;
        value = (8.5 / n + (1.0 - n) * 15.72) * (4.0 + R) / 24.0;
        break;
    }
    case kSynthy:
        value = std::clamp(0.202 * R, 0.0, 9.5);
        break;
    case kFkd:
        R = std::min(R, 16.0);
        // Works out to about 138 * R * R / f: at R = 16 and 1000 Hz the feedback is about 35. It
        // falls as the cutoff rises.
        value = R * f / 200.0 / f * 69.2 * 0.002 * (19950.0 / (f / 200.0)) * (R / 20.0);
        break;
    case kSqd:
        if (R > 13.0 && f > 800.0 && f < 11000.0)
            R = 13.0;
        // R = 10 at 1000 Hz gives about 37, while R = 24 at 500 Hz would give about 178 and is
        // held at 72.
        value = std::min(R * 0.315 * 11800.0 / f, 72.0);
        break;
    case kVar1: {
        // Below 200 Hz the resonance counts in proportion to frequency, so R = 6 at 100 Hz acts as
        // 3. This tempers the division by f * f in the next formula.
        const double r = f < 200.0 ? R * f / 200.0 : R;
        const double v = r / 20.0;
        value = 3.99e8 / (f * f) * v * 13.0 * 0.02 * v * 19950.0 / ((f + 550.0) / 200.0);
        var1Value_ = std::max(r * 5000.0 / (f + 20.0), 1.0);
        break;
    }
    case kVar2:
        // The lift above 15 dB is taken from the clamped resonance, so running
        // the law again (each SetQ) does not compound it.
        if (R > 15.0) {
            const double base = std::min(R, MAX_RESONANCE_DB);
            R = base + (base - 15.0) / 5.0 * saturationFactor_;
        }
        value = std::max(R * 1.49 / 20.0, 0.0);
        break;
    default:
        return;
    }
    for (auto& ch : channel_) {
        ch.resonance.target = value;
        if (setCurrent)
            ch.resonance.value = value;
    }
}

void Filter::SetRampSteps(int steps)
{
    // steps must be above zero, which the callers ensure by returning early on empty blocks. From
    // 0.2 to 0.6 in 4 steps the step is 0.1, and as the loops advance before they use a value, the
    // last sample has the target.
    const double inv = 1.0 / steps;
    for (auto& ch : channel_)
        for (Ramp* r : {&ch.cutoff, &ch.resonance, &ch.drive, &ch.level})
            r->step = (r->target - r->value) * inv;
}

// Replaces the sum of steps by the exact target, so rounding does not build up from block to
// block. It also moves ramps the loop left alone, such as the right channel's in mono, which would
// otherwise start later from an old value.
void Filter::FinishRamps()
{
    for (auto& ch : channel_)
        for (Ramp* r : {&ch.cutoff, &ch.resonance, &ch.drive, &ch.level}) {
            r->value = r->target;
            r->step = 0.0;
        }
}

// --- processing ---------------------------------------------------------------

void Filter::Process(double* buffer, int frames, int channels)
{
    // Bypass and unknown type numbers match no branch below and leave the buffer as it is.
    if (buffer == nullptr || frames <= 0 || channels <= 0)
        return;
    if (type_ >= kLoPass1Pole && type_ <= kHiPass4Pole)
        ProcessBiquad(buffer, frames, channels);
    else if (type_ == kAiry)
        ProcessAiry(buffer, frames, channels);
    else if (type_ >= kSynthy && type_ <= kVar2)
        ProcessLadder(buffer, frames, channels);
    else if (type_ == kSpread || type_ == kSpreadB)
        ProcessSpread(buffer, frames, channels);
}

void Filter::ASM_BiQuad_Stereo(double* buffer, PBQData* p, long frames)
{
    // b1, b2 and the denormal offset arrive negated, so each term after the first can be
    // subtracted; the result is the same equation as in RunSection. State lives in locals during
    // the loop and is written back once at the end.
    const double b0 = p->b0, nb1 = p->nb1, nb2 = p->nb2, a1 = p->a1, a2 = p->a2;
    const double nd = p->nDenormal;
    double lx1 = p->x1[0], lx2 = p->x2[0], ly1 = p->y1[0], ly2 = p->y2[0];
    double rx1 = p->x1[1], rx2 = p->x2[1], ry1 = p->y1[1], ry2 = p->y2[1];
    for (long i = 0; i < frames; ++i) {
        const double xl = buffer[2 * i];
        const double xr = buffer[2 * i + 1];
        const double yl = b0 * xl - nb1 * lx1 - nb2 * lx2 - a1 * ly1 - a2 * ly2 - nd;
        const double yr = b0 * xr - nb1 * rx1 - nb2 * rx2 - a1 * ry1 - a2 * ry2 - nd;
        lx2 = lx1;
        lx1 = xl;
        ly2 = ly1;
        ly1 = yl;
        rx2 = rx1;
        rx1 = xr;
        ry2 = ry1;
        ry1 = yr;
        buffer[2 * i] = yl;
        buffer[2 * i + 1] = yr;
    }
    p->x1[0] = lx1;
    p->x2[0] = lx2;
    p->y1[0] = ly1;
    p->y2[0] = ly2;
    p->x1[1] = rx1;
    p->x2[1] = rx2;
    p->y1[1] = ry1;
    p->y2[1] = ry2;
}

namespace {

// One section of direct form I over count samples with stride 1.
template <typename Sample, typename Section, typename Delay>
void RunSection(Sample* x, long count, const Section& c, Delay& d, double denormal)
{
    const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    double x1 = d.x1, x2 = d.x2, y1 = d.y1, y2 = d.y2;
    for (long i = 0; i < count; ++i) {
        const double in = x[i];
        // The offset keeps y1 and y2 from decaying into subnormal numbers during silence, which
        // many processors handle slowly.
        const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2 + denormal;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        // Only the output is narrowed to the sample type. The recursion goes on from the double y,
        // so float buffers do not add rounding noise to the feedback.
        x[i] = Sample(y);
    }
    d.x1 = x1;
    d.x2 = x2;
    d.y1 = y1;
    d.y2 = y2;
}

}  // namespace

// Copies coefficients and both channels' history out, so that the caller can run ASM_BiQuad_Stereo
// on each section in turn. When it returns false the stage is left untouched and must not be run.
bool Filter::BeginStereoBiquad(StereoBiquad& stage) const
{
    if (type_ < kLoPass1Pole || type_ > kHiPass4Pole)
        return false;
    stage.sections = type_ > kPeak2Pole ? 2 : 1;
    for (int s = 0; s < stage.sections; ++s) {
        const Section& c = section_[s];
        const Delay& l = delay_[s][0];
        const Delay& r = delay_[s][1];
        stage.section[s] = PBQData{c.b0, -c.b1, -c.b2, c.a1, c.a2, -DENORMAL,
                                   {l.x1, r.x1}, {l.x2, r.x2}, {l.y1, r.y1}, {l.y2, r.y2}};
    }
    return true;
}

// Stores the history back, without which the next block would restart from old samples. Any Reset
// or other processing done since BeginStereoBiquad is overwritten.
void Filter::EndStereoBiquad(const StereoBiquad& stage)
{
    for (int s = 0; s < stage.sections && s < 2; ++s) {
        const PBQData& data = stage.section[s];
        delay_[s][0] = Delay{data.x1[0], data.x2[0], data.y1[0], data.y2[0]};
        delay_[s][1] = Delay{data.x1[1], data.x2[1], data.y1[1], data.y2[1]};
    }
}

void Filter::ProcessBiquad(double* buffer, int frames, int channels)
{
    if (channels == 2) {
        StereoBiquad stage;
        BeginStereoBiquad(stage);
        for (int s = 0; s < stage.sections; ++s)
            ASM_BiQuad_Stereo(buffer, &stage.section[s], frames);
        EndStereoBiquad(stage);
        return;
    }
    const int sections = type_ > kPeak2Pole ? 2 : 1;
    // Mono, or any other layout: every sample through the left state.
    const long count = long(frames) * channels;
    for (int s = 0; s < sections; ++s)
        RunSection(buffer, count, section_[s], delay_[s][0], DENORMAL);
}

// Works on separate channel buffers, where a null side is skipped and keeps its history. The type
// is not checked, so this is for the biquad types only; the character types have loops of their
// own.
template <typename Sample>
void Filter::ProcessSections(Sample* left, Sample* right, int frames)
{
    if (frames <= 0)
        return;
    const int sections = type_ > kPeak2Pole ? 2 : 1;
    for (int s = 0; s < sections; ++s) {
        if (left != nullptr)
            RunSection(left, frames, section_[s], delay_[s][0], DENORMAL);
        if (right != nullptr)
            RunSection(right, frames, section_[s], delay_[s][1], DENORMAL);
    }
}

void Filter::ProcessStereo(float* left, float* right, int frames)
{
    ProcessSections(left, right, frames);
}

void Filter::ProcessStereo(double* left, double* right, int frames)
{
    ProcessSections(left, right, frames);
}

void Filter::ProcessAiry(double* buffer, int frames, int channels)
{
    const FilterTables& t = *tables_;
    const Section& c = section_[0];
    auto step = [&](CharacterChannel& ch, double x) {
        Advance(ch.drive.value, ch.drive.step);
        Advance(ch.level.value, ch.level.step);
        const double g = ch.drive.value;
        // x1 and x2 hold the input after drive, so a changing drive does not rescale older
        // samples. The saturated previous output takes part as an extra input, while y1 and y2
        // keep the unsaturated values.
        const double y = (c.b2 * ch.feedback + c.b0 * x) * g + c.b1 * ch.x1 + c.b2 * ch.x2 -
                         c.a1 * ch.y1 - c.a2 * ch.y2 + DENORMAL;
        ch.x2 = ch.x1;
        ch.x1 = x * g;
        ch.y2 = ch.y1;
        ch.y1 = y;
        ch.feedback = SatLookup(t, y);
        return ch.level.value * ch.feedback;
    };
    if (channels == 2) {
        SetRampSteps(frames);
        for (int i = 0; i < frames; ++i) {
            buffer[2 * i] = step(channel_[0], buffer[2 * i]);
            buffer[2 * i + 1] = step(channel_[1], buffer[2 * i + 1]);
        }
    } else {
        const long count = long(frames) * channels;
        SetRampSteps(int(std::min<long>(count, INT_MAX)));
        for (long i = 0; i < count; ++i)
            buffer[i] = step(channel_[0], buffer[i]);
    }
    FinishRamps();
}

void Filter::ProcessLadder(double* buffer, int frames, int channels)
{
    const FilterTables& t = *tables_;
    const int type = type_;
    // kVar1 uses two ladder stages and the other types four. The differing left and right weights
    // make kSqd and kVar1 treat equal channels slightly differently; mono uses the left set.
    const bool fourStages = type != kVar1;
    const double* curve = type == kSqd ? t.filtSat2 : t.filtSat;

    // Per-type constants, left and right: input factor and saturation weight.
    double inFactor[2] = {4.0, 4.0};
    double weight[2] = {0.0, 0.0};
    if (type == kSqd) {
        weight[0] = -0.9;
        weight[1] = -0.8;
    } else if (type == kVar1) {
        inFactor[0] = inFactor[1] = 1.0;
        weight[0] = 0.25;
        weight[1] = 0.3;
    } else if (type == kVar2) {
        inFactor[0] = 0.5;
        inFactor[1] = 0.32;
    }

    auto step = [&](CharacterChannel& ch, int side, double x) {
        Advance(ch.drive.value, ch.drive.step);
        Advance(ch.cutoff.value, ch.cutoff.step);
        Advance(ch.resonance.value, ch.resonance.step);
        const double xin = inFactor[side] * ch.drive.value * x + DENORMAL;
        const double F = 1.16 * ch.cutoff.value;
        const double keep = 1.0 - F;
        const double fb = ch.resonance.value * (1.0 - 0.15 * F * F);
        const double F2 = F * F;
        // The feedback is the one from the previous sample, since this sample's output does not
        // exist yet. F to the fourth power scales the input for the four stages' gain, which grows
        // as F falls.
        const double u = (xin - ch.feedback * fb) * 0.35013 * F2 * F2;
        double* o = ch.out;
        double* in = ch.in;
        o[0] = u + 0.3 * in[0] + keep * o[0];
        in[0] = u;
        o[1] = o[0] + 0.3 * in[1] + keep * o[1];
        double z;
        if (fourStages) {
            in[1] = o[0];
            o[2] = o[1] + 0.3 * in[2] + keep * o[2];
            in[2] = o[1];
            // The last stage recycles the shaped feedback instead of its own old output, so the
            // saturation also acts inside this stage. Each in[] is updated only after the stage
            // has read its previous value.
            o[3] = o[2] + 0.3 * in[3] + keep * ch.feedback;
            in[3] = o[2];
            z = o[3];
        } else {
            const double previous = in[1];
            in[1] = o[0];
            // Subtracts the first stage's output of two samples ago: in[1] holds the one from the
            // last sample, and delayedIn2 the one before that.
            z = o[1] - ch.delayedIn2;
            ch.delayedIn2 = previous;
        }
        const double v = type == kSynthy ? SatLookup(t, z) : CurveLookup(t, curve, z);
        switch (type) {
        case kSynthy:
            ch.feedback = v;
            break;
        case kFkd:
            // The curve reaches 4 either way, so the quarter brings the feedback to -1..1.
            ch.feedback = 0.25 * v;
            break;
        case kSqd: {
            // The difference w - lastW with a slow leak is a high pass at a few hertz. It removes
            // the constant offset that the squared curve produces, which would otherwise push the
            // ladder to one side.
            const double w = (weight[side] * v + o[3]) / 1.5;
            // The unlimited fourth stage in this loop makes it a linear
            // feedback path with a gain up to 72 / 1.5, which the saturation
            // does not reach: held to twice the saturation range, a runaway
            // becomes a bounded self-oscillation; playable settings never
            // get near the limit.
            ch.feedback = LimitFeedback(0.9996 * ch.feedback + (w - ch.lastW));
            ch.lastW = w;
            break;
        }
        case kVar1: {
            const double w = weight[side] * v;
            ch.feedback = 0.9996 * ch.feedback + (w - ch.lastW);
            ch.lastW = w;
            break;
        }
        default:  // kVar2
            ch.feedback = (-0.8 * v + o[3]) / 1.5;
            break;
        }
        Advance(ch.level.value, ch.level.step);
        // kVar2 is heard from its third stage; its feedback only drives the loop. For the other
        // types the fed-back signal is also the output.
        return ch.level.value * (type == kVar2 ? o[2] : ch.feedback);
    };

    if (channels == 2) {
        SetRampSteps(frames);
        for (int i = 0; i < frames; ++i) {
            buffer[2 * i] = step(channel_[0], 0, buffer[2 * i]);
            buffer[2 * i + 1] = step(channel_[1], 1, buffer[2 * i + 1]);
        }
    } else {
        const long count = long(frames) * channels;
        SetRampSteps(int(std::min<long>(count, INT_MAX)));
        for (long i = 0; i < count; ++i)
            buffer[i] = step(channel_[0], 0, buffer[i]);
    }
    FinishRamps();
}

void Filter::ProcessSpread(double* buffer, int frames, int channels)
{
    const double* s = tables_->sine2k;
    const bool typeB = type_ == kSpreadB;
    CharacterChannel& L = channel_[0];
    CharacterChannel& R = channel_[1];
    if (channels == 2) {
        SetRampSteps(frames);
        for (int i = 0; i < frames; ++i) {
            // Both sides advance before anything is computed, because in type B the left output
            // also reads the right cutoff.
            Advance(L.drive.value, L.drive.step);
            Advance(L.cutoff.value, L.cutoff.step);
            Advance(R.drive.value, R.drive.step);
            Advance(R.cutoff.value, R.cutoff.step);
            const double cl = L.cutoff.value;
            const double cr = R.cutoff.value;
            const double xl = L.drive.value * buffer[2 * i] + DENORMAL;
            const double xr = R.drive.value * buffer[2 * i + 1] + DENORMAL;

            // u is a slow sine whose phase grows with the sample count. It swings m between 0.8
            // and 1.0 and so moves the table positions below, which otherwise depend only on the
            // cutoff.
            const double u = s[SpreadIndexRound(cl * L.frameCount * k0_ + 1.0)];
            const double m = 0.9 + 0.1 * u;
            const int j = SpreadIndexRound(m * cl * k1_);
            const int k = SpreadIndexRound(m * cl * r12thROOT2 * k2_);
            double yl = s[j] + s[k];
            if (typeB)
                yl += s[SpreadIndexRound(m * cr * inv12thROOT2 * k3_)];
            L.frameCount += 1.0;
            Advance(L.level.value, L.level.step);
            // The summed sines act as a moving gain on the current sample; no earlier audio is
            // involved. The right side shares the left's u and m, so both swing together.
            buffer[2 * i] = L.level.value * xl * yl;

            const int jr = SpreadIndexRound((0.89 + 0.11 * u) * cr * k1_);
            const int kr = SpreadIndexRound(m * cr * inv12thROOT2 * k2_);
            double yr = s[jr] + s[kr];
            if (typeB)
                yr += s[k];
            R.frameCount += 1.0;
            Advance(R.level.value, R.level.step);
            buffer[2 * i + 1] = R.level.value * xr * yr;
        }
    } else {
        const long count = long(frames) * channels;
        SetRampSteps(int(std::min<long>(count, INT_MAX)));
        for (long i = 0; i < count; ++i) {
            Advance(L.drive.value, L.drive.step);
            Advance(L.cutoff.value, L.cutoff.step);
            const double c = L.cutoff.value;
            const double x = L.drive.value * buffer[i] + DENORMAL;
            // Adding 0.5 makes the truncation round to the nearest step. The two positions below
            // are plainly truncated, so mono is not bit-identical to the stereo loop.
            const double u = s[SpreadIndexTrunc(c * L.frameCount * k0_ + 0.5)];
            const double m = 0.9 + 0.1 * u;
            double y = s[SpreadIndexTrunc(m * c * k1_)] +
                       s[SpreadIndexTrunc(m * c * r12thROOT2 * k2_)];
            if (typeB)
                y += s[SpreadIndexTrunc(m * c * inv12thROOT2 * k3_)];
            L.frameCount += 1.0;
            Advance(L.level.value, L.level.step);
            buffer[i] = L.level.value * x * y;
        }
    }
    FinishRamps();
}

void Filter::Process32_NI(float* left, float* right, int frames, int channels)
{
    // Both entry points share one loop. The second halves the cutoff the sines see, which slows
    // the swing and lowers their table positions alike, without touching the stored ramps.
    ProcessSpreadSeparate(left, right, frames, channels, 1.0);
}

void Filter::Process32_NIC(float* left, float* right, int frames, int channels)
{
    ProcessSpreadSeparate(left, right, frames, channels, 0.5);
}

void Filter::ProcessSpreadSeparate(float* left, float* right, int frames, int channels,
                                   double cutoffScale)
{
    if ((type_ != kSpread && type_ != kSpreadB) || left == nullptr || frames <= 0)
        return;
    const double* s = tables_->sine2k;
    const bool typeB = type_ == kSpreadB;
    const bool doRight = channels == 2 && right != nullptr;
    // The right channel has a smaller fixed output factor than the left's 0.25, which the
    // interleaved loop does not apply.
    const double rightScale = typeB ? 0.2 : 0.15;
    CharacterChannel& L = channel_[0];
    CharacterChannel& R = channel_[1];
    SetRampSteps(frames);
    for (int i = 0; i < frames; ++i) {
        Advance(L.drive.value, L.drive.step);
        Advance(L.cutoff.value, L.cutoff.step);
        const double cl = L.cutoff.value * cutoffScale;
        const double xl = L.drive.value * left[i] + DENORMAL;
        const double u = s[SpreadIndexTrunc(cl * L.frameCount * k0_ + 0.5)];
        const double m = 0.9 + 0.1 * u;
        const int k = SpreadIndexTrunc(m * cl * r12thROOT2 * k2_);
        double yl = s[SpreadIndexTrunc(m * cl * k1_)] + s[k];
        if (typeB)
            yl += s[SpreadIndexTrunc(m * cl * inv12thROOT2 * k3_)];
        L.frameCount += 1.0;
        Advance(L.level.value, L.level.step);
        left[i] = float(L.level.value * xl * yl * 0.25);

        // Skipping here leaves the right samples and frame count untouched, while FinishRamps
        // still brings the right ramps to their targets.
        if (!doRight)
            continue;
        Advance(R.drive.value, R.drive.step);
        Advance(R.cutoff.value, R.cutoff.step);
        const double cr = R.cutoff.value * cutoffScale;
        const double xr = R.drive.value * right[i] + DENORMAL;
        double yr = s[SpreadIndexTrunc((0.89 + 0.11 * u) * cr * k1_)] +
                    s[SpreadIndexTrunc(m * cr * inv12thROOT2 * k2_)];
        if (typeB)
            yr += s[k];
        R.frameCount += 1.0;
        Advance(R.level.value, R.level.step);
        right[i] = float(R.level.value * xr * yr * rightScale);
    }
    FinishRamps();
}

}  // namespace corvane
