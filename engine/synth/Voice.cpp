/*
 * Keeps one voice's note bookkeeping while derived classes make the sound. NoteOn binds the
 * channel and enters the started state. PostRender, run after each render, moves the voice on to
 * sounding, carries out a release that waited for the first render, and once finished is set
 * either starts the waiting note or frees the voice. NoteOff leaves a pedal-held note to
 * SustainPedal and one with a positive offset to the derived render. Leaving a group goes through
 * the bound channel, so it has to happen before NoteOn binds a new one.
 */
#include "engine/synth/Voice.h"

#include "engine/synth/Synth.h"
#include "engine/synth/SynthChannel.h"
#include "engine/synth/SynthEngine.h"
#include "engine/model/Zone.h"

namespace corvane {

void Voice::Init(Synth* owner, AudioBuffer* renderBuffer)
{
    synth = owner;
    route.timing = owner ? owner->engine : nullptr;
    route.source = renderBuffer;
    startOffset = 0;
    releaseOffset = 0;
}

void Voice::LeaveExclusiveGroup()
{
    if (channel)
        channel->exclusiveGroups.Erase(this);
}

bool Voice::NoteOn(Zone* playZone, Note playNote, int playKey, int playVelocity, int offset)
{
    // A restarted voice leaves the group of the note it played before.
    LeaveExclusiveGroup();
    zone = playZone;
    note = playNote;
    key = playKey;
    velocity = playVelocity;
    startOffset = offset;
    releaseOffset = 0;
    noteOffReceived = false;
    releasePending = false;
    finished = false;
    stolenNote = Note{-1, -1};
    stolenZone = nullptr;
    channel = synth ? synth->GetChannel(playNote.channel) : nullptr;
    route.destination = channel ? channel->buffer : nullptr;
    state = kStarted;
    if (!channel) {
        // Nothing to play into: the voice ends at its first render.
        finished = true;
        return false;
    }
    if (zone && zone->exclusiveGroup != 0)
        channel->exclusiveGroups.Set(zone->exclusiveGroup, this);
    return StartNote();
}

bool Voice::NoteOff(int offVelocity, int offset)
{
    if (state == kReleasing)
        return false;
    noteOffVelocity = offVelocity;
    releaseOffset = offset;
    noteOffReceived = true;
    // noteOffReceived is already set, so SustainPedal can release the note when the pedal comes
    // up.
    if (channel && channel->sustain)
        return false;
    if (state == kStarted) {
        releasePending = true;
        return false;
    }
    if (offset > 0)
        return true;
    DoRelease();
    return true;
}

void Voice::DoRelease()
{
    if (state == kReleasing)
        return;
    state = kReleasing;
    // Runs while zone is still set; the zone is dropped only after the derived voice has begun its
    // release.
    ReleaseNote();
    LeaveExclusiveGroup();
    zone = nullptr;
}

void Voice::Stolen(Zone* nextZone, Note nextNote, int nextKey, int nextVelocity)
{
    stolenZone = nextZone;
    stolenNote = nextNote;
    stolenKey = nextKey;
    stolenVelocity = nextVelocity;
    stolenFlagA = false;
    stolenFlagB = false;
    // The stopping note no longer stands for its group.
    LeaveExclusiveGroup();
    const bool wasFinished = finished;
    StopNote();
    finished = wasFinished;
}

void Voice::SustainPedal()
{
    if (!channel)
        return;
    if (!channel->sustain) {
        if (noteOffReceived && !releasePending)
            DoRelease();
    } else if (state == kReleasing && !finished && CatchSustainPedal()) {
        // noteOffReceived stays true, so the next pedal-up releases the caught note again.
        state = kSounding;
    }
}

bool Voice::ClearStolen(Note which)
{
    if (stolenNote.channel == which.channel && stolenNote.key == which.key) {
        stolenNote = Note{-1, -1};
        stolenZone = nullptr;
        return true;
    }
    return false;
}

bool Voice::PostRender()
{
    if (state == kStarted)
        state = kSounding;
    if (releasePending && releaseOffset < 1) {
        releasePending = false;
        DoRelease();
    }
    if (!finished)
        return false;
    if (HasWaitingNote()) {
        // The stolen fields are passed by value, since NoteOn clears stolenNote and stolenZone. If
        // the channel does not exist, NoteOn sets finished again and the next PostRender frees the
        // voice.
        NoteOn(stolenZone, stolenNote, stolenKey, stolenVelocity, 0);
        return false;
    }
    Free();
    return true;
}

void Voice::Free()
{
    LeaveExclusiveGroup();
    state = kFree;
    zone = nullptr;
    stolenZone = nullptr;
    stolenNote = Note{-1, -1};
    releasePending = false;
}

} // namespace corvane
