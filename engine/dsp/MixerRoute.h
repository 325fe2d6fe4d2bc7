// A click-free route that adds one AudioBuffer into another with a gain and
// an equal-power pan, ramping gain changes linearly over one control block.
//
// Threads: construction and set-up on the UI thread; Mix, UpdateGain and the
// fades on the audio thread (no allocation).
#pragma once

#include "engine/io/Serializable.h"

#include <cstdint>

namespace corvane {

class AudioBuffer;

// The block lengths routes ramp and mix by, kept by whoever renders them
// (the synth engine): a gain ramp lasts one control block; Mix adds the
// sub-block being rendered. UI thread writes controlFrames while rendering
// is held off; the audio thread writes blockFrames before each sub-block.
struct BlockTiming {
    int32_t controlFrames = 1;
    double controlFramesInverse = 1.0;  // 1 / controlFrames
    int32_t blockFrames = 0;            // frames of the sub-block being rendered
};

class MixerRoute : public velmora::Identifier {
public:
    // Without timing a route does not mix and its gains jump.
    MixerRoute(const BlockTiming* timing = nullptr, AudioBuffer* source = nullptr,
               AudioBuffer* destination = nullptr, double gain = 0.0, double pan = 0.0);

    // Computes the targets from gain and pan (equal-power gains read from
    // SinTable's Cosine and Sine without interpolation at a phase of
    // clamp(pan + 0.5, 0, 1) / 4 cycles); immediate jumps to them, otherwise
    // a ramp over one control block is set up.
    void UpdateGain(bool immediate);
    // Adds source into destination over the engine's current sub-block,
    // from its frame `first` on (earlier frames are left alone, and a gain
    // ramp starts at `first`).
    void Mix(int first = 0);
    // For a source that can add its own frames: when Mix over the current
    // sub-block would add a stereo source of `frames` frames into a stereo
    // destination at a steady gain (no ramp), does everything Mix does
    // besides the adding (gain update, buffer states, clearing the
    // destination) and returns the destination's samples; the caller then
    // adds each frame itself as destination += value x leftGain / rightGain,
    // the same products and sums as Mix. Otherwise null, having changed
    // nothing but a pending gain update.
    double* BeginSteadyStereo(int frames);
    // Declick the source buffer in place over one sub-block: -90 dB fall to
    // an exact 0 at the last frame, or a rise from -90 dB.
    void FadeIn();
    void FadeOut();

    const BlockTiming* timing = nullptr;  // not owned
    AudioBuffer* source = nullptr;
    AudioBuffer* destination = nullptr;
    double gain = 0.0;
    double pan = 0.0;  // -0.5 left .. 0 centre .. +0.5 right
    double leftTarget = 0.0;
    double rightTarget = 0.0;
    double leftGain = 0.0;
    double rightGain = 0.0;
    double leftStep = 0.0;
    double rightStep = 0.0;
    int32_t rampFrames = 0;
    bool gainChanged = false;

private:
    int BlockFrames() const;

    // The equal-power pair of the last pan phase (a new pan reads the table
    // again; the same pan, most blocks, does not).
    double panPhase_ = -1.0;
    double panCosine_ = 0.0;
    double panSine_ = 0.0;
};

} // namespace corvane
