// Texts the editor shows and the small services behind them: the sample
// names on the pads, the instrument name, file paths, the pads' numbers,
// and which records a display refresh reaches.
//
// UI thread.
#pragma once

#include "gui/editor/ControlTable.h"

#include <map>
#include <optional>
#include <string>

namespace kiveditor {

// The name a pad shows for a sample file: backslashes read as slashes, the
// part after the last slash, without its last 4 characters (the extension,
// as in ".wav"); a name of fewer than 4 characters stays whole.
std::string padSampleName(const std::string& sampleFile);

// MIDI note -> the name shown on the pads that play it. Rebuilt whole for
// each instrument loaded (clear, then set), so no note keeps a name of
// another instrument.
class NoteToNameMap
{
public:
    void set(int note, const std::string& sampleFile) { names[note] = padSampleName(sampleFile); }
    // A name shown as it is (a zone's own name).
    void setName(int note, const std::string& name) { names[note] = name; }
    void clear() { names.clear(); }
    // The name of a note; an absent note gets "" (stored, as a lookup does).
    const std::string& nameOf(int note) { return names[note]; }
    std::size_t size() const { return names.size(); }

private:
    std::map<int, std::string> names;
};

// The instrument label's text for an instrument file name: the name up to
// its last ".qrv"; nothing (the label stays as it is) without ".qrv".
std::optional<std::string> instrumentLabelText(const std::string& name);

// Keeps the part of path after its last "/"; false (path unchanged) when the
// path is empty or has no "/".
bool FilePath2FileName(std::string& path);
// folder = path up to and including its last "/"; without a "/" (an empty
// path too) the instrument folder instead, and false.
bool File2FolderPath(std::string& folder, const std::string& path, const std::string& instrumentFolder);
// The instrument folder: the configured instrument path cut after its last
// "/", the slash kept ("" without one).
std::string instrumentFolderOf(const std::string& instrumentPath);

// The pads' numbers in creation order: 1 to 64, then 1 again, so that each
// opening of the window, which creates 64 pads, numbers them alike. One per
// editor.
class PadCounter
{
public:
    int next()
    {
        const int n = value;
        value = value % 64 + 1;
        return n;
    }

private:
    int value = 1;
};

// The text a pad view shows until its sample is named.
inline constexpr const char* kEmptyPadName = "Empty";
// Where a pad view writes its number: 13 x 10, 23 left of its right edge and
// 40 above its bottom.
KIVGUI::CRect padNumberRect(const KIVGUI::CRect& pad);

// Whether refreshDisplay(id) runs at all: not without a synth, not while
// closed, and not when id names a record of the ignored scope (ids outside
// the table, -1 for "all" among them, name no record).
bool refreshRuns(const ControlRecords& records, long id, bool haveSynth, bool open);
// Whether refreshDisplay(id) reaches record i: a used record, and of refresh
// group id when id >= 0.
bool refreshReaches(const ControlRecords& records, int i, long id);

} // namespace kiveditor
