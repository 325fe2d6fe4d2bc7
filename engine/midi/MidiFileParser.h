// Standard MIDI file player. MidiFileParser reads a file's header and track
// chunks, keeps one MidiTrackParser per track, and each time it is told how
// many seconds have passed sends every event that has fallen due, in time
// order across all tracks (the lower track first on a tie), to the synths
// attached to that event's track. Tempo meta-events change the speed of all
// tracks; system-exclusive data and other meta-events are skipped. Program
// changes are read but not passed on: a synth would load an instrument for
// them, and the player runs on the audio thread.
//
// The whole file is read into memory by the constructor, so playing it does
// no file I/O and allocates nothing. Each track reads only its own chunk:
// whatever lengths its events claim, a track ends where its chunk ends.
//
// Threads: construction, destruction, Reset, SetTempo and the Attach calls
// run on the UI thread while rendering is held off; Process runs on the
// thread that renders (the audio thread when the engine drives it).
#pragma once

#include "engine/io/Serializable.h"
#include "engine/midi/MidiParser.h"
#include "engine/midi/MidiReceiver.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace corvane {

class MidiFileParser;

// A read-only stream buffer over bytes owned elsewhere. Seeks outside the
// bytes fail; reading stops at their end.
class ByteSpanBuffer : public std::streambuf {
public:
    ByteSpanBuffer() = default;
    void Assign(const char* begin, size_t size);
    // Read position, counted from the first byte.
    size_t Offset() const { return size_t(gptr() - eback()); }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
};

// One track of a MIDI file: its own bytes, its clock in ticks and the synths
// its channel events go to (the `synths` list of MidiParser, not owned).
class MidiTrackParser : public MidiStreamParser {
public:
    MidiTrackParser();
    MidiTrackParser(const MidiTrackParser&) = delete;
    MidiTrackParser& operator=(const MidiTrackParser&) = delete;

    // UI thread. The track's body is the length bytes at body; start is the
    // body's offset in the file (kept for diagnostics).
    void Init(MidiFileParser* owner, const char* body, long long start, unsigned int length);

    // Reads a variable-length quantity of at most four bytes at the read
    // position. Returns false when the track's bytes run out first; throws
    // MidiParserException ("Error in file format") for a fifth byte.
    bool ReadVarLen(unsigned int& value);
    // Reads the delta time before the next event: next tick = current tick +
    // delta. A track whose bytes run out here has ended.
    void ReadDelta();
    // Audio thread. Plays the event at the read position and reads the delta
    // after it. Returns true when the track has just ended.
    bool ProcessEvent();
    // Audio thread. Reads a meta-event (the read position at its 0xFF);
    // applies a tempo to the owner. Returns the ended flag.
    bool ProcessMetaEvent();
    // Audio thread. Skips a system-exclusive event (0xF0 or 0xF7, a length
    // and that many bytes).
    void ProcessSysEx();
    // UI thread: back to the first event.
    void Reset();

    // Bytes of this track left from the read position.
    size_t Remaining() const { return position < length ? size_t(length - position) : 0; }

    MidiFileParser* owner = nullptr;
    uint64_t currentTick = 0;  // tick of the last processed event
    uint64_t nextTick = 0;     // tick of the next event
    uint32_t delta = 0;        // the last delta time read
    long long start = 0;       // file offset of the track body
    uint64_t position = 0;     // next unread byte, counted from the body's start
    uint32_t length = 0;       // body length from the chunk header
    bool ended = false;

private:
    // Seeks the stream to `position`, clearing any state a failed read left.
    void SeekToPosition();
    // Ends the track where its bytes run out.
    void End();
    // The next byte of the track, or false at its end.
    bool NextByte(unsigned char& byte);

    ByteSpanBuffer buffer_;
    std::istream input_;
};

class MidiFileParser : public velmora::Identifier, public MidiFilePlayer {
public:
    // Microseconds per quarter note until the file says otherwise.
    static constexpr uint32_t kDefaultTempo = 500000;

    // UI thread. Reads the file and its header, finds every track and each
    // track's first event. Throws MidiParserException with the engine's
    // texts: "File open failed" (no such file, or not a regular file: a
    // folder, pipe or device), "Error reading file" (the file ends before
    // the header, a track chunk or a track's body), "Error in file format"
    // (no "MThd", a header shorter than six bytes, a division of 0, a delta
    // of more than four bytes), "SMTPE time format is not supported", "No
    // tracks found in MIDI file".
    explicit MidiFileParser(const char* path);
    MidiFileParser(const MidiFileParser&) = delete;
    MidiFileParser& operator=(const MidiFileParser&) = delete;
    ~MidiFileParser() override;

    // Audio thread. Advances the clock by seconds and plays every event due
    // by then. A tempo event whose length is not 3 throws MidiParserException
    // ("Invalid tempo meta-event in file"); an exception leaves the player
    // at the event that failed. Seconds that are negative or not a number
    // change nothing.
    void Process(double seconds) override;
    // Chooses the track whose event comes next and computes its time.
    void FindNextEvent();
    // UI thread, rendering held off: rewinds to the start and clears the
    // failed mark; the tempo keeps its last value.
    void Reset();
    // Microseconds per quarter note; sets the seconds per tick.
    void SetTempo(unsigned int microsecondsPerQuarter);
    // UI thread, rendering held off. The synth must stay alive while the
    // player can play into it. A null synth is ignored.
    void AttachSynth(MidiReceiver* synth);
    // As AttachSynth, for one track; a track number outside 0..track count-1
    // changes nothing.
    void AttachSynthToTrack(MidiReceiver* synth, int track);
    // UI thread, rendering held off: removes the synth from every track.
    void DetachSynth(MidiReceiver* synth) override;

    // Number of tracks found (the header's track count).
    int GetTrackCount() const { return int(tracks.size()); }

    // Set up by the constructor. The playback state after `path` is written
    // by Process (audio thread) and read or reset on the UI thread only
    // while rendering is held off.
    std::vector<char> bytes;                               // the whole file
    std::vector<std::unique_ptr<MidiTrackParser>> tracks;  // one per track
    std::string path;
    long long startOffset = 0;   // file offset of the "MThd" chunk
    double time = 0.0;           // playback clock, seconds
    double nextEventTime = 0.0;  // when the next event is due, seconds
    uint64_t lastTick = 0;       // tick of the last processed event
    uint64_t nextTick = 0;       // tick of the next event
    double ticksPerSecond = 0.0;
    double secondsPerTick = 0.0;
    int currentTrack = 0;        // track holding the next event
    uint32_t tempo = kDefaultTempo;
    uint16_t format = 0;         // stored, not interpreted
    uint16_t trackCount = 0;
    uint16_t division = 0;       // ticks per quarter note
    bool finished = false;       // no track has events left

private:
    void ReadFile();
    void ReadHeader();
};

} // namespace corvane
