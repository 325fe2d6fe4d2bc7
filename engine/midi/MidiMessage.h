// MIDI message and note values passed between the host boundary, the MIDI
// dispatchers and the synths.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace corvane {

// One decoded MIDI message. A plain 8-byte value without a constructor:
// callers fill every field.
struct MidiMessage {
    int channel;     // 0-15; 255 for system messages (status 0xF0 and above)
    uint8_t status;  // the whole status byte as received (0x80-0xFF)
    uint8_t type;    // status & 0xF0, or the whole status from 0xF0 up
    uint8_t data1;   // key, controller, program, bend LSB, pressure
    uint8_t data2;   // velocity, controller value, poly pressure, bend MSB; 0 when none
};
static_assert(sizeof(MidiMessage) == 8);

// The message of a status byte and the data bytes that came with it (0 for
// one that did not): a channel message (below 0xF0) has the status's low
// nibble as its channel and its high nibble as its type; a system message
// has the whole status as its type and channel 255. The bytes are kept as
// they are; the dispatcher checks them. Any thread.
constexpr MidiMessage MakeMidiMessage(uint8_t status, uint8_t data1, uint8_t data2)
{
    const bool system = status >= 0xF0;
    return MidiMessage{system ? 255 : status & 0x0F, status,
                       static_cast<uint8_t>(system ? status : status & 0xF0), data1, data2};
}

// A note as synths and voices pass it around, by value.
struct Note {
    int channel;  // MIDI channel
    int key;      // MIDI key 0-127
};
static_assert(sizeof(Note) == 8);

// Diagnostics: status, data1 and data2 as two-digit lower-case hex numbers,
// each followed by a blank; the stream is left in decimal with fill '0'.
std::ostream& operator<<(std::ostream& out, const MidiMessage& msg);

} // namespace corvane
