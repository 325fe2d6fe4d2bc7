// What the editor reads from and writes to the engine: the lists of the
// loaded instrument's parts (the zone list is also the set of zones that
// zone controls act on), a record's value by its scope, and the first
// synth's sample rate. The pointers belong to the engine; the plug-in hands
// the editor its synth list and rebuilds the lists whenever it makes new
// synths, so the editor never holds a part that is gone.
//
// UI thread. The plug-in's audio thread applies the editor's writes
// (engineWriteOf) itself; writeEngineValue is for a host that keeps
// rendering off while the editor writes.
#pragma once

#include "gui/editor/ControlTable.h"
#include "gui/editor/EditorText.h"

#include <list>
#include <vector>

namespace corvane {
class Synth;
class Instrument;
class Articulation;
class Layer;
class Region;
class Zone;
} // namespace corvane

namespace kiveditor {

using SynthList = std::vector<corvane::Synth*>;

struct ZoneLists
{
    std::list<corvane::Articulation*> articulations;
    std::list<corvane::Layer*> layers;
    std::list<corvane::Region*> regions;
    std::list<corvane::Zone*> zones;

    void clear();
};

// The instrument on channel 0 of the first synth; null without one.
corvane::Instrument* firstInstrument(const SynthList& synths);
// Rebuilds every list from the first synth's instrument, in order; false
// (the lists empty) without a synth or an instrument.
bool BuildZoneList(const SynthList& synths, ZoneLists& lists);

// The last articulation of the first synth's instrument, its last layer and
// that layer's last region (null where there is none).
struct CurrentParts
{
    corvane::Articulation* articulation = nullptr;
    corvane::Layer* layer = nullptr;
    corvane::Region* region = nullptr;
};
CurrentParts setArtLayerRegion(const SynthList& synths);

// The first synth's sample rate; 44100 without one.
int GetSynthSampleRate(const SynthList& synths);

// The engine value a record's scope holds: the instrument's parameter, the
// effect slot's enable (an effect switch) or parameter, the first selected
// zone's parameter or resonator filter parameter; 0 where there is none.
float readEngineValue(const guiParam& record, const SynthList& synths, const std::list<corvane::Zone*>& zones);

// What a record's write carries to the engine: the record's scope, ids and
// values, copied so that it can be handed to the audio thread.
kiv::EngineWrite engineWriteOf(const guiParam& record);

// Writes a record's value to where its scope keeps it: the effect slot
// (control value; an effect switch its enable), every selected zone (engine
// value, or the record's offset when its offset flag is set), every selected
// zone's resonator filter, or the instrument. Nothing without a synth.
void writeEngineValue(const guiParam& record, const SynthList& synths, const std::list<corvane::Zone*>& zones);

// Rebuilds the pads' names from the loaded instrument: for each note, the
// first synth's zone that plays it at full velocity names it: a sample
// zone by its file's name ("" without sample data), any other zone by its
// own name ("" when it has none). Notes without a zone have no name.
void updateNoteToNameMap(NoteToNameMap& map, const SynthList& synths, const std::vector<int>& padNotes);

// Whether the zone's sample file path has a folder part: its name is then
// what follows the last "/" (FilePath2FileName). False for no zone, a zone
// without sample data, or a path without "/". The zone's path is left as it
// is.
bool UpdateSampleName(corvane::Zone* zone);

// The host's value (0..1) of record `index`: 0 for a refused index, the ignored scope
// or no synth.
float GetParameter(const ControlRecords& records, long index, const SynthList& synths,
                   const std::list<corvane::Zone*>& zones);

} // namespace kiveditor
