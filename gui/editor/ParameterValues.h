// Control values: how a record's value travels between the host's 0..1, the
// record's engine units (min .. max) and its control, by the traits of the
// record's kind (ControlKinds.h), with the host parameters' scalings
// (HostParameters.h):
//   logarithmic: LogNormalised, LogValue;
//   linear: LinearNormalised, LinearValue;
//   tempo-sync steps (the LFO rate of a linear kind, the LFO sync menus):
//     the engine value is an entry of kSyncTable and n is its index / max;
//   menu: the engine value is the entry index (MenuEntry), n = index / max
//     (MenuNormalised).
//
// These functions change only the record they are given; the editor applies
// what they answer to its controls and the engine. UI thread (the records
// belong to one editor).
#pragma once

#include "gui/editor/ControlTable.h"
#include "engine/control/HostParameters.h"

#include <array>
#include <cstdint>

namespace kiveditor {

// Tempo-sync steps in beats.
inline constexpr std::array<float, 9> kSyncTable = {0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 8.0f};
inline constexpr int kSyncLfoRate = 215;
// The LFO sync menus' engine parameters.
bool isSyncMenuParameter(int engineId);

float logNormalised(float min, float max, float value);
float logEngineValue(float min, float max, float normalised);
// The sync table's entry for a step; steps past the table take its last entry.
float syncValue(int step);

// setParameter's first two steps on the record: refuses what it must (a
// record that is not used, the ignored scope, a value outside 0..1 or not a
// number) and, unless the parameter-change guard is set, updates the
// record's engine value, control value and offset amount as its kind takes a
// host value (HostTakes).
struct HostValueChange
{
    bool accepted = false;       // false: refused; nothing changed
    bool recordUpdated = false;  // the record's values were updated
    bool setsControl = false;    // give the record's control controlValue
    float controlValue = 0.0f;
    int menuEntry = -1;          // a menu: the entry to select
    bool showsValueField = false;  // envelope fields: the value field shows the engine value
    // A kind that sends MIDI: the message for the engine's parser instead
    // of an engine write (status 0: none).
    int midiStatus = 0;
    int midiData1 = 0;
    int midiData2 = 0;
    bool writesEngine = false;   // go on to the display and engine steps
};
HostValueChange applyHostValue(guiParam& record, int index, float value, bool guard);

// GetParameter's scaling of the engine value read for the record (by its
// scope) into 0..1. A value that is not a number answers 0.
float hostValueOf(const guiParam& record, float engineValue);

// An engine value in 0..1 by the record's kind (0 for kinds that are neither
// logarithmic nor linear).
void scaleToVstRange(const guiParam& record, float& value);

// The refresh of one record from the engine value read for it: stores the
// engine value (clamped to min .. max, but for an effect slot's) and answers
// what its control, value box and menu show.
struct RefreshChange
{
    bool setsControl = false;
    float controlValue = 0.0f;
    bool showsValueBox = false;   // "%.1f%s" of valueBoxNumber and the units
    float valueBoxNumber = 0.0f;
    int menuEntry = -1;           // a menu: its entry
    bool showsValueField = false; // envelope fields: the field shows the engine value
    bool movesEnvelopeNode = false;  // envelope fields: to controlValue
};
RefreshChange refreshRecord(guiParam& record, float engineValue, bool previewOn);

// "%.1f%s" of a value and its units.
void formatValueBox(float value, const char* units, char* text, std::size_t size);

// The host's names, labels and values of the records: at most 8 characters
// and a NUL (text holds at least 9 bytes). A refused index is named
// "Reserved" and labelled "".
void GetParameterNameAtIndex(const ControlRecords& records, int index, char* text);
void GetParameterLabel(const ControlRecords& records, long index, char* text);
// The record's engine value; 0 for a refused index or the ignored scope.
float GetParameterDisplay(const ControlRecords& records, long index);

// Whether record `index` has a linear-scaled kind: writes 1 or 0 to out.
// An index outside the table writes 0.
void getIsLinScale(const ControlRecords& records, float* out, long index);

// A level 0..1 on a scale from -90 dB to +6 dB as text ("+3.0 db",
// "-12.0 db"), and back.
void logscaleStringConvert(float value, char* text, std::size_t size);
void translateVal(float db, float& value);

// The host wrapper's vendor queries.
inline constexpr std::int32_t kVendorPTLS = 0x50544C53;  // 'PTLS'
inline constexpr std::int32_t kVendorOffY = 0x4F666659;  // 'OffY'
inline constexpr std::int32_t kVendorOffX = 0x4F666658;  // 'OffX'
inline constexpr std::int32_t kVendorAUNT = 0x41554E54;  // 'AUNT'
inline constexpr std::int32_t kVendorPRAM = 0x5052414D;  // 'PRAM'

struct WindowOffsets
{
    float x = 0.0f;
    float y = 0.0f;
    bool rtas = false;
};
// Always answers 0.
long vendorSpecific(const ControlRecords& records, WindowOffsets& offsets, long opcode, long index,
                    void* ptr, float opt);

} // namespace kiveditor
