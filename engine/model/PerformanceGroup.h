// Articulation groups: a condition on the incoming note or on the channel's
// controller state (key switches, velocity switches, controller switches)
// that the instrument evaluates on every note. Stored as chunk "PERF".
//
// Threads: CheckGroup runs on the audio thread during note handling;
// Serialize and edits on the UI thread while rendering is held off.
#pragma once

#include "engine/io/Serializable.h"

#include <cstdint>
#include <iosfwd>

namespace corvane {

struct ChannelControls;

class PerformanceGroup : public velmora::Serializable, public velmora::Identifier {
public:
    static constexpr int32_t CHUNK_VERSION = 0;

    // Group types.
    enum Type : int32_t {
        kNoteOnSwitch = 0,  // tested at note-on only
        kMomentary = 2,
        kLatched = 4,
        kAlwaysOn = 5,      // matches every note-on, whatever the range
    };
    // Sources beyond the controller numbers 0-119.
    enum Source : int32_t {
        kSourceNone = -1,
        kSourceKey = 120,
        kSourceVelocity = 122,
        kSourcePitchBend = 123,
        kSourceChannelPressure = 124,
        kSourcePolyPressure = 125,
    };

    PerformanceGroup() = default;
    PerformanceGroup(const PerformanceGroup&) = default;
    PerformanceGroup& operator=(const PerformanceGroup&) = default;
    virtual ~PerformanceGroup() = default;

    // Audio thread. Whether the note or the channel's state lies within
    // minimum..maximum (both inclusive) for this group's source. A matching
    // key group sets keySwitch. No source, no channel, an unknown type or an
    // unknown source never match; a note-off never matches a note-on switch.
    bool CheckGroup(int key, int velocity, bool noteOn, const ChannelControls* channel,
                    bool& keySwitch) const;

    // Chunk "PERF" version 0: name, group id, parent group id, default (u8),
    // minimum, maximum (doubles), type, source (u32). An empty name reads as
    // "Articulation Group <id>".
    void Serialize(std::iostream* stream, bool write) override;

    int32_t groupID = -1;        // key in the instrument's group map
    int32_t parentGroupID = -1;  // -1 independent; else active only with this parent
    bool isDefault = true;       // the fallback when no group is active
    double minimum = 0.0;
    double maximum = 0.0;
    int32_t type = kNoteOnSwitch;
    int32_t source = kSourceNone;
};

} // namespace corvane
