// PFilter: setters, excitation loading, the block set-up of the type
// processes and their four-lane kernels.
//
// The kernels are plain C++ over four float lanes held in the compiler's
// generic vector type, so each lane operation is one vector instruction (SSE
// on x86-64); the state vectors stay in registers for the whole block and are
// stored once at its end. bench/bench_resonator.cpp measures them beside the
// same recurrence with vectorisation switched off.
#include "engine/resonator/PFilter.h"

#include "engine/modulation/EngineUnits.h"
#include "engine/resonator/Maths.h"
#include "engine/sampler/SampleData.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// The low 32 bits of v as a signed value: the step arithmetic wraps at 32
// bits, as it did on the machine the tuning was made for.
inline int32_t Wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

constexpr Lane4 Fill(float v) { return Lane4{{v, v, v, v}}; }

// The kernels' working type: four floats that the compiler keeps in one
// vector register, with the ordinary arithmetic operators acting lane by
// lane. GCC 12 does not vectorise loops of four scalar lanes whose values
// carry from frame to frame (it splits them into scalars), so the lanes are
// spelled as the compiler's generic vector type: no intrinsics, no assembly,
// and the same source compiles to SSE, AVX or NEON.
typedef float V4 __attribute__((vector_size(16)));

typedef double D2 __attribute__((vector_size(16)));
typedef float F2 __attribute__((vector_size(8)));

// One stereo frame of the buffer plus one of the excitation, each double
// converted to single precision before the sum, in lanes 0-1; lanes 2-3 zero.
inline V4 Input(const double* buffer, const double* excitation)
{
    D2 b, e;
    std::memcpy(&b, buffer, sizeof b);
    std::memcpy(&e, excitation, sizeof e);
    const F2 x = __builtin_convertvector(b, F2) + __builtin_convertvector(e, F2);
    return __builtin_shufflevector(x, F2{0.0f, 0.0f}, 0, 1, 2, 3);
}

inline V4 Load(const Lane4& l)
{
    V4 v;
    std::memcpy(&v, l.v, sizeof v);
    return v;
}

inline void Store(Lane4& l, V4 v) { std::memcpy(l.v, &v, sizeof v); }

// Lanes 2-3 += lanes 0-1: the 2X types feed the first resonator's loop
// value into the second.
inline V4 FeedUpper(V4 y)
{
    const V4 low = {0.0f, 0.0f, y[0], y[1]};
    return y + low;
}

constexpr float kDefaultLoop = 0.9995f;
constexpr float kDefaultGain = 0.2f;
constexpr float kDefaultScale = 4.76837158203125e-07f;  // 2^-21
constexpr float kLoopC1 = 0.09267351f;
constexpr float kLoopC2 = 0.020703409f;

}  // namespace

// The constants each type process sets before its kernel runs. R and S are
// left as they are where the type does not set them: R as construction or
// set_stability left it, S as construction or the last 2X process left it.
struct PFilter::TypeSetup {
    bool setR;
    Lane4 R;
    Lane4 T;
    Lane4 heightFactors;
    bool setS;
    Lane4 S;
    int dividend;
    int offset;
    bool setC;
    int (PFilter::*kernel)(KernelArgs&);
};

namespace {

constexpr Lane4 kNone = {{0, 0, 0, 0}};

}  // namespace

PFilter::PFilter()
    : R_(Fill(kDefaultLoop)),
      T_(kNone),
      G_(Fill(kDefaultGain)),
      S_(Fill(kDefaultScale)),
      C1_(kNone),
      C2_(kNone)
{
    // The tuning reference: log2 of -1073741824 / 5512 (5512 = 44100 >> 3)
    // lands, through the 32-bit wrap-around of log2's doubling, on 34033.
    // Fixed at 44.1 kHz; set_pitch converts the step to the running rate.
    tuneRef_ = Maths::log2(-1073741824 / 5512) + 120;
}

PFilter::~PFilter() = default;

void PFilter::SetSampleRate(double rate)
{
    if (!(rate >= 1.0))
        return;
    const int r = SaturateToInt32(rate);
    if (r != sampleRate_)
        sampleRate_ = r;
}

void PFilter::Reset() { flush_polarizer(); }

void PFilter::SetParam(int, double) {}

double PFilter::GetParam(int) { return 0.0; }

void PFilter::Process(double*, int, int) {}

void PFilter::set_amplitude(int amplitude, bool immediate)
{
    targetAmplitude_ = amplitude;
    if (immediate)
        amplitude_ = amplitude;
}

void PFilter::set_pitch(int pitch, bool immediate)
{
    pitchStep_ = Maths::exp2(Wrap32(int64_t(tuneRef_) + fineTune_ + pitch));
    targetDelayStep_ = SaturateToInt32(double(pitchStep_) * 44100.0 / double(sampleRate_));
    if (immediate)
        delayStep_ = targetDelayStep_;
    // The step ramp's divisor; below 173 Hz the formula gives 0.
    rateFactor_ = std::max(1, int(int64_t(sampleRate_) * 256 / 44100));
}

void PFilter::set_pitch_finetune(int cents, int type)
{
    int offset = 120;
    if (type == 3)
        offset = 220;
    else if (type == 5)
        offset = 180;
    else if (type == 7)
        offset = 30;
    fineTune_ = Wrap32(int64_t(cents) + offset);
}

void PFilter::set_height(float height, bool immediate)
{
    targetHeight_ = height;
    if (immediate)
        height_ = height;
}

float PFilter::get_height() { return height_; }

void PFilter::set_gain(float gain) { G_ = Fill(gain); }

void PFilter::set_stability(float, float, int type)
{
    if (type == 3)
        R_ = Lane4{{0.998f, 0.998f, 0.999f, 0.998f}};
    else if (type == 7)
        R_ = Lane4{{0.475f, 0.475f, 0.668f, 0.665f}};
    else if (type == 8)
        R_ = Fill(0.675f);
}

int PFilter::get_phase() { return phase_; }

void PFilter::set_phase(int phase) { phase_ = phase & 0xFFF; }

void PFilter::load_delay(const float* frames, int channels, int64_t frameCount, float gain)
{
    if (frames == nullptr || channels <= 0 || frameCount <= 0) {
        std::memset(line_, 0, sizeof line_);
        return;
    }
    const int n = int(std::min<int64_t>(frameCount, DELAY_LEN_DBL));
    if (n < DELAY_LEN_DBL)
        std::memset(line_, 0, sizeof line_);
    const int64_t stride = channels;
    const int right = channels >= 2 ? 1 : 0;  // mono feeds both sides
    const int first = std::min(n, kSlots);
    for (int k = 0; k < first; ++k) {
        const float* f = frames + k * stride;
        line_[k].v[0] = f[0] * gain;
        line_[k].v[1] = f[right] * gain;
    }
    for (int k = 0; k < n - kSlots; ++k) {
        const float* f = frames + (kSlots + k) * stride;
        line_[k].v[2] = f[0] * gain;
        line_[k].v[3] = f[right] * gain;
    }
}

void PFilter::load_delay(const SampleData* transient, const float* frames, float gain)
{
    if (transient == nullptr || frames == nullptr) {
        load_delay(nullptr, 0, 0, gain);
        return;
    }
    load_delay(frames, transient->GetNumChannels(), transient->GetNumFrames(), gain);
}

void PFilter::flush_svars() { std::memset(svars_, 0, sizeof svars_); }

void PFilter::flush_polarizer()
{
    std::memset(line_, 0, sizeof line_);
    flush_svars();
}

void PFilter::RunType(const TypeSetup& t, double* buffer, const double* excitation, int frames,
                      Filter::StereoBiquad* stage, bool stageFirst)
{
    if (frames <= 0 || buffer == nullptr)
        return;
    if (t.setR)
        R_ = t.R;
    T_ = t.T;
    if (t.setC) {
        C1_ = Fill(kLoopC1);
        C2_ = Fill(kLoopC2);
    }
    if (t.setS)
        S_ = t.S;

    KernelArgs a{};
    for (int l = 0; l < 4; ++l) {
        a.H.v[l] = height_ * t.heightFactors.v[l];
        a.dH.v[l] = (targetHeight_ - height_) * t.heightFactors.v[l] / float(frames);
    }
    a.writeSlot = (phase_ >> 15) & DB_MASK;
    a.stepValue = Wrap32(int64_t(delayStep_) * 256);
    a.stepIncrement = Wrap32((int64_t(targetDelayStep_) - delayStep_) * 256 / rateFactor_);
    a.A = Fill(float(int64_t(amplitude_) * 256));
    a.dA = Fill(float((int64_t(targetAmplitude_) - amplitude_) * 256 / frames));
    a.offset = t.offset;
    a.dividend = t.dividend;
    a.stage = stage;
    a.stageFirst = stageFirst;

    lastBlock_.writeSlot = a.writeSlot;
    lastBlock_.stepValue = a.stepValue;
    lastBlock_.stepIncrement = a.stepIncrement;
    lastBlock_.frames = frames;

    // Without an excitation the kernel reads zero_buf, which holds ZERO_LEN
    // frames: longer blocks run in pieces that carry every ramp and the
    // write slot over, so the result is the same as in one piece.
    for (int done = 0; done < frames;) {
        const int n = excitation ? frames - done : std::min(frames - done, int(ZERO_LEN));
        a.buffer = buffer + 2 * int64_t(done);
        a.excitation = excitation ? excitation + 2 * int64_t(done) : zero_buf.data();
        a.frames = n;
        a.writeSlot = (this->*t.kernel)(a);
        done += n;
    }

    lastBlock_.finalSlot = a.writeSlot;
    delayStep_ = Wrap32(int64_t(delayStep_) + ((int64_t(frames) * lastBlock_.stepIncrement) >> 8));
    amplitude_ = targetAmplitude_;
    height_ = targetHeight_;
    phase_ = a.writeSlot << 15;
}

template <PFilter::Loop kind, bool twoX>
int PFilter::DelayKernel(KernelArgs& a)
{
    const Filter::StereoBiquad* q = a.stage;
    if (q == nullptr)
        return DelayKernelStaged<kind, twoX, Stage::None>(a);
    if (a.stageFirst)
        return q->sections == 2 ? DelayKernelStaged<kind, twoX, Stage::Input2>(a)
                                : DelayKernelStaged<kind, twoX, Stage::Input1>(a);
    return q->sections == 2 ? DelayKernelStaged<kind, twoX, Stage::Output2>(a)
                            : DelayKernelStaged<kind, twoX, Stage::Output1>(a);
}

template <PFilter::Loop kind, bool twoX, PFilter::Stage stage>
int PFilter::DelayKernelStaged(KernelArgs& a)
{
    constexpr bool kInput = stage == Stage::Input1 || stage == Stage::Input2;
    constexpr bool kOutput = stage == Stage::Output1 || stage == Stage::Output2;
    constexpr int kSections = stage == Stage::Input2 || stage == Stage::Output2 ? 2 : 1;
    // The stage's sections as locals the loop keeps in registers.
    Filter::PBQData q0{}, q1{};
    if constexpr (stage != Stage::None) {
        q0 = a.stage->section[0];
        if constexpr (kSections == 2)
            q1 = a.stage->section[1];
    }
    auto runStage = [&](double& l, double& r) {
        Filter::StereoStep(q0, l, r);
        if constexpr (kSections == 2)
            Filter::StereoStep(q1, l, r);
    };
    const V4 R = Load(R_), T = Load(T_), G = Load(G_), S = Load(S_), C1 = Load(C1_),
             C2 = Load(C2_);
    V4 y1 = Load(svars_[kY1]), y2 = Load(svars_[kY2]), q = Load(svars_[kQ]),
       r1 = Load(svars_[kR1]), d1 = Load(svars_[kD1]);
    V4 A = Load(a.A), H = Load(a.H);
    const V4 dA = Load(a.dA), dH = Load(a.dH);
    const int K = a.dividend, o = a.offset;
    const uint32_t inc = uint32_t(a.stepIncrement);
    uint32_t s = uint32_t(a.stepValue);
    int w = a.writeSlot;
    // The read position p = 16 w - D in sixteenths of a slot, the delay
    // being K / (256 x step) - o slots. As 16 w is a whole number of slots,
    // the read slot is w + ((-D) >> 4) + o and the interpolation phase
    // (-D) & 15: both change only when the step does.
    int32_t readOffset = 0;
    V4 n0 = {}, n1 = {};
    auto setRead = [&](int32_t D) {
        readOffset = ((-D) >> 4) + o;
        const int phase = (-D) & INTERP_MASK;
        n0 = Load(interp_n0[phase]);
        n1 = Load(interp_n1[phase]);
    };
    setRead(ReadDistance(K, int32_t(s)));
    Lane4* const line = line_;
    double* const buf = a.buffer;
    const double* const exc = a.excitation;
    const int frames = a.frames;

    for (int k = 0; k < frames; ++k) {
        if constexpr (kind == Loop::Type4)
            Store(line[w], q);
        if (inc != 0)
            setRead(ReadDistance(K, int32_t(s)));
        const int i = (w + readOffset) & DB_MASK;  // negative positions wrap
        const V4 r = (Load(line[i]) + Load(dither[i])) * n0 + Load(line[(i + 1) & DB_MASK]) * n1;
        V4 x;
        if constexpr (kInput) {
            double in[2] = {buf[2 * k], buf[2 * k + 1]};
            runStage(in[0], in[1]);
            x = Input(in, exc + 2 * k);
        } else {
            x = Input(buf + 2 * k, exc + 2 * k);
        }
        V4 y, d;
        if constexpr (kind == Loop::Type4) {
            // e = r + r-1 + R e-1; the loop filter q takes the previous y.
            d = r + r1 + R * d1;
            y = x * G + d * H + C1 * q;
            q = C1 * q - C2 * y1;
            if constexpr (twoX)
                y = FeedUpper(y);
        } else {
            // A DC-blocked read (pole R) scaled by the height.
            d = r - r1 + R * d1;
            y = x * G + d * H;
            if constexpr (twoX)
                y = FeedUpper(y);
            if constexpr (kind == Loop::Type1)
                Store(line[w], y);
            else
                Store(line[w], y + y1 + T * y2);  // three taps where T = 1, two where 0
        }
        const V4 out = y * A * S;
        double left = double(out[twoX ? 2 : 0]);
        double right = double(out[twoX ? 3 : 1]);
        if constexpr (kOutput)
            runStage(left, right);
        buf[2 * k] = left;
        buf[2 * k + 1] = right;
        A += dA;
        H += dH;
        s += inc;
        w = (w + 1) & DB_MASK;
        y2 = y1;
        y1 = y;
        r1 = r;
        d1 = d;
    }

    Store(svars_[kY1], y1);
    Store(svars_[kY2], y2);
    Store(svars_[kQ], q);
    Store(svars_[kR1], r1);
    Store(svars_[kD1], d1);
    Store(a.A, A);
    Store(a.H, H);
    a.stepValue = int32_t(s);
    if constexpr (stage != Stage::None) {
        a.stage->section[0] = q0;
        if constexpr (kSections == 2)
            a.stage->section[1] = q1;
    }
    return w;
}

int PFilter::ASM_Thru(KernelArgs& a)
{
    const V4 G = Load(G_), S = Load(S_), dA = Load(a.dA);
    V4 A = Load(a.A), y = Load(svars_[kY1]);
    double* const buf = a.buffer;
    const double* const exc = a.excitation;
    const int frames = a.frames;
    for (int k = 0; k < frames; ++k) {
        const V4 x = Input(buf + 2 * k, exc + 2 * k);
        y = x * G;
        const V4 out = y * A * S;
        buf[2 * k] = double(out[0]);
        buf[2 * k + 1] = double(out[1]);
        A += dA;
    }
    Store(svars_[kY1], y);
    Store(a.A, A);
    return a.writeSlot;
}

int PFilter::ASM_Type1_1x(KernelArgs& a) { return DelayKernel<Loop::Type1, false>(a); }
int PFilter::ASM_Type1_2x(KernelArgs& a) { return DelayKernel<Loop::Type1, true>(a); }
int PFilter::ASM_Type2_1x(KernelArgs& a) { return DelayKernel<Loop::Type23, false>(a); }
int PFilter::ASM_Type2_2x(KernelArgs& a) { return DelayKernel<Loop::Type23, true>(a); }
// Type3 runs the Type2 loop; its process sets other constants.
int PFilter::ASM_Type3_1x(KernelArgs& a) { return DelayKernel<Loop::Type23, false>(a); }
int PFilter::ASM_Type3_2x(KernelArgs& a) { return DelayKernel<Loop::Type23, true>(a); }
int PFilter::ASM_Type4_1x(KernelArgs& a) { return DelayKernel<Loop::Type4, false>(a); }
int PFilter::ASM_Type4_2x(KernelArgs& a) { return DelayKernel<Loop::Type4, true>(a); }

namespace {

constexpr Lane4 L4(float a, float b, float c, float d) { return Lane4{{a, b, c, d}}; }

}  // namespace

void PFilter::Type1_2X_Process(double* buffer, const double* excitation, int frames, int)
{
    Type1_2X_Process(buffer, excitation, frames, 0, nullptr, false);
}

void PFilter::Type1_2X_Process(double* buffer, const double* excitation, int frames, int,
                                    Filter::StereoBiquad* stage, bool stageFirst)
{
    static constexpr TypeSetup kSetup{
        true,  L4(0.998f, 0.997f, 0.997f, 0.998f), kNone, L4(0.9605f, 0.9604f, 0.9605f, 0.9604f),
        true,  Fill(3.5e-7f), TUNEREF_S, 0, false, &PFilter::ASM_Type1_2x};
    RunType(kSetup, buffer, excitation, frames, stage, stageFirst);
}

void PFilter::Type1_1X_Process(double* buffer, const double* excitation, int frames, int)
{
    Type1_1X_Process(buffer, excitation, frames, 0, nullptr, false);
}

void PFilter::Type1_1X_Process(double* buffer, const double* excitation, int frames, int,
                                    Filter::StereoBiquad* stage, bool stageFirst)
{
    static constexpr TypeSetup kSetup{
        true,  Fill(0.998f), kNone, L4(0.9615f, 0.9614f, 0.9615f, 0.9614f),
        false, kNone, TUNEREF_S, 0, false, &PFilter::ASM_Type1_1x};
    RunType(kSetup, buffer, excitation, frames, stage, stageFirst);
}

void PFilter::Type2_2X_Process(double* buffer, const double* excitation, int frames, int)
{
    Type2_2X_Process(buffer, excitation, frames, 0, nullptr, false);
}

void PFilter::Type2_2X_Process(double* buffer, const double* excitation, int frames, int,
                                    Filter::StereoBiquad* stage, bool stageFirst)
{
    static constexpr TypeSetup kSetup{
        false, kNone, L4(0, 1, 1, 0), L4(0.481f, 0.3185f, 0.31875f, 0.47975f),
        true,  L4(4.77e-7f, 4e-7f, 4.77e-7f, 4e-7f), TUNEREF2_S, 1, false, &PFilter::ASM_Type2_2x};
    RunType(kSetup, buffer, excitation, frames, stage, stageFirst);
}

void PFilter::Type2_1X_Process(double* buffer, const double* excitation, int frames, int)
{
    Type2_1X_Process(buffer, excitation, frames, 0, nullptr, false);
}

void PFilter::Type2_1X_Process(double* buffer, const double* excitation, int frames, int,
                                    Filter::StereoBiquad* stage, bool stageFirst)
{
    static constexpr TypeSetup kSetup{
        true,  Fill(0.9995f), L4(1, 0, 1, 0), L4(0.320314f, 0.4794f, 0.320314f, 0.4794f),
        false, kNone, TUNEREF_S, 1, false, &PFilter::ASM_Type2_1x};
    RunType(kSetup, buffer, excitation, frames, stage, stageFirst);
}

void PFilter::Type3_2X_Process(double* buffer, const double* excitation, int frames, int)
{
    Type3_2X_Process(buffer, excitation, frames, 0, nullptr, false);
}

void PFilter::Type3_2X_Process(double* buffer, const double* excitation, int frames, int,
                                    Filter::StereoBiquad* stage, bool stageFirst)
{
    static constexpr TypeSetup kSetup{
        true,  L4(0.9985f, 0.9988f, 0.9995f, 0.9995f), L4(0, 1, 0, 1),
        L4(0.476f, 0.3187f, 0.476f, 0.3187f),
        true,  L4(kDefaultScale, 4e-7f, kDefaultScale, 4e-7f), TUNEREF2_S, 1, false,
        &PFilter::ASM_Type3_2x};
    RunType(kSetup, buffer, excitation, frames, stage, stageFirst);
}

void PFilter::Type3_1X_Process(double* buffer, const double* excitation, int frames, int)
{
    Type3_1X_Process(buffer, excitation, frames, 0, nullptr, false);
}

void PFilter::Type3_1X_Process(double* buffer, const double* excitation, int frames, int,
                                    Filter::StereoBiquad* stage, bool stageFirst)
{
    static constexpr TypeSetup kSetup{
        true,  Fill(0.9995f), L4(0, 1, 0, 1), L4(0.47975f, 0.32046875f, 0.47975f, 0.32046875f),
        false, kNone, TUNEREF_S, 1, false, &PFilter::ASM_Type3_1x};
    RunType(kSetup, buffer, excitation, frames, stage, stageFirst);
}

void PFilter::Type4_2X_Process(double* buffer, const double* excitation, int frames, int)
{
    Type4_2X_Process(buffer, excitation, frames, 0, nullptr, false);
}

void PFilter::Type4_2X_Process(double* buffer, const double* excitation, int frames, int,
                                    Filter::StereoBiquad* stage, bool stageFirst)
{
    static constexpr TypeSetup kSetup{
        false, kNone, L4(0, 1, 0, 1), L4(-6.85f, -6.865f, -6.85f, -6.865f),
        false, kNone, TUNEREF_S, 5, true, &PFilter::ASM_Type4_2x};
    RunType(kSetup, buffer, excitation, frames, stage, stageFirst);
}

void PFilter::Type4_1X_Process(double* buffer, const double* excitation, int frames, int)
{
    Type4_1X_Process(buffer, excitation, frames, 0, nullptr, false);
}

void PFilter::Type4_1X_Process(double* buffer, const double* excitation, int frames, int,
                                    Filter::StereoBiquad* stage, bool stageFirst)
{
    static constexpr TypeSetup kSetup{
        false, kNone, L4(0, 1, 0, 1), Fill(-6.79f),
        false, kNone, TUNEREF_S, 5, true, &PFilter::ASM_Type4_1x};
    RunType(kSetup, buffer, excitation, frames, stage, stageFirst);
}

void PFilter::Type_Thru_Process(double* buffer, const double* excitation, int frames, int)
{
    static constexpr TypeSetup kSetup{
        true,  Fill(0.998f), kNone, L4(0.9615f, 0.9614f, 0.9615f, 0.9614f),
        false, kNone, 0, 0, false, &PFilter::ASM_Thru};
    RunType(kSetup, buffer, excitation, frames);
}

}  // namespace corvane
