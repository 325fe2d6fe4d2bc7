/*
 * Plays one note of a sample zone from start to end. StartNote takes a reference on the zone, sets
 * up gain, filter, envelopes and LFOs, and picks the routine that fits the data. UpdateControls
 * then turns envelopes, LFOs and connections into gain, pan, playing speed and filter settings,
 * which Render uses while the routine reads and interpolates frames, either from memory or through
 * the windows the file view hands out for streamed data. Whatever ends a note sets finished, and
 * Render answers that with Finish, which gives the zone reference back. Positions are absolute
 * frame numbers held in double, so they carry their fraction from one block to the next.
 */
#include "engine/sampler/SamplerVoice.h"

#include "engine/core/EngineConstants.h"
#include "engine/dsp/AudioBuffer.h"
#include "engine/model/Instrument.h"
#include "engine/sampler/DFDEngine.h"
#include "engine/sampler/DFDFileView.h"
#include "engine/sampler/FadeTable.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerSynth.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthChannel.h"
#include "engine/synth/SynthEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvane {

void SamplerVoice::Init(Synth* owner, AudioBuffer* renderBuffer)
{
    Voice::Init(owner, renderBuffer);
    // Holds the address of the synth's own table, so a table rebuilt for a new rate is seen
    // without another Init. With an owner that is no SamplerSynth the pointer is null, and the
    // routines then play with a fade length of 0.
    const auto* sampler = dynamic_cast<const SamplerSynth*>(owner);
    fadeTable_ = sampler ? &sampler->fade : nullptr;
}

namespace {

// A gain of 200 * 65536 units makes the exponent 1, a factor of 10; 0 units make a factor of 1.
constexpr double kGainScale = 1.0 / (200.0 * 65536.0);  // centibels x 65536 to log10
constexpr double kMinCutoff = 20.0;
constexpr double kMaxCutoff = 20000.0;

// The test is negated because every comparison with NaN is false: NaN ends up at lo, where
// std::clamp would hand it on. Callers rely on this before they cast to an integer or pass a value
// to the filter. Needs lo <= hi.
double ClampNumber(double v, double lo, double hi)
{
    if (!(v >= lo))  // NaN too
        return lo;
    return v > hi ? hi : v;
}

// Casting a double outside the int32 range is undefined in C++, so both ends are cut off first.
// NaN fails the first test and becomes the minimum.
int32_t SaturateInt32(double v)
{
    if (!(v > double(std::numeric_limits<int32_t>::min())))
        return std::numeric_limits<int32_t>::min();
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

// Keys index the channel's per-key arrays.
int KeyIndex(int key) { return std::clamp(key, 0, SynthChannel::kNumKeys - 1); }

// The two sides of a stereo frame in one register: the compiler's generic
// vector types, so each operation below is one instruction on both sides
// (SSE2 and up), with the very arithmetic of one side at a time.
typedef float F4 __attribute__((vector_size(16)));
typedef double D2 __attribute__((vector_size(16)));
// Wide enough for a frame and its step together, so one conversion takes all four floats to
// double. Without AVX the compiler splits it into two 16-byte halves.
typedef double D4 __attribute__((vector_size(32)));

// Stereo frame p[0..1] and its right neighbour p[2..3]: the frame and the
// step to its neighbour (taken in single precision), both in double.
inline void FrameAndStep(const float* p, D2& frame, D2& step)
{
    // Loads four floats, so the right neighbour must be readable as well. RenderSamplesBody sees
    // to that by ending its fast range one frame before the end of the window.
    F4 x;
    std::memcpy(&x, p, sizeof x);
    // Gives p[2] - p[0] and p[3] - p[1] in the two low lanes. The high lanes subtract x from
    // itself and are not used: the next shuffle takes only lanes 0 and 1 of x and of y.
    const F4 y = __builtin_shufflevector(x, x, 2, 3, 2, 3) - x;
    const D4 w = __builtin_convertvector(__builtin_shufflevector(x, y, 0, 1, 4, 5), D4);
    frame = __builtin_shufflevector(w, w, 0, 1);
    step = __builtin_shufflevector(w, w, 2, 3);
}

// Copying puts no demand on the alignment of p, whereas reading through a D2 pointer would require
// a 16-byte boundary. StorePair writes the same way for the same reason.
inline D2 LoadPair(const double* p)
{
    D2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StorePair(double* p, D2 v) { std::memcpy(p, &v, sizeof v); }

// Asks for the cache lines of [from, to) ahead of a run that reads them in
// turn: the run then waits for memory once instead of line by line. At most
// 16 KB, the most a run of a host block reads at a sane pitch. Inlined
// before the compiler's analyses: out of line it is a call without effects
// and is dropped.
[[gnu::always_inline]] inline void PrefetchRange(const float* from, const float* to)
{
    const char* c = reinterpret_cast<const char*>(from);
    // The cap makes at most 16384 / 64 = 256 requests. A prefetch does not fault on a bad address,
    // so an estimated end a little past the data does no harm, and an empty range asks for
    // nothing.
    const char* end = std::min(reinterpret_cast<const char*>(to), c + 16384);
    for (; c < end; c += 64)
        __builtin_prefetch(c);
}

} // namespace

SamplerVoice::SamplerVoice()
{
    // glideSteps is a divisor in the pitch update and has to be at least 1. Interpolation mode 0
    // means linear; PickRoutine takes the cubic routines only for mode 1.
    glideSteps = 1;
    interpolationMode = 0;
}

// The voice owns its file view. It may also still hold a zone: the reference has to go back, or
// the zone would stay counted as in use and its amp envelope settings could keep naming a voice
// that no longer exists.
SamplerVoice::~SamplerVoice()
{
    delete fileView;
    fileView = nullptr;
    ReleaseZoneReference();
}

// Takes ownership of view and deletes the one held before; null takes streaming away from the
// voice. The engine is only borrowed and serves to count underruns.
void SamplerVoice::SetFileView(DFDFileView* view, DFDEngine* engine)
{
    // Setting the same view again must not delete it, since it is stored right after.
    if (view != fileView)
        delete fileView;
    fileView = view;
    streamEngine = engine;
}

// ---------------------------------------------------------------------------
// Note life cycle

bool SamplerVoice::NoteOn(Zone* playZone, Note playNote, int playKey, int playVelocity, int offset)
{
    // The stolen note's stream goes before the next one takes the view.
    if (fileView && HasWaitingNote())
        fileView->FreeFile();
    // Cleared before the base call, because a flag left over from the previous note would make the
    // next note-off be swallowed. It is set again only when the zone this voice really holds is
    // the one asked for.
    delayed = false;
    const bool started = Voice::NoteOn(playZone, playNote, playKey, playVelocity, offset);
    if (playZone && samplerZone == playZone && samplerZone->IsRenderDelayed())
        delayed = true;
    return started;
}

// While delayed is set, Render writes silence without calling a routine, so the position has not
// moved. After the first note-off clears the flag, the sample starts from its beginning; a second
// note-off goes to the base class and releases the note as usual.
bool SamplerVoice::NoteOff(int offVelocity, int offset)
{
    if (delayed) {
        // The note-off lets the sound start; nothing is released.
        delayed = false;
        return false;
    }
    return Voice::NoteOff(offVelocity, offset);
}

// Retunes the sounding note to playKey without restarting it. The glide length grows with the cube
// of the portamento value: 100 gives 500^3 / 250000 = 500 control updates, and 0 is raised to 1,
// which reaches the new pitch at the next update. The upper bound keeps the cast to int32 in
// range.
void SamplerVoice::NoteRePitch(Zone*, int playKey)
{
    const double p = samplerZone ? double(samplerZone->GetPortamento()) : 0.0;
    const double steps = std::pow(5.0 * p, 3.0) / 250000.0;
    glideSteps = int32_t(ClampNumber(steps, 1.0, 1e7));
    targetPitch = KeyPitch(playKey);
}

// Gives the stream back as soon as the base class reports the voice free, so that an idle voice
// does not hold a file until its next note.
bool SamplerVoice::PostRender()
{
    const bool free = Voice::PostRender();
    if (free && fileView)
        fileView->FreeFile();
    return free;
}

// Fixed-point pitch of a key relative to the sample's recorded speed, before bend and modulation.
// With the key on the root, no tuning and equal rate terms for data and engine the sum is 0, which
// plays one sample frame per output frame. Adding the data's rate term and subtracting the
// engine's makes up for a file recorded at another rate. Without a sample or zone the pitch is 0.
int32_t SamplerVoice::KeyPitch(int forKey) const
{
    if (!sample || !samplerZone)
        return 0;
    // The root key is any 32-bit value a file holds: its distance from the
    // key is taken in double precision.
    const double tracked = std::trunc((double(forKey) - double(sample->rootKey)) *
                                      double(samplerZone->pitchParam) * kFraction7Bits);
    double pitch = tracked + double(sample->tune);
    if (const SampleData* data = sample->GetSampleData())
        pitch += double(data->GetRateCents());
    if (synth && synth->engine)
        pitch -= double(synth->engine->sampleRateCents);
    // Extreme root keys or tunings can push the sum beyond 32 bits; it is held at the limit
    // instead of wrapping to the opposite pitch.
    return SaturateInt32(pitch);
}

// Turns the stored edit points into ones the routines can index with. With 1000 frames, a start of
// 2000 and an end of 5000 both become 999. The loop is not moved into place but dropped unless 0
// <= start < end <= frames, so a loop that is used has a length of at least 1 and the wrap never
// divides by 0. Loop end is the first frame after the loop. Needs dataFrames to be set.
void SamplerVoice::CheckEditPoints()
{
    const int64_t frames = dataFrames;
    // The inner max keeps the upper bound from falling below the lower one when there are no
    // frames, which std::clamp does not allow.
    const int64_t end = std::clamp<int64_t>(sample->end, 0, std::max<int64_t>(frames - 1, 0));
    playEnd = end;
    playStart = std::clamp<int64_t>(sample->start, 0, end);
    loopStartFrame = sample->loopStart;
    loopEndFrame = sample->loopEnd;
    looping = sample->loopFlag != 0 && loopStartFrame >= 0 && loopStartFrame < loopEndFrame &&
              loopEndFrame <= frames;
}

// Binds the voice to its zone and prepares everything the first block needs. It returns false with
// finished set when there is nothing to play. A note refused for its data keeps its zone reference
// until Finish, the next StartNote or the destructor gives it back.
bool SamplerVoice::StartNote()
{
    SamplerZone* z = dynamic_cast<SamplerZone*>(zone);
    // The new reference first: the same zone may be played again.
    if (z)
        ++z->refCount;
    ReleaseZoneReference();
    samplerZone = z;
    // The previous note's routines and data are cleared before any early return. Render checks
    // renderRoutine before calling it, so a refused note cannot run a stale routine.
    renderRoutine = nullptr;
    busRoutine = nullptr;
    playData = nullptr;
    dataFrames = 0;
    dataChannels = 0;
    sample = z ? &z->sample : nullptr;
    if (!z) {
        finished = true;
        return false;
    }

    SampleData* data = sample->GetSampleData();
    // A mapped file is what marks the note as streamed: it decides the choice of routines below,
    // and without a file view to read it through the note is refused.
    DFDFile* mapped = data ? data->GetMappedFile() : nullptr;
    if (mapped && fileView)
        fileView->SetFile(data->GetObjectID(), mapped, data->GetStartPtr(), data->GetLoopStartPtr());

    position = double(std::max<long long>(sample->start, 0));
    samplePos = int64_t(position);
    glideStep = 0;
    glideSteps = 1;
    // A new note starts on its pitch, with no glide; only NoteRePitch moves the target away from
    // the current pitch. KeyPitch reads sample and samplerZone, so both have to be set by now.
    currentPitch = targetPitch = KeyPitch(key);

    // Velocity 0 is silence; the curve is read at 1..127 only.
    const int32_t amount = z->gain;
    if (velocity <= 0) {
        noteGain = 0.0;
    } else {
        const int v = std::clamp(velocity, 1, 127);
        // A negative amount reads the curve at the velocity itself, any other amount at the
        // mirrored place with the sign turned: velocity 127 reads entry 1, velocity 1 reads entry
        // 127. Entry 0 is not touched either way.
        const double t = amount < 0 ? controllerConversionTable[v]
                                    : -controllerConversionTable[std::clamp(128 - v, 1, 127)];
        // Sample gain and velocity part add up in the same unit before they become a factor. With
        // an amount of 0 and a sample gain of -60 * 65536 the exponent is -0.3, a factor of about
        // 0.5.
        noteGain = std::pow(10.0, (double(sample->gain) + double(amount) * t) * kGainScale);
    }
    declick = z->playFlag != 0;

    // A type outside the known range is played as type 0, for which Render leaves the filter out
    // altogether.
    const int type = (z->filterType >= 0 && z->filterType < Filter::kTypeCount) ? z->filterType : 0;
    filter.Reset();
    filter.SetType(type, true);
    filter.SetSampleRate(double(synth ? synth->sampleRate : SynthEngine::kDefaultSampleRate));
    // Types up to 10 start from the zone's plain cutoff and resonance. Higher types start from
    // modulated values, which cannot be worked out until the envelopes and LFOs below have
    // started.
    if (type <= 10) {
        filter.SetFreq(ClampNumber(z->filterFrequency, kMinCutoff, kMaxCutoff), true);
        filter.SetResonance(ClampNumber(z->filterResonance, 0.0, Filter::MAX_RESONANCE_DB), true);
    }

    // The zone's settings name just one voice, so when several voices play the zone the last one
    // started is named. ReleaseZoneReference takes this into account.
    z->envelopes[SamplerZone::kAmpEnv].voice = this;
    ampEnv.Start(synth, &z->envelopes[SamplerZone::kAmpEnv], key, velocity, false, this);
    pitchEnv.Start(synth, &z->envelopes[SamplerZone::kPitchEnv], key, velocity, false, this);
    if (type > 10) {
        // These filters run their envelope on fixed curves.
        filterEnv.StartWithShapes(synth, &z->envelopes[SamplerZone::kFilterEnv], key, velocity, 4,
                                  2, this);
    } else {
        filterEnv.Start(synth, &z->envelopes[SamplerZone::kFilterEnv], key, velocity, false, this);
    }
    // The first three LFOs have a use of their own in each note: lfo[0] moves the gain, lfo[1] the
    // pitch and lfo[2] the cutoff. The others are turned off first, or one started by the previous
    // note would run on.
    for (int i = 0; i < 3; ++i)
        lfo[size_t(i)].Start(synth, &z->lfos[size_t(i)]);
    for (int i = 3; i < kNumLFOs; ++i)
        lfo[size_t(i)].state = LFO::kOff;
    // This must follow the envelope and LFO starts, because CalcFilterFreq reads filterEnv.level
    // and lfo[2], and it must follow SetType, because both calculations ask the filter for its
    // type.
    if (type > 10) {
        filter.SetEnvAmpGain(1.0);
        filter.SetResonance(CalcFilterReso(), true);
        filter.SetFreq(CalcFilterFreq(), true);
        filter.SetSaturation(z->saturation, true);
    }
    // LFOs 3-6 run only when a connection reads them.
    for (const auto& entry : z->connections) {
        const ControlConnection* c = entry.second;
        if (c && c->source >= ConnectionSource::kVoiceLFO1 + 3 &&
            c->source <= ConnectionSource::kLastModulator) {
            // From the fourth LFO on, the source number counts straight through the array:
            // kVoiceLFO1 + 3 is lfo[3].
            const size_t i = size_t(c->source - ConnectionSource::kVoiceLFO1);
            lfo[i].Start(synth, &z->lfos[i]);
        }
    }

    const AudioBuffer* buffer = route.source;
    // The routines do not check these things again: they use the file view without a null test and
    // exist for one or two channels only. At least one frame is needed for the edit points to mean
    // anything.
    if (!data || !data->IsDataLoaded() || !buffer || !buffer->data || (mapped && !fileView) ||
        (data->GetNumChannels() != 1 && data->GetNumChannels() != 2) || data->GetNumFrames() < 1) {
        finished = true;
        return false;
    }
    playData = data;
    dataFrames = data->GetNumFrames();
    dataChannels = data->GetNumChannels();
    // Has to come after dataFrames is set and before the lines below, which take the clamped start
    // and the looping flag from it.
    CheckEditPoints();
    position = double(playStart);
    samplePos = playStart;
    // The choice holds for the whole note. A later change of interpolation mode or of the
    // wide-routine switch is heard from the next note on.
    renderRoutine = PickRoutine(mapped != nullptr, looping, dataChannels, nonPitched, interpolationMode);
    busRoutine = PickBusRoutine(mapped != nullptr, looping, dataChannels, nonPitched, interpolationMode);
    tapIndex = playStart;
    // The cubic routines keep streamed frames between calls. Frames held from the previous note
    // belong to other data, so the count goes back to 0.
    tapsHeld = 0;
    tapWrapPending = false;
    // The first block must start at its proper gain instead of ramping from the previous note's.
    // Render clears this flag once a block has gone out.
    gainAtOnce = true;
    stopPending = false;
    // A note that begins later in the block takes its first settings when its first frame is
    // reached, in ControlUpdate or Render, whichever comes first. With offset 0 they are taken
    // here.
    firstUpdatePending = startOffset > 0;
    if (!firstUpdatePending)
        UpdateControls();
    return true;
}

// The note sounds on through its release. It ends only when UpdateControls finds the amp envelope
// done.
void SamplerVoice::ReleaseNote()
{
    ampEnv.Release(synth);
    pitchEnv.Release(synth);
    filterEnv.Release(synth);
}

// The amp envelope decides whether the raised pedal releases this note; the other two follow only
// if it does, so the three stay in step.
bool SamplerVoice::CatchSustainPedal()
{
    if (!ampEnv.SustainPedalUp(synth))
        return false;
    pitchEnv.Release(synth);
    filterEnv.Release(synth);
    return true;
}

// The offset counts frames from the start of the next rendered sub-block. With sub-blocks of 64
// and an offset of 100, the first Render leaves 36 and the second is silent from its frame 36 on.
// An offset of 0 or less, or a note already finished, stops at once.
void SamplerVoice::StopNoteAt(int offset)
{
    if (offset <= 0 || finished) {
        StopNote();
        return;
    }
    stopPending = true;
    stopOffset = offset;
}

// Ends the note without a release phase. The zone reference stays with the voice until Finish,
// which Render calls when it sees finished.
void SamplerVoice::StopNote()
{
    stopPending = false;
    ampEnv.Stop(synth);
    pitchEnv.Stop(synth);
    filterEnv.Stop(synth);
    for (int i = 3; i < kNumLFOs; ++i)
        lfo[size_t(i)].state = LFO::kOff;
    delayed = false;
    finished = true;
}

void SamplerVoice::ReleaseZoneReference()
{
    SamplerZone* z = samplerZone;
    if (!z)
        return;
    // Cleared first, so a second call finds nothing to release and the zone is counted down just
    // once per note.
    samplerZone = nullptr;
    // The envelope settings name the voice that last started them; a later
    // note of the zone may have taken them over.
    EnvelopeParams& amp = z->envelopes[SamplerZone::kAmpEnv];
    if (amp.voice == this)
        amp.voice = nullptr;
    // Comes last: z must not be touched after this voice's reference is given back.
    ReleaseZone(z);
}

// Drops every pointer that leads into the zone or its data together with the reference; sample
// points inside the zone itself. Calling it on a voice without a note changes nothing that
// matters.
void SamplerVoice::Finish()
{
    ReleaseZoneReference();
    sample = nullptr;
    playData = nullptr;
    renderRoutine = nullptr;
    busRoutine = nullptr;
    delayed = false;
    for (int i = 3; i < kNumLFOs; ++i)
        lfo[size_t(i)].state = LFO::kOff;
}

// A higher number is a more important voice. One step of state is worth 1000 and the current
// loudness 500 at level 1 and channel gain 1, so a level of 0.8 there adds 400. A delayed note,
// which makes no sound yet, loses 500.
float SamplerVoice::Priority()
{
    double p = double(3 - state) * 1000.0;
    if (delayed)
        p -= 500.0;
    const double channelGain = channel ? channel->route.gain : 1.0;
    p += ampEnv.level * channelGain * 500.0;
    // Up to and including the sustain stage, the sustain level adds a small share, which tells
    // apart notes that are otherwise equally loud.
    if (ampEnv.stage <= Envelope::kSustain && samplerZone)
        p += double(samplerZone->envelopes[SamplerZone::kAmpEnv].sustainLevel) / 655360.0;
    return float(p);
}

// ---------------------------------------------------------------------------
// Modulation

double SamplerVoice::GetControlValue(const ControlConnection* connection) const
{
    // Callers in the gain and filter calculations apply the connection's amount themselves.
    return connection ? ConnectionValue(*connection, *this) : 0.0;
}

// Unlike the value from GetControlValue, this result is used as it stands: CalculatePan applies no
// amount to it.
double SamplerVoice::GetConnectionOutput(const ControlConnection* connection)
{
    return connection ? EvaluateConnection(*connection, *this) : 0.0;
}

// Gives a connection the present value of the envelope or LFO it names. An instrument LFO reads 0
// when the channel has no instrument. A source not handled here reads 1.0, so it works like a
// modulator fully open.
double SamplerVoice::GetModulatorValue(int source) const
{
    using namespace ConnectionSource;
    if (source >= kInstrumentLFO1 && source < kEnvelope1) {
        const Instrument* inst = channel ? channel->instrument : nullptr;
        return inst ? inst->lfos[size_t(source - kInstrumentLFO1)].Value() : 0.0;
    }
    switch (source) {
    case kEnvelope1:
        return ampEnv.level;
    case kEnvelope1 + 1:
        return filterEnv.level;
    case kEnvelope1 + 2:
        return pitchEnv.level;
    case kVoiceLFO1:
        return lfo[0].Value();
    // The source numbers list filter before pitch, as for the envelopes above, while the array
    // holds the pitch LFO at 1 and the filter LFO at 2; hence the crossed indices.
    case kVoiceLFO1 + 1:
        return lfo[2].Value();
    case kVoiceLFO1 + 2:
        return lfo[1].Value();
    default:
        break;
    }
    if (source >= kVoiceLFO1 + 3 && source <= kLastModulator)
        return lfo[size_t(source - kVoiceLFO1)].Value();
    return 1.0;
}

// ---------------------------------------------------------------------------
// Control update

void SamplerVoice::ControlUpdate()
{
    // A tick before the note's first frame: the note has not begun.
    if (startOffset > 0)
        return;
    // A tick on the note's first frame runs the note's first update too.
    if (firstUpdatePending) {
        firstUpdatePending = false;
        UpdateControls();
    }
    UpdateControls();
}

// Advances the modulators by one control step and works out the settings for the next frames. The
// order matters: gain, pitch and cutoff read the levels that the updates just before them produce.
void SamplerVoice::UpdateControls()
{
    if (!samplerZone)
        return;
    SamplerZone* z = samplerZone;
    // On a new note, pan and gain are first set from the starting levels with no ramp. The
    // envelope then moves on, and the second calculation below gives the gain the ramp heads for.
    if (gainAtOnce) {
        route.pan = CalculatePan();
        route.gain = CalculateGain();
        route.UpdateGain(true);
    }
    ampEnv.Update(synth);
    for (LFO& l : lfo)
        l.Update(synth);
    route.pan = CalculatePan();
    route.gain = CalculateGain();
    route.gainChanged = true;
    if (z->pitchEnvAmount > 0.0f)
        pitchEnv.Update(synth);
    // This also moves the glide one step, so it has to run exactly once per control update.
    phaseIncrement = CalculatePhaseIncrementFloat();
    // The type is read from the zone each time, so an edited filter reaches a note that is already
    // sounding. Type 0 and unknown types leave the filter's settings as they are.
    const int type = (z->filterType > 0 && z->filterType < Filter::kTypeCount) ? z->filterType : 0;
    if (type != 0) {
        filterEnv.Update(synth);
        const double r = CalcFilterReso();
        const double f = CalcFilterFreq();
        filter.SetParams(type, f, r);
        filter.SetSaturation(z->saturation, false);
    }
    // The amp envelope alone ends the note here; the filter and pitch envelopes may still be
    // running.
    if (ampEnv.stage == Envelope::kDone)
        finished = true;
}

double SamplerVoice::CalculateGain()
{
    const SamplerZone* z = samplerZone;
    if (!z)
        return 0.0;
    // Note gain, zone scale and envelope level multiply, so any one of them at 0 silences the
    // voice.
    double g = noteGain * double(z->GetGainScale()) * ampEnv.level;
    const auto& t = z->gainScaling;
    if (t[0] != 0.0f || t[1] != 0.0f || t[2] != 0.0f || t[3] != 0.0f) {
        double depth = t[0];
        if (channel)
            depth += t[1] * channel->controllers[1] + t[2] * channel->channelPressure +
                     t[3] * channel->polyPressure[KeyIndex(note.key)];
        // The LFO only ever lowers the gain for a positive depth: at LFO value 0 the factor is 1,
        // and it falls as depth times value grows. Modulation wheel, channel pressure and key
        // pressure add to the fixed depth.
        const double d = depth * lfo[0].Value();
        g *= std::pow(10.0, -d * double(k96dB) * kGainScale);
    }
    if (const ControlConnection* c = z->destConnections[ControlConnection::kDestGain]) {
        // A control value of 1 leaves the gain alone and 0 takes off the whole range set by
        // amount. Because of the square, 0.5 takes off 0.75 of it, not half.
        const double v = GetControlValue(c);
        g *= std::pow(10.0, (v * v - 1.0) * c->amount * double(k96dB) * kGainScale);
    }
    // One infinity or NaN mixed into a bus would spoil the other voices there too, so such a gain
    // plays as silence.
    return std::isfinite(g) ? g : 0.0;
}

// Adds up the offsets from the centre. The controller and the connection are centred at 0.5, so
// that is taken off each; a zone pan of 32768000 alone gives 0.5. The sum is not limited here.
double SamplerVoice::CalculatePan()
{
    const SamplerZone* z = samplerZone;
    if (!z)
        return 0.0;
    double pan = double(z->pan) / 65536000.0;
    if (channel)
        pan += channel->controllers[10] - 0.5;
    if (const ControlConnection* c = z->destConnections[ControlConnection::kDestPan])
        pan += GetConnectionOutput(c) - 0.5;
    return pan;
}

// Adds every pitch source to the gliding base pitch in the fixed-point unit of KeyPitch. It
// changes nothing in the voice, so both phase increment methods can share it.
double SamplerVoice::PitchCents() const
{
    const SamplerZone* z = samplerZone;
    double p = double(currentPitch);
    if (!z)
        return p;
    p += double(z->pitch);
    const auto& v = z->pitchScaling;
    if (v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f || v[3] != 0.0f) {
        double depth = v[0];
        if (channel)
            depth += v[1] * channel->controllers[1] + v[2] * channel->channelPressure +
                     v[3] * channel->polyPressure[KeyIndex(note.key)];
        // Turns the LFO value to both sides of 0, so vibrato swings around the pitch: a value of
        // 0.5 leaves it alone and 0.75 adds half the depth.
        p += (2.0 * lfo[1].Value() - 1.0) * depth * double(kConvPitchToCents);
    }
    const double e = z->pitchEnvAmount;
    if (e > 0.0) {
        const double bend = e * pitchEnv.level * double(kConvPitchToCents);
        // The flag turns the envelope's bend downwards. With the level back at 0 the pitch is the
        // note's own either way.
        p += z->envelopes[SamplerZone::kPitchEnv].auxFlag ? -bend : bend;
    }
    if (channel)
        p += 65536.0 * channel->pitchBend;
    if (const ControlConnection* c = z->destConnections[ControlConnection::kDestPitch])
        p += EvaluateConnection(*c, *this) * double(kConvPitchToCents);
    return p;
}

double SamplerVoice::CalculatePhaseIncrementFloat()
{
    const int64_t distance = int64_t(targetPitch) - int64_t(currentPitch);
    // The step is worked out anew from the remaining distance each time, so the glide slows as it
    // nears the target: with a distance of 1000 and 10 steps it moves 100, then 90, then 81. With
    // 1 step it arrives at once.
    glideStep = int32_t(distance / std::max<int32_t>(glideSteps, 1));
    currentPitch += glideStep;
    const double p = PitchCents();
    // A pitch of exactly this value stands for no movement: the position holds still instead of
    // advancing by a tiny ratio.
    if (p == double(kHardZero))
        return 0.0;
    // A pitch run wild (or not a number) must not reach the routines'
    // integer positions.
    return ClampNumber(std::exp2(p * kConvCentsToLinear), 0.0, kMaxPhaseIncrement);
}

// The same ratio as a fixed-point integer. It leaves the glide where it is, so calling it does not
// disturb the note.
int64_t SamplerVoice::CalculatePhaseIncrement()
{
    const double p = PitchCents();
    if (p == double(kHardZero))
        return 0;
    const double ratio = ClampNumber(std::exp2(p * kConvCentsToLinear), 0.0, kMaxPhaseIncrement);
    return int64_t(ratio * kFractionLeft32Bits);
}

double SamplerVoice::CalcFilterFreq()
{
    const SamplerZone* z = samplerZone;
    // Without a filter there is nothing to modulate; the filter's own frequency goes back
    // unchanged.
    if (!z || filter.GetType() == 0)
        return filter.GetParam(IFilter::kParamFrequency);
    // ln(cutoff - 18) is defined only above 18 Hz: the cutoff is held to the
    // audible range first.
    const double cutoff = ClampNumber(z->filterFrequency, kMinCutoff, kMaxCutoff);
    // Puts the cutoff on a scale of about 0 to 1, on which the modulations are added: 20 Hz gives
    // 0.069 and 20000 Hz gives 0.990.
    const double b = 0.1 * std::log(cutoff - 18.0);
    // The distance from b to the farther end of the scale. With b at 0.3 it is 0.7, so a full
    // modulation can reach that end.
    const double range = b >= 0.5 ? b : 1.0 - b;
    const auto& s = z->filterScaling;

    double e = 0.0;
    if (s[1] > 0.0f) {
        // The zone's cutoff is the envelope's peak: level 1 changes nothing, and level 0 with full
        // depth takes all of b away. The flag mirrors this, so the envelope then starts above the
        // cutoff and comes down to it.
        e = -b * s[1] * (1.0 - filterEnv.level);
        if (z->envelopes[SamplerZone::kFilterEnv].auxFlag)
            e = -e;
    }
    double c = 0.0;
    if (const ControlConnection* k = z->destConnections[ControlConnection::kDestFilterFrequency])
        c = range * (2.0 * GetControlValue(k) - 1.0) * k->amount;
    double v = 0.0;
    if (s[0] > 0.0f)
        v = double(velocity) / 127.0 * range * s[0];
    double depth = 0.0;
    if (channel) {
        const double wheel = s[3] * channel->controllers[1];
        const double poly = s[5] * channel->polyPressure[KeyIndex(note.key)];
        const double pressure = s[4] * channel->channelPressure;
        // The sources are not added up as they are for gain and pitch: the first one above 0, in
        // the order wheel, key pressure, channel pressure, replaces the fixed depth s[2].
        depth = wheel > 0.0 ? wheel : poly > 0.0 ? poly : pressure > 0.0 ? pressure : s[2];
    } else {
        depth = s[2];
    }
    const double l = depth * (2.0 * lfo[2].Value() - 1.0) * range;
    // Each 0.1 on the scale is one octave: 0 gives 20 Hz, 0.5 gives 640 Hz, and 1 gives 20480 Hz,
    // which the clamp brings down to the upper limit.
    const double f = 20.0 * std::exp2(10.0 * (b + l + c + e + v));
    return ClampNumber(f, kMinCutoff, kMaxCutoff);
}

double SamplerVoice::CalcFilterReso()
{
    const SamplerZone* z = samplerZone;
    if (!z)
        return 0.0;
    const double resonance = ClampNumber(z->filterResonance, 0.0, Filter::MAX_RESONANCE_DB);
    if (filter.GetType() == 0)
        return resonance;
    const double r = resonance / Filter::MAX_RESONANCE_DB;
    // As for the cutoff, the reach is the distance to the farther end. At r = 0.25 it is 0.75, so
    // a control value of 1 with amount 1 arrives at full resonance, and 0.5 changes nothing.
    const double range = r >= 0.5 ? r : 1.0 - r;
    double m = 0.0;
    if (const ControlConnection* k = z->destConnections[ControlConnection::kDestFilterResonance])
        m = range * (2.0 * GetControlValue(k) - 1.0) * k->amount;
    return ClampNumber((m + r) * Filter::MAX_RESONANCE_DB, 0.0, Filter::MAX_RESONANCE_DB);
}

// ---------------------------------------------------------------------------
// Render

void SamplerVoice::CountUnderrun()
{
    // Runs once for each output frame that is played silent for want of streamed data, so the
    // count is in frames, not in gaps.
    if (streamEngine)
        streamEngine->CountUnderrun();
}

// Renders one sub-block of the note and mixes it into the route. When the note is over, before
// this call or during it, control falls through to Finish, so the zone is let go in the same call.
void SamplerVoice::Render()
{
    if (!finished) {
        AudioBuffer* buffer = route.source;
        const SynthEngine* engine = synth ? synth->engine : nullptr;
        if (!buffer || !buffer->data || !engine) {
            finished = true;
        } else {
            // The block length is held to what the buffer can take.
            int frames = std::clamp(engine->blockFrames, 0, buffer->frames);
            // A mono sample is rendered as one value per frame, and the buffer is told so before
            // it is mixed. Each size below is therefore counted in ch, not in 2.
            const int ch = dataChannels == 1 ? 1 : 2;
            buffer->channels = ch;
            double* out = buffer->data;
            // frames shrinks below by the silent lead, while the choke and the release keep
            // counting in whole sub-blocks.
            const int subBlock = frames;
            // A choke placed in this sub-block: the note sounds up to
            // stopAt, then stops.
            int stopAt = subBlock;
            if (stopPending) {
                if (stopOffset < subBlock) {
                    stopAt = stopOffset;
                    stopPending = false;
                } else {
                    stopOffset -= subBlock;
                }
            }
            // The note-off offset counts from the start of the host block,
            // like the note-on offset, silent frames before the note too.
            // A note-off in this sub-block releases the note after its
            // first control update, whichever sub-block that falls in.
            auto countToRelease = [&] {
                if (releaseOffset <= 0)
                    return;
                // With an offset of 100 and sub-blocks of 64 the first leaves 36 and the second
                // goes to -28, which releases the note. When the sustain pedal is down at that
                // moment the note is not released here.
                releaseOffset -= subBlock;
                if (releaseOffset <= 0 && !(channel && channel->sustain)) {
                    DoRelease();
                    releaseOffset = 0;
                }
            };
            int lead = 0;  // frames of this sub-block before the note's first
            if (startOffset > 0) {
                if (startOffset >= frames) {
                    // The note begins in a later sub-block.
                    countToRelease();
                    std::fill(out, out + size_t(frames) * size_t(ch), 0.0);
                    buffer->state = AudioBuffer::kStateWritten;
                    // Mix is told how many frames precede the note: here the whole sub-block, in
                    // the usual case below only the lead.
                    route.Mix(frames);
                    startOffset -= frames;
                    if (stopAt >= subBlock)
                        return;
                    // Choked before it began.
                    StopNote();
                    Finish();
                    return;
                }
                // With an offset of 100 and sub-blocks of 64, the first sub-block is silent and
                // the second has a lead of 36, leaving 28 frames for the routine. Moving out past
                // the lead lets the routine and the filter begin on the note's first frame.
                lead = startOffset;
                std::fill(out, out + size_t(lead) * size_t(ch), 0.0);
                out += size_t(lead) * size_t(ch);
                frames -= lead;
                startOffset = 0;
            }
            if (firstUpdatePending) {
                // The note's first frame is in this sub-block: its settings
                // are those in force here, its gain ramp starts on it.
                firstUpdatePending = false;
                UpdateControls();
            }
            countToRelease();
            if (!delayed && samplerZone && samplerZone->IsActive() && renderRoutine) {
                // The shortcut writes straight into the bus, where the frames can no longer be
                // changed. It is therefore left to sub-blocks that need no lead, no choke, no
                // filter and no fade for a waiting note, and it is taken only if the route offers
                // a bus; otherwise the usual path runs.
                if (addsToBus && busRoutine && ch == 2 && out == buffer->data &&
                    stopAt >= subBlock && filter.GetType() == 0 && !HasWaitingNote()) {
                    if (double* bus = route.BeginSteadyStereo(frames)) {
                        (this->*busRoutine)(bus, frames);
                        gainAtOnce = false;
                        if (!finished)
                            return;
                        Finish();
                        return;
                    }
                }
                (this->*renderRoutine)(out, frames);
                if (filter.GetType() != 0)
                    filter.Process(out, frames, ch);
            } else {
                // A delayed note stays silent and alive. An inactive zone or a missing routine
                // ends the note.
                std::fill(out, out + size_t(frames) * size_t(ch), 0.0);
                if (!delayed)
                    finished = true;
            }
            // Done after the filter, so the filter's output past the stop is wiped as well. If the
            // stop lies before the note's first frame, nothing of the note is heard.
            if (stopAt < subBlock) {
                // Choked: silent from the choking note's frame on.
                double* from = buffer->data + size_t(std::max(stopAt, 0)) * size_t(ch);
                std::fill(from, buffer->data + size_t(subBlock) * size_t(ch), 0.0);
                StopNote();
            }
            if (HasWaitingNote()) {
                // The old note fades out over this block; the waiting one
                // starts after it.
                finished = true;
                route.FadeOut();
            }
            buffer->state = AudioBuffer::kStateWritten;
            route.Mix(lead);
            gainAtOnce = false;
            if (!finished)
                return;
        }
    }
    Finish();
}

template <bool Streamed, bool Loop, int Ch, bool NonPitched, bool ToBus>
void SamplerVoice::RenderSamples(double* out, int frames)
{
    RenderSamplesBody<Streamed, Loop, Ch, NonPitched, ToBus>(out, frames);
}

// The body is inlined into this function and so compiled with AVX2 instructions. It may be called
// only on a processor that has them, which the Pick methods ensure by asking UsesWideRoutines.
template <bool Streamed, bool Loop, int Ch, bool NonPitched, bool ToBus>
[[gnu::target("avx2")]] void SamplerVoice::RenderSamplesWide(double* out, int frames)
{
    RenderSamplesBody<Streamed, Loop, Ch, NonPitched, ToBus>(out, frames);
}

// Linear interpolation: each output frame mixes frame i and its neighbour by the fraction t, so at
// position 10.25 values of 0.4 and 0.8 give 0.5. The general path handles fades, the loop seam,
// the end and new stream windows one frame at a time; after each such frame it works out a range
// in which none of these can occur, and the short path runs through that.
template <bool Streamed, bool Loop, int Ch, bool NonPitched, bool ToBus>
[[gnu::always_inline]] inline void SamplerVoice::RenderSamplesBody(double* out, int frames)
{
    static_assert(!ToBus || Ch == 2, "the bus is stereo and taken frame for frame");
    if (frames < 1)
        return;
    // A frame's value v of side c: written, or added into the bus as Mix adds.
    [[maybe_unused]] const double gain0 = route.leftGain;
    [[maybe_unused]] const double gain1 = route.rightGain;
    auto put = [&](double* o, int c, double v) {
        if constexpr (ToBus)
            o[c] += v * (c == 0 ? gain0 : gain1);
        else
            o[c] = v;
    };
    auto silence = [&](int from, int to) {
        // Other voices have already added their sound to the bus, so silence must not overwrite
        // it.
        if constexpr (ToBus) {
            for (int f = from; f < to; ++f) {
                out[size_t(f) * 2] += 0.0 * gain0;
                out[size_t(f) * 2 + 1] += 0.0 * gain1;
            }
        } else {
            std::fill(out + size_t(from) * Ch, out + size_t(to) * Ch, 0.0);
        }
    };
    // d addresses frames by their absolute index; frames lo <= f < hi are
    // readable through it.
    const float* d = nullptr;
    int64_t lo = 0;
    int64_t hi = 0;
    if constexpr (!Streamed) {
        d = playData ? playData->GetDataPtr32(0) : nullptr;
        if (!d) {
            finished = true;
            silence(0, frames);
            return;
        }
        hi = dataFrames;
    }
    double inc = phaseIncrement;
    // Non-pitched notes ignore the phase increment and play their data as 48000 Hz material: the
    // step is 1 at an engine rate of 48000 and 0.5 at 96000. The max keeps a rate of 0 from
    // dividing.
    if constexpr (NonPitched)
        inc = double(48000.0f / float(std::max(synth && synth->engine ? synth->engine->sampleRate : 48000, 1)));
    // The owning synth's ramp, at its own rate.
    const FadeTable* ramp = fadeTable_;
    const int64_t fade = (!NonPitched && declick && ramp) ? int64_t(ramp->length) : 0;
    const int64_t start = playStart;
    // A one-shot ends once i reaches last, so the neighbour i + 1 that a frame reads is at most
    // last and stays within the sample.
    const int64_t last = playEnd - 1;
    const int64_t loopS = loopStartFrame;
    const int64_t loopE = loopEndFrame;
    // Loop points are checked only when the sample loops (CheckEditPoints);
    // elsewhere they are whatever was stored.
    const int64_t loopLength = Loop ? loopE - loopS : 0;

    // Frames fastLo <= i < fastHi need no fade, no seam, no end test and no
    // new window: they take the short way. Empty at first.
    int64_t fastLo = 1;
    int64_t fastHi = 0;
    double pos = position;
    int64_t i = samplePos;
    bool wrapped = false;
    int k = 0;
    for (; k < frames; ++k, pos += inc) {
        i = int64_t(pos);
        double* o = out + size_t(k) * Ch;
        if (i >= fastLo && i < fastHi) {
            const double t = pos - double(i);
            if (inc == 1.0 && t == 0.0) {
                // Played at its own rate from a whole frame (a drum at its
                // root key): every frame of the run is a sample as it
                // stands, copied in one pass the compiler vectorises.
                const int64_t run = std::min<int64_t>(fastHi - i, frames - k);
                const float* p = d + i * Ch;
                if constexpr (ToBus) {
                    double* q = o;
                    for (int64_t j = 0; j < run; ++j) {
                        q[2 * j] += double(p[2 * j]) * gain0;
                        q[2 * j + 1] += double(p[2 * j + 1]) * gain1;
                    }
                } else {
                    for (int64_t j = 0; j < run * Ch; ++j)
                        o[j] = double(p[j]);
                }
                // The outer loop's own step adds the final frame, so counter and position go
                // forward by one less than the run.
                k += int(run) - 1;
                i += run - 1;
                pos += double(run - 1);
                continue;
            }
            // Every frame whose position stays below fastHi - 1 is a plain
            // one too: they run in one tight loop, the position advancing
            // step by step as above. The count leaves a whole frame of room
            // for the rounding of the steps, so no frame of the run can
            // reach fastHi; the position only grows, so none falls below
            // fastLo.
            int64_t run = frames - k;
            if (inc > 0.0) {
                // With fastHi at 21, a position of 10 and a step of 0.5, the room is 20 and the
                // run 21 frames, the last of them at position 20. With less than one frame of room
                // the run is 1. A step of 0 skips this and stays on one frame to the end of the
                // block.
                const double room = (double(fastHi - 1) - pos) / inc;
                if (room < double(run - 1))
                    run = room > 0.0 ? int64_t(room) + 1 : 1;
            }
            PrefetchRange(d + i * Ch, d + (std::min(fastHi, i + int64_t(double(run) * inc)) + 1) * Ch);
            if constexpr (Ch == 2) {
                [[maybe_unused]] const D2 gains = {gain0, gain1};
                for (int64_t j = 0;;) {
                    i = int64_t(pos);
                    const double u = pos - double(i);
                    D2 a, b;
                    FrameAndStep(d + i * 2, a, b);
                    const D2 v = a + b * u;
                    if constexpr (ToBus)
                        StorePair(o, LoadPair(o) + v * gains);
                    else
                        StorePair(o, v);
                    // Leaves before the last step is added, so pos stays on the last frame
                    // rendered and the outer loop takes it on from there.
                    if (++j == run)
                        break;
                    pos += inc;
                    o += 2;
                }
            } else {
                for (int64_t j = 0;;) {
                    i = int64_t(pos);
                    const double u = pos - double(i);
                    const float* p = d + i;
                    put(o, 0, double(p[0]) + double(p[1] - p[0]) * u);
                    if (++j == run)
                        break;
                    pos += inc;
                    o += 1;
                }
            }
            k += int(run) - 1;
            continue;
        }

        if constexpr (Loop) {
            if (i >= loopE) {
                // Repeated wraps in one step when the increment is longer
                // than the loop.
                const double t = pos - double(i);
                // With a loop from 100 to 200 and i at 450, 250 / 100 + 1 gives 3 loop lengths, so
                // i becomes 150. The fraction is put back on afterwards, which keeps the pitch
                // steady across the wrap.
                i -= ((i - loopE) / loopLength + 1) * loopLength;
                pos = double(i) + t;
                wrapped = true;
                lo = hi = 0;
            }
        } else {
            if (i >= last) {
                finished = true;
                break;
            }
        }
        const double t = pos - double(i);
        // For the last loop frame the neighbour is loop start and not i + 1, so that one need not
        // lie in the current window.
        const bool seam = Loop && i == loopE - 1;

        if constexpr (Streamed) {
            if (i < lo || i + (seam ? 0 : 1) >= hi) {
                // One request per frame; a window that still does not reach
                // the frame is treated as missing data.
                void* p = nullptr;
                long long limit = 0;
                const int frame = int(i);
                if constexpr (Loop) {
                    const int end = int(loopE);
                    const bool w = wrapped;
                    limit = fileView->GetDFDLoopData(&p, frame, end, w);
                } else {
                    limit = fileView->GetDFDData(&p, frame);
                }
                wrapped = false;
                // No pointer means there is nothing more to read, and the note ends. A window that
                // is merely too short costs one silent frame, and the next frame asks again.
                if (!p) {
                    finished = true;
                    break;
                }
                d = static_cast<const float*>(p);
                lo = i;
                hi = limit;
                if (i + (seam ? 0 : 1) >= hi) {
                    CountUnderrun();
                    for (int c = 0; c < Ch; ++c)
                        put(o, c, 0.0);
                    // The fast range was worked out for an earlier window, so it is emptied along
                    // with the window; otherwise the next frame could read through the wrong
                    // pointer.
                    lo = hi = 0;
                    fastLo = 1;
                    fastHi = 0;
                    continue;
                }
            }
        }

        double gain = 1.0;
        // The fade-in counts up from the start and the fade-out counts down to the end: with a
        // length of 64 and last at 998, frame 935 takes entry 63 and frame 997 entry 1. A looping
        // sample has no fade-out here.
        if (fade > 0) {
            if (i >= start && i - start < fade)
                gain = ramp->entries[i - start];
            else if (!Loop && last - i < fade)
                gain = ramp->entries[last - i];
        }

        // The frame is copied out before the seam branch below can point d at another window.
        double a[Ch];
        double b[Ch];
        for (int c = 0; c < Ch; ++c)
            a[c] = d[i * Ch + c];
        if (seam) {
            // The frame after loop end - 1 is loop start.
            if constexpr (Streamed) {
                void* p = nullptr;
                const int frame = int(loopS);
                const int end = int(loopE);
                // Only the neighbour is fetched from loop start; the position itself has not
                // wrapped yet and is reported when it does.
                const bool w = false;
                const long long limit = fileView->GetDFDLoopData(&p, frame, end, w);
                if (!p) {
                    finished = true;
                    break;
                }
                d = static_cast<const float*>(p);
                lo = loopS;
                hi = limit;
                if (loopS >= hi) {
                    CountUnderrun();
                    for (int c = 0; c < Ch; ++c)
                        put(o, c, 0.0);
                    lo = hi = 0;
                    fastLo = 1;
                    fastHi = 0;
                    continue;
                }
            }
            for (int c = 0; c < Ch; ++c)
                b[c] = d[loopS * Ch + c];
        } else {
            for (int c = 0; c < Ch; ++c)
                b[c] = d[(i + 1) * Ch + c];
        }
        for (int c = 0; c < Ch; ++c)
            put(o, c, (a[c] + (b[c] - a[c]) * t) * gain);

        // The next run of plain frames.
        int64_t runLo = lo;
        // The plain path reads i + 1 as well, so it stops one frame before the window's end. A
        // loop also leaves out the seam frame, and a one-shot stops where its fade-out begins:
        // with last at 998 and a fade of 64, frame 934 is the last plain one.
        int64_t runHi = hi - 1;
        if constexpr (Loop)
            runHi = std::min(runHi, loopE - 1);
        else
            runHi = std::min(runHi, fade > 0 ? last - fade + 1 : last);
        if (fade > 0) {
            // Before the start point, frames are plain up to it; from there on, the plain ones
            // begin after the fade-in. If both bounds cross, the range is empty and the general
            // path simply goes on.
            if (i < start)
                runHi = std::min(runHi, start);
            else
                runLo = std::max(runLo, start + fade);
        }
        fastLo = runLo;
        fastHi = runHi;
    }
    // Reached with frames left only when the note ended inside the block.
    if (k < frames)
        silence(k, frames);
    position = pos;
    samplePos = i + 1;
}

template <bool Streamed, bool Loop, int Ch>
[[gnu::target("avx2")]] void SamplerVoice::RenderCubicWide(double* out, int frames)
{
    RenderCubicBody<Streamed, Loop, Ch>(out, frames);
}

// Cubic interpolation over the four frames i to i + 3, with its result lying between the second
// and the third. Streamed frames are copied into tapFrames, because four neighbours may come from
// different windows, and moving to a new window gives up the old one.
template <bool Streamed, bool Loop, int Ch>
[[gnu::always_inline]] inline void SamplerVoice::RenderCubicBody(double* out, int frames)
{
    if (frames < 1)
        return;
    // d addresses frames by their absolute index; frames lo <= f < hi are
    // readable through it.
    const float* d = nullptr;
    int64_t lo = 0;
    int64_t hi = 0;
    if constexpr (!Streamed) {
        d = playData ? playData->GetDataPtr32(0) : nullptr;
        if (!d) {
            finished = true;
            std::fill(out, out + size_t(frames) * Ch, 0.0);
            return;
        }
    }
    const double inc = phaseIncrement;
    const FadeTable* ramp = fadeTable_;
    const int64_t fade = (declick && ramp) ? int64_t(ramp->length) : 0;
    const int64_t start = playStart;
    const int64_t end = playEnd;
    const int64_t loopS = loopStartFrame;
    const int64_t loopE = loopEndFrame;
    const int64_t loopLength = Loop ? loopE - loopS : 0;
    // The frame that tap index j stands for: in a loop, loop start follows
    // loop end - 1. (j stays below loop end + 3.)
    auto frameOf = [&](int64_t j) {
        if constexpr (Loop) {
            while (j >= loopE)
                j -= loopLength;
        }
        return j;
    };

    double pos = position;
    int64_t i = samplePos;
    int k = 0;
    for (; k < frames; ++k, pos += inc) {
        i = int64_t(pos);
        double* o = out + size_t(k) * Ch;
        if constexpr (Loop) {
            if (i >= loopE) {
                // Repeated wraps in one step when the increment is longer
                // than the loop.
                const double t = pos - double(i);
                const int64_t back = ((i - loopE) / loopLength + 1) * loopLength;
                i -= back;
                pos = double(i) + t;
                if constexpr (Streamed) {
                    // The taps held stay those of the same frames.
                    tapIndex -= back;
                    tapWrapPending = true;
                    lo = hi = 0;
                }
            }
        }
        // Taps that hold data; the others are 0.
        int taps = 4;
        if constexpr (!Loop) {
            // Counts the frames left, the end frame included. With the end at 999 and i at 998
            // there are 2: the other two taps stay 0, and the note ends when none is left.
            const int64_t left = end + 1 - i;
            if (left <= 0) {
                finished = true;
                break;
            }
            taps = left < 4 ? int(left) : 4;
        }
        const double t = pos - double(i);

        double y[4][Ch] = {};
        if constexpr (Streamed) {
            if (tapIndex != i) {
                // Taps of the last frame that are taps of this one move down.
                const int64_t shift = i - tapIndex;
                // With four taps held from frame 10 and i now at 12, the shift is 2: frames 12 and
                // 13 move down and only 14 and 15 are read. A shift past the held taps, or
                // backwards, drops them all.
                if (shift > 0 && shift < tapsHeld) {
                    for (int m = 0; m + int(shift) < tapsHeld; ++m)
                        tapFrames[size_t(m)] = tapFrames[size_t(m + int(shift))];
                    tapsHeld -= int(shift);
                } else {
                    tapsHeld = 0;
                }
                tapIndex = i;
            }
            bool noData = false;
            bool missing = false;
            while (tapsHeld < taps) {
                const int64_t j = frameOf(i + tapsHeld);
                if (j < lo || j >= hi) {
                    void* p = nullptr;
                    long long limit = 0;
                    const int frame = int(j);
                    if constexpr (Loop) {
                        const int loopEnd = int(loopE);
                        const bool w = tapWrapPending;
                        limit = fileView->GetDFDLoopData(&p, frame, loopEnd, w);
                        tapWrapPending = false;
                    } else {
                        limit = fileView->GetDFDData(&p, frame);
                    }
                    if (!p) {
                        noData = true;
                        break;
                    }
                    d = static_cast<const float*>(p);
                    lo = j;
                    hi = limit;
                    if (j >= hi) {
                        // A window without the frame: silent here, asked
                        // again at the next frame.
                        CountUnderrun();
                        lo = hi = 0;
                        missing = true;
                        break;
                    }
                }
                for (int c = 0; c < Ch; ++c)
                    tapFrames[size_t(tapsHeld)][size_t(c)] = d[j * Ch + c];
                ++tapsHeld;
            }
            if (noData) {
                finished = true;
                break;
            }
            // The taps read so far stay held, so the next frame asks only for those still lacking.
            if (missing) {
                for (int c = 0; c < Ch; ++c)
                    o[c] = 0.0;
                continue;
            }
            for (int m = 0; m < taps; ++m)
                for (int c = 0; c < Ch; ++c)
                    y[m][c] = tapFrames[size_t(m)][size_t(c)];
        } else {
            for (int m = 0; m < taps; ++m) {
                const float* p = d + frameOf(i + m) * Ch;
                for (int c = 0; c < Ch; ++c)
                    y[m][c] = p[c];
            }
        }

        double gain = 1.0;
        if (fade > 0) {
            if (i >= start && i - start < fade)
                gain = ramp->entries[i - start];
            else if (!Loop && end + 1 - i < fade)
                gain = ramp->entries[end + 1 - i];
        }
        for (int c = 0; c < Ch; ++c) {
            // A Catmull-Rom curve: at t = 0 it passes through y[1] and towards t = 1 it arrives at
            // y[2], with y[0] and y[3] shaping the slopes. It is evaluated in nested form below.
            const double c3 = (3.0 * (y[1][c] - y[2][c]) - y[0][c] + y[3][c]) * 0.5;
            const double c2 = y[0][c] - 2.5 * y[1][c] + 2.0 * y[2][c] - 0.5 * y[3][c];
            const double c1 = (y[2][c] - y[0][c]) * 0.5;
            o[c] = (((c3 * t + c2) * t + c1) * t + y[1][c]) * gain;
        }
    }
    if (k < frames)
        std::fill(out + size_t(k) * Ch, out + size_t(frames) * Ch, 0.0);
    position = pos;
    samplePos = i + 1;
}

namespace {

bool ProcessorHasAvx2()
{
    // This runs while the constants of this unit are being initialised, so the processor data is
    // set up here and not presumed ready.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Has to stand before useWide, which starts from it: variables of one unit are initialised in the
// order they are written.
const bool kWideAvailable = ProcessorHasAvx2();
// Relaxed: a lone switch read when a note picks its routine.
std::atomic<bool> useWide{kWideAvailable};

} // namespace

bool SamplerVoice::WideRoutinesAvailable() { return kWideAvailable; }

// Turning the switch on has no effect on a processor without AVX2. Notes already sounding keep the
// routine they were given.
void SamplerVoice::UseWideRoutines(bool on) { useWide.store(on && kWideAvailable, std::memory_order_relaxed); }

bool SamplerVoice::UsesWideRoutines() { return useWide.load(std::memory_order_relaxed); }

// The routines by name: each is one case of the bodies above.
void SamplerVoice::interpolateFloat_mono_lin(double* out, int frames) { RenderSamplesBody<false, false, 1, false, false>(out, frames); }
void SamplerVoice::interpolateFloat_stereo_lin(double* out, int frames) { RenderSamplesBody<false, false, 2, false, false>(out, frames); }
void SamplerVoice::interpolateLoopFloat_mono_lin(double* out, int frames) { RenderSamplesBody<false, true, 1, false, false>(out, frames); }
void SamplerVoice::interpolateLoopFloat_stereo_lin(double* out, int frames) { RenderSamplesBody<false, true, 2, false, false>(out, frames); }
void SamplerVoice::DFD_interpolateFloat_mono_lin(double* out, int frames) { RenderSamplesBody<true, false, 1, false, false>(out, frames); }
void SamplerVoice::DFD_interpolateFloat_stereo_lin(double* out, int frames) { RenderSamplesBody<true, false, 2, false, false>(out, frames); }
void SamplerVoice::DFD_interpolateLoopFloat_mono_lin(double* out, int frames) { RenderSamplesBody<true, true, 1, false, false>(out, frames); }
void SamplerVoice::DFD_interpolateLoopFloat_stereo_lin(double* out, int frames) { RenderSamplesBody<true, true, 2, false, false>(out, frames); }
void SamplerVoice::nonPitched_mono_lin(double* out, int frames) { RenderSamplesBody<false, false, 1, true, false>(out, frames); }
void SamplerVoice::nonPitched_stereo_lin(double* out, int frames) { RenderSamplesBody<false, false, 2, true, false>(out, frames); }
void SamplerVoice::nonPitchedLoop_mono_lin(double* out, int frames) { RenderSamplesBody<false, true, 1, true, false>(out, frames); }
void SamplerVoice::nonPitchedLoop_stereo_lin(double* out, int frames) { RenderSamplesBody<false, true, 2, true, false>(out, frames); }
void SamplerVoice::interpolateFloat_mono_cub(double* out, int frames) { RenderCubicBody<false, false, 1>(out, frames); }
void SamplerVoice::interpolateFloat_stereo_cub(double* out, int frames) { RenderCubicBody<false, false, 2>(out, frames); }
void SamplerVoice::interpolateLoopFloat_mono_cub(double* out, int frames) { RenderCubicBody<false, true, 1>(out, frames); }
void SamplerVoice::interpolateLoopFloat_stereo_cub(double* out, int frames) { RenderCubicBody<false, true, 2>(out, frames); }
void SamplerVoice::DFD_interpolateFloat_mono_cub(double* out, int frames) { RenderCubicBody<true, false, 1>(out, frames); }
void SamplerVoice::DFD_interpolateFloat_stereo_cub(double* out, int frames) { RenderCubicBody<true, false, 2>(out, frames); }
void SamplerVoice::DFD_interpolateLoopFloat_mono_cub(double* out, int frames) { RenderCubicBody<true, true, 1>(out, frames); }
void SamplerVoice::DFD_interpolateLoopFloat_stereo_cub(double* out, int frames) { RenderCubicBody<true, true, 2>(out, frames); }

// The tables of routines: index streamed, loop, stereo, non-pitched as bits
// 3..0 (bus routines: streamed, loop, non-pitched as bits 2..0).
#define KIV_RENDER_TABLE(NAME)                                                                    \
    {                                                                                             \
        &SamplerVoice::NAME<false, false, 1, false>, &SamplerVoice::NAME<false, false, 1, true>,  \
        &SamplerVoice::NAME<false, false, 2, false>, &SamplerVoice::NAME<false, false, 2, true>,  \
        &SamplerVoice::NAME<false, true, 1, false>, &SamplerVoice::NAME<false, true, 1, true>,    \
        &SamplerVoice::NAME<false, true, 2, false>, &SamplerVoice::NAME<false, true, 2, true>,    \
        &SamplerVoice::NAME<true, false, 1, false>, &SamplerVoice::NAME<true, false, 1, true>,    \
        &SamplerVoice::NAME<true, false, 2, false>, &SamplerVoice::NAME<true, false, 2, true>,    \
        &SamplerVoice::NAME<true, true, 1, false>, &SamplerVoice::NAME<true, true, 1, true>,      \
        &SamplerVoice::NAME<true, true, 2, false>, &SamplerVoice::NAME<true, true, 2, true>,      \
    }
// The entries must stay in the order of the index that PickBusRoutine builds: a streamed loop at
// the fixed rate is 4 + 2 + 1 = 7, the last entry.
#define KIV_BUS_TABLE(NAME)                                                                       \
    {                                                                                             \
        &SamplerVoice::NAME<false, false, 2, false, true>,                                        \
        &SamplerVoice::NAME<false, false, 2, true, true>,                                         \
        &SamplerVoice::NAME<false, true, 2, false, true>,                                         \
        &SamplerVoice::NAME<false, true, 2, true, true>,                                          \
        &SamplerVoice::NAME<true, false, 2, false, true>,                                         \
        &SamplerVoice::NAME<true, false, 2, true, true>,                                          \
        &SamplerVoice::NAME<true, true, 2, false, true>,                                          \
        &SamplerVoice::NAME<true, true, 2, true, true>,                                           \
    }

// The cubic routines: index streamed, loop, stereo as bits 2..0.
#define KIV_CUBIC_TABLE(NAME)                                                                     \
    {                                                                                             \
        &SamplerVoice::NAME<false, false, 1>, &SamplerVoice::NAME<false, false, 2>,               \
        &SamplerVoice::NAME<false, true, 1>, &SamplerVoice::NAME<false, true, 2>,                 \
        &SamplerVoice::NAME<true, false, 1>, &SamplerVoice::NAME<true, false, 2>,                 \
        &SamplerVoice::NAME<true, true, 1>, &SamplerVoice::NAME<true, true, 2>,                   \
    }

// Turns the note's properties into a table index. Both tables of a pair share one order, so the
// wide switch changes the instructions used and not the case chosen.
SamplerVoice::RenderRoutine SamplerVoice::PickRoutine(bool streamed, bool loop, int channels,
                                                      bool fixedRate, int interpolation)
{
    // Streamed data at the fixed rate has no routine of its own name.
    static constexpr RenderRoutine kTable[16] = {
        &SamplerVoice::interpolateFloat_mono_lin,
        &SamplerVoice::nonPitched_mono_lin,
        &SamplerVoice::interpolateFloat_stereo_lin,
        &SamplerVoice::nonPitched_stereo_lin,
        &SamplerVoice::interpolateLoopFloat_mono_lin,
        &SamplerVoice::nonPitchedLoop_mono_lin,
        &SamplerVoice::interpolateLoopFloat_stereo_lin,
        &SamplerVoice::nonPitchedLoop_stereo_lin,
        &SamplerVoice::DFD_interpolateFloat_mono_lin,
        &SamplerVoice::RenderSamples<true, false, 1, true>,
        &SamplerVoice::DFD_interpolateFloat_stereo_lin,
        &SamplerVoice::RenderSamples<true, false, 2, true>,
        &SamplerVoice::DFD_interpolateLoopFloat_mono_lin,
        &SamplerVoice::RenderSamples<true, true, 1, true>,
        &SamplerVoice::DFD_interpolateLoopFloat_stereo_lin,
        &SamplerVoice::RenderSamples<true, true, 2, true>,
    };
    static constexpr RenderRoutine kWide[16] = KIV_RENDER_TABLE(RenderSamplesWide);
    static constexpr RenderRoutine kCubic[8] = {
        &SamplerVoice::interpolateFloat_mono_cub,
        &SamplerVoice::interpolateFloat_stereo_cub,
        &SamplerVoice::interpolateLoopFloat_mono_cub,
        &SamplerVoice::interpolateLoopFloat_stereo_cub,
        &SamplerVoice::DFD_interpolateFloat_mono_cub,
        &SamplerVoice::DFD_interpolateFloat_stereo_cub,
        &SamplerVoice::DFD_interpolateLoopFloat_mono_cub,
        &SamplerVoice::DFD_interpolateLoopFloat_stereo_cub,
    };
    static constexpr RenderRoutine kCubicWide[8] = KIV_CUBIC_TABLE(RenderCubicWide);
    const bool stereo = channels == 2;
    // The fixed rate comes before the interpolation mode: a non-pitched note uses the linear
    // routines even in cubic mode. In the cubic table, a mono loop in memory has index 2.
    if (!fixedRate && interpolation == 1) {
        const int index = (streamed ? 4 : 0) | (loop ? 2 : 0) | (stereo ? 1 : 0);
        return UsesWideRoutines() ? kCubicWide[index] : kCubic[index];
    }
    // A streamed stereo one-shot with pitch gives 8 + 2 = 10, which is
    // DFD_interpolateFloat_stereo_lin in the plain table.
    const int index = (streamed ? 8 : 0) | (loop ? 4 : 0) | (stereo ? 2 : 0) | (fixedRate ? 1 : 0);
    return UsesWideRoutines() ? kWide[index] : kTable[index];
}

SamplerVoice::RenderRoutine SamplerVoice::PickBusRoutine(bool streamed, bool loop, int channels,
                                                         bool fixedRate, int interpolation)
{
    // Mono data and cubic notes have no bus routine. Render takes the null as a sign to go through
    // the voice buffer.
    if (channels != 2 || (!fixedRate && interpolation == 1))
        return nullptr;
    static constexpr RenderRoutine kTable[8] = KIV_BUS_TABLE(RenderSamples);
    static constexpr RenderRoutine kWide[8] = KIV_BUS_TABLE(RenderSamplesWide);
    const int index = (streamed ? 4 : 0) | (loop ? 2 : 0) | (fixedRate ? 1 : 0);
    return UsesWideRoutines() ? kWide[index] : kTable[index];
}

#undef KIV_RENDER_TABLE
#undef KIV_BUS_TABLE
#undef KIV_CUBIC_TABLE

} // namespace corvane
