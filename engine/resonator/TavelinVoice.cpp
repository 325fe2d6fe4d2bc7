/*
 * Plays one note through two chains of three resonators: layer voice 0 feeds channels 0 to 2 and
 * layer voice 1 feeds channels 3 to 5. StartNote takes a counted reference on the zone and sets up
 * envelopes, LFOs, filters and delay lines. ControlUpdate then steps the modulators and passes
 * height, amplitude, pitch and gain to each resonator. Render lets the layers write into two chain
 * buffers, sends these through Process, RunChains and TypeX_Process, and mixes the result out.
 * Whatever ends a note sets finished; Render then calls Finish, which gives the zone back.
 */
#include "engine/resonator/TavelinVoice.h"

#include "engine/core/EngineConstants.h"
#include "engine/dsp/AudioBuffer.h"
#include "engine/model/Instrument.h"
#include "engine/resonator/Maths.h"
#include "engine/resonator/TavelinTransient.h"
#include "engine/resonator/TavelinZone.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthChannel.h"
#include "engine/synth/SynthEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvane {

namespace {

constexpr double kMinCutoff = 20.0;
constexpr double kMaxCutoff = 20000.0;
constexpr double kGainDivisor = 13107200.0;  // 200 x 65536: centibels x 65536 to log10
constexpr int kLastController = 119;

// Sums are formed in 64 bits and held here, since a plain cast to 32 bits could turn a large
// positive pitch into a negative one.
int32_t Saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// The limits are tested before the cast because converting a double outside the int32_t range is
// undefined. In range it truncates toward zero, so -1.7 gives -1; a NaN gives 0.
int32_t SaturateDouble(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// A NaN comes out as lo, where std::clamp would hand it on. Callers rely on this to cast the
// result to an integer or use it as a table index.
double ClampNumber(double v, double lo, double hi)
{
    if (!(v >= lo))  // NaN too
        return lo;
    return v > hi ? hi : v;
}

int TableIndex(int i) { return std::clamp(i, 0, 127); }

// A 7-bit setting scaled as the pitch terms read it: trunc(x x 1.008), the
// setting held to 0..127 first so that the products below stay small.
int64_t SettingTerm(float x) { return int64_t(std::trunc(ClampNumber(x, 0.0, 127.0) * 1.008)); }

// The interpolation of two depths by a weight y of 0..32768, then scaled by
// d: ((((32768 - y) lo + y hi) >> 7) d) >> 6, arithmetic shifts.
int64_t Blend(int64_t y, int64_t lo, int64_t hi, int64_t d)
{
    // With the full weight y = 32768, hi = 64 and d = 128 this is 2097152 >> 7 = 16384, then 16384
    // x 128 >> 6 = 32768. SettingTerm gives at most 128, so with depths of -64 to 64 the result
    // stays within +-32768.
    return ((((32768 - y) * lo + y * hi) >> 7) * d) >> 6;
}

} // namespace

// The scratch block holds two stereo buffers of kHalfRateFrames frames, one per chain, which
// Process splits in the middle. It is allocated once here, so rendering does not have to allocate.
TavelinVoice::TavelinVoice() : halfRate(new double[size_t(4 * kHalfRateFrames)]())
{
    glideSteps = 1;
    for (SamplerVoice& layer : layerVoices)
        layer.nonPitched = true;
    // SetHeight leaves this factor alone for a resonator type it has no case for, so it needs a
    // neutral start value.
    ampCompensation.fill(1.0f);
    lastResonator = {0, 3};
}

TavelinVoice::~TavelinVoice() { ReleaseZoneReference(); }

// Work buffers 0 and 1 go to the layer voices for their own rendering. Buffers 2 and 3 are the
// chain buffers that NoteOn makes the layers' destinations and Render processes. A null pointer is
// accepted here; Render then ends the note.
void TavelinVoice::Init(Synth* owner, AudioBuffer* workBuffers)
{
    Voice::Init(owner, workBuffers);
    buffers = workBuffers;
    route.UpdateGain(false);
    for (int l = 0; l < kNumLayers; ++l)
        layerVoices[size_t(l)].Init(owner, workBuffers ? &workBuffers[l] : nullptr);
}

// Type 0 stands for no resonator, and a voice without a zone has none.
bool TavelinVoice::HasResonator(int c) const
{
    return tavelinZone && tavelinZone->params[size_t(c)]->resonatorType != 0;
}

// Whether channel c's output goes on to the next stage, or, for channels 2 and 5, to the mix.
// RunChains silences a chain where this is false.
bool TavelinVoice::PassesOn(int c) const
{
    return tavelinZone && tavelinZone->params[size_t(c)]->setting173 != 0;
}

bool TavelinVoice::RunsAtHalfRate() const { return synth && synth->sampleRate >= kHalfRateThreshold; }

// The rate the resonators and filters are tuned for, which has to agree with RunsAtHalfRate: a
// synth at 96000 gives 48000, one at 44100 stays at 44100.
int32_t TavelinVoice::ResonatorRate() const
{
    const int32_t rate = synth ? synth->sampleRate : SynthEngine::kDefaultSampleRate;
    return rate >= kHalfRateThreshold ? rate >> 1 : rate;
}

// ---------------------------------------------------------------------------
// Note life cycle

int TavelinVoice::LayerKey(int layer) const
{
    // The coarse tune counts hundredths of a semitone and is truncated toward zero: 1200 on key 60
    // gives key 72, and -150 lowers the key by one. The bound of 256 semitones keeps the cast
    // defined, and the result is held to valid keys.
    const TavelinZone* z = dynamic_cast<const TavelinZone*>(zone);
    const float coarse = z ? (layer == 0 ? z->layerCoarse1 : z->layerCoarse2) : 0.0f;
    const int64_t semitones = int64_t(ClampNumber(coarse / 100.0, -256.0, 256.0));
    return int(std::clamp<int64_t>(int64_t(key) + semitones, 0, 127));
}

// The layers start before the base class does its part, because StartNote ends the voice when it
// finds both layers finished. For a zone of another kind the layers are marked finished, so
// nothing left from an earlier note goes on sounding.
bool TavelinVoice::NoteOn(Zone* playZone, Note playNote, int playKey, int playVelocity, int offset)
{
    delayed = false;
    auto* z = dynamic_cast<TavelinZone*>(playZone);
    if (z) {
        // The layer keys follow the played key (the base sets it below).
        key = playKey;
        zone = playZone;
        for (int l = 0; l < kNumLayers; ++l) {
            SamplerVoice& layer = layerVoices[size_t(l)];
            layer.NoteOn(z->layers[size_t(l)], playNote, LayerKey(l), playVelocity, offset);
            layer.route.destination = buffers ? &buffers[2 + l] : nullptr;
            // The layers are part of this voice: only the voice itself
            // stands for the zone's exclusive group.
            if (layer.channel)
                layer.channel->exclusiveGroups.Erase(&layer);
        }
    } else {
        for (SamplerVoice& layer : layerVoices)
            layer.finished = true;
    }
    const bool started = Voice::NoteOn(playZone, playNote, playKey, playVelocity, offset);
    // The delay is set after the base call, and only if the voice really holds this zone by then.
    if (z && tavelinZone == z && z->IsRenderDelayed())
        delayed = true;
    return started;
}

bool TavelinVoice::NoteOff(int offVelocity, int offset)
{
    // The first note-off of a delayed voice only ends the delay: neither the layers nor the base
    // class hear of it, and it takes another note-off to release the note.
    if (delayed) {
        delayed = false;
        return false;
    }
    for (SamplerVoice& layer : layerVoices)
        layer.NoteOff(offVelocity, offset);
    return Voice::NoteOff(offVelocity, offset);
}

// Sets a new glide target and speed without restarting anything; CalcSlitSpacePitch then moves
// currentPitch toward it. A zone of another kind falls back on the zone being played, and without
// either the pitch stays as it is.
void TavelinVoice::NoteRePitch(Zone* playZone, int playKey)
{
    const TavelinZone* z = dynamic_cast<const TavelinZone*>(playZone);
    if (!z)
        z = tavelinZone;
    if (!z)
        return;
    // The portamento setting's cube spreads the glide over control blocks:
    // 100 gives 500 steps. The integer part is held where its cube fits.
    const int64_t q = int64_t(ClampNumber(5.0 * double(z->portamento), 0.0, 1e6));
    // A portamento of 50 gives q = 250 and 15625000 / 250000 = 62 after truncation. Small settings
    // would give 0, so the result is raised to 1, the value at which the glide arrives in one
    // step. With q at most 1000000 the cube is 10^18, which fits 64 bits.
    glideSteps = Saturate(std::max<int64_t>(1, q * q * q / 250000));
    targetPitch = SaturateDouble(
        std::trunc(double(playKey - 69) * double(z->zonePitch) * kFraction7Bits));
}

void TavelinVoice::DoRelease() { Voice::DoRelease(); }

void TavelinVoice::Stolen(Zone* nextZone, Note nextNote, int nextKey, int nextVelocity)
{
    Voice::Stolen(nextZone, nextNote, nextKey, nextVelocity);
    for (SamplerVoice& layer : layerVoices)
        layer.StopNote();
}

void TavelinVoice::SustainPedal()
{
    Voice::SustainPedal();
    for (SamplerVoice& layer : layerVoices)
        layer.SustainPedal();
}

// The layers' return values are dropped; the base class alone answers for the voice.
bool TavelinVoice::PostRender()
{
    for (SamplerVoice& layer : layerVoices)
        layer.PostRender();
    return Voice::PostRender();
}

// The pointer is cleared before the reference is given up, so code running during the release
// cannot find the zone through this voice. A second call just passes null on.
void TavelinVoice::ReleaseZoneReference()
{
    TavelinZone* z = tavelinZone;
    tavelinZone = nullptr;
    ReleaseZone(z);
}

// Works out where channel c's controller pitch should go. The caller must hold a zone. On false,
// target is not written: StartNote then uses 0 and SetPitch leaves the resonator's pitch alone.
bool TavelinVoice::ControllerPitchTarget(int c, int32_t& target) const
{
    const TavelinParams& p = *tavelinZone->params[size_t(c)];
    const double value =
        channel ? channel->controllers[std::clamp(p.setting190, 0, kLastController)] : 0.0;
    // A controller at 1.0 gives 128, the last accepted value and the full weight 32768; 0.5 gives
    // 64 and weight 16384, halfway between the two depths. Without a channel the controller reads
    // 0, which selects the first depth.
    const int64_t i = int64_t(ClampNumber(std::trunc(128.0 * value), -1e9, 1e9));
    if (i > 128)
        return false;
    const int64_t x = std::min<int64_t>(256 * i, 32768);
    const int64_t lo = SettingTerm(p.setting191_197[1]) - 64;
    const int64_t hi = SettingTerm(p.setting191_197[2]) - 64;
    const int64_t d = SettingTerm(p.setting191_197[5]);
    target = Saturate(2 * Blend(x, lo, hi, d));
    return true;
}

// Takes over the zone and prepares all channels, then runs the first control update. It returns
// false, with finished set, for a zone of another kind or when there is nothing to play; the next
// Render then cleans up.
bool TavelinVoice::StartNote()
{
    auto* z = dynamic_cast<TavelinZone*>(zone);
    // The new reference first: the same zone may be played again.
    if (z)
        ++z->refCount;
    ReleaseZoneReference();
    tavelinZone = z;
    transients.fill(nullptr);
    glideSteps = 1;
    glideStep = 0;
    if (!z) {
        finished = true;
        return false;
    }

    // Current and target pitch start equal, so a new note does not glide until NoteRePitch gives
    // it another target.
    currentPitch = targetPitch =
        SaturateDouble(std::trunc(double(key - 69) * double(z->zonePitch) * 0.0078125));

    // The last channel with a resonator in each chain, searched from the end, or the chain's first
    // channel if it has none. This has to be known before the loop below, because CalculateAmp
    // uses it to decide where the amplitude envelope goes.
    lastResonator[0] = HasResonator(2) ? 2 : HasResonator(1) ? 1 : 0;
    lastResonator[1] = HasResonator(5) ? 5 : HasResonator(4) ? 4 : 3;
    for (int chain = 0; chain < 2; ++chain)
        characterFilter[size_t(chain)] = z->params[size_t(lastResonator[size_t(chain)])]->filterType > 10;

    const double rate = double(ResonatorRate());
    for (int c = 0; c < kNumChannels; ++c) {
        TavelinParams& p = *z->params[size_t(c)];
        PFilter& pf = resonators[size_t(c)];
        pf.flush_svars();
        // The note's transient is loaded from slot 0 of the delay line: the
        // line is read from there too, not from where an earlier note of
        // this voice stopped (that re-read the transient many times over,
        // tens of times too loud, or only after a lap of the line).
        pf.set_phase(0);
        pf.SetSampleRate(rate);

        envelopes[0][size_t(c)].Start(synth, &p.envelopes[0], key, velocity, true, this);
        CalculateAmp(c);
        lfos[0][size_t(c)].Start(synth, &p.lfos[0]);
        envelopes[1][size_t(c)].StartWithShapes(synth, &p.envelopes[1], key, velocity, 0, 0, this);
        lfos[1][size_t(c)].Start(synth, &p.lfos[1]);
        envelopes[2][size_t(c)].StartWithShapes(synth, &p.envelopes[2], key, velocity, 0, 0, this);
        lfos[2][size_t(c)].Start(synth, &p.lfos[2]);
        envelopes[3][size_t(c)].Start(synth, &p.envelopes[3], key, velocity, true, this);
        lfos[3][size_t(c)].Start(synth, &p.lfos[3]);

        Filter& f = filters[size_t(c)];
        const int type = (p.filterType >= 0 && p.filterType < Filter::kTypeCount) ? p.filterType : 0;
        f.Reset();
        // The type goes in before cutoff and resonance, because CalcFilterFreq and CalcFilterReso
        // ask the filter for it. They also read envelope and LFO 3, which were started above.
        f.SetType(type, true);
        f.SetSampleRate(rate);
        // A cutoff below 20 Hz (or none) plays at 20 Hz; the zone keeps what
        // it holds: a voice never writes instrument data, which the UI
        // thread may be saving meanwhile.
        if (type <= 10) {
            f.SetFreq(ClampNumber(p.filterFrequency, kMinCutoff, kMaxCutoff), true);
            f.SetResonance(ClampNumber(p.filterQ, 0.0, Filter::MAX_RESONANCE_DB), true);
        } else {
            f.SetResonance(CalcFilterReso(c), true);
            f.SetFreq(CalcFilterFreq(c), true);
            f.SetSaturation(p.setting206, true);
        }

        int32_t target = 0;
        if (ControllerPitchTarget(c, target))
            controllerPitchTarget[size_t(c)] = target;
        else
            controllerPitchTarget[size_t(c)] = 0;
        // The controller pitch starts at its target, so the slow approach in SetPitch applies only
        // to controller moves made during the note.
        controllerPitch[size_t(c)] = controllerPitchTarget[size_t(c)];
    }

    const AudioBuffer* source = route.source;
    if (!source || !source->data || (layerVoices[0].finished && layerVoices[1].finished)) {
        finished = true;
        return false;
    }
    LoadTransients();
    // The first full control update hands this flag to the resonator setters and then clears it,
    // so later updates of the same note go without it.
    immediate = true;
    ControlUpdate();
    return true;
}

// Picks the transients for the key and velocity and hands each channel's sample to its resonator's
// delay line. A channel without loaded data still calls load_delay, with null and a level of 0.
void TavelinVoice::LoadTransients()
{
    TavelinZone* z = tavelinZone;
    if (!z)
        return;
    z->GetTransients(key, velocity, transients.data());
    const double v = double(Maths::vel0_table[TableIndex(velocity)]) / 32767.0;
    for (int c = 0; c < kNumChannels; ++c) {
        PFilter& pf = resonators[size_t(c)];
        const TavelinTransient* t = transients[size_t(c)];
        const SampleData* data = t ? t->sampleData : nullptr;
        if (!data || !data->IsDataLoaded()) {
            pf.load_delay(nullptr, 0, 0, 0.0f);
            continue;
        }
        const TavelinParams& p = *z->params[size_t(c)];
        const double s = p.setting204;
        // With setting105 at 0 the velocity sum is at least 1 and is cut to 1, so velocity has no
        // effect; at 1 the level follows the velocity curve. Setting204 counts squared: 100 gives
        // 10000 / 12500 = 0.8, before the factor for the resonator type.
        const double level = std::min(1.0, v + 1.0 - double(p.setting105)) *
                             double(GetTypeGainBalanceTransient(p.resonatorType)) * s * s / 12500.0;
        pf.load_delay(data, const_cast<SampleData*>(data)->GetDataPtr32(0), float(level));
    }
}

void TavelinVoice::ReleaseNote()
{
    for (int c = 0; c < kNumChannels; ++c)
        for (int m = 0; m < kNumModules; ++m)
            envelopes[size_t(m)][size_t(c)].Release(synth);
}

// Ends the note at once but keeps the zone reference; the next Render sees finished and lets
// Finish release it.
void TavelinVoice::StopNote()
{
    for (SamplerVoice& layer : layerVoices)
        layer.StopNote();
    for (int c = 0; c < kNumChannels; ++c)
        for (int m = 0; m < 3; ++m)
            envelopes[size_t(m)][size_t(c)].Stop(synth);
    for (int m = 0; m < 3; ++m)
        for (LFO& l : lfos[size_t(m)])
            l.state = LFO::kOff;
    delayed = false;
    finished = true;
}

bool TavelinVoice::CatchSustainPedal()
{
    for (SamplerVoice& layer : layerVoices)
        layer.CatchSustainPedal();
    // The amplitude envelope of channel 0 answers for the whole voice: if it reports false nothing
    // is released, otherwise the envelopes of all channels are.
    if (!envelopes[0][0].SustainPedalUp(synth))
        return false;
    ReleaseNote();
    return true;
}

float TavelinVoice::Priority()
{
    // A voice in state 1 gets 2000, or 1500 while delayed. A delayed voice thus ranks below others
    // in its own state but above those in the next one, which get 1000.
    double p = double(3 - state) * 1000.0;
    if (delayed)
        p -= 500.0;
    return float(p);
}

// Render calls this on every pass while finished is set, so its steps must bear repeating; from
// the second time on the zone pointer is already null.
void TavelinVoice::Finish()
{
    for (SamplerVoice& layer : layerVoices) {
        // A finished layer lets go of its zone at its next render.
        layer.finished = true;
        layer.Render();
    }
    ReleaseZoneReference();
    delayed = false;
    transients.fill(nullptr);
}

// ---------------------------------------------------------------------------
// Modulation

double TavelinVoice::GetControlValue(const ControlConnection* connection) const
{
    // Sources 130 and up read 1.0 (GetModulatorValue): the voice's own
    // envelopes and LFOs are not modulation sources here.
    return connection ? ConnectionValue(*connection, *this) : 0.0;
}

double TavelinVoice::GetConnectionOutput(const ControlConnection* connection)
{
    return connection ? EvaluateConnection(*connection, *this) : 0.0;
}

double TavelinVoice::GetModulatorValue(int source) const
{
    using namespace ConnectionSource;
    // Instrument LFOs are read from the channel's instrument, so voices on that channel share
    // them. Without a channel or instrument they read 0.
    if (source >= kInstrumentLFO1 && source < kEnvelope1) {
        const Instrument* inst = channel ? channel->instrument : nullptr;
        return inst ? inst->lfos[size_t(source - kInstrumentLFO1)].Value() : 0.0;
    }
    return 1.0;
}

// ---------------------------------------------------------------------------
// Control update

void TavelinVoice::ControlUpdate()
{
    TavelinZone* z = tavelinZone;
    if (!z)
        return;
    if (state == kStarted) {
        route.gain = 1.0;
        route.pan = 0.0;
        route.gainChanged = true;
        route.UpdateGain(true);
    } else {
        for (SamplerVoice& layer : layerVoices)
            layer.ControlUpdate();
    }
    const SynthEngine* engine = synth ? synth->engine : nullptr;
    // A note starting beyond this control block waits with its envelopes and LFOs untouched. The
    // immediate flag stays set as well, so the first update that gets past this point still
    // carries it.
    if (engine && startOffset > engine->controlFrames)
        return;
    for (int c = 0; c < kNumChannels; ++c) {
        const TavelinParams& p = *z->params[size_t(c)];
        // Modules 0 to 2 drive amplitude, pitch and height. They are stepped first because the
        // calculations below read their levels. Module 3 belongs to the filter and is stepped
        // further down, only when the channel has one.
        for (int m = 0; m < 3; ++m) {
            envelopes[size_t(m)][size_t(c)].Update(synth);
            lfos[size_t(m)][size_t(c)].Update(synth);
        }
        // Height has to come before amplitude: SetHeight stores the volume compensation for the
        // new height, and SetAmplitude multiplies it in. The other way round the amplitude would
        // lag one update behind.
        SetHeight(c, CalcSlitHeight(c), immediate);
        SetAmplitude(c, CalculateAmp(c), immediate);
        SetPitch(c, CalcSlitSpacePitch(c), immediate);
        PFilter& pf = resonators[size_t(c)];
        pf.set_gain(CalcPFiltInputGain(c));
        pf.set_stability(0.0f, 0.0f, p.resonatorType);
        const int type = (p.filterType > 0 && p.filterType < Filter::kTypeCount) ? p.filterType : 0;
        if (type != 0) {
            envelopes[3][size_t(c)].Update(synth);
            lfos[3][size_t(c)].Update(synth);
            const double r = CalcFilterReso(c);
            const double f = CalcFilterFreq(c);
            filters[size_t(c)].SetParams(type, f, r);
            filters[size_t(c)].SetSaturation(p.setting206, false);
        }
    }
    immediate = false;

    // A chain ends when one of its resonators' amplitude envelopes has
    // ended, or, without resonators, with its layer.
    bool ended[2] = {false, false};
    for (int chain = 0; chain < 2; ++chain) {
        bool any = false;
        for (int c = 3 * chain; c < 3 * chain + 3; ++c) {
            if (!HasResonator(c))
                continue;
            any = true;
            if (envelopes[0][size_t(c)].stage == Envelope::kDone)
                ended[chain] = true;
        }
        if (!any)
            ended[chain] = layerVoices[size_t(chain)].finished;
    }
    // One ended chain is enough when the other is silent anyway: RunChains clears the first
    // chain's output if channel 2 does not pass on, and the second chain's if channel 5 does not.
    if ((ended[0] && ended[1]) || (ended[1] && !PassesOn(2)) || (ended[0] && !PassesOn(5)))
        finished = true;
}

// Starts from 1 and applies the amplitude envelope, the LFO and the zone's amplitude connection in
// turn. Without a zone it returns 1.
double TavelinVoice::CalculateAmp(int c)
{
    const TavelinZone* z = tavelinZone;
    if (!z)
        return 1.0;
    const TavelinParams& p = *z->params[size_t(c)];
    Filter& f = filters[size_t(c)];
    double amp = 1.0;
    if (p.envelopes[0].enabled && p.setting107 != 0.0f) {
        amp = double(p.setting107) * envelopes[0][size_t(c)].level;
        f.SetEnvAmpGain(1.0);
        for (int chain = 0; chain < 2; ++chain) {
            if (c == lastResonator[size_t(chain)] && characterFilter[size_t(chain)]) {
                // A character filter at the end of its chain takes the
                // envelope itself.
                f.SetEnvAmpGain(amp / 100.0);
                amp = 100.0;
            }
        }
    }
    if (p.setting106 != 0.0f)
        amp *= std::pow(10.0, -double(p.setting106) * lfos[0][size_t(c)].Value() * double(k96dB) /
                                  kGainDivisor);
    if (const ControlConnection* k = z->QuickConnection(TavelinZone::kDestAmplitude + 4 * c)) {
        if (k->source >= 0) {
            const double v = GetControlValue(k);
            // A control value of 1 leaves amp as it is, since 1 squared minus 1 is 0. At 0.5 the
            // exponent is -0.75 times the full depth, and at 0 the whole depth applies.
            amp *= std::pow(10.0, (v * v - 1.0) * k->amount * double(k96dB) / kGainDivisor);
        }
    }
    // An overflowing power or a NaN turns into silence here instead of reaching the resonator.
    return std::isfinite(amp) ? amp : 0.0;
}

// Adds up the modulation of the height around 0; SetHeight adds the stored setting and scales the
// sum to a table index. An LFO value of 0.5 adds nothing, while 1 adds setting158 and 0 subtracts
// it.
float TavelinVoice::CalcSlitHeight(int c)
{
    const TavelinZone* z = tavelinZone;
    if (!z)
        return 0.0f;
    const TavelinParams& p = *z->params[size_t(c)];
    double h = 0.0;
    if (p.setting158 != 0.0f)
        h = 2.0 * (lfos[2][size_t(c)].Value() - 0.5) * double(p.setting158);
    if (p.setting159 != 0.0f) {
        const double e = double(p.setting159) * envelopes[2][size_t(c)].level;
        h += p.envelopes[2].auxFlag == 1 ? -e : e;
    }
    if (const ControlConnection* k = z->QuickConnection(TavelinZone::kDestHeight + 4 * c))
        h += 2.0 * GetControlValue(k) - 1.0;
    return float(h);
}

int32_t TavelinVoice::CalcSlitSpacePitch(int c)
{
    const TavelinZone* z = tavelinZone;
    if (!z)
        return 0;
    // Each call moves the glide: six steps per control block.
    glideStep = Saturate((int64_t(targetPitch) - int64_t(currentPitch)) / std::max(glideSteps, 1));
    currentPitch = Saturate(int64_t(currentPitch) + glideStep);
    const TavelinParams& p = *z->params[size_t(c)];
    double pitch = double(currentPitch) + double(z->layerTune[c < 3 ? 0 : 1]);
    const double x = 100.0 * double(p.setting141);
    // The depth follows a cube, which leaves fine control at low settings. A setting141 of 1 gives
    // x = 100 and 1000000 / 50000 x 0.1 = 2 units of kConvPitchToCents either way; 0.5 gives only
    // 0.25.
    if (x > 0.125)
        pitch += (2.0 * lfos[1][size_t(c)].Value() - 1.0) * x * x * x / 50000.0 *
                 double(kConvPitchToCents) * 0.1;
    const double y = 100.0 * double(p.setting142);
    if (y > 0.0) {
        const double depth = p.envelopes[2].auxFlag == 1 ? -0.1 : 0.1;
        pitch += y * y * y / 50000.0 * envelopes[1][size_t(c)].level * double(kConvPitchToCents) * depth;
    }
    if (channel)
        pitch += channel->pitchBend * 65536.0;
    if (const ControlConnection* k = z->QuickConnection(TavelinZone::kDestPitch + 4 * c))
        pitch += GetControlValue(k) * double(kConvPitchToCents);
    // Pitch was counted from key 69 so far; this moves the zero point up twelve keys, to 81.
    pitch -= std::trunc(double(z->zonePitch) * 12.0 * kFraction7Bits);
    return SaturateDouble(std::trunc(pitch));
}

float TavelinVoice::CalcPFiltInputGain(int c)
{
    const TavelinZone* z = tavelinZone;
    if (!z)
        return 0.0f;
    const TavelinParams& p = *z->params[size_t(c)];
    // The gain comes from a file or the editor as it was stored: one that
    // is not a number feeds nothing and any other is held within +-1000
    // (its square, the gain applied, within +120 dB of 1), so the square
    // cannot overflow and the resonator's output stays finite. The zone
    // keeps the value it was given.
    constexpr float kMaxInputGain = 1000.0f;
    const float g = std::isnan(p.inputGain) ? 0.0f
                                            : std::clamp(p.inputGain, -kMaxInputGain, kMaxInputGain);
    const float k = 0.0002f * GetTypeGainBalanceInput(p.resonatorType);
    const float v = float(Maths::vel0_table[TableIndex(velocity)]) / 32767.0f;
    const float s = c < 3 ? z->velocitySensitivity1 : z->velocitySensitivity2;
    // A sensitivity of 0 makes the velocity factor 1 at any velocity, 100 makes it follow the
    // curve, and 50 with a curve value of 0.25 gives 0.75. A gain of 100 on type 1 gives 0.0002 x
    // 7 x 10000 = 14 before that factor.
    return k * g * g * std::min(1.0f, v + (100.0f - s) / 100.0f);
}

// Fixed factor per resonator type for the signal fed in. A new type needs a case here, in
// GetTypeGainBalanceTransient, in SetHeight and in TypeX_Process; here it would otherwise count as
// 1.
float TavelinVoice::GetTypeGainBalanceInput(int type)
{
    switch (type) {
    case 1: return 7.0f;
    case 2: return 13.0f;
    case 3: return 9.0f;
    case 4: return 14.0f;
    case 5: return 9.0f;
    case 6: return 13.0f;
    case 7: return 8.0f;
    case 8: return 13.33f;
    case 9: return 13.0f;
    default: return 1.0f;
    }
}

float TavelinVoice::GetTypeGainBalanceTransient(int type)
{
    switch (type) {
    case 1: return 0.5f;
    case 2: return 12.0f;
    case 3: return 1.0f;
    case 4: return 16.0f;
    case 5: return 1.0f;
    case 6: return 16.0f;
    case 7: return 0.1f;
    case 8: return 0.25f;
    case 9: return 12.0f;
    default: return 1.0f;
    }
}

// Computes the modulated cutoff in Hz. All modulation is summed on a scale where 0 means 20 Hz and
// each 0.1 is an octave, and only the sum is turned into a frequency. Without a zone or with
// filter type 0 it returns the filter's present cutoff.
double TavelinVoice::CalcFilterFreq(int c)
{
    const TavelinZone* z = tavelinZone;
    Filter& f = filters[size_t(c)];
    if (!z || f.GetType() == 0)
        return f.GetParam(IFilter::kParamFrequency);
    const TavelinParams& p = *z->params[size_t(c)];
    // ln(cutoff - 18) is defined only above 18 Hz: the cutoff is held to the
    // audible range first.
    const double cutoff = ClampNumber(p.filterFrequency, kMinCutoff, kMaxCutoff);
    // Gives about 0.07 for a cutoff of 20 Hz and 0.99 for 20000 Hz. The range below is the
    // distance to the farther end of the scale, so 0.3 gives 0.7 and 0.8 gives 0.8, and full
    // modulation can reach that end.
    const double b = 0.1 * std::log(cutoff - 18.0);
    const double range = b >= 0.5 ? b : 1.0 - b;
    double e = 0.0;
    if (p.setting127 > 0.0f) {
        // At full envelope level this adds nothing. At level 0 with setting127 at 1 it takes away
        // all of b, which brings the cutoff down to 20 Hz; with auxFlag at 1 it raises the cutoff
        // instead.
        e = -b * double(p.setting127) * (1.0 - envelopes[3][size_t(c)].level);
        if (p.envelopes[3].auxFlag == 1)
            e = -e;
    }
    double conn = 0.0;
    if (const ControlConnection* k = z->QuickConnection(TavelinZone::kDestFilter + 4 * c))
        conn = range * (2.0 * GetControlValue(k) - 1.0) * k->amount;
    double v = 0.0;
    if (p.setting120 > 0.0f)
        v = double(velocity) / 127.0 * range * double(p.setting120);
    double depth = p.setting124;
    if (channel) {
        const double wheel = double(p.setting121) * channel->controllers[1];
        const double poly =
            double(p.setting123) * channel->polyPressure[TableIndex(note.key)];
        const double pressure = double(p.setting122) * channel->channelPressure;
        // The LFO depth has one source at a time: the first of wheel, key pressure and channel
        // pressure that is above 0 replaces the stored depth, and nothing is added up.
        depth = wheel > 0.0 ? wheel : poly > 0.0 ? poly : pressure > 0.0 ? pressure : depth;
    }
    const double l = depth * (2.0 * lfos[3][size_t(c)].Value() - 1.0) * range;
    // A sum of 0 gives 20 Hz and 0.5 gives 20 x 2^5 = 640 Hz. A sum of 1 would give 20480 Hz and
    // is held to 20000; a NaN ends at 20.
    return ClampNumber(20.0 * std::exp2(10.0 * (b + l + conn + e + v)), kMinCutoff, kMaxCutoff);
}

// Works like the cutoff, on the resonance as a fraction of its maximum. The same filter connection
// moves both, and a control value of 0.5 leaves the resonance where it is.
double TavelinVoice::CalcFilterReso(int c)
{
    const TavelinZone* z = tavelinZone;
    if (!z)
        return 0.0;
    const TavelinParams& p = *z->params[size_t(c)];
    const double q = ClampNumber(p.filterQ, 0.0, Filter::MAX_RESONANCE_DB);
    if (filters[size_t(c)].GetType() == 0)
        return q;
    const double r = q / Filter::MAX_RESONANCE_DB;
    const double range = r >= 0.5 ? r : 1.0 - r;
    double m = 0.0;
    if (const ControlConnection* k = z->QuickConnection(TavelinZone::kDestFilter + 4 * c))
        m = range * (2.0 * GetControlValue(k) - 1.0) * k->amount;
    return ClampNumber((m + r) * Filter::MAX_RESONANCE_DB, 0.0, Filter::MAX_RESONANCE_DB);
}

// ---------------------------------------------------------------------------
// Resonator setters

void TavelinVoice::SetHeight(int c, float h, bool flag)
{
    const TavelinParams& p = *tavelinZone->params[size_t(c)];
    // A sum of -1 to 1 covers the whole table: -1 gives -0.5, held to index 0, 0 gives 63, and 1
    // gives 127.5, held to 127.
    const float x = (h + p.setting172) * 64.0f + 63.5f;
    const int i = TableIndex(int(ClampNumber(double(x), 0.0, 127.0)));
    resonators[size_t(c)].set_height(Maths::slit_height[i], flag);
    switch (p.resonatorType) {
    case 0: ampCompensation[size_t(c)] = 1.0f; break;
    case 1:
    case 3:
    case 5: ampCompensation[size_t(c)] = Maths::slit_height_volX2[i]; break;
    case 2:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9: ampCompensation[size_t(c)] = Maths::slit_height_volX1[i]; break;
    default: break;
    }
}

// The zone must be set, and SetHeight must have run for this channel, as its compensation factor
// is used here. The chain's setting picks one of 128 table steps: 0.5 gives 63.5 and so index 63.
void TavelinVoice::SetAmplitude(int c, double amp, bool flag)
{
    const TavelinZone* z = tavelinZone;
    const float s = c < 3 ? z->setting179 : z->setting180;
    const int i = TableIndex(int(ClampNumber(std::trunc(double(s) * 127.0), 0.0, 127.0)));
    const float a = Maths::pre0_table[i] * float(amp) * ampCompensation[size_t(c)];
    resonators[size_t(c)].set_amplitude(SaturateDouble(double(a)), flag);
}

void TavelinVoice::SetGain(int c, float g) { resonators[size_t(c)].set_gain(g); }

// Adds four parts: the pitch from CalcSlitSpacePitch, a fixed tune offset, the controller term and
// the velocity term. The caller must hold a zone.
void TavelinVoice::SetPitch(int c, int32_t pitch, bool flag)
{
    const TavelinZone* z = tavelinZone;
    const TavelinParams& p = *z->params[size_t(c)];

    // Tune offset from the two tuning settings.
    double o;
    const int64_t m = int64_t(ClampNumber(std::trunc(double(p.setting156)), -1e9, 1e9));
    if (m == 0) {
        const int64_t t = int64_t(ClampNumber(std::trunc(double(p.setting155)), -1e9, 1e9));
        // A setting155 of 63 is the centre and gives 0, and 64 gives 2 x 256 = 512. At 8 the
        // offset is -110 and stays, while 7 gives -112, which becomes -114.
        int64_t oi = 2 * t - 126;
        if (oi < -110)
            oi -= 2;
        o = double(oi * 256);
    } else {
        // Here setting156 multiplies the offset: setting155 at 1 gives a = 512, and m = 2 makes
        // that 1024. A setting155 of 0 means no offset, whatever the multiplier.
        const float a = (p.setting155 + 1.0f) * 256.0f;
        o = std::trunc(double(a)) == 256.0 ? 0.0 : double(a * float(m));
    }

    // Controller term: one eighth of the remaining distance per update.
    int32_t target = 0;
    if (!ControllerPitchTarget(c, target))
        return;
    controllerPitchTarget[size_t(c)] = target;
    int32_t& current = controllerPitch[size_t(c)];
    current = Saturate(int64_t(current) + (int64_t(target) - int64_t(current)) / 8);

    // Velocity term.
    const int64_t w = velocity > 1 ? 260 * int64_t(velocity) - 252 : 0;
    // This setting says how much velocity counts. At 100, j is held to 128 and the weight is w
    // alone, from 0 up to 260 x 127 - 252 = 32768; at 0 the weight is 32768 for any velocity.
    const float s = c < 3 ? z->setting182 : z->setting184;
    const int64_t j = std::min<int64_t>(int64_t(ClampNumber(std::trunc(double(s) * 1.29), -1e9, 1e9)), 128);
    const int64_t y = std::min<int64_t>(256 * (128 - j) + w, 32768);
    const int64_t lo = SettingTerm(p.setting191_197[3]) - 64;
    const int64_t hi = SettingTerm(p.setting191_197[4]) - 64;
    const int64_t d = SettingTerm(p.setting191_197[6]);
    const int32_t u = Saturate(Blend(y, lo, hi, d));
    // exp_scale is given the magnitude and the sign is put back afterwards, so depths up and down
    // are treated alike. Since u stays within +-32768, negating it cannot overflow.
    const int V = u >= 0 ? Maths::exp_scale(u, 8) : -Maths::exp_scale(-u, 8);

    PFilter& pf = resonators[size_t(c)];
    pf.set_pitch_finetune(0, p.resonatorType);
    const double base = std::trunc(double(pitch) / 2400.0 + o);
    pf.set_pitch(Saturate(int64_t(ClampNumber(base, -4e9, 4e9)) + current + V), flag);
}

// ---------------------------------------------------------------------------
// Render

bool TavelinVoice::RanAway(const double* stereo, int frames)
{
    // A frame's two values at once, in the compiler's generic vector type
    // (the compiler does not vectorise comparisons that may trap on NaN on
    // its own): each value's magnitude (its sign bit cleared) against the
    // level, NaN failing the comparison. A true comparison gives -1.
    typedef double D2 __attribute__((vector_size(16)));
    typedef int64_t L2 __attribute__((vector_size(16)));
    const D2 level = {kRunawayLevel, kRunawayLevel};
    const L2 magnitudeBits = {INT64_MAX, INT64_MAX};
    L2 within = {0, 0};
    for (int i = 0; i < frames; ++i) {
        L2 bits;
        std::memcpy(&bits, stereo + 2 * i, sizeof bits);
        bits &= magnitudeBits;
        D2 magnitude;
        std::memcpy(&magnitude, &bits, sizeof magnitude);
        within += magnitude <= level;
    }
    // Each frame that passes adds -1 to both counts, so 64 good frames sum to -128. One value that
    // is too large or NaN leaves the sum at -127, which reports the block.
    return within[0] + within[1] != -2 * int64_t(frames);
}

void TavelinVoice::Render()
{
    if (!finished) {
        const SynthEngine* engine = synth ? synth->engine : nullptr;
        AudioBuffer* a = buffers ? &buffers[2] : nullptr;
        AudioBuffer* b = buffers ? &buffers[3] : nullptr;
        if (!engine || !a || !b || !a->data || !b->data || !tavelinZone) {
            finished = true;
        } else {
            // The block is held to the shorter chain buffer, so a longer engine block cannot write
            // past either one.
            const int frames = std::clamp(engine->blockFrames, 0, std::min(a->frames, b->frames));
            for (int l = 0; l < kNumLayers; ++l) {
                AudioBuffer* chain = l == 0 ? a : b;
                chain->channels = 2;
                std::fill(chain->data, chain->data + size_t(frames) * 2, 0.0);
                chain->state = AudioBuffer::kStateCleared;
                layerVoices[size_t(l)].Render();
            }
            if (startOffset > 0)
                startOffset = startOffset > frames ? startOffset - frames : 0;
            if (releaseOffset > 0) {
                releaseOffset -= frames;
                // The offset counts down block by block: 100 with blocks of 64 frames becomes 36,
                // then -28, and the release happens in that second block. While the channel's
                // sustain is on, DoRelease is not called from here.
                if (releaseOffset < 1 && !(channel && channel->sustain)) {
                    DoRelease();
                    releaseOffset = 0;
                }
            }
            if (!delayed && !tavelinZone->IsActive())
                finished = true;
            // The resonators stay idle until the block in which the note starts, so their delay
            // lines keep the transient loaded by StartNote until then.
            if (startOffset < 1) {
                Process(a->data, b->data, frames, 2);
                // A voice that has run away (a stored gain far out of range
                // overflows the resonators, whose lines then hold infinities
                // and NaN) ends, silent; its next note starts from cleared
                // lines and filters.
                if (RanAway(a->data, frames) || RanAway(b->data, frames)) {
                    std::fill(a->data, a->data + size_t(frames) * 2, 0.0);
                    std::fill(b->data, b->data + size_t(frames) * 2, 0.0);
                    finished = true;
                }
            }
            for (AudioBuffer* chain : {a, b}) {
                chain->state = AudioBuffer::kStateWritten;
                route.source = chain;
                route.Mix();
            }
            // The loop leaves the source at the second chain. It is set back to the first work
            // buffer because StartNote checks the source's data before it lets a note play.
            route.source = &buffers[0];
            if (HasWaitingNote())
                finished = true;
        }
    }
    if (finished)
        Finish();
}

// Runs channel c in place on a stereo buffer, with the filter before or after the resonator as
// filterFirst says. The second buffer is the other chain's signal for the cross feed, or null.
// With resonator type 0 the buffer passes unchanged apart from the filter.
void TavelinVoice::TypeX_Process(int c, double* buffer, double* second, int frames, int)
{
    const TavelinParams& p = *tavelinZone->params[size_t(c)];
    Filter& f = filters[size_t(c)];
    const bool filterOn = f.GetType() != 0;
    // A biquad runs inside the resonator's loop (the same values as a pass
    // of its own before or after it); other filters take their own pass.
    Filter::StereoBiquad biquad;
    Filter::StereoBiquad* stage = nullptr;
    // Only types 1 to 8 take a filter stage into their loop. When BeginStereoBiquad accepts, the
    // same struct must go back through EndStereoBiquad after the loop, and the filter's own pass
    // must be skipped or it would filter twice.
    if (filterOn && p.resonatorType >= 1 && p.resonatorType <= 8 && f.BeginStereoBiquad(biquad))
        stage = &biquad;
    const bool first = p.filterFirst;
    if (first && filterOn && !stage)
        f.Process(buffer, frames, 2);
    PFilter& pf = resonators[size_t(c)];
    switch (p.resonatorType) {
    case 1: pf.Type1_2X_Process(buffer, second, frames, 0, stage, first); break;
    case 2: pf.Type1_1X_Process(buffer, second, frames, 0, stage, first); break;
    case 3: pf.Type2_2X_Process(buffer, second, frames, 0, stage, first); break;
    case 4: pf.Type2_1X_Process(buffer, second, frames, 0, stage, first); break;
    case 5: pf.Type3_2X_Process(buffer, second, frames, 0, stage, first); break;
    case 6: pf.Type3_1X_Process(buffer, second, frames, 0, stage, first); break;
    case 7: pf.Type4_2X_Process(buffer, second, frames, 0, stage, first); break;
    case 8: pf.Type4_1X_Process(buffer, second, frames, 0, stage, first); break;
    case 9: pf.Type_Thru_Process(buffer, second, frames, 0); break;
    default: break;
    }
    if (stage)
        f.EndStereoBiquad(biquad);
    else if (!first && filterOn)
        f.Process(buffer, frames, 2);
}

// Runs the channel pairs 0 and 3, 1 and 4, 2 and 5 one after the other, in place on buffers a and
// b. Settings 174 to 176 choose the cross feed of each stage: 1 feeds b into a, 2 feeds a into b,
// anything else keeps the chains apart.
void TavelinVoice::RunChains(double* a, double* b, int n)
{
    const TavelinZone* z = tavelinZone;
    auto run = [&](int c, double* buffer, double* second) { TypeX_Process(c, buffer, second, n, 2); };
    auto clear = [n](double* buffer) { std::fill(buffer, buffer + size_t(n) * 2, 0.0); };

    // Stage 0.
    switch (z->setting174) {
    case 1:
        // The chain that feeds the other runs first, so the cross feed carries its output from
        // this stage and not its input.
        run(3, b, nullptr);
        run(0, a, b);
        break;
    case 2:
        run(0, a, nullptr);
        run(3, b, a);
        break;
    default:
        run(0, a, nullptr);
        run(3, b, nullptr);
        break;
    }
    // Between the stages the chains are silenced unless they pass on (or
    // the next stage's cross feed needs them).
    auto between = [&](int flagA, int flagB, int nextA, int nextB, int32_t mode) {
        if (!PassesOn(flagA) && !(HasResonator(nextA) && mode == 2))
            clear(a);
        if (!PassesOn(flagB) && !(HasResonator(nextB) && mode == 1))
            clear(b);
    };
    auto stage = [&](int32_t mode, int chA, int chB, int flagA, int flagB) {
        if (mode != 1) {
            if (PassesOn(flagA))
                run(chA, a, nullptr);
            if (PassesOn(flagB)) {
                run(chB, b, mode == 2 ? a : nullptr);
            } else if (mode == 2) {
                // Chain b passes nothing on but still gets a's cross feed, so its own input is
                // silenced and its resonator sounds from a alone.
                clear(b);
                run(chB, b, a);
            }
        } else {
            if (PassesOn(flagB))
                run(chB, b, nullptr);
            if (!PassesOn(flagA))
                clear(a);
            run(chA, a, b);
        }
    };
    between(0, 3, 1, 4, z->setting175);
    stage(z->setting175, 1, 4, 0, 3);
    between(1, 4, 2, 5, z->setting176);
    stage(z->setting176, 2, 5, 1, 4);
    // What is left in the buffers now goes to the mix, so a chain whose last channel does not pass
    // on is silenced here.
    if (!PassesOn(2))
        clear(a);
    if (!PassesOn(5))
        clear(b);
}

void TavelinVoice::Process(double* a, double* b, int frames, int)
{
    if (!tavelinZone || frames <= 0)
        return;
    if (!RunsAtHalfRate()) {
        RunChains(a, b, frames);
        return;
    }
    // Half rate: every second frame in, the chains at half the rate, then
    // even frames take the results and odd frames the mean of their two
    // neighbours; the last odd frame of the block holds the last result.
    double* halfA = halfRate.get();
    double* halfB = halfA + 2 * kHalfRateFrames;
    int done = 0;
    int pendingOdd = -1;  // an odd frame of the previous pass waiting for its right neighbour
    double pendingA[2] = {0.0, 0.0};
    double pendingB[2] = {0.0, 0.0};
    while (done < frames) {
        // Only the last pass can have an odd span, since the full span is an even number. A span
        // of 5 gives 3 half-rate frames, taken from frames 0, 2 and 4.
        const int span = std::min(frames - done, 2 * kHalfRateFrames);
        const int half = (span + 1) / 2;
        for (int k = 0; k < half; ++k) {
            const size_t from = size_t(done + 2 * k) * 2;
            halfA[2 * k] = a[from];
            halfA[2 * k + 1] = a[from + 1];
            halfB[2 * k] = b[from];
            halfB[2 * k + 1] = b[from + 1];
        }
        RunChains(halfA, halfB, half);
        // The first result of this pass is the right neighbour the previous pass lacked. Only the
        // frame before done is rewritten, which has already been read, so no input still to come
        // is lost.
        if (pendingOdd >= 0) {
            const size_t at = size_t(pendingOdd) * 2;
            for (int s = 0; s < 2; ++s) {
                a[at + size_t(s)] = 0.5 * (pendingA[s] + halfA[s]);
                b[at + size_t(s)] = 0.5 * (pendingB[s] + halfB[s]);
            }
            pendingOdd = -1;
        }
        for (int i = 0; i < span; ++i) {
            const int k = i / 2;
            const size_t to = size_t(done + i) * 2;
            for (int s = 0; s < 2; ++s) {
                const double la = halfA[2 * k + s];
                const double lb = halfB[2 * k + s];
                // Four frames with results r0 and r1 become r0, their mean, r1 and r1. The held
                // last frame is final only at the end of the block; otherwise the next pass
                // replaces it with the mean.
                if ((i & 1) == 0 || k + 1 >= half) {
                    a[to + size_t(s)] = la;
                    b[to + size_t(s)] = lb;
                } else {
                    a[to + size_t(s)] = 0.5 * (la + halfA[2 * (k + 1) + s]);
                    b[to + size_t(s)] = 0.5 * (lb + halfB[2 * (k + 1) + s]);
                }
            }
        }
        done += span;
        if ((span & 1) == 0 && done < frames) {
            // This pass's last (odd) frame averages with the next pass's first.
            pendingOdd = done - 1;
            for (int s = 0; s < 2; ++s) {
                pendingA[s] = halfA[2 * (half - 1) + s];
                pendingB[s] = halfB[2 * (half - 1) + s];
            }
        }
    }
}

} // namespace corvane
