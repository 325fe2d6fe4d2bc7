/*
 * Adds one buffer of interleaved samples into another, scaled by a left and a right gain.
 * UpdateGain turns gain and pan into two targets and either jumps to them or sets a per-frame step
 * and a frame count. Mix applies a pending gain change, walks what is left of that ramp and
 * finishes at a steady gain; the current gains, steps and remaining count live in the object, so a
 * ramp can span several calls. BeginSteadyStereo does the same bookkeeping for a caller that adds
 * the samples itself, while the fades rewrite the source buffer and touch no gain.
 */
#include "engine/dsp/MixerRoute.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/modulation/FunctionTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvane {

namespace {

// Compared with the absolute current gain, and only when the target is exactly 0.
constexpr double kSilentGain = 1e-11;

// Whether two arrays of count values share any memory.
bool Overlap(const double* a, const double* b, size_t count)
{
    // Compared as integers because ordering pointers into different arrays is unspecified. The
    // ranges are half open, so arrays that only touch do not overlap: with count 2, addresses 0
    // and 16 give 16 < 0 + 16, which is false.
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t bytes = count * sizeof(double);
    return x < y + bytes && y < x + bytes;
}

} // namespace

MixerRoute::MixerRoute(const BlockTiming* e, AudioBuffer* src, AudioBuffer* dst, double g, double p)
    : timing(e), source(src), destination(dst), gain(g), pan(p)
{
    if (timing) {
        // This sets up a ramp from 0, which the next lines cancel so that a new route starts at
        // its targets. Without timing the gains stay 0 until UpdateGain is called.
        UpdateGain(false);
        leftGain = leftTarget;
        rightGain = rightTarget;
        leftStep = rightStep = 0.0;
        rampFrames = 0;
    }
    gainChanged = false;
}

void MixerRoute::UpdateGain(bool immediate)
{
    double position = pan + 0.5;
    if (!(position >= 0.0)) // also catches NaN
        position = 0.0;
    if (position > 1.0)
        position = 1.0;
    // A quarter cycle takes cosine from 1 to 0 and sine from 0 to 1, so their squares sum to 1.
    // Pan 0 gives position 0.5 and phase 0.125, about 0.707 on each side; pan -0.5 gives phase 0,
    // all left.
    const double phase = position * 0.25;
    // panPhase_ starts at -1, which no clamped phase can equal, so the first call reads the table.
    if (phase != panPhase_) {
        const SinTable* sine = SinTable::Instance();
        panCosine_ = sine->Cosine(phase);
        panSine_ = sine->Sine(phase);
        panPhase_ = phase;
    }
    leftTarget = panCosine_ * gain;
    rightTarget = panSine_ * gain;

    if (immediate || !timing) {
        leftGain = leftTarget;
        rightGain = rightTarget;
        leftStep = rightStep = 0.0;
        rampFrames = 0;
    } else {
        // The step is measured from the current gain, so a change in mid-ramp carries on from the
        // level reached. From 0.2 to 0.7 with controlFrames 50, each step is 0.01.
        const double inverse = timing->controlFramesInverse;
        auto side = [inverse](double target, double& current, double& step) {
            if (target == 0.0 && std::fabs(current) < kSilentGain) {
                current = 0.0;
                step = 0.0;
            } else {
                step = (target - current) * inverse;
            }
        };
        side(leftTarget, leftGain, leftStep);
        side(rightTarget, rightGain, rightStep);
        // A count of 0 marks a steady gain, which BeginSteadyStereo requires and which lets Mix
        // skip its ramp loop.
        rampFrames = (leftStep == 0.0 && rightStep == 0.0) ? 0 : timing->controlFrames;
    }
    gainChanged = false;
}

int MixerRoute::BlockFrames() const
{
    if (!timing || !source || !source->data)
        return 0;
    // std::clamp needs ordered bounds, so source->frames must not be negative.
    return std::clamp(timing->blockFrames, 0, source->frames);
}

void MixerRoute::Mix(int first)
{
    if (!timing || !source || !destination || !source->data || !destination->data)
        return;
    if (gainChanged)
        UpdateGain(false);

    // The states change before the frame count is known, so a call that adds no frames still takes
    // the source and marks the destination written. Only a destination in kStateNone is cleared;
    // later routes into it find kStateWritten and add on top.
    if (source->state == AudioBuffer::kStateWritten)
        source->state = AudioBuffer::kStateNone;
    if (destination->state == AudioBuffer::kStateNone && destination->clearable)
        destination->DoClear();
    destination->state = AudioBuffer::kStateWritten;

    const int n = std::min(BlockFrames(), destination->frames);
    // A first at or past the end becomes n and leaves nothing to add. With n 64 and first 16, 48
    // frames remain.
    const int skip = std::clamp(first, 0, std::max(n, 0));
    if (n - skip <= 0)
        return;
    // With rampFrames 100 and 48 frames to add, 48 ramp now and 52 wait for the next call.
    const int r = std::clamp(rampFrames, 0, n - skip);

    const double* in = source->data + size_t(skip) * size_t(std::max(source->channels, 0));
    double* out = destination->data + size_t(skip) * size_t(std::max(destination->channels, 0));
    const int inCh = source->channels;
    const int outCh = destination->channels;

    // Adds one frame, counted from skip. The gains are captured by reference, so the ramp loop's
    // changes show in the next frame; channels past the second are neither read nor written.
    auto frame = [&](int i) {
        const double* s = in + size_t(i) * size_t(inCh);
        double* d = out + size_t(i) * size_t(outCh);
        if (outCh >= 2) {
            if (inCh >= 2) {
                d[0] += s[0] * leftGain;
                d[1] += s[1] * rightGain;
            } else {
                d[0] += s[0] * leftGain;
                d[1] += s[0] * rightGain;
            }
        } else if (outCh == 1) {
            // A stereo source into a mono destination sums both panned sides.
            if (inCh >= 2)
                d[0] += s[0] * leftGain + s[1] * rightGain;
            else
                d[0] += s[0] * leftGain;
        }
    };

    if (inCh <= 0 || outCh <= 0)
        return;
    int i = 0;
    // The gain steps after use: a ramp from 0 to 1 over 4 frames plays 0, 0.25, 0.5 and 0.75, and
    // the frame after it plays 1.
    for (; i < r; ++i) {
        frame(i);
        leftGain += leftStep;
        rightGain += rightStep;
    }
    if (r > 0) {
        rampFrames -= r;
        if (rampFrames == 0) {
            // Land exactly on the targets rather than on an accumulated sum.
            leftGain = leftTarget;
            rightGain = rightTarget;
            leftStep = rightStep = 0.0;
        }
    }
    const int m = n - skip;
    // __restrict promises that the arrays do not alias, so overlapping buffers must take the
    // frame() loop below. Here i carries on from where the ramp ended.
    if (i < m && inCh == 2 && outCh == 2 && !Overlap(in, out, size_t(m) * 2)) {
        // The common case, stereo into stereo at a steady gain, as a loop
        // over separate arrays that the compiler vectorises; the same
        // products and sums as frame().
        const double l = leftGain;
        const double g = rightGain;
        const double* __restrict s = in;
        double* __restrict d = out;
        for (; i < m; ++i) {
            d[2 * i] += s[2 * i] * l;
            d[2 * i + 1] += s[2 * i + 1] * g;
        }
        return;
    }
    for (; i < m; ++i)
        frame(i);
}

double* MixerRoute::BeginSteadyStereo(int frames)
{
    if (!timing || !source || !destination || !source->data || !destination->data)
        return nullptr;
    // This comes before the ramp test because it may start a ramp. A caller that gets null can go
    // on to Mix, which then runs that ramp.
    if (gainChanged)
        UpdateGain(false);
    if (rampFrames != 0 || source->channels != 2 || destination->channels != 2 || frames < 1 ||
        frames != BlockFrames() || frames > destination->frames)
        return nullptr;
    // As Mix leaves them: the source taken, the destination written.
    source->state = AudioBuffer::kStateNone;
    if (destination->state == AudioBuffer::kStateNone && destination->clearable)
        destination->DoClear();
    destination->state = AudioBuffer::kStateWritten;
    return destination->data;
}

void MixerRoute::FadeOut()
{
    // A count above 0 also proves that source and its data are not null.
    const int n = BlockFrames();
    if (n <= 0 || source->channels <= 0)
        return;
    const int ch = source->channels;
    // The 90 dB are spread evenly over n frames: with n 90 each frame falls by 1 dB, a factor of
    // about 0.891. The factor is applied after stepping, so the first frame is already lowered.
    const double step = std::pow(10.0, -90.0 / n / 20.0);
    double factor = 1.0;
    double* d = source->data;
    for (int i = 0; i < n; ++i) {
        factor *= step;
        for (int c = 0; c < ch; ++c)
            d[size_t(i) * size_t(ch) + size_t(c)] *= factor;
    }
    for (int c = 0; c < ch; ++c)
        d[size_t(n - 1) * size_t(ch) + size_t(c)] = 0.0;
}

void MixerRoute::FadeIn()
{
    const int n = BlockFrames();
    if (n <= 0 || source->channels <= 0)
        return;
    const int ch = source->channels;
    const double step = std::pow(10.0, 90.0 / n / 20.0);
    // 10^-4.5 is -90 dB. The factor steps after use, so the first frame sits at -90 dB and, with n
    // 90, the last at -1 dB.
    double factor = std::pow(10.0, -4.5);
    double* d = source->data;
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < ch; ++c)
            d[size_t(i) * size_t(ch) + size_t(c)] *= factor;
        factor *= step;
    }
}

} // namespace corvane
