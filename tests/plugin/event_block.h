// A block of MIDI events as a host hands it to an instrument's
// processEvents, for the tests and fuzz harnesses that play the plug-in.
#pragma once

#include "plugin/vst/VstInterface.h"

#include <cstdint>
#include <vector>

// Events as a host hands them over: a block of MIDI events.
class EventBlock {
public:
    EventBlock& Add(uint8_t status, uint8_t data1, uint8_t data2, int deltaFrames = 0)
    {
        VstMidiEvent e{};
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        e.deltaFrames = deltaFrames;
        e.midiData[0] = char(status);
        e.midiData[1] = char(data1);
        e.midiData[2] = char(data2);
        midi_.push_back(e);
        return *this;
    }
    VstEvents* Events()
    {
        storage_.assign(sizeof(VstEvents) + midi_.size() * sizeof(VstEvent*), 0);
        auto* events = reinterpret_cast<VstEvents*>(storage_.data());
        events->numEvents = VstInt32(midi_.size());
        // The list runs past the record's two declared slots: address it
        // from its first slot, as a host's longer allocation is.
        VstEvent** slots = events->events;
        for (size_t i = 0; i < midi_.size(); ++i)
            slots[i] = reinterpret_cast<VstEvent*>(&midi_[i]);
        return events;
    }
    void Clear() { midi_.clear(); }

private:
    std::vector<VstMidiEvent> midi_;
    std::vector<unsigned char> storage_;
};
