/*
 * Holds one MIDI channel's state and brings its voices' sound into the engine mix. Data entry and
 * step messages change the raw value of the selected RPN, and a cents or range value derived from
 * it is recomputed in the same step, so the two stay paired. Gain and pan changes are not applied
 * when they arrive: the next mix that has audio notices them and passes them to the route. Init
 * has to run before anything can be mixed, because without a buffer Mix returns at once. Exclusive
 * groups are found by binary search, which relies on the entries staying sorted by group.
 */
#include "engine/synth/SynthChannel.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/model/Instrument.h"
#include "engine/synth/SynthEngine.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Data entry has to stay below these limits, while stepping may land on them: a bend range of 1200
// is refused as an entry but can be reached by increments.
constexpr int kBendRangeLimit = 1200;
constexpr int kFineTuneLimit = 16383;
constexpr int kCoarseTuneLimit = 127;
constexpr int kModRangeLimit = 9728;
constexpr double kFineTuneCentsPerStep = 1200.0 / 8192.0;  // cents per RPN 1 step

bool ByGroup(const std::pair<int, Voice*>& entry, int group) { return entry.first < group; }

} // namespace

Voice* ExclusiveGroups::Find(int group) const
{
    const auto at = std::lower_bound(entries.begin(), entries.end(), group, ByGroup);
    return at != entries.end() && at->first == group ? at->second : nullptr;
}

void ExclusiveGroups::Set(int group, Voice* voice)
{
    const auto at = std::lower_bound(entries.begin(), entries.end(), group, ByGroup);
    if (at != entries.end() && at->first == group) {
        at->second = voice;
        return;
    }
    // Only a new group needs room; replacing the voice of a known group has already returned
    // above. The test must precede insert, which would reallocate on the audio thread when the
    // vector is full.
    if (entries.size() >= entries.capacity())
        return;
    entries.insert(at, {group, voice});
}

void ExclusiveGroups::Erase(const Voice* voice)
{
    // The order is by group, not by voice, so every entry is scanned. Removal keeps the order that
    // the searches depend on.
    std::erase_if(entries, [voice](const auto& entry) { return entry.second == voice; });
}

void ExclusiveGroups::EraseGroup(int group)
{
    const auto at = std::lower_bound(entries.begin(), entries.end(), group, ByGroup);
    if (at != entries.end() && at->first == group)
        entries.erase(at);
}

SynthChannel::SynthChannel()
{
    ResetControllerValues();
}

SynthChannel::~SynthChannel()
{
    delete buffer;
}

void SynthChannel::Init(SynthEngine* engine)
{
    delete buffer;
    // Cleared before the allocation below: if that throws, the destructor must not delete the old
    // buffer a second time.
    buffer = nullptr;
    if (engine)
        buffer = new AudioBuffer(engine->controlFrames, engine->numChannels, true);
    route.timing = engine;
    route.source = buffer;
    route.destination = engine ? engine->mixBuffer : nullptr;
    route.UpdateGain(true);
    ResetAllControllers();
}

void SynthChannel::ResizeBuffer()
{
    if (buffer && route.timing && buffer->frames != route.timing->controlFrames)
        buffer->SetFrameSize(route.timing->controlFrames);
}

void SynthChannel::ResetControllerValues()
{
    bendRange = 200.0;
    pitchBend = 0.0;
    fineTune = 0.0;
    modRange = 0.0;
    std::fill(std::begin(controllers), std::end(controllers), 0.1);
    // Defaults are value / 128 while controller input is scaled by 1/127.
    controllers[1] = 0.01;
    controllers[7] = 100.0 / 128.0;
    controllers[10] = 0.5;
    controllers[11] = 127.0 / 128.0;
    controllers[91] = 40.0 / 128.0;
    controllers[100] = 127.0 / 128.0;
    controllers[101] = 127.0 / 128.0;
    std::fill(std::begin(polyPressure), std::end(polyPressure), 0.0);
    channelPressure = 0.0;
    // With no RPN selected, data entry and steps reach the default case and change nothing.
    rpn = kNoRPN;
    dataEntry = 0;
    fineTuneValue = 8192;
    coarseTuneValue = 64;
    keyOffset = 0;
    bendRangeValue = 200;
    modRangeValue = 8192;
    sustain = soft = sostenuto = false;
    std::fill(std::begin(rawControllers), std::end(rawControllers), uint8_t(0));
    rawControllers[7] = 100;
    rawControllers[10] = 64;
    rawControllers[11] = 127;
}

void SynthChannel::TakeInstrumentMix()
{
    if (instrument) {
        route.pan = instrument->pan.load();
        instrument->changed = false;
    } else {
        route.pan = 0.0;
    }
    route.gain = TargetGain();
}

void SynthChannel::ResetAllControllers()
{
    ResetControllerValues();
    TakeInstrumentMix();
    route.UpdateGain(true);
    // The new gain is already in the route, so the next Mix has nothing pending to take.
    gainChanged = false;
}

double SynthChannel::TargetGain() const
{
    // The volume comes from a file or a host parameter: one that is not a
    // number plays silent and any other is held within +-1000 (+60 dB), so
    // the mix (and the host's output) never becomes infinite or NaN. The
    // instrument keeps the value it was given.
    constexpr double kMaxVolume = 1000.0;
    // Both controllers are squared. The reset values 100/128 and 127/128 give about 0.610 x 0.984,
    // a gain of 0.60 at volume 1.0.
    const double c7 = controllers[7];
    const double c11 = controllers[11];
    double volume = instrument ? instrument->volume.load() : 1.0;
    // NaN is tested first because clamp would hand it back unchanged.
    volume = std::isnan(volume) ? 0.0 : std::clamp(volume, -kMaxVolume, kMaxVolume);
    return c7 * c7 * c11 * c11 * volume;
}

void SynthChannel::Mix()
{
    // Leaving here keeps gainChanged set, so a change made while the channel is silent is taken in
    // the next block with audio.
    if (!buffer || buffer->state != AudioBuffer::kStateWritten)
        return;
    // Channels of both synths can hold one instrument, and the first to mix
    // takes its changed flag: a volume or pan the route does not have yet is
    // taken all the same.
    const bool instrumentMoved =
        instrument && (instrument->changed || route.pan != instrument->pan.load());
    if (gainChanged || instrumentMoved || route.gain != TargetGain()) {
        TakeInstrumentMix();
        route.gainChanged = true;
        gainChanged = false;
    }
    route.Mix();
}

// An entry at or above its limit is ignored and the previous value stays in force.
void SynthChannel::UpdateRPN()
{
    switch (rpn) {
    case 0:
        if (dataEntry < kBendRangeLimit) {
            bendRangeValue = dataEntry;
            bendRange = dataEntry;
        }
        break;
    case 1:
        if (dataEntry < kFineTuneLimit) {
            fineTuneValue = dataEntry;
            // 8192 is the centre: an entry of 12288 lies 4096 steps above it and gives +600 cents.
            fineTune = (dataEntry - 8192) * kFineTuneCentsPerStep;
        }
        break;
    case 2:
        if (dataEntry < kCoarseTuneLimit)
            coarseTuneValue = dataEntry;
        break;
    case 5:
        if (dataEntry < kModRangeLimit) {
            modRangeValue = dataEntry;
            modRange = dataEntry - 8192;
        }
        break;
    default:
        break;
    }
}

void SynthChannel::DoIncrementRPN(int& value, int limit, unsigned char step)
{
    value = std::min(value + int(step), limit);
}

void SynthChannel::DoDecrementRPN(int& value, int /*limit*/, unsigned char step)
{
    value = std::max(value - int(step), 0);
}

void SynthChannel::IncCoarseTune(unsigned char step)
{
    int value = coarseTuneValue;
    DoIncrementRPN(value, kCoarseTuneLimit, step);
    coarseTuneValue = value;
}

void SynthChannel::DecCoarseTune(unsigned char step)
{
    int value = coarseTuneValue;
    DoDecrementRPN(value, kCoarseTuneLimit, step);
    coarseTuneValue = value;
}

void SynthChannel::StepRPN(unsigned char step, bool up)
{
    // Works on a copy and returns the clamped result. A bend range of 1190 stepped up by 20 ends
    // at 1200; one of 10 stepped down by 20 ends at 0.
    auto move = [&](int value, int limit) {
        if (up)
            DoIncrementRPN(value, limit, step);
        else
            DoDecrementRPN(value, limit, step);
        return value;
    };
    switch (rpn) {
    case 0:
        bendRangeValue = move(bendRangeValue, kBendRangeLimit);
        bendRange = bendRangeValue;
        break;
    case 1:
        fineTuneValue = move(fineTuneValue, kFineTuneLimit);
        fineTune = (fineTuneValue - 8192) * kFineTuneCentsPerStep;
        break;
    case 2:
        if (up)
            IncCoarseTune(step);
        else
            DecCoarseTune(step);
        break;
    case 5:
        // The value stays within 0 to 9728, so modRange runs from -8192 to 1536.
        modRangeValue = move(modRangeValue, kModRangeLimit);
        modRange = modRangeValue - 8192;
        break;
    default:
        break;
    }
}

void SynthChannel::IncrementRPN(unsigned char step) { StepRPN(step, true); }
void SynthChannel::DecrementRPN(unsigned char step) { StepRPN(step, false); }

} // namespace corvane
