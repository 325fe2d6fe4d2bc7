#include "engine/modulation/Envelope.h"

#include "engine/modulation/ControlClock.h"
#include "engine/modulation/EngineUnits.h"
#include "engine/io/QRVFileTypes.h"

#include <algorithm>
#include <cmath>

namespace corvane {

const double EnvelopeParams::s_maxTime = 40.0;
const double EnvelopeParams::s_minTime = 0.0;
const int32_t EnvelopeParams::s_maxTimeINT = LinearToEngineUnits(EnvelopeParams::s_maxTime);
const int32_t EnvelopeParams::s_minTimeINT = kHardZero;

namespace {

// Power-curve exponents and release tails by shape (0 and 1 unused).
constexpr double kAttackExponent[EnvelopeParams::kNumShapes] = {1.0, 1.0, 1.5, 0.6, 0.2};
constexpr double kFallExponent[EnvelopeParams::kNumShapes] = {1.0, 1.0, 0.6, 0.3, 0.15};
constexpr double kReleaseTail[EnvelopeParams::kNumShapes] = {0.0, 0.0, 0.03, 0.02, 0.01};

// 10 ms as a time value, negated: the stop stage falls from full to zero in
// 10 ms of blocks.
constexpr double kStopTime = 522494111.0;

// Unknown shapes run as linear.
int Shape(int32_t stored) { return stored >= 0 && stored < EnvelopeParams::kNumShapes ? stored : 0; }

double Seconds(int32_t timeValue) { return EngineUnitsToLinear(timeValue); }

// blockSeconds / seconds(T): the fraction of a segment of time value T run
// per control block.
double BlockFraction(const ControlClock& clock, int32_t t)
{
    return EngineUnitsToRatio(double(clock.blockTC) - double(t));
}

float StoredSeconds(int32_t v) { return float(EngineUnitsToLinear(v)); }

// Stored seconds as a time value; a number that is none gives fallback
// (the field's default, kept exactly rather than through seconds).
int32_t StoredTime(float seconds, int32_t fallback)
{
    return std::isfinite(seconds) ? LinearToEngineUnits(seconds) : fallback;
}

// A stored sustain fraction back to its level, to the nearest level: the
// float written for a level can fall just below the level's exact fraction,
// and truncating would lower the level by one on every save and load.
int32_t StoredSustainLevel(double fraction)
{
    if (!(fraction > 0.0))
        return 0;
    return SaturateToInt32(std::round(fraction / kSustainLevelToFraction));
}

} // namespace

// ---------------------------------------------------------------------------
// Effective values

int32_t EnvelopeParams::EffectiveTime(int32_t base, float factor, const ControlConnection* connection,
                                      ModulationSource* forVoice) const
{
    if (connection && forVoice)
        return LinearToEngineUnits(forVoice->GetConnectionOutput(connection) * 40.0);
    if (factor != 0.0f) {
        // A zero time scaled by any factor stays zero.
        if (base == kHardZero)
            return kHardZero;
        double value = double(base);
        if (factor > 0.0f)
            value += double(LinearToEngineUnits(40.0 * double(factor)));
        else
            value -= double(LinearToEngineUnits(-40.0 * double(factor)));
        value = std::min(value, double(s_maxTimeINT));
        if (s_minTimeINT != kHardZero)
            value = std::max(value, double(s_minTimeINT));
        return SaturateToInt32(value);
    }
    return base;
}

int32_t EnvelopeParams::GetAttack(ModulationSource* v) const
{
    return EffectiveTime(attackTime, attackMod, attackConnection, v);
}

int32_t EnvelopeParams::GetHold(ModulationSource* v) const
{
    return EffectiveTime(holdTime, holdMod, holdConnection, v);
}

int32_t EnvelopeParams::GetDecay(ModulationSource* v) const
{
    return EffectiveTime(decayTime, decayMod, decayConnection, v);
}

int32_t EnvelopeParams::GetRelease(ModulationSource* v) const
{
    return EffectiveTime(releaseTime, releaseMod, releaseConnection, v);
}

int32_t EnvelopeParams::GetSustainLevel(ModulationSource* v) const
{
    if (sustainConnection && v)
        return FractionToSustainLevel(v->GetConnectionOutput(sustainConnection));
    if (sustainMod != 0.0f) {
        const double level = std::trunc(double(sustainLevel) + double(sustainMod) / kSustainLevelToFraction);
        // Also for an amount that is no number (set by hand; a file's reads
        // as 0): the level stays within none and full.
        if (std::isnan(level))
            return sustainLevel;
        return int32_t(std::clamp(level, 0.0, double(k100Percent)));
    }
    return sustainLevel;
}

double EnvelopeParams::GetDelaySeconds(ModulationSource* v) const
{
    double d = Seconds(delayTime);
    if (delayConnection && v)
        d = v->GetConnectionOutput(delayConnection) * s_maxTime;
    else if (delayMod != 0.0f)
        d = std::clamp(d + double(delayMod) * s_maxTime, s_minTime, s_maxTime);
    return d > 0.0 ? d : 0.0;  // also NaN
}

// ---------------------------------------------------------------------------
// Chunk "ENVL"

void EnvelopeParams::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::ENVL_CHUNK;
    chunkVersion = CHUNK_VERSION;  // what is written; restored after a read
    beginSerialization(stream, &fourcc, write);
    const int32_t version = chunkVersion;
    if (!write) {
        uint64_t body = 4 + 6 * 4 + 4 + 4 + 1;
        if (version >= 1)
            body += 9 * 4;
        if (version >= 2)
            body += 4;
        if (version >= 3)
            body += 1;
        if (version >= 4)
            body += 4;
        CheckFitsInChunk(stream, body, 1);
    }

    float sustain = float(double(sustainLevel) * kSustainLevelToFraction);
    float times[6] = {StoredSeconds(delayTime),  StoredSeconds(attackTime), StoredSeconds(holdTime),
                      StoredSeconds(decayTime),  StoredSeconds(releaseTime), StoredSeconds(auxTime)};
    float decayScale = decayKeyScale;
    float holdScale = holdKeyScale;
    bool on = enabled;
    float mods[9] = {sustainMod, delayMod,   attackMod,        holdMod,        decayMod,
                     releaseMod, auxTimeMod, decayKeyScaleMod, holdKeyScaleMod};
    int decayShape = shape;
    unsigned char flag = auxFlag;
    int startShape = attackShape;

    // A number that is none reads as the field's default (the times are
    // checked where they are converted, below).
    const EnvelopeParams defaults;
    const float defaultSustain = float(double(defaults.sustainLevel) * kSustainLevelToFraction);
    ioFinite(stream, sustain, defaultSustain, write);
    for (float& t : times)
        ioData(stream, t, write);
    ioFinite(stream, decayScale, defaults.decayKeyScale, write);
    ioFinite(stream, holdScale, defaults.holdKeyScale, write);
    ioBool8(stream, on, write);
    if (version >= 1)
        for (float& m : mods)
            ioFinite(stream, m, 0.0f, write);  // every modulation amount is 0 by default
    if (version >= 2)
        ioData(stream, decayShape, write);
    if (version >= 3)
        ioData(stream, flag, write);
    if (version >= 4)
        ioData(stream, startShape, write);
    endSerialization(stream, write);

    if (write)
        return;
    // The level lies between none and full: a larger fraction would drive
    // the decay towards a target above full level.
    sustainLevel = StoredSustainLevel(std::min(double(sustain), 1.0));
    delayTime = StoredTime(times[0], defaults.delayTime);
    attackTime = StoredTime(times[1], defaults.attackTime);
    holdTime = StoredTime(times[2], defaults.holdTime);
    decayTime = StoredTime(times[3], defaults.decayTime);
    releaseTime = StoredTime(times[4], defaults.releaseTime);
    auxTime = StoredTime(times[5], defaults.auxTime);
    decayKeyScale = decayScale;
    holdKeyScale = holdScale;
    enabled = on;
    if (version >= 1) {
        sustainMod = mods[0];
        delayMod = mods[1];
        attackMod = mods[2];
        holdMod = mods[3];
        decayMod = mods[4];
        releaseMod = mods[5];
        auxTimeMod = mods[6];
        decayKeyScaleMod = mods[7];
        holdKeyScaleMod = mods[8];
    }
    if (version >= 2)
        shape = decayShape;
    if (version >= 3)
        auxFlag = flag;
    if (version >= 4)
        attackShape = startShape;
}

// ---------------------------------------------------------------------------
// Envelope

double Envelope::KeyScaleFactor(float scale, float scaleMod) const
{
    double x = scale;
    if (scaleMod != 0.0f)
        x += double(scaleMod) * 127.0;
    // Scales are -127..127; a stored value beyond that is held at the edge
    // so the factor stays within 0.1..10.
    x = std::clamp(x, -127.0, 127.0);
    if (std::isnan(x))
        x = 0.0;
    return 1.0 + (double(key) / 127.0) * (x / 127.0) * (x > 0.0 ? 9.0 : 0.9);
}

void Envelope::Start(const ControlClockSource* owner, EnvelopeParams* p, int noteKey, int noteVelocity,
                     bool keepAttackShape, ModulationSource* forVoice)
{
    // The settings' own shapes are read as the note runs (an edit reaches
    // it), except the attack on the decay's curve, fixed for the note.
    const int32_t attack = (p && !keepAttackShape) ? p->shape : kSettingsShape;
    StartWithShapes(owner, p, noteKey, noteVelocity, attack, kSettingsShape, forVoice);
}

int Envelope::AttackShape() const
{
    if (attackCurve != kSettingsShape)
        return Shape(attackCurve);
    return params ? Shape(params->attackShape) : 0;
}

int Envelope::FallShape() const
{
    if (fallCurve != kSettingsShape)
        return Shape(fallCurve);
    return params ? Shape(params->shape) : 0;
}

void Envelope::StartWithShapes(const ControlClockSource* owner, EnvelopeParams* p, int noteKey, int noteVelocity,
                               int32_t attackShape, int32_t fallShape, ModulationSource* forVoice)
{
    params = p;
    attackCurve = attackShape;
    fallCurve = fallShape;
    key = noteKey;
    velocity = noteVelocity;
    level = 0.0;
    curveStart = 0.0;
    curvePos = 0.0;
    if (!params) {
        voice = nullptr;
        stage = kDone;
        return;
    }
    voice = forVoice ? forVoice : params->voice;
    if (!params->enabled) {
        level = 1.0;
        stage = kSustain;
        return;
    }
    const double delay = params->GetDelaySeconds(voice);
    if (delay == 0.0) {
        Attack(owner);
        return;
    }
    stage = kDelay;
    timeLeft = delay;
    step = ControlClock::Of(owner).blockSeconds;
}

void Envelope::Update(const ControlClockSource* owner)
{
    switch (stage) {
    case kDelay:
        timeLeft -= step;
        if (!(timeLeft > 0.0))
            Attack(owner);
        break;
    case kAttack:
        updateAttack(owner);
        break;
    case kHold:
        timeLeft -= step;
        if (!(timeLeft > 0.0))
            Decay(owner);
        break;
    case kDecay:
        updateDecay(owner);
        break;
    case kRelease:
    case kStop:
        updateRelease(owner);
        break;
    case kFinished:
        stage = kDone;
        break;
    default:
        break;
    }
}

bool Envelope::EnterDisabled()
{
    if (!params)
        return true;
    if (!params->enabled) {
        stage = kSustain;
        return true;
    }
    return false;
}

void Envelope::BeginSegment(const ControlClock& clock, int shape, int32_t t, double linearStep,
                            double target, double powerDelta, double exponent)
{
    if (shape == 0) {
        step = linearStep;
    } else if (shape == 1) {
        // Second-order differences: curveStart + delta x (n r)^2 after n blocks.
        const double r = BlockFraction(clock, t);
        const double delta = target - curveStart;
        curveScale = delta * r * r;
        curvePos = 2.0 * delta * r * r;
        step = curveStart;
    } else {
        // curveStart + powerDelta x (elapsed / T)^exponent.
        curveScale = powerDelta / std::pow(Seconds(t), exponent);
        step = clock.blockSeconds;
    }
}

void Envelope::AdvanceSegment(int shape, double direction, double exponent)
{
    if (shape == 0) {
        level += direction * step;
    } else if (shape == 1) {
        level = step;
        step += curveScale;
        curveScale += curvePos;
    } else {
        curvePos += step;
        level = std::pow(curvePos, exponent) * curveScale + curveStart;
    }
}

void Envelope::Attack(const ControlClockSource* owner)
{
    if (EnterDisabled())
        return;
    const ControlClock clock = ControlClock::Of(owner);
    curveStart = level;
    curvePos = 0.0;
    const int32_t t = params->GetAttack(voice);
    if (t == kHardZero) {
        Hold(owner);
        return;
    }
    const int s = AttackShape();
    // The power curves rise by a whole unit from the start level.
    BeginSegment(clock, s, t, BlockFraction(clock, t), 1.0, 1.0, kAttackExponent[s]);
    stage = kAttack;
}

void Envelope::updateAttack(const ControlClockSource* owner)
{
    if (!params)
        return;
    const int s = AttackShape();
    AdvanceSegment(s, +1.0, kAttackExponent[s]);
    if (level >= 1.0)
        Hold(owner);
}

void Envelope::Hold(const ControlClockSource* owner)
{
    if (EnterDisabled())
        return;
    level = 1.0;
    curveStart = 1.0;
    curvePos = 0.0;
    const int32_t t = params->GetHold(voice);
    if (t == kHardZero) {
        Decay(owner);
        return;
    }
    timeLeft = KeyScaleFactor(params->holdKeyScale, params->holdKeyScaleMod) * Seconds(t);
    step = ControlClock::Of(owner).blockSeconds;
    stage = kHold;
}

void Envelope::Decay(const ControlClockSource* owner)
{
    if (EnterDisabled())
        return;
    const ControlClock clock = ControlClock::Of(owner);
    const double sustain = double(params->GetSustainLevel(voice)) * kSustainLevelToFraction;
    timeLeft = sustain;
    curveStart = level;
    curvePos = 0.0;
    const int32_t t = params->GetDecay(voice);
    if (t == kHardZero) {
        level = sustain;
        stage = kSustain;
        return;
    }
    const int s = FallShape();
    double linearStep = 0.0;
    if (s == 0) {
        // Key scaling acts on the linear decay only, which always runs from
        // full level to the sustain level in the scaled time.
        const double seconds =
            KeyScaleFactor(params->decayKeyScale, params->decayKeyScaleMod) * Seconds(t);
        const int32_t scaled = LinearToEngineUnits(seconds);
        linearStep = (1.0 - sustain) * (scaled == kHardZero ? 1.0 : BlockFraction(clock, scaled));
    }
    BeginSegment(clock, s, t, linearStep, sustain, sustain - curveStart, kFallExponent[s]);
    stage = kDecay;
}

void Envelope::updateDecay(const ControlClockSource*)
{
    if (!params)
        return;
    const int s = FallShape();
    AdvanceSegment(s, -1.0, kFallExponent[s]);
    const double sustain = timeLeft;
    if (sustain >= level) {
        if (params->enabled) {
            curveStart = level;
            curvePos = 0.0;
            level = sustain;
        }
        stage = kSustain;
    }
}

void Envelope::Sustain()
{
    if (params && params->enabled) {
        curveStart = level;
        curvePos = 0.0;
        level = timeLeft;
    }
    stage = kSustain;
}

void Envelope::Release(const ControlClockSource* owner)
{
    if (stage >= kStop)
        return;
    if (!params) {
        stage = kDone;
        return;
    }
    if (!params->enabled) {
        Stop(owner);
        return;
    }
    const ControlClock clock = ControlClock::Of(owner);
    curveStart = level;
    curvePos = 0.0;
    const int32_t t = params->GetRelease(voice);
    if (t == kHardZero) {
        stage = stage == kRelease ? kFinished : kDone;
        return;
    }
    const int s = FallShape();
    BeginSegment(clock, s, t, BlockFraction(clock, t) * level, 0.0, -curveStart, kFallExponent[s]);
    stage = kRelease;
}

void Envelope::updateRelease(const ControlClockSource*)
{
    // The stop stage always falls linearly, whatever the curve state.
    const int s = (stage == kStop || !params) ? 0 : FallShape();
    if (s >= 2 && level < kReleaseTail[s]) {
        curvePos += step;
        level -= step;  // linear tail, blockSeconds per block
    } else {
        AdvanceSegment(s, -1.0, kFallExponent[s]);
    }
    if (!(level > 0.0)) {
        level = 0.0;
        stage = kFinished;
    }
}

void Envelope::Stop(const ControlClockSource* owner)
{
    if (stage >= kFinished)
        return;
    const ControlClock clock = ControlClock::Of(owner);
    step = EngineUnitsToRatio(double(clock.blockTC) + kStopTime);
    if (!(step > 0.0) || !std::isfinite(step))
        step = 1.0;
    stage = kStop;
}

bool Envelope::SustainPedalUp(const ControlClockSource* owner)
{
    // A stopping or ended envelope is not caught: a stolen voice must end.
    if (!params || stage >= kStop)
        return false;
    if (!params->enabled) {
        stage = kSustain;
        return false;
    }
    if (params->GetSustainLevel(voice) < 1) {
        Decay(owner);
        return true;
    }
    return false;
}

} // namespace corvane
