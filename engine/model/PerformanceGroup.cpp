/*
 * Decides whether a note event or the channel's controller state falls within a group's range, and
 * stores that condition as a chunk. CheckGroup picks one value by source and compares it with both
 * bounds without changing the group, while Serialize passes the fields through locals that reach
 * the members only at the end of a read.
 */
#include "engine/model/PerformanceGroup.h"

#include "engine/io/QRVFileTypes.h"
#include "engine/model/ChannelControls.h"

#include <string>

namespace corvane {

bool PerformanceGroup::CheckGroup(int key, int velocity, bool noteOn, const ChannelControls* channel,
                                  bool& keySwitch) const
{
    if (source < 0 || !channel)
        return false;
    if (type != kNoteOnSwitch && type != kMomentary && type != kLatched && type != kAlwaysOn)
        return false;
    // Only a note-on skips the range; a note-off for this type goes on to the range test below.
    if (noteOn && type == kAlwaysOn)
        return true;
    if (!noteOn && type == kNoteOnSwitch)
        return false;

    double value = 0.0;
    bool isKey = false;
    switch (source) {
    case kSourceKey:
        value = key;
        isKey = true;
        break;
    case kSourceVelocity:
        value = velocity;
        break;
    case kSourcePitchBend:
        value = channel->pitchBend;
        break;
    case kSourceChannelPressure:
        value = channel->channelPressure;
        break;
    case kSourcePolyPressure:
        // The key indexes the pressure array, so one outside it must be turned away first.
        if (key < 0 || key >= ChannelControls::kNumKeys)
            return false;
        value = channel->polyPressure[key];
        break;
    default:
        if (source >= ChannelControls::kNumControllers)
            return false;
        // Scaled to the 0-127 range: a stored 0.5 compares as 63.5, which lies in neither 0-63 nor
        // 64-127.
        value = channel->controllers[source] * 127.0;
        break;
    }
    // Negated so that a value that is not a number fails too. A minimum above the maximum matches
    // nothing.
    if (!(minimum <= value && value <= maximum))
        return false;
    // Set on a match but never cleared here, so the caller has to initialise it.
    if (isKey)
        keySwitch = true;
    return true;
}

void PerformanceGroup::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::PERF_CHUNK;
    chunkVersion = CHUNK_VERSION;
    beginSerialization(stream, &fourcc, write);

    std::string groupName = name;
    int id = groupID;
    int parent = parentGroupID;
    bool fallback = isDefault;
    double low = minimum;
    double high = maximum;
    unsigned int storedType = static_cast<unsigned int>(type);
    // The -1 for no source is stored as 4294967295, and the cast after reading turns it back into
    // -1.
    unsigned int storedSource = static_cast<unsigned int>(source);

    ioString(stream, groupName, write);
    // The fixed fields after the name take 33 bytes: two ids, the flag, two doubles, type and
    // source.
    if (!write)
        CheckFitsInChunk(stream, 4 + 4 + 1 + 8 + 8 + 4 + 4, 1);
    ioData(stream, id, write);
    ioData(stream, parent, write);
    ioBool8(stream, fallback, write);
    // A bound that is no number reads as the default, 0.
    ioFinite(stream, low, 0.0, write);
    ioFinite(stream, high, 0.0, write);
    ioData(stream, storedType, write);
    ioData(stream, storedSource, write);
    endSerialization(stream, write);

    if (!write) {
        if (groupName.empty())
            groupName = "Articulation Group " + std::to_string(id);
        name = groupName;
        groupID = id;
        parentGroupID = parent;
        isDefault = fallback;
        minimum = low;
        maximum = high;
        type = static_cast<int32_t>(storedType);
        source = static_cast<int32_t>(storedSource);
    }
}

} // namespace corvane
