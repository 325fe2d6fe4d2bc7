// The tuned resonator of the resonator voice: a stereo feedback delay line
// whose length follows the note's pitch, read at a fractional position
// through 16-phase linear interpolation, with a loop filter, loss factors,
// dither, a height that scales the feedback (the loop gain), and a per-note
// excitation loaded straight into the delay line (load_delay).
//
// The work runs in four single-precision lanes: lanes 0-1 are one stereo
// pair (left, right), lanes 2-3 a second one. The delay line holds 4,096
// slots of four lanes. The "1X" types resonate in lanes 0-1 and output them
// (lanes 2-3 only ring out what load_delay put there); the "2X" types feed
// lanes 0-1 of each loop value into lanes 2-3, a second resonator of the same
// delay, and output lanes 2-3.
//
// Pitch is in 1/32768 octave; pitch 0 with the default fine-tune is A 440 Hz
// at any sample rate. Amplitudes are Q8 gains (default 2000).
//
// Threads: audio thread only. Set-up (construction, SetSampleRate,
// load_delay at note start) happens on the audio thread inside the voice's
// note start or while rendering is held off. Nothing here allocates, locks or
// throws; a filter owns its 64 KiB delay line.
#pragma once

#include "engine/dsp/Filter.h"
#include "engine/dsp/IFilter.h"

#include <array>
#include <cstdint>

namespace corvane {

class SampleData;

// Four float lanes of one delay-line slot or one state vector.
struct alignas(16) Lane4 {
    float v[4];
};

class PFilter : public IFilter {
public:
    static constexpr int TUNEREF = 207;
    static constexpr int TUNEREF_S = 1736441856;   // read dividend of most types
    static constexpr int TUNEREF2 = 208;
    static constexpr int TUNEREF2_S = 1744830464;  // read dividend of Type2/Type3 2X
    static constexpr int TUNEOFF = 0;
    static constexpr int FIXOFF32 = 1;
    static constexpr int FIXOFFEXP = 5;
    static constexpr int FIXOFFEXPD = 5;
    static constexpr int FIXOFF00 = 0;
    static constexpr int FIXOFF23D0 = 1;
    static constexpr int FIXOFF23D1 = 2;
    static constexpr int OCTAVE_SHIFT = 15;
    static constexpr int STEREO_CHN = 2;
    static constexpr int DELAY_LEN_DBL = 8192;  // frames a transient can fill
    static constexpr int INTERP_MASK = 15;
    static constexpr int ZERO_LEN = 4096;       // stereo frames in zero_buf
    static constexpr int ZERO_MASK = 65535;
    static constexpr int DB_MASK = 4095;        // delay-line slots - 1
    static constexpr int DB_MASK2 = 8190;
    static constexpr int kSlots = DB_MASK + 1;

    // Linear-interpolation weights of the two neighbouring slots of the
    // fractional read, by sixteenth of a slot: 1 - p/16 and p/16, all lanes.
    static const std::array<Lane4, 16> interp_n0;
    static const std::array<Lane4, 16> interp_n1;
    // A fixed noise added to the slot read before interpolation, indexed by
    // the read slot; it keeps a ringing-out loop from decaying into
    // denormals. Lanes 0-1 hold one value, lanes 2-3 another.
    static const std::array<Lane4, kSlots> dither;
    // The excitation of a block processed without one: always zeros.
    static const std::array<double, 2 * ZERO_LEN> zero_buf;

    // The values of the last block handed to a kernel.
    struct BlockRecord {
        int32_t writeSlot = 0;
        int32_t stepValue = 0;      // delay step x 256 at the first frame
        int32_t stepIncrement = 0;  // per frame, in step x 256
        int32_t frames = 0;
        int32_t finalSlot = 0;
    };

    // Rate 44100, pitch step reset, amplitude 2000, height 1.0, loop
    // coefficients 0.9995, input gains 0.2, output scale 2^-21; the delay
    // line and the state are zero.
    PFilter();
    ~PFilter() override;

    // IFilter. SetSampleRate keeps the rate as an int (rates below 1 Hz and
    // NaN are ignored); Reset clears the delay line and the state; the
    // parameter calls do nothing (GetParam answers 0.0) and Process leaves
    // the buffer: the resonator runs through its type processes.
    void SetSampleRate(double rate) override;
    void Reset() override;
    void SetParam(int id, double value) override;
    double GetParam(int id) override;
    void Process(double* buffer, int frames, int channels) override;

    // Target amplitude (Q8); the current one too when immediate.
    virtual void set_amplitude(int amplitude, bool immediate);
    // Pitch in 1/32768 octave: the delay step follows it at the current
    // sample rate; the current step jumps there when immediate, else the next
    // block ramps toward it.
    virtual void set_pitch(int pitch, bool immediate);
    // Fine-tune offset = cents + the offset of the resonator type (1-9) that
    // keeps each type's loop in tune.
    virtual void set_pitch_finetune(int cents, int type);
    virtual void set_height(float height, bool immediate);
    virtual float get_height();  // the current height
    virtual void set_gain(float gain);  // input gain of all four lanes
    // Loop coefficients by resonator type: types 3, 7 and 8 set their own,
    // others keep the present ones. The two floats are not used.
    virtual void set_stability(float, float, int type);
    virtual int get_phase();
    virtual void set_phase(int phase);

    // Loads an excitation into the delay line: frames 0-4095 of the
    // transient (times gain) into lanes 0-1 of slots 0-4095, frames
    // 4096-8191 into lanes 2-3; frames from 8192 on are not used. A mono
    // transient feeds both sides; of more channels the first two are used.
    // Without a transient (null data, no frames, no channels) the delay line
    // is cleared. frames points at interleaved float frames of `channels`
    // floats each, `frameCount` of them.
    void load_delay(const float* frames, int channels, int64_t frameCount, float gain);
    // The same with a transient's sample data and its interleaved float
    // frames from the first one (GetDataPtr32): the data gives the frame and
    // channel counts. Either pointer null clears the line.
    void load_delay(const SampleData* transient, const float* frames, float gain);

    void flush_svars();      // clears the loop state
    void flush_polarizer();  // clears the delay line and the loop state

    // The type processes: filter `frames` interleaved stereo frames of
    // buffer in place, adding the excitation (zeros when null). The int is
    // not used. Nothing happens for frames <= 0.
    //
    // A stage (a stereo biquad taken out of its filter) runs inside the
    // same loop, frame by frame: on each buffer frame before the resonator
    // reads it when stageFirst, else on each frame the resonator writes. The
    // result is the one of running the filter over the whole buffer before
    // or after the process; the two recurrences, one loop, let the
    // processor work on both at once.
    void Type1_2X_Process(double* buffer, const double* excitation, int frames, int);
    void Type1_2X_Process(double* buffer, const double* excitation, int frames, int,
                           Filter::StereoBiquad* stage, bool stageFirst);
    void Type1_1X_Process(double* buffer, const double* excitation, int frames, int);
    void Type1_1X_Process(double* buffer, const double* excitation, int frames, int,
                           Filter::StereoBiquad* stage, bool stageFirst);
    void Type2_2X_Process(double* buffer, const double* excitation, int frames, int);
    void Type2_2X_Process(double* buffer, const double* excitation, int frames, int,
                           Filter::StereoBiquad* stage, bool stageFirst);
    void Type2_1X_Process(double* buffer, const double* excitation, int frames, int);
    void Type2_1X_Process(double* buffer, const double* excitation, int frames, int,
                           Filter::StereoBiquad* stage, bool stageFirst);
    void Type3_2X_Process(double* buffer, const double* excitation, int frames, int);
    void Type3_2X_Process(double* buffer, const double* excitation, int frames, int,
                           Filter::StereoBiquad* stage, bool stageFirst);
    void Type3_1X_Process(double* buffer, const double* excitation, int frames, int);
    void Type3_1X_Process(double* buffer, const double* excitation, int frames, int,
                           Filter::StereoBiquad* stage, bool stageFirst);
    void Type4_2X_Process(double* buffer, const double* excitation, int frames, int);
    void Type4_2X_Process(double* buffer, const double* excitation, int frames, int,
                           Filter::StereoBiquad* stage, bool stageFirst);
    void Type4_1X_Process(double* buffer, const double* excitation, int frames, int);
    void Type4_1X_Process(double* buffer, const double* excitation, int frames, int,
                           Filter::StereoBiquad* stage, bool stageFirst);
    void Type_Thru_Process(double* buffer, const double* excitation, int frames, int);

    // The read position behind the write slot, in sixteenths of a slot, for
    // a step value s (delay step x 256): dividend / (s >> 4). A divisor of 0
    // or below (a pitch beyond the step range, or a step ramp that crossed
    // zero inside a block) reads as 1, the longest delay.
    static int32_t ReadDistance(int32_t dividend, int32_t stepValue)
    {
        const int32_t divisor = stepValue >> 4;
        return dividend / (divisor > 0 ? divisor : 1);
    }

    // Read-only views of the state, for diagnostics and tests.
    int sample_rate() const { return sampleRate_; }
    int tuning_reference() const { return tuneRef_; }
    int finetune_offset() const { return fineTune_; }
    int pitch_step() const { return pitchStep_; }
    int delay_step() const { return delayStep_; }
    int target_delay_step() const { return targetDelayStep_; }
    int rate_factor() const { return rateFactor_; }
    int amplitude() const { return amplitude_; }
    int target_amplitude() const { return targetAmplitude_; }
    const BlockRecord& last_block() const { return lastBlock_; }
    const Lane4& loop_coefficients() const { return R_; }
    const Lane4& tap_weights() const { return T_; }
    const Lane4& input_gains() const { return G_; }
    const Lane4& output_scale() const { return S_; }
    const Lane4& state_vector(int index) const { return svars_[index & 7]; }
    const Lane4& delay_slot(int slot) const { return line_[slot & DB_MASK]; }

private:
    enum class Loop { Type1, Type23, Type4 };

    // The block-invariant constants of a type process.
    struct TypeSetup;
    // What a kernel reads and advances over one run of frames.
    struct KernelArgs {
        double* buffer;
        const double* excitation;
        int frames;
        int offset;      // o: slot offset of the read
        int dividend;    // K
        int writeSlot;   // w, advanced
        int32_t stepValue;  // s, advanced (wraps at 32 bits)
        int32_t stepIncrement;
        Lane4 A, dA, H, dH;  // amplitude and height lanes, advanced
        Filter::StereoBiquad* stage;  // run beside the resonator, or null
        bool stageFirst;              // on the input (else on the output)
    };

    void RunType(const TypeSetup& setup, double* buffer, const double* excitation, int frames,
                 Filter::StereoBiquad* stage = nullptr, bool stageFirst = false);

    // Where a kernel runs its stage: none, on its input, on its output; and
    // with one or two sections.
    enum class Stage { None, Input1, Input2, Output1, Output2 };

    template <Loop kind, bool twoX>
    int DelayKernel(KernelArgs& args);
    template <Loop kind, bool twoX, Stage stage>
    int DelayKernelStaged(KernelArgs& args);

    int ASM_Thru(KernelArgs& args);
    int ASM_Type1_1x(KernelArgs& args);
    int ASM_Type1_2x(KernelArgs& args);
    int ASM_Type2_1x(KernelArgs& args);
    int ASM_Type2_2x(KernelArgs& args);
    int ASM_Type3_1x(KernelArgs& args);
    int ASM_Type3_2x(KernelArgs& args);
    int ASM_Type4_1x(KernelArgs& args);
    int ASM_Type4_2x(KernelArgs& args);

    // State vectors kept in svars_ between blocks.
    enum : int { kY1 = 0, kY2 = 1, kQ = 2, kR1 = 3, kScratch = 4, kD1 = 5 };

    int sampleRate_ = 44100;
    int tuneRef_ = 0;
    int fineTune_ = 120;
    int phase_ = 0;  // write slot << 15 after a block; set_phase keeps p & 0xFFF
    int amplitude_ = 2000;
    int targetAmplitude_ = 2000;
    int pitchStep_ = 0;
    int delayStep_ = 33736;
    int targetDelayStep_ = 33736;
    BlockRecord lastBlock_;
    float height_ = 1.0f;
    float targetHeight_ = 1.0f;
    int rateFactor_ = 256;
    Lane4 svars_[8] = {};
    Lane4 R_;   // loop coefficients
    Lane4 T_;   // tap weights
    Lane4 G_;   // input gains
    Lane4 S_;   // output scale
    Lane4 C1_;  // Type4 loop filter
    Lane4 C2_;
    alignas(64) Lane4 line_[kSlots] = {};
};

}  // namespace corvane
