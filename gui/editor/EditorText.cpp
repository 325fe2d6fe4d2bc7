/*
 * String, rectangle and table helpers for the editor that work only on their arguments and keep no
 * state, so they can be called in any order. The path helpers cut at the last slash; refreshRuns
 * settles whether a refresh happens at all, and refreshReaches then picks its records one by one.
 */
#include "gui/editor/EditorText.h"

#include <algorithm>

namespace kiveditor {

std::string padSampleName(const std::string& sampleFile)
{
    std::string name = sampleFile;
    // Converting first lets one search find the last separator of either kind: "Kits\Snare.wav"
    // becomes "Kits/Snare.wav", then "Snare.wav", then "Snare".
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.size() >= 4)
        name.resize(name.size() - 4);
    return name;
}

std::optional<std::string> instrumentLabelText(const std::string& name)
{
    const std::size_t at = name.rfind(".qrv");
    if (at == std::string::npos)
        return std::nullopt;
    return name.substr(0, at);
}

bool FilePath2FileName(std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos)
        return false;
    // A path ending in a slash leaves an empty name and still returns true.
    path.erase(0, slash + 1);
    return true;
}

bool File2FolderPath(std::string& folder, const std::string& path, const std::string& instrumentFolder)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = instrumentFolder;
        return false;
    }
    folder = path.substr(0, slash + 1);
    return true;
}

std::string instrumentFolderOf(const std::string& instrumentPath)
{
    const std::size_t slash = instrumentPath.rfind('/');
    return slash == std::string::npos ? std::string() : instrumentPath.substr(0, slash + 1);
}

KIVGUI::CRect padNumberRect(const KIVGUI::CRect& pad)
{
    return {pad.right - 23, pad.bottom - 40, pad.right - 23 + 13, pad.bottom - 40 + 10};
}

bool refreshRuns(const ControlRecords& records, long id, bool haveSynth, bool open)
{
    if (!haveSynth || !open)
        return false;
    // The range test must come before the lookup, or an id of -1 would index outside records.
    return !(id >= 0 && id < kNumControls && records[std::size_t(id)].scope == Scope::kIgnored);
}

bool refreshReaches(const ControlRecords& records, int i, long id)
{
    return IsParamUsed(i) && (id < 0 || records[std::size_t(i)].refreshGroup == id);
}

} // namespace kiveditor
