/*
 * Keeps an instrument's pads, routes host notes to them and passes editor strikes to the audio
 * thread. A note goes through the learn map to a pad id, and from the id to a pad by linear
 * search. Strikes take a separate path through the queue, which Queue fills and TakeQueued drains.
 */
#include "plugin/PadBank.h"

#include "plugin/HostText.h"

using corvane::MidiMessage;

namespace {

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr int kFirstDefaultNote = 24;
constexpr int kPastLastDefaultNote = 88;

} // namespace

CPadTrigger* PadBank::ById(long id) const
{
    for (const std::unique_ptr<CPadTrigger>& pad : pads_)
        if (pad->padID == id)
            return pad.get();
    return nullptr;
}

CPadTrigger* PadBank::GetOrCreate(long id)
{
    if (CPadTrigger* pad = ById(id))
        return pad;
    auto pad = std::make_unique<CPadTrigger>(owner_);
    pad->padID = int(id);
    int note = nextDefaultNote_;
    // 64 new pads use up 24..87, so the 65th starts again at 24.
    if (note >= kPastLastDefaultNote || note < kFirstDefaultNote)
        note = kFirstDefaultNote;
    nextDefaultNote_ = note + 1;
    // The new pad's map is empty, so toggling the note adds it; a velocity of 0 would be ignored.
    pad->ProcessMessage(MidiMessage{0, kNoteOn, kNoteOn, uint8_t(note), 100});
    pad->note = note;
    noteNames_[note] = "Empty";
    pads_.push_back(std::move(pad));
    return pads_.back().get();
}

void PadBank::MakeDefaultPads()
{
    for (int id = 1; id <= kNumPads; ++id) {
        GetOrCreate(id);
        learnMap_[id] = MidiMessage{0, 0, 0, uint8_t(id - 1), 0};
    }
}

long PadBank::LearnedId(const MidiMessage& message) const
{
    if (message.type != kNoteOn && message.type != kNoteOff)
        return -1;
    // std::map iterates in ascending key order, which is what makes the lowest id win; only the
    // note is compared, not the type or velocity.
    for (const auto& [id, learned] : learnMap_)
        if (learned.data1 == message.data1)
            return id;
    return -1;
}

long PadBank::PadIdOfNote(const MidiMessage& message) const
{
    const long id = LearnedId(message);
    return id >= 0 && ById(id) ? id : -1;
}

std::string PadBank::LearnPresetName() const
{
    std::string name = learnPresetName_;
    kiv::ForwardSlashes(name);
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool PadBank::Queue(const MidiMessage* messages, std::size_t count)
{
    return queue_.PushAll(messages, count);
}

bool PadBank::TakeQueued(MidiMessage& message)
{
    return queue_.Pop(message);
}
