/*
 * Turns channel messages into playing voices and mixes them channel by channel. A note message is
 * checked, then StartVoice walks the channel's instrument down to its zones and gives a matching
 * zone a voice from freeVoices, or steals an active one when none is free. Voices change between
 * freeVoices and activeVoices by list splicing, in StartVoice, PreviewZone and MoveToFree. Render
 * must run for finished voices to come back to the free list. Channels hold references to
 * instruments of the InstrumentManager, so a program change or unload silences the channel's
 * voices before it gives the old instrument back.
 */
#include "engine/synth/Synth.h"

#include "engine/effects/EffectsMixer.h"
#include "engine/core/EngineErrors.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/synth/SynthEngine.h"
#include "engine/model/Trigger.h"
#include "engine/synth/Voice.h"
#include "engine/model/Zone.h"

#include <algorithm>
#include <exception>
#include <iterator>

namespace corvane {

namespace {

// Needed even for unsigned char arguments, which can hold 128 to 255.
bool IsDataByte(int value) { return value >= 0 && value <= 127; }
bool IsKey(int key) { return key >= 0 && key < Synth::kNumKeys; }
bool SameNote(Note a, Note b) { return a.channel == b.channel && a.key == b.key; }
// A voice in another state is passed over by NoteOff and NotePorta, so it is neither released
// twice nor re-pitched.
bool IsPlaying(const Voice* voice)
{
    return voice->state == Voice::kStarted || voice->state == Voice::kSounding;
}

} // namespace

// Negative counts become 0 before they are converted to size_t, where -1 would turn into a huge
// array size. No voice is put into freeVoices here; with both lists empty StartVoice finds nothing
// to start or to steal.
Synth::Synth(SynthEngine* e, InstrumentManager* manager, int voices, int channelCount, int rate)
    : engine(e), instrumentManager(manager), numVoices(voices < 0 ? 0 : voices), sampleRate(rate),
      numChannels(channelCount < 0 ? 0 : channelCount)
{
    channels = std::make_unique<SynthChannel[]>(size_t(numChannels));
    for (int c = 0; c < numChannels; ++c) {
        channels[size_t(c)].Init(engine);
        // The group table is sized by the voice count, so SetNumVoices repeats this when the count
        // changes.
        channels[size_t(c)].exclusiveGroups.Reserve(size_t(numVoices));
    }
    channelMode = 1;
    triggerManager = std::make_unique<TriggerManager>();
}

// Uses the engine's clock once its period is above zero; a synth without an engine, or with one
// whose period is not set yet, gets the default clock.
ControlClock Synth::GetControlClock() const
{
    if (engine && engine->controlPeriod > 0.0)
        return {engine->controlPeriod, engine->controlPeriodTimecents};
    return ControlClock::Default();
}

Synth::~Synth()
{
    // The registry outlives the synth; without this every channel would
    // keep its instrument (and its samples) loaded for good.
    for (int c = 0; c < numChannels; ++c) {
        SynthChannel& channel = channels[size_t(c)];
        // An id of -1 means that the channel holds no instrument. Otherwise it holds the one
        // reference that LoadProgram took, and gives it back once.
        if (channel.instrumentId == -1 || !instrumentManager)
            continue;
        const int id = channel.instrumentId;
        channel.instrument = nullptr;
        channel.instrumentId = -1;
        // An exception must not leave a destructor, as that would end the program; catching it
        // inside the loop also lets the remaining channels give back their instruments.
        try {
            instrumentManager->UnloadInstrument(id);
        } catch (...) {
            // An entry that has gone cannot hold our reference any more.
        }
    }
}

// For calls where a bad channel is an error, such as notes and pedals. Program changes, bend and
// pressure use GetChannel and ignore a bad channel instead.
SynthChannel& Synth::CheckedChannel(int channel)
{
    SynthChannel* found = GetChannel(channel);
    if (!found)
        throw SynthEngineException(errorStringChannelOutOfRange);
    return *found;
}

// ---------------------------------------------------------------------------
// Set-up

void Synth::SetSampleRate(const int& rate)
{
    for (int c = 0; c < numChannels; ++c)
        channels[size_t(c)].ResizeBuffer();
    sampleRate = rate;
}

void Synth::SetNumVoices(unsigned int count)
{
    numVoices = int32_t(count);
    for (int c = 0; c < numChannels; ++c)
        channels[size_t(c)].exclusiveGroups.Reserve(count);
}

// Accepts any zone. StartVoice asks this after CheckZone, and an answer of false would skip the
// zone.
bool Synth::IsValidZoneType(Zone*) { return true; }

void Synth::SetTimeInfo(const double& tempo)
{
    if (!instrumentManager)
        return;
    // The tempo reaches every loaded instrument of the registry, also those that no channel of
    // this synth holds. Entries without a loaded instrument are passed over.
    for (InstrumentEntry* entry : instrumentManager->entries)
        if (entry && entry->instrument)
            entry->instrument->SetTimeInfo(tempo);
}

void Synth::SetErrorHandler(CErrorHandler* handler) { errorHandler = handler; }
void Synth::SetOfflineRender(bool) {}

// ---------------------------------------------------------------------------
// Programs

void Synth::LoadProgram(int channelIndex, int instrumentId)
{
    SynthChannel* channel = GetChannel(channelIndex);
    if (!channel)
        return;
    // Selecting the program that is already there keeps its notes sounding and takes no second
    // reference. If the id matches but the instrument pointer is null, the load is tried again.
    if (channel->instrument && channel->instrumentId == instrumentId)
        return;
    if (!instrumentManager)
        throw SynthEngineLoadInstrumentException(errorStringInstrumentNotFound);
    // Load first: an instrument that cannot be loaded (or read) leaves the
    // channel with the instrument and the notes it had.
    Instrument* instrument = instrumentManager->LoadInstrument(instrumentId);
    // Voices of the channel play zones of the instrument that is about to
    // go: they stop first.
    SilenceChannel(channelIndex);
    const int previousId = channel->instrumentId;
    const bool held = channel->instrument != nullptr || previousId != -1;
    channel->instrument = instrument;
    channel->instrumentId = instrumentId;
    // The new instrument's volume and pan reach the route at the next mix,
    // even when another channel holding it has taken its changed flag.
    channel->gainChanged = true;
    instrument->StartLFO(this);
    // The old instrument is given back last, when the channel and its voices no longer use it. If
    // this call throws, the new program is already in place.
    if (held && previousId != -1)
        instrumentManager->UnloadInstrument(previousId);
}

void Synth::UnloadInstrument(int channelIndex)
{
    SynthChannel* channel = GetChannel(channelIndex);
    if (!channel)
        return;
    // Voices of the channel play zones of the instrument that is about to
    // go: they stop first.
    SilenceChannel(channelIndex);
    const int id = channel->instrumentId;
    const bool held = channel->instrument != nullptr || id != -1;
    // Both fields are cleared before the registry is called, so even if that call throws,
    // StartVoice sees a channel without an instrument and starts nothing.
    channel->instrument = nullptr;
    channel->instrumentId = -1;
    if (held && instrumentManager && id != -1)
        instrumentManager->UnloadInstrument(id);
}

// This is where a bank selection takes effect: controllers 0 and 32 only store their bytes. For
// example controller 0 = 121, controller 32 = 0 and program 5 look up bank 121/0, program 5, along
// with the channel's drum flag.
void Synth::ProgramChange(int channelIndex, unsigned char program)
{
    const int c = MapChannel(channelIndex);
    SynthChannel* channel = GetChannel(c);
    if (!channel || !IsDataByte(program))
        return;
    // With an empty registry the channel keeps what it has and no error is raised.
    if (!instrumentManager || instrumentManager->entries.empty())
        return;
    const auto location = velmora::InstrumentLocation::Make(channel->bankMSB, channel->bankLSB,
                                                            program, channel->isDrumChannel);
    const int id = instrumentManager->GetInstrumentID(location);
    LoadProgram(c, id);
}

void Synth::GeneralMIDIMode()
{
    std::exception_ptr first;
    for (int c = 0; c < numChannels; ++c) {
        SynthChannel& channel = channels[size_t(c)];
        channel.bankLSB = 0;
        // Index 9 is MIDI channel 10, the percussion channel of General MIDI. Banks 120 and 121
        // are the General MIDI 2 banks for percussion and melodic sounds.
        if (c == 9) {
            channel.bankMSB = 120;
            channel.isDrumChannel = true;
        } else {
            channel.bankMSB = 121;
        }
        // One channel's failure must not keep the others from being set up. The first exception is
        // kept and thrown again after the loop; later ones are dropped.
        try {
            ProgramChange(c, 0);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

// ---------------------------------------------------------------------------
// Controllers, bend, pressure and pedals

void Synth::ControlChange(int channelIndex, int controller, unsigned char value)
{
    const int c = MapChannel(channelIndex);
    if (!IsDataByte(controller) || !IsDataByte(value))
        return;
    SynthChannel* channel = GetChannel(c);
    if (!channel) {
        // On a channel that does not exist, the pedals, all sound off and all notes off are
        // reported as errors, while any other controller is dropped.
        switch (controller) {
        case 64: case 66: case 67: case 120: case 123:
            throw SynthEngineException(errorStringChannelOutOfRange);
        default:
            return;
        }
    }

    // Controllers 0 to 31 also keep their raw byte, because the matching fine controller, 32
    // higher, needs it for the 14-bit value. Coarse 64 stores 64/127 = 0.504 in its own slot; fine
    // 0 after it stores (64 x 128 + 0) / 16384 = 0.5 in the fine controller's slot. The coarse
    // slot is not changed by the fine byte.
    if (controller < 32) {
        channel->rawControllers[controller] = value;
        channel->controllers[controller] = value / 127.0;
    } else if (controller < 64) {
        channel->controllers[controller] =
            (channel->rawControllers[controller - 32] * 128 + value) / 16384.0;
    } else if (controller < SynthChannel::kNumControllers) {
        channel->controllers[controller] = value / 127.0;
    }

    switch (controller) {
    case 0:
        channel->bankMSB = value;
        break;
    case 6:
        // The coarse byte replaces the whole entry, which also drops earlier fine bytes: 2 gives
        // 256, and a fine byte of 5 after it gives 261.
        channel->dataEntry = value * 128;
        channel->UpdateRPN();
        break;
    case 7:
    case 11:
        channel->gainChanged = true;
        break;
    case 32:
        channel->bankLSB = value;
        break;
    case 38:
        // Data-entry LSBs add up; held far beyond any value an RPN takes
        // (16383) so that an endless run of them cannot overflow.
        channel->dataEntry =
            int32_t(std::min<int64_t>(int64_t(channel->dataEntry) + value, 1 << 24));
        channel->UpdateRPN();
        break;
    case 64:
        // Values from 64 up mean pedal down. The flag is stored before the voices are told, since
        // they are called without the pedal's value.
        channel->sustain = value > 63;
        SustainPedal(c, value, 0);
        break;
    case 66:
        channel->sostenuto = value > 63;
        break;
    case 67:
        channel->soft = value > 63;
        break;
    case 96:
        // A data byte of 0 counts as one step; other values give the number of steps.
        channel->IncrementRPN(value == 0 ? 1 : value);
        break;
    case 97:
        channel->DecrementRPN(value == 0 ? 1 : value);
        break;
    case 100:
        // The parameter number has 14 bits, and each controller replaces its own seven: the mask
        // 0x3F80 keeps the upper half here, 0x7F the lower half below. Controller 101 = 1 and 100
        // = 2 give 130, in either order.
        channel->rpn = (channel->rpn & 0x3F80) + value;
        break;
    case 101:
        channel->rpn = (value << 7) + (channel->rpn & 0x7F);
        break;
    case 121:
        channel->ResetAllControllers();
        break;
    case 123:
        // This cuts the channel's voices through SilenceChannel instead of letting them go through
        // a release.
        AllNotesOff(c, 0);
        break;
    default:
        break;
    }
}

void Synth::SetPitchBend(int channelIndex, unsigned short value)
{
    SynthChannel* channel = GetChannel(MapChannel(channelIndex));
    if (!channel || value > 16383)
        return;
    // The centre 8192 gives 0 and 0 gives the full range down. The top, 16383, gives 8191/8192 of
    // the range, just short of the full bend up. With a range of 2, a value of 12288 gives +1.
    channel->pitchBend = (double(value) - 8192.0) / 8192.0 * channel->bendRange;
}

void Synth::SetChannelPressure(int channelIndex, unsigned char value)
{
    SynthChannel* channel = GetChannel(channelIndex);
    if (!channel || !IsDataByte(value))
        return;
    channel->channelPressure = value / 127.0;
}

void Synth::SetPolyPressure(int channelIndex, int key, unsigned char value)
{
    SynthChannel* channel = GetChannel(channelIndex);
    if (!channel || !IsKey(key) || !IsDataByte(value))
        return;
    channel->polyPressure[key] = value / 127.0;
}

// The index is compared as it stands with the voices' note channels, which NoteOn and NoteOff have
// mapped already. A caller must therefore pass a mapped index, as ControlChange does.
void Synth::SustainPedal(int channelIndex, unsigned char, int)
{
    CheckedChannel(channelIndex);
    for (Voice* voice : activeVoices)
        if (voice->note.channel == channelIndex)
            voice->SustainPedal();
}

void Synth::Sostenuto(int channelIndex, unsigned char, int) { CheckedChannel(channelIndex); }
void Synth::SoftPedal(int channelIndex, unsigned char, int) { CheckedChannel(channelIndex); }
void Synth::AllSoundOff(int channelIndex, int) { CheckedChannel(channelIndex); }

void Synth::AllNotesOff(int channelIndex, int)
{
    CheckedChannel(channelIndex);
    SilenceChannel(channelIndex);
}

// Splicing relinks the list node without allocating or copying. The iterator stays valid but now
// belongs to freeVoices, so a loop over activeVoices must take its next position before calling
// this.
void Synth::MoveToFree(std::list<Voice*>::iterator it)
{
    freeVoices.splice(freeVoices.end(), activeVoices, it);
}

// Takes a voice out of play at once, whatever its state. The iterator must point into
// activeVoices.
void Synth::StopAndFree(std::list<Voice*>::iterator it)
{
    Voice* voice = *it;
    // Clear the waiting note first: otherwise PostRender could restart the
    // voice with it and then the voice is freed while it plays.
    voice->ClearStolen(voice->stolenNote);
    voice->StopNote();
    voice->Render();
    // The result is not needed here: the voice goes to the free list in any case. In the synth's
    // Render the same result decides whether it goes.
    voice->PostRender();
    voice->Free();
    MoveToFree(it);
}

// Stops the channel's voices and also cancels notes that wait on voices still playing for another
// channel; those voices themselves play on.
void Synth::SilenceChannel(int channelIndex)
{
    for (auto it = activeVoices.begin(); it != activeVoices.end();) {
        const auto next = std::next(it);
        Voice* voice = *it;
        // A waiting note for this channel must not start later.
        if (voice->HasWaitingNote() && voice->stolenNote.channel == channelIndex)
            voice->ClearStolen(voice->stolenNote);
        if (voice->note.channel == channelIndex)
            StopAndFree(it);
        it = next;
    }
}

// ---------------------------------------------------------------------------
// Notes

void Synth::NoteOn(Note note, int velocity, int offset)
{
    note.channel = MapChannel(note.channel);
    SynthChannel& channel = CheckedChannel(note.channel);
    if (!IsKey(note.key) || !IsDataByte(velocity))
        return;
    // Worked out before this key is marked as down, so it tells whether other keys were held.
    // Pressing 60 alone leaves it true and starts a voice; pressing 64 while 60 is down makes it
    // false, which lets StartVoice glide.
    noKeyHeld = true;
    for (int k = 0; k < kNumKeys; ++k) {
        if (channel.keyDown[k]) {
            noKeyHeld = false;
            break;
        }
    }
    channel.keyDown[note.key] = 1;
    // The note keeps the pressed key and only the played key is transposed: with an offset of 12,
    // key 60 plays as 72. The later NoteOff compares the pressed key, so it finds the voice even
    // if the offset has changed meanwhile.
    StartVoice(&channel, note, note.key + channel.keyOffset, velocity, offset, true);
}

void Synth::NoteOff(Note note, int velocity, int offset)
{
    // Returns before keyDown is cleared, so a key released while this is set stays marked as held.
    // The flag guards no other data, so relaxed order is enough.
    if (noteOffDisabled.load(std::memory_order_relaxed))
        return;
    note.channel = MapChannel(note.channel);
    SynthChannel& channel = CheckedChannel(note.channel);
    if (!IsKey(note.key) || !IsDataByte(velocity))
        return;
    channel.keyDown[note.key] = 0;
    int playedKey = note.key + channel.keyOffset;
    // Used for zones started by the release when no playing voice matches. Otherwise the matching
    // voice's own velocity replaces it, the last match in the list counting.
    int releaseVelocity = 64;

    // Even with nothing sounding, zones that answer a note-off may have to start.
    if (activeVoices.empty()) {
        StartVoice(&channel, note, playedKey, releaseVelocity, offset, false);
        return;
    }

    Note restart = note;
    bool restartAsNoteOn = false;
    for (Voice* voice : activeVoices) {
        if (!portaMode) {
            if (IsPlaying(voice) && SameNote(voice->note, note)) {
                voice->NoteOff(velocity, offset);
                releaseVelocity = voice->velocity;
            }
        } else if (IsPlaying(voice) && voice->note.channel == note.channel) {
            // A gliding voice returns to a key still held, or is released
            // when none is.
            releaseVelocity = voice->velocity;
            // The scan goes upward, so the lowest held key wins. If 60 and 64 are down and 64 is
            // released, the restart becomes a note-on for 60; with noKeyHeld false, StartVoice
            // then glides back to 60 when the zone has portamento.
            noKeyHeld = true;
            int held = -1;
            for (int k = 0; k < kNumKeys; ++k) {
                if (channel.keyDown[k]) {
                    held = k;
                    break;
                }
            }
            if (held >= 0) {
                noKeyHeld = false;
                restart = Note{note.channel, held};
                playedKey = held + channel.keyOffset;
                restartAsNoteOn = true;
            } else {
                voice->NoteOff(velocity, offset);
            }
        }
        // A note released before its stolen voice came free never starts.
        voice->ClearStolen(note);
    }
    // Starts after the loop, because StartVoice can append to and reorder activeVoices. Without a
    // glide back to a held key this is a note-off start, for zones that answer one.
    StartVoice(&channel, restart, playedKey, releaseVelocity, offset, restartAsNoteOn);
}

// Glides the channel's playing voices to the key instead of starting new ones. They are given the
// zone and the key but not the note, which is why NoteOff matches by channel while portaMode is
// set.
void Synth::NotePorta(Zone* zone, Voice*, Note note, int key, int, int)
{
    note.channel = MapChannel(note.channel);
    CheckedChannel(note.channel);
    for (Voice* voice : activeVoices)
        if (IsPlaying(voice) && voice->note.channel == note.channel)
            voice->NoteRePitch(zone, key);
}

// Returns true only if a free voice was started; a glide, a steal and a dropped note return false.
// The same walk serves note-ons and note-offs, and CheckZone decides which zones answer.
bool Synth::StartVoice(SynthChannel* channel, Note note, int key, int velocity, int offset,
                       bool noteOn)
{
    if (!channel || !channel->instrument)
        return false;
    Instrument* instrument = channel->instrument;
    // Gets the pressed key, not the transposed one. When it returns true the message is used up
    // and no voice starts.
    if (instrument->UpdateActiveArticulation(note.key, velocity, noteOn, channel))
        return false;
    triggerManager->Update();

    bool started = false;
    for (Articulation* articulation : instrument->articulations) {
        // A group id of -1 means no group, so such an articulation is not filtered. Others take
        // part only while their group is active.
        if (articulation->groupId != -1 &&
            !instrument->activeGroups.contains(articulation->groupId)) {
            articulation->Deactivate();
            continue;
        }
        if (key < articulation->keyLow || key > articulation->keyHigh)
            continue;
        for (Layer* layer : articulation->layers) {
            for (Region* region : layer->regions) {
                for (Zone* zone : region->zones) {
                    zone->Activate();
                    if (!zone->CheckZone(key, velocity, noteOn) || !IsValidZoneType(zone))
                        continue;
                    // One flag for the whole synth, set by the latest zone that passed the checks;
                    // NoteOff reads it to choose between matching by note and by channel.
                    portaMode = zone->GetPortamento() > 0.0f;
                    // A glide needs a note-on, an active voice to bend and another key already
                    // held. It ends the whole walk, so no further zone is looked at for this note.
                    if (portaMode && noteOn && !activeVoices.empty() && !noKeyHeld) {
                        NotePorta(zone, nullptr, note, key, velocity, offset);
                        return false;
                    }

                    // Read again for each zone, since an earlier zone of the same note may have
                    // taken the last free voice.
                    const bool haveFree = !freeVoices.empty();
                    Voice* exclusive = nullptr;
                    const int group = zone->exclusiveGroup;
                    // Group 0 means that the zone chokes nothing.
                    if (group != 0) {
                        exclusive = channel->exclusiveGroups.Find(group);
                        // Only a voice that still plays a zone of this group
                        // on this channel is choked.
                        if (exclusive &&
                            (exclusive->state == Voice::kFree || exclusive->channel != channel ||
                             !exclusive->zone || exclusive->zone->exclusiveGroup != group)) {
                            channel->exclusiveGroups.EraseGroup(group);
                            exclusive = nullptr;
                        }
                    }
                    if (exclusive) {
                        exclusive->NoteOff(velocity, offset);
                        // With no free voice, the choked voice itself is handed to StealVoice as
                        // the one to take over, so no unrelated note is lost.
                        if (!haveFree) {
                            exclusive->StopNote();
                            StealVoice(zone, note, key, velocity, exclusive);
                            continue;
                        }
                        // The choked note sounds up to the frame this one
                        // starts on.
                        exclusive->StopNoteAt(offset);
                    } else if (!haveFree) {
                        StealVoice(zone, note, key, velocity, nullptr);
                        continue;
                    }
                    Voice* voice = freeVoices.front();
                    // Appending at the end keeps activeVoices in order of start, oldest first.
                    // StealVoice relies on that order for its age term.
                    activeVoices.splice(activeVoices.end(), freeVoices, freeVoices.begin());
                    voice->NoteOn(zone, note, key, velocity, offset);
                    started = true;
                }
            }
        }
    }
    return started;
}

// Hands the note to an active voice, which holds it as its waiting note. Voices that have a
// waiting note already or are finished cannot be chosen.
void Synth::StealVoice(Zone* zone, Note note, int key, int velocity, Voice* preferred)
{
    auto chosen = activeVoices.end();
    auto isCandidate = [](const Voice* voice) {
        return !voice->HasWaitingNote() && !voice->finished;
    };
    if (preferred) {
        for (auto it = activeVoices.begin(); it != activeVoices.end(); ++it) {
            if (*it == preferred) {
                // If the preferred voice cannot take the note, no other voice is tried and the
                // note is dropped.
                if (isCandidate(preferred))
                    chosen = it;
                break;
            }
        }
    } else {
        double best = 1e100;
        int position = 1;
        for (auto it = activeVoices.begin(); it != activeVoices.end(); ++it) {
            Voice* voice = *it;
            if (!isCandidate(voice))
                continue;
            // The lowest score is taken: low priority and early start make a voice cheap, and 5000
            // is added unless it plays the same note. With a priority of 10 each, two older voices
            // on other keys score 5015 and 5020, and a third on the same key scores 25 and is
            // chosen. Without that third voice the oldest goes.
            double score = double(voice->Priority()) + 5.0 * position;
            ++position;
            if (!SameNote(voice->note, note))
                score += 5000.0;
            if (best > score) {
                best = score;
                chosen = it;
            }
        }
    }
    if (chosen == activeVoices.end())
        return;
    (*chosen)->Stolen(zone, note, key, velocity);
    // The stolen voice now counts as the newest, so the next search finds older voices first.
    activeVoices.splice(activeVoices.end(), activeVoices, chosen);
}

// ---------------------------------------------------------------------------
// Control update and render

bool Synth::HasSoundingVoices() const { return !activeVoices.empty(); }

void Synth::ControlUpdate()
{
    // While no voice is active the LFOs stand still as well.
    if (activeVoices.empty())
        return;
    // An instrument held by several channels, or by both synths, advances
    // its LFOs once per control block. Without an engine there is no block
    // count and every call advances them.
    const uint64_t block = engine ? engine->controlBlocks : 0;
    for (int c = 0; c < numChannels; ++c) {
        Instrument* instrument = channels[size_t(c)].instrument;
        if (!instrument || (engine && instrument->lfoControlBlock == block))
            continue;
        instrument->lfoControlBlock = block;
        for (LFO& lfo : instrument->lfos)
            lfo.Update(this);
    }
    for (Voice* voice : activeVoices)
        voice->ControlUpdate();
}

void Synth::Render()
{
    for (auto it = activeVoices.begin(); it != activeVoices.end();) {
        const auto next = std::next(it);
        Voice* voice = *it;
        voice->Render();
        // A true result means the voice is done, and it goes back to the free list.
        if (voice->PostRender())
            MoveToFree(it);
        it = next;
    }
    // Channels are mixed after all voices have rendered, and also when no voice is active.
    for (int c = 0; c < numChannels; ++c)
        channels[size_t(c)].Mix();
}

// ---------------------------------------------------------------------------
// Instrument LFOs and effects

LFOParams* Synth::GetLFOParams(const int& index)
{
    if (index < 0 || index >= Instrument::kNumLFOs)
        return nullptr;
    // The first channel that has an instrument answers for the whole synth, and RestartLFO picks
    // its instrument in the same way. The pointer leads into that instrument, so it must not be
    // kept beyond the instrument's unloading.
    for (int c = 0; c < numChannels; ++c)
        if (Instrument* instrument = channels[size_t(c)].instrument)
            return &instrument->lfoParams[size_t(index)];
    return nullptr;
}

void Synth::RestartLFO(int index)
{
    if (index < 0 || index >= Instrument::kNumLFOs)
        return;
    for (int c = 0; c < numChannels; ++c) {
        if (Instrument* instrument = channels[size_t(c)].instrument) {
            instrument->lfos[size_t(index)].Start(this, &instrument->lfoParams[size_t(index)]);
            return;
        }
    }
}

// Without an engine there is no mixer: the effect getters below then return 0 or false, and the
// setters do nothing.
EffectsMixer* Synth::GetEffectsMixer() const { return engine ? engine->effectsMixer : nullptr; }

double Synth::GetEffectParameter(const int& effect, const int& parameter) const
{
    const EffectsMixer* mixer = GetEffectsMixer();
    return mixer ? mixer->GetEffectParameter(effect, parameter) : 0.0;
}

void Synth::SetEffectParameter(const int& effect, const int& parameter, const float& value)
{
    if (EffectsMixer* mixer = GetEffectsMixer())
        mixer->SetEffectParameter(effect, parameter, value);
}

bool Synth::GetIsEffectEnabled(const int& effect) const
{
    const EffectsMixer* mixer = GetEffectsMixer();
    return mixer ? mixer->GetIsEffectEnabled(effect) : false;
}

void Synth::SetEffectEnable(const int& effect, bool on)
{
    if (EffectsMixer* mixer = GetEffectsMixer())
        mixer->SetEffectEnable(effect, on);
}

// ---------------------------------------------------------------------------
// Editor services

void Synth::StopVoicesOfZones(Zone* const* first, Zone* const* last)
{
    for (auto it = activeVoices.begin(); it != activeVoices.end();) {
        const Voice* voice = *it;
        // The loop steps on before StopAndFree moves the node into the other list.
        const auto current = it++;
        if (std::find(first, last, voice->zone) != last ||
            (voice->stolenZone && std::find(first, last, voice->stolenZone) != last))
            StopAndFree(current);
    }
}

// Plays one zone on channel 0 without looking at the instrument tree. A preview takes a free voice
// or fails; it does not steal one from a sounding note.
bool Synth::PreviewZone(Zone* zone, bool on)
{
    if (!zone || numChannels <= 0)
        return false;
    if (on) {
        zone->Activate();
        if (freeVoices.empty())
            return false;
        // Key ranges come from files and the editor: the middle is worked
        // out wide (int32 sums can overflow) and kept to a MIDI key, since
        // voices index their tables with it.
        const int64_t middle = int64_t(zone->keyLow) + channels[0].keyOffset +
                               (int64_t(zone->keyHigh) - zone->keyLow) / 2;
        // Keys 60 to 72 with no offset give 66. Keys 120 to 127 with an offset of 12 give 120 + 12
        // + 3 = 135, which is kept to 127.
        const int key = int(std::clamp<int64_t>(middle, 0, kNumKeys - 1));
        Voice* voice = freeVoices.front();
        activeVoices.splice(activeVoices.end(), freeVoices, freeVoices.begin());
        voice->NoteOn(zone, Note{0, key}, key, 127, 0);
        return true;
    }
    for (Voice* voice : activeVoices) {
        // Compared by object id, so a different zone object with the same id also finds the voice.
        // Only the first match is released.
        if (voice->zone && voice->zone->GetObjectID() == zone->GetObjectID()) {
            zone->Deactivate();
            voice->NoteOff(64, 0);
            voice->ClearStolen(voice->note);
            return true;
        }
    }
    return false;
}

namespace {

// Calls visit on every zone of the instrument whose articulation's key range
// holds key, in tree order, until visit returns false.
template <typename Visit> void WalkZonesForKey(Instrument* instrument, int key, Visit visit)
{
    for (Articulation* articulation : instrument->articulations) {
        if (key < articulation->keyLow || key > articulation->keyHigh)
            continue;
        for (Layer* layer : articulation->layers)
            for (Region* region : layer->regions)
                for (Zone* zone : region->zones)
                    if (!visit(zone))
                        return;
    }
}

} // namespace

// Appends to the caller's list without clearing it. The walk ends at the first zone holding the
// key that is not a sample zone or has no data; the result is then false, though zones found
// before it stay in the list.
bool Synth::GetZonesForNote(int note, std::list<Zone*>* zones)
{
    if (numChannels <= 0 || !zones || !channels[0].instrument)
        return false;
    const int key = note + channels[0].keyOffset;
    bool appended = false;
    bool stopped = false;
    WalkZonesForKey(channels[0].instrument, key, [&](Zone* zone) {
        if (!zone->HoldsKey(key))
            return true;
        if (zone->GetKind() != ZoneKind::kSample || !zone->HasSampleData()) {
            stopped = true;
            return false;
        }
        zones->push_back(zone);
        appended = true;
        return true;
    });
    return appended && !stopped;
}

// Finds the first zone in tree order that would answer a note-on at velocity 127. On failure *zone
// is null and resonator is left as it was.
bool Synth::GetZoneForNote(int note, Zone** zone, bool& resonator)
{
    if (!zone)
        return false;
    *zone = nullptr;
    if (numChannels <= 0 || !channels[0].instrument)
        return false;
    const int key = note + channels[0].keyOffset;
    WalkZonesForKey(channels[0].instrument, key, [&](Zone* candidate) {
        if (!candidate->AnswersNoteOn(key, 127))
            return true;
        *zone = candidate;
        return false;
    });
    if (!*zone)
        return false;
    resonator = (*zone)->GetKind() == ZoneKind::kResonator;
    return true;
}

// With an engine the folders are those of its context, so synths on the same engine share them;
// without one the synth uses its own.
SampleFolders& Synth::Folders() { return engine ? engine->context.folders : ownFolders_; }

} // namespace corvane
