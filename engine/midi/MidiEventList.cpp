#include "engine/midi/MidiEventList.h"

#include "engine/midi/MidiFileParser.h"

#include <algorithm>

namespace corvane {

namespace {

// Takes every message the player dispatches and stamps it with the time of
// the event being played (the player's next-event time while it plays it).
class EventCollector : public MidiReceiver {
public:
    EventCollector(const MidiFileParser& player, std::vector<TimedMidiEvent>& out)
        : player_(player), out_(out)
    {
    }
    int GetNumChannels() const override { return 16; }
    void NoteOn(Note note, int velocity, int) override { Add(0x90, note.channel, note.key, velocity); }
    void NoteOff(Note note, int velocity, int) override { Add(0x80, note.channel, note.key, velocity); }
    void SetPolyPressure(int channel, int key, unsigned char value) override
    {
        Add(0xA0, channel, key, value);
    }
    void ControlChange(int channel, int controller, unsigned char value) override
    {
        Add(0xB0, channel, controller, value);
    }
    void ProgramChange(int channel, unsigned char program) override { Add(0xC0, channel, program, 0); }
    void SetChannelPressure(int channel, unsigned char value) override { Add(0xD0, channel, value, 0); }
    void SetPitchBend(int channel, unsigned short value) override
    {
        Add(0xE0, channel, value & 0x7F, (value >> 7) & 0x7F);
    }

private:
    void Add(int type, int channel, int data1, int data2)
    {
        TimedMidiEvent event;
        event.seconds = player_.nextEventTime;
        event.status = uint8_t(type | (channel & 0x0F));
        event.data1 = uint8_t(data1 & 0x7F);
        event.data2 = uint8_t(data2 & 0x7F);
        out_.push_back(event);
    }

    const MidiFileParser& player_;
    std::vector<TimedMidiEvent>& out_;
};

} // namespace

std::vector<TimedMidiEvent> ListMidiFileEvents(const char* path)
{
    std::vector<TimedMidiEvent> events;
    MidiFileParser player(path);
    EventCollector collector(player, events);
    player.AttachSynth(&collector);
    // Step the clock straight to each event. The small margin keeps rounding
    // in time + (next - time) from stopping just short of it; each event's
    // time comes from the player's tick count, so the margin never adds up.
    constexpr double kMargin = 1e-9;
    while (!player.finished)
        player.Process(std::max(0.0, player.nextEventTime - player.time) + kMargin);
    player.DetachSynth(&collector);
    return events;
}

} // namespace corvane
