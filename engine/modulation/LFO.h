// Control-rate low-frequency oscillators of voices and instruments: one value
// between 0 and 1 per control block, with an optional delay and fade-in, a
// free rate or a rate locked to the host tempo, and an optional
// tempo-locked restart of the cycle. LFOParams are the stored settings
// (chunk "LFOS").
//
// Units: rate is a frequency value (Hz = 2^(v / 78643200)), times are time
// values (seconds = 2^(v / 78643200)); kHardZero means zero.
//
// Threads: LFO runs on the audio thread only. LFOParams are edited and
// serialised on the UI thread while rendering is held off; `tempo` is set on
// the audio thread by the owning zone's SetTimeInfo.
#pragma once

#include "engine/core/EngineConstants.h"
#include "engine/io/Serializable.h"

#include <cstdint>
#include <iosfwd>

namespace corvane {

class FunctionTable;
class ControlClockSource;

class LFOParams : public velmora::Serializable {
public:
    static constexpr int32_t CHUNK_VERSION = 2;

    enum Waveform : uint32_t { kSine = 0, kTriangle = 1, kSquare = 2, kSaw = 3 };

    LFOParams() = default;
    LFOParams(const LFOParams&) = default;
    LFOParams& operator=(const LFOParams&) = default;
    virtual ~LFOParams() = default;

    // Chunk "LFOS": times in seconds and the rate in Hz as float32, then the
    // waveform; tempo sync from version 1, the restart from version 2. A
    // chunk too short for its version is "Error in file format" and leaves
    // the settings unchanged.
    void Serialize(std::iostream* stream, bool write) override;

    int32_t delayTime = kHardZero;   // time value
    int32_t fadeTime = kHardZero;    // time value
    int32_t rate = -55791973;        // frequency value (0.6116 Hz)
    uint32_t waveform = kSine;       // 0 sine, 1 triangle, 2 square, 3 saw; others sine
    uint32_t tempoSync = 0;          // rate locked to the tempo
    float syncFactor = 1.0f;         // cycles per beat when tempo-locked
    double tempo = 60.0;             // beats per minute; not stored
    float retrigFactor = 1.0f;       // cycle restarts per beat when tempo-locked
    int32_t retrigSync = 0;          // restart the cycle at the tempo-locked rate
};

class LFO {
public:
    enum State : int32_t { kOff = 0, kDelay = 1, kFadeIn = 2, kRunning = 3 };

    // Audio thread: binds the settings and restarts the oscillator.
    void Start(const ControlClockSource* owner, LFOParams* params);
    // Audio thread: advances one control block; read Value() afterwards.
    void Update(const ControlClockSource* owner);
    // Audio thread: the output (0..1) of the last update, 0 before the
    // first one past the delay. It is worked out from the table when first
    // asked for after an update, so an oscillator nobody reads costs no
    // table read; the value is the same whenever it is asked for.
    double Value() const { return valueDue_ ? WorkOutValue() : value_; }
    // Sets the output until the next update, as if an update had given it.
    void SetValue(double v)
    {
        value_ = v;
        valueDue_ = false;
    }

    // The phase increment per block of a rate value: blockSeconds x Hz, and 0
    // for a rate of kHardZero (0 Hz).
    static double Increment(int32_t rateValue, int32_t blockTC);
    // The rate value of x Hz; kHardZero for 0 Hz (and for anything that is
    // not a positive number).
    static int32_t RateValue(double hz);

    LFOParams* params = nullptr;    // not owned
    double delayLeft = 0.0;         // seconds of delay left; the fade-in gain in state 2
    double fadeStep = 0.0;          // fade-in gain added per block
    double phaseInc = 0.0;          // cycles per block
    double phase = 0.0;             // 0 <= phase < 1
    int32_t state = kOff;
    int32_t currentRate = kHardZero;
    const FunctionTable* table = nullptr;  // not owned
    double retrigInc = 0.0;
    int32_t retrigRate = kHardZero;
    double retrigPhase = 0.0;

private:
    double BeatsPerSecond() const;
    double WorkOutValue() const;

    // The output, and what the last update left to work it out from.
    mutable double value_ = 0.0;
    mutable bool valueDue_ = false;
    bool valueFaded_ = false;
    double valuePhase_ = 0.0;
    double valueFade_ = 1.0;
};

// The table of a waveform number (anything unknown reads the sine).
const FunctionTable* TableForWaveform(uint32_t waveform);

} // namespace corvane
