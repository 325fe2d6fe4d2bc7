// A WAV file dropped on a pad: the pad's note gets one new sample zone
// playing the file, in place of every zone whose key range holds the note.
// The new zone's sample is loaded first; only when it loaded does the
// plug-in hand the swap to its audio thread, which takes the old zones out
// and puts the new one in at the start of a block, stopping only the voices
// of the old zones (every other pad sounds on); the old zones are freed on
// the UI thread once the audio thread has let go of them. A drop that fails
// changes nothing: the pad plays what it played.
//
// UI thread.
#pragma once

#include "gui/editor/EditorEngine.h"
#include "gui/editor/EditorHost.h"
#include "gui/editor/EditorText.h"

#include <string>

namespace corvane {
class SamplerZone;
}

namespace kiveditor {

// The longest dropped path taken: the drop's text goes into a buffer of
// 1024 bytes.
inline constexpr long kMaxDropPath = 1023;

// The editor's parts that a drop reads and changes.
struct DropTarget {
    IEditorHost& host;        // the plug-in side: its sampler, pads and zone swap
    const SynthList& synths;  // the editor's synth list
    ZoneLists& lists;         // rebuilt after every drop that reached the engine
    NoteToNameMap& names;     // the pads' sample names
    CurrentParts& current;    // the articulation, layer and region the zone goes into
    int& selectedPad;         // -1 after a drop
};

// The path a drop carries: length bytes of text (clamped to 0..1023), up
// to the first zero byte.
std::string dropPath(const void* text, long length);

// The drop of path on note: nothing without an instrument whose last
// articulation, layer and region exist; otherwise doLoadSample with the note
// as its key range, then the lists are rebuilt (once the host's zones are
// settled). True when the pad plays the new file, or will from the audio
// thread's next block (the caller then asks for a refresh).
bool LoadSampleAndUpdateOnDrop(DropTarget& target, int note, const std::string& path);

// The drop of path on pad number pad (1-64): its trigger's note, then as
// above. False for a pad without a trigger.
bool DropSampleOnPad(DropTarget& target, int pad, const std::string& path);

// Loads path into a new sample zone for lowKey..highKey named after the
// file, then has the plug-in replace the zones that hold note by it, at the
// end of the current region. False, with nothing changed, for an
// empty path, a file that does not load, or no current region.
bool doLoadSample(DropTarget& target, int note, int lowKey, int highKey, const std::string& path);

// Rendering held off (the plug-in's drops do not use it: its audio thread
// swaps the zones): takes every zone whose key range holds note out of
// the first synth's instrument; true when one was removed.
bool deleteZone(const SynthList& synths, int note);

// The settings a dropped sample's zone starts with.
void setDroppedZoneParameters(corvane::SamplerZone& zone, int note, int lowKey, int highKey);

} // namespace kiveditor
