// What one engine (one instrument in the host) resolves its files against:
// the folder relative sample paths start from, the folder searched for
// samples that are missing there, and the folder of the instrument files.
// Each engine owns one; nothing here is shared between engines, so two
// instruments in one host never redirect each other's loads.
//
// Threads: written and read on the loading (UI) thread only, while
// rendering is held off or before it starts; the audio thread never reads
// it.
#pragma once

#include <string>

namespace corvane {

struct SampleFolders {
    std::string sampleDirectory;  // relative sample paths are appended to it; ends with "/"
    std::string searchDirectory;  // a missing sample's name is looked for here
};

struct EngineContext {
    SampleFolders folders;
    std::string instrumentFolder;  // the instrument files' folder; ends with "/" (or empty)
};

} // namespace corvane
