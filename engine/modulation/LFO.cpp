/*
 * Turns LFO settings into a phase and a fade gain per control block, and into an output value only
 * when one is asked for. Start binds the settings, picks the table and works out the increments;
 * Update does nothing until that has happened. Update follows rate, tempo and sync factor as they
 * change, but waveform and delay time are read only in Start, so a change to them waits for the
 * next Start.
 */
#include "engine/modulation/LFO.h"

#include "engine/modulation/ControlClock.h"
#include "engine/modulation/EngineUnits.h"
#include "engine/modulation/FunctionTable.h"
#include "engine/io/QRVFileTypes.h"

#include <cmath>

namespace corvane {

namespace {

// Seconds or Hz as stored in the chunk; kHardZero is 0.
float StoredLinear(int32_t v) { return float(EngineUnitsToLinear(v)); }

// Stored seconds or Hz as an engine value; a number that is none gives
// fallback (the field's default, kept exactly).
int32_t StoredValue(float linear, int32_t fallback)
{
    return std::isfinite(linear) ? LinearToEngineUnits(linear) : fallback;
}

// Keeps a phase in 0 <= phase < 1 whatever was added to it.
double Wrap(double phase)
{
    phase -= std::floor(phase);
    return phase >= 0.0 && phase < 1.0 ? phase : 0.0;  // NaN, or rounding up to 1
}

} // namespace

void LFOParams::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::LFOS_CHUNK;
    chunkVersion = CHUNK_VERSION;  // what is written; restored after a read
    beginSerialization(stream, &fourcc, write);
    const int32_t version = chunkVersion;
    // Four 4-byte fields make 16 bytes; versions 1 and 2 each add two more, giving 24 and 32.
    if (!write)
        CheckFitsInChunk(stream, version >= 2 ? 32 : version >= 1 ? 24 : 16, 1);

    // The locals start from the current settings, so fields that an older chunk lacks keep their
    // present values. A read reaches the members only after endSerialization, so a failure before
    // that leaves them alone.
    float delaySeconds = StoredLinear(delayTime);
    float fadeSeconds = StoredLinear(fadeTime);
    float rateHz = StoredLinear(rate);
    unsigned int wave = waveform;
    unsigned int sync = tempoSync;
    float factor = syncFactor;
    int retrig = retrigSync;
    float retrigBeats = retrigFactor;

    // A number that is none reads as the field's default (the times and
    // the rate are checked where they are converted, below).
    const LFOParams defaults;
    ioData(stream, delaySeconds, write);
    ioData(stream, fadeSeconds, write);
    ioData(stream, rateHz, write);
    ioData(stream, wave, write);
    if (version >= 1) {
        ioData(stream, sync, write);
        ioFinite(stream, factor, defaults.syncFactor, write);
    }
    if (version >= 2) {
        ioData(stream, retrig, write);
        ioFinite(stream, retrigBeats, defaults.retrigFactor, write);
    }
    endSerialization(stream, write);

    if (!write) {
        delayTime = StoredValue(delaySeconds, defaults.delayTime);
        fadeTime = StoredValue(fadeSeconds, defaults.fadeTime);
        rate = StoredValue(rateHz, defaults.rate);
        waveform = wave;
        tempoSync = sync;
        syncFactor = factor;
        retrigSync = retrig;
        retrigFactor = retrigBeats;
    }
}

const FunctionTable* TableForWaveform(uint32_t waveform)
{
    switch (waveform) {
    case LFOParams::kTriangle:
        return TriTable::Instance();
    case LFOParams::kSquare:
        return SqrTable::Instance();
    case LFOParams::kSaw:
        return SawTable::Instance();
    default:
        return SinTable::Instance();
    }
}

// Both arguments are logarithms, so adding them multiplies Hz by block seconds: 2 Hz (78643200)
// and a block of 1/1024 s (-786432000) sum to -707788800, which is 2^-9 cycles. The sum is made in
// double because it could overflow int32_t. kHardZero is a marker, not a logarithm, and must be
// caught first.
double LFO::Increment(int32_t rateValue, int32_t blockTC)
{
    if (rateValue == kHardZero)
        return 0.0;
    return EngineUnitsToRatio(double(rateValue) + double(blockTC));
}

int32_t LFO::RateValue(double hz) { return LinearToEngineUnits(hz); }

// Maps the table's -1..1 to 0..1 before fading, so a fade rises from 0 and not from the midpoint:
// entry 0.5 at gain 0.25 gives 0.75 x 0.25 = 0.1875. Clearing valueDue_ makes later calls return
// the stored result.
double LFO::WorkOutValue() const
{
    double v = (table->NextValue(valuePhase_) + 1.0) * 0.5;
    if (valueFaded_)
        v *= valueFade_;
    value_ = v;
    valueDue_ = false;
    return v;
}

double LFO::BeatsPerSecond() const { return params->tempo / 60.0; }

void LFO::Start(const ControlClockSource* owner, LFOParams* p)
{
    params = p;
    if (!params) {
        state = kOff;
        return;
    }
    const ControlClock clock = ControlClock::Of(owner);
    table = TableForWaveform(params->waveform);
    phase = 0.0;
    // Also cancels a value still due from before the restart, so the output stays 0 through the
    // delay.
    SetValue(0.0);
    retrigPhase = 0.0;
    delayLeft = EngineUnitsToLinear(params->delayTime);
    retrigRate = kHardZero;
    if (params->tempoSync) {
        currentRate = RateValue(float(BeatsPerSecond() * params->syncFactor));
        if (params->retrigSync)
            retrigRate = RateValue(float(BeatsPerSecond() * params->retrigFactor));
    } else {
        currentRate = params->rate;
    }
    phaseInc = Increment(currentRate, clock.blockTC);
    retrigInc = Increment(retrigRate, clock.blockTC);
    state = kDelay;
}

void LFO::Update(const ControlClockSource* owner)
{
    if (state == kOff || !params)
        return;
    const ControlClock clock = ControlClock::Of(owner);

    // Follow rate and tempo changes, keeping the phase.
    if (!params->tempoSync) {
        if (params->rate != currentRate) {
            currentRate = params->rate;
            phaseInc = Increment(currentRate, clock.blockTC);
        }
    } else {
        const int32_t r = RateValue(BeatsPerSecond() * params->syncFactor);
        if (r != currentRate) {
            currentRate = r;
            phaseInc = Increment(currentRate, clock.blockTC);
            retrigRate = RateValue(float(BeatsPerSecond() * params->retrigFactor));
            retrigInc = Increment(retrigRate, clock.blockTC);
        }
    }

    if (state == kDelay) {
        // With no delay this goes negative at once, so the first update already produces output.
        // The phase stands still while the delay lasts.
        delayLeft -= clock.blockSeconds;
        if (delayLeft > 0.0)
            return;
        state = kFadeIn;
        if (params->fadeTime == kHardZero) {
            delayLeft = 1.0;
            state = kRunning;
        } else {
            fadeStep = clock.blockSeconds / EngineUnitsToLinear(params->fadeTime);
            // From here delayLeft is a gain. The fade step below runs in this same update, so a
            // fadeStep of 0.25 gives 0.5 now, 0.75 next, then full level.
            delayLeft = fadeStep;
        }
    }

    phase = Wrap(phase + phaseInc);
    if (params->tempoSync && params->retrigSync) {
        retrigPhase += retrigInc;
        if (retrigPhase >= 1.0) {
            // Keeps the overshoot so that restarts hold their average rate: with retrigInc 0.3 the
            // sum reaches 1.2 after four blocks, keeps 0.2, and passes 1 again after three.
            retrigPhase = Wrap(retrigPhase);
            phase = Wrap(phaseInc);  // one increment into a new cycle
        }
    }

    valuePhase_ = phase;
    valueFaded_ = false;
    valueDue_ = true;

    if (state == kFadeIn) {
        delayLeft += fadeStep;
        if (delayLeft < 1.0) {
            valueFaded_ = true;
            valueFade_ = delayLeft;
        } else {
            state = kRunning;
        }
    }
}

} // namespace corvane
