// Every channel event of a standard MIDI file with the time it falls due, in
// the order the file player plays them: for tools that render a file offline
// and place each event on its own sample. The file is read by the player
// itself (MidiFileParser), so both agree on tempo changes, running status and
// track ends. Program changes are skipped, as the player skips them; a note-on
// of velocity 0 is listed as a note-off.
//
// Threads: any thread; touches nothing shared.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane {

struct TimedMidiEvent {
    double seconds = 0.0;  // from the start of the file
    uint8_t status = 0;    // type | channel
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

// Throws MidiParserException as MidiFileParser does for a file it cannot
// read or play.
std::vector<TimedMidiEvent> ListMidiFileEvents(const char* path);

} // namespace corvane
