// The instrument object's pad bank: the 64 pads, the learn map that maps
// notes onto them, and the default notes new pads play.
#include "plugin/SynthVST.h"

#include "plugin/HostText.h"

#include <algorithm>
#include <memory>

using corvane::MidiMessage;

namespace {

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;

} // namespace

// ---- Pads and the learn map ------------------------------------------------

CPadTrigger* synthVST::GetPadTriggerByID(long id) const
{
    for (CPadTrigger* pad : pads_)
        if (pad->padID == id)
            return pad;
    return nullptr;
}

CPadTrigger* synthVST::GetOrCreatePadTrigger(long id)
{
    if (CPadTrigger* pad = GetPadTriggerByID(id))
        return pad;
    auto pad = std::make_unique<CPadTrigger>(this);
    pad->padID = int(id);
    // Each instrument numbers its own pads: another instrument made at the
    // same time on another thread takes nothing from this one's notes.
    int note = nextDefaultNote_;
    if (note >= 88 || note < 24)
        note = 24;
    nextDefaultNote_ = note + 1;
    pad->ProcessMessage(MidiMessage{0, kNoteOn, kNoteOn, uint8_t(note), 100});
    pad->note = note;
    noteNames_[note] = "Empty";
    pads_.push_back(pad.get());
    return pad.release();
}

void synthVST::updateLearnSubscriberData()
{
    for (int id = 1; id <= kNumPads; ++id) {
        GetOrCreatePadTrigger(id);
        learnMap_[id] = MidiMessage{0, 0, 0, uint8_t(id - 1), 0};
    }
}

long synthVST::PadTriggerIDFromNote(const MidiMessage& message) const
{
    if (message.type != kNoteOn && message.type != kNoteOff)
        return -1;
    for (const auto& [id, learned] : learnMap_)
        if (learned.data1 == message.data1)
            return GetPadTriggerByID(id) ? id : -1;
    return -1;
}

void synthVST::notifyLearnSubscribers(const MidiMessage& message, const int& sampleOffset)
{
    if (message.type != kNoteOn && message.type != kNoteOff)
        return;
    const auto learned =
        std::find_if(learnMap_.begin(), learnMap_.end(),
                     [&](const auto& entry) { return entry.second.data1 == message.data1; });
    if (learned == learnMap_.end())
        return;
    const float value = message.type == kNoteOff ? 0.0f : float(message.data2) / 127.0f;
    CPadTrigger* pad = GetPadTriggerByID(learned->first);
    if (!pad)
        return;
    PostDisplay(DisplayUpdate::kPad, learned->first, message, value);
    pad->OnEvent(message, sampleOffset);
}

std::string synthVST::GetLearnPresetName() const
{
    std::string name = learnPresetName_;
    kiv::ForwardSlashes(name);
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

