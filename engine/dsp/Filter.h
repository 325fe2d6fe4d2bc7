// The per-voice multi-mode filter: a bypass, one-pole and biquad types
// (1-10, the four-pole ones chaining two sections), six character filters
// with their own resonance laws and saturation (11-16) and two stereo spread
// filters (17, 18). Works in place on interleaved double buffers of one or
// two channels.
//
// Threads: audio thread only. The setters are called from the voice's
// control update between render calls; nothing here allocates, locks or
// throws. Coefficients are recomputed only when a setter changes something.
#pragma once

#include "engine/dsp/IFilter.h"

#include <cstdint>

namespace corvane {

struct FilterTables;

class Filter : public IFilter {
public:
    enum FilterType : int32_t {
        kBypass = 0,
        kLoPass1Pole = 1,
        kHiPass1Pole = 2,
        kAllPass1Pole = 3,
        kLoPass2Pole = 4,
        kHiPass2Pole = 5,
        kBandPass2Pole = 6,
        kBandStop2Pole = 7,
        kPeak2Pole = 8,
        kLoPass4Pole = 9,
        kHiPass4Pole = 10,
        kAiry = 11,
        kSynthy = 12,
        kFkd = 13,
        kSqd = 14,
        kVar1 = 15,
        kVar2 = 16,
        kSpread = 17,
        kSpreadB = 18,
        kTypeCount = 19,
    };

    static constexpr double MAX_RESONANCE_DB = 24.0;
    static constexpr double MAX_Q = 20.0;
    static constexpr double MIN_Q = 0.1;
    static constexpr double DENORMAL = 1.0000000168623835e-16;
    static constexpr double ONE_OVER_SQRT2 = 0.7071067811865475;
    static constexpr double PI_ = 3.14159265358979323846;
    static constexpr double TWO_PI = 2.0 * PI_;
    static constexpr double r12thROOT2 = 1.0594630943592953;
    static constexpr double inv12thROOT2 = 0.9438743126816935;
    static constexpr double C_2K_OVER_TWO_PI = 325.94932345220167;
    static constexpr double C_3500_x_PI = 10995.574287564275;
    static constexpr double C_4000_x_PI = 12566.370614359172;
    static constexpr double C_5000_x_PI = 15707.963267948966;
    static constexpr double C_32_x_TWO_PI = 201.06192982974676;
    static constexpr int SIN_MASK = 2047;
    // Biquad frequencies are held below this fraction of the sample rate:
    // at half the rate the bilinear warp and the cookbook sections break down.
    static constexpr double kNyquistLimit = 0.49;

    // The editor's filter-type menu entries (types 0-10) and the law names of
    // the character and spread types (11-18); null outside 0-18.
    static const char* TypeName(int type);

    // Any thread (builds the shared tables on first use): type 0, 1000 Hz,
    // 0 dB, Q 0.70710678, 44.1 kHz, all state zero.
    Filter();
    ~Filter() override = default;

    // IFilter.
    void SetSampleRate(double rate) override;
    void Reset() override;
    void SetParam(int id, double value) override;
    double GetParam(int id) override;
    void Process(double* buffer, int frames, int channels) override;

    // Setters; recalc asks for the coefficients to be recomputed at once.
    void SetType(int type, bool recalc);
    void SetFreq(double hz, bool recalc);
    void SetQ(double q, bool recalc);
    void SetResonance(double dB, bool recalc);
    void SetGain(double dB, bool recalc);
    void SetParams(int type, double hz, double resonanceDB);
    void SetParams(int type, double hz, double resonanceDB, double gainDB);
    void SetSaturation(float drive, bool recalc);
    void SetEnvAmpGain(double gain);

    // The biquad path alone, whatever the type: section 1, and section 2 for
    // types above 8, on the left buffer with the left state and on the right
    // one (when given) with the right state.
    void ProcessStereo(float* left, float* right, int frames);
    void ProcessStereo(double* left, double* right, int frames);
    // The spread types on separate float buffers; other types leave the
    // buffers unchanged. The _NIC form reads the cutoff at half its value.
    void Process32_NI(float* left, float* right, int frames, int channels);
    void Process32_NIC(float* left, float* right, int frames, int channels);

    int GetType() const { return type_; }
    // The stored peaking gain or resonance in dB, after its clamp and law.
    double GetGainOrResonance() const { return gainOrResonance_; }

    // Two-lane biquad block: both channels of one section.
    struct PBQData {
        double b0, nb1, nb2, a1, a2, nDenormal;
        double x1[2], x2[2], y1[2], y2[2];
    };

    // A stereo biquad (the types from one- to four-pole) taken out of the
    // filter, so that another loop can run it frame by frame beside its
    // own work: StereoStep gives the very values Process gives on
    // interleaved stereo, a frame at a time. Audio thread.
    struct StereoBiquad {
        PBQData section[2];
        int sections = 0;
    };
    // Fills stage with the coefficients and state; false (stage untouched)
    // when the filter is not a biquad.
    bool BeginStereoBiquad(StereoBiquad& stage) const;
    // Takes the stage's state back after its frames have run.
    void EndStereoBiquad(const StereoBiquad& stage);
    // One frame (l, r) through section p of a stage, in place: the
    // arithmetic of Process, in its order.
    [[gnu::always_inline]] static inline void StereoStep(PBQData& p, double& l, double& r)
    {
        const double yl = p.b0 * l - p.nb1 * p.x1[0] - p.nb2 * p.x2[0] - p.a1 * p.y1[0] -
                          p.a2 * p.y2[0] - p.nDenormal;
        const double yr = p.b0 * r - p.nb1 * p.x1[1] - p.nb2 * p.x2[1] - p.a1 * p.y1[1] -
                          p.a2 * p.y2[1] - p.nDenormal;
        p.x2[0] = p.x1[0];
        p.x1[0] = l;
        p.y2[0] = p.y1[0];
        p.y1[0] = yl;
        p.x2[1] = p.x1[1];
        p.x1[1] = r;
        p.y2[1] = p.y1[1];
        p.y1[1] = yr;
        l = yl;
        r = yr;
    }

private:
    // One channel of the character and spread paths: ramped values (current,
    // target and per-frame increment), the table compensation, and the
    // integrator states.
    struct Ramp {
        double value = 0.0;
        double target = 0.0;
        double step = 0.0;
    };
    struct CharacterChannel {
        Ramp cutoff;     // normalised cutoff (ladder) or cutoff value (spread)
        Ramp resonance;  // the law's resonance value
        Ramp drive;      // drive gain
        Ramp level;      // output level
        double compensation = 0.0;
        double out[4] = {0, 0, 0, 0};  // ladder stage outputs
        double in[4] = {0, 0, 0, 0};   // ladder stage inputs of the last frame
        double feedback = 0.0;         // saturated / filtered feedback state
        double lastW = 0.0;            // previous saturated mix (types 14, 15)
        double delayedIn2 = 0.0;       // stage-2 input two frames back (type 15)
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;  // type 11 biquad
        double frameCount = 0.0;       // spread modulation counter
        void ClearState();
    };

    // Stores the frequency for the current type from a request in Hz.
    void DeriveFrequency(double hz);
    void CalcCoeffs();
    void RunResonanceLaw(bool setCurrent);
    void SetCharacterTargets(bool setCurrent);
    void SetRampSteps(int steps);
    void FinishRamps();
    void InitAsm();

    void ProcessBiquad(double* buffer, int frames, int channels);
    void ProcessAiry(double* buffer, int frames, int channels);
    void ProcessLadder(double* buffer, int frames, int channels);
    void ProcessSpread(double* buffer, int frames, int channels);
    template <typename Sample>
    void ProcessSections(Sample* left, Sample* right, int frames);
    void ProcessSpreadSeparate(float* left, float* right, int frames, int channels,
                               double cutoffScale);

    static void ASM_BiQuad_Stereo(double* buffer, PBQData* data, long frames);

    const FilterTables* tables_;

    int32_t type_ = kBypass;
    double frequency_ = 1000.0;
    double gainOrResonance_ = 0.0;
    double q_ = 0.70710678;
    double sampleRate_ = 44100.0;
    double envAmpGain_ = 1.0;
    double saturationFactor_ = 0.0;
    double var1Value_ = 1.0;
    float drive_ = 0.0f;
    // The last requested frequency and resonance, and the type they were
    // applied for: a repeat of the same request changes nothing.
    double requestedFreq_ = 1000.0;
    int32_t freqType_ = kBypass;
    double requestedResonance_ = 0.0;
    int32_t resonanceType_ = kBypass;

    // Section coefficients, direct form I: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
    struct Section {
        double a1 = 0.0, a2 = 0.0, b0 = 1.0, b1 = 0.0, b2 = 0.0;
    };
    Section section_[2];
    // Delay elements per section and channel.
    struct Delay {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };
    Delay delay_[2][2];

    CharacterChannel channel_[2];
    bool characterInitialised_ = false;

    // Spread constants from the sample rate.
    double k0_ = 0.0, k1_ = 0.0, k2_ = 0.0, k3_ = 0.0;
};

}  // namespace corvane
