// Control-rate envelopes of voices. EnvelopeParams are the stored settings
// of one envelope of a zone (chunk "ENVL"); Envelope is the running state of
// one envelope of a playing note, advanced once per control block, with a
// level between 0 and 1.
//
// Stages: 0 delay, 1 attack, 2 hold, 3 decay, 4 sustain, 5 release, 6 stop,
// 7 finished (one block at level 0), 8 done. Attack, decay and release each
// follow one of five curve shapes: 0 linear, 1 quadratic, 2-4 power curves
// (attack exponents 1.5, 0.6, 0.2; decay and release 0.6, 0.3, 0.15, with a
// linear release tail below 0.03, 0.02, 0.01). Unknown shapes run as linear
// (the stored value is kept). The stop stage always falls linearly, so a
// stopped voice always ends.
//
// Units: times are time values (seconds = 2^(v / 78643200), kHardZero is 0);
// the sustain level is tenths of a percent x 65536 (k100Percent is full).
//
// Threads: Envelope runs on the audio thread only. EnvelopeParams are edited
// and serialised on the UI thread while rendering is held off; a running
// envelope only reads them (it keeps the curve shapes of its note itself).
#pragma once

#include "engine/core/EngineConstants.h"
#include "engine/io/Serializable.h"
#include "engine/modulation/ModulationSource.h"

#include <cstdint>
#include <iosfwd>

namespace corvane {

class ControlConnection;
class ControlClockSource;
struct ControlClock;

class EnvelopeParams : public velmora::Serializable {
public:
    static constexpr int32_t CHUNK_VERSION = 4;
    static constexpr int kNumShapes = 5;

    static const double s_maxTime;      // 40 s
    static const double s_minTime;      // 0 s
    static const int32_t s_maxTimeINT;  // 40 s as a time value (418533455)
    static const int32_t s_minTimeINT;  // kHardZero

    EnvelopeParams() = default;
    EnvelopeParams(const EnvelopeParams&) = default;
    EnvelopeParams& operator=(const EnvelopeParams&) = default;
    virtual ~EnvelopeParams() = default;

    // Chunk "ENVL" version 4. Fields of a later version than the stored one
    // keep their values; a chunk too short for its version is "Error in
    // file format" and changes nothing.
    void Serialize(std::iostream* stream, bool write) override;

    // Effective stage times for the voice evaluating the connections (a
    // set connection slot replaces the time with its output x 40 s; else a
    // modulation factor m scales it by 40m, at most 40 s). Without a voice
    // the connection slots are ignored. The forms without an argument use
    // the `voice` field.
    int32_t GetAttack(ModulationSource* forVoice) const;
    int32_t GetHold(ModulationSource* forVoice) const;
    int32_t GetDecay(ModulationSource* forVoice) const;
    int32_t GetRelease(ModulationSource* forVoice) const;
    int32_t GetAttack() const { return GetAttack(voice); }
    int32_t GetHold() const { return GetHold(voice); }
    int32_t GetDecay() const { return GetDecay(voice); }
    int32_t GetRelease() const { return GetRelease(voice); }
    // Effective sustain level (0..65536000 unless a connection drives it)
    // and delay in seconds.
    int32_t GetSustainLevel(ModulationSource* forVoice) const;
    double GetDelaySeconds(ModulationSource* forVoice) const;

    int32_t sustainLevel = k100Percent;
    int32_t delayTime = kHardZero;
    int32_t attackTime = kHardZero;
    int32_t holdTime = kHardZero;
    int32_t decayTime = kHardZero;
    int32_t releaseTime = 261247053;  // 10 s
    int32_t auxTime = kHardZero;      // stored and copied only
    float decayKeyScale = 0.0f;       // -127..127, scales the linear decay by key
    float holdKeyScale = 0.0f;        // -127..127, scales the hold by key
    bool enabled = true;              // off: the envelope sits at full level
    float sustainMod = 0.0f;          // fraction of full level added
    float delayMod = 0.0f;            // fraction of 40 s added
    float attackMod = 0.0f;           // time factors: 1.0 multiplies by 40, -1.0 divides
    float holdMod = 0.0f;
    float decayMod = 0.0f;
    float releaseMod = 0.0f;
    float auxTimeMod = 0.0f;          // stored only
    float decayKeyScaleMod = 0.0f;
    float holdKeyScaleMod = 0.0f;
    int32_t shape = 2;                // decay and release curve
    int32_t attackShape = 0;          // attack curve
    uint8_t auxFlag = 0;              // 1: voices apply this envelope's depth negated
    // Stage connections (not owned; the zone's), in stage order.
    ControlConnection* delayConnection = nullptr;
    ControlConnection* attackConnection = nullptr;
    ControlConnection* holdConnection = nullptr;
    ControlConnection* decayConnection = nullptr;
    ControlConnection* sustainConnection = nullptr;
    ControlConnection* releaseConnection = nullptr;
    // The voice a sample voice last entered here at note start (not owned).
    // Envelopes do not read it while running: each evaluates its connections
    // with the voice it was started for.
    ModulationSource* voice = nullptr;

private:
    int32_t EffectiveTime(int32_t base, float factor, const ControlConnection* connection,
                          ModulationSource* forVoice) const;
};

class Envelope {
public:
    enum Stage : int32_t {
        kDelay = 0,
        kAttack = 1,
        kHold = 2,
        kDecay = 3,
        kSustain = 4,
        kRelease = 5,
        kStop = 6,
        kFinished = 7,
        kDone = 8,
    };

    // Audio thread: starts the envelope for a note. The stage connections
    // are evaluated with forVoice (or, when none is given, the voice the
    // parameter set names at this moment) for the whole note. Unless
    // keepAttackShape is set, the attack follows the parameter set's decay
    // shape for this note (the parameter set is not changed).
    void Start(const ControlClockSource* owner, EnvelopeParams* params, int key, int velocity, bool keepAttackShape,
               ModulationSource* forVoice = nullptr);
    // Start with the note's curve shapes given: attackShape for the attack,
    // fallShape for the decay and release (kSettingsShape: the parameter
    // set's, read as the note runs). The parameter set is not changed.
    void StartWithShapes(const ControlClockSource* owner, EnvelopeParams* params, int key, int velocity,
                         int32_t attackShape, int32_t fallShape, ModulationSource* forVoice = nullptr);
    // Audio thread, once per control block before the voice reads `level`.
    void Update(const ControlClockSource* owner);
    // Audio thread: note released. An envelope that is stopping or has ended
    // stays as it is.
    void Release(const ControlClockSource* owner);
    // Audio thread: fast linear fall to 0 in 10 ms (voice stolen or stopped).
    void Stop(const ControlClockSource* owner);
    // Audio thread: the voice caught the sustain pedal. True when a zero
    // sustain level made the decay start again. A stopping or ended
    // envelope is left alone.
    bool SustainPedalUp(const ControlClockSource* owner);

    // Stage entries and per-block updates.
    void Attack(const ControlClockSource* owner);
    void Hold(const ControlClockSource* owner);
    void Decay(const ControlClockSource* owner);
    void Sustain();
    void updateAttack(const ControlClockSource* owner);
    void updateDecay(const ControlClockSource* owner);
    void updateRelease(const ControlClockSource* owner);

    EnvelopeParams* params = nullptr;  // not owned
    double level = 0.0;
    double step = 0.0;        // per-block increment, or the running value of shape 1
    double timeLeft = 0.0;    // seconds left in delay or hold; from the decay on, the sustain target
    int32_t key = 0;
    int32_t velocity = 0;     // stored only
    int32_t stage = kDone;
    double curvePos = 0.0;    // elapsed seconds of a power curve; second difference of shape 1
    double curveStart = 0.0;  // level at which the segment began
    double curveScale = 0.0;  // scale of a power curve; first difference of shape 1
    ModulationSource* voice = nullptr;   // the voice the connections are evaluated with (not owned)
    // The note's attack shape and its decay and release shape;
    // kSettingsShape reads the parameter set's as the note runs.
    static constexpr int32_t kSettingsShape = -1;
    int32_t attackCurve = kSettingsShape;
    int32_t fallCurve = kSettingsShape;

private:
    // The shapes in force, as 0..4 (unknown ones run as linear).
    int AttackShape() const;
    int FallShape() const;
    double KeyScaleFactor(float scale, float scaleMod) const;
    // Stage entry without settings, or of a disabled envelope (which sits in
    // the sustain stage): true when the entry ends there.
    bool EnterDisabled();
    // Sets up a segment of the given curve shape lasting time value t:
    // linearStep per block for shape 0, a quadratic from the current start
    // level to target for shape 1, a power curve adding powerDelta over t
    // for shapes 2-4.
    void BeginSegment(const ControlClock& clock, int shape, int32_t t, double linearStep,
                      double target, double powerDelta, double exponent);
    // One block of the segment; direction is +1 (rising) or -1 (falling)
    // for the linear shape.
    void AdvanceSegment(int shape, double direction, double exponent);
};

} // namespace corvane
