// What sample loading asks when a sample file cannot be loaded: whether to
// look for missing files at all, where a missing file is now, and whether a
// picked file with another name should be located again. A synth holds one
// handler (not owned); without one nobody is asked. The editor installs its
// dialogue handler; CErrorHandler_CNSL answers on the console for programs
// without a user interface.
//
// Threads: called by sample loading on the thread that loads programs (the
// UI thread, rendering held off).
#pragma once

#include <string>

namespace corvane {

class CErrorHandler {
public:
    CErrorHandler() = default;
    CErrorHandler(const CErrorHandler&) = delete;
    CErrorHandler& operator=(const CErrorHandler&) = delete;
    virtual ~CErrorHandler() = default;

    // A file failed to load; nothing to answer.
    virtual void HandleLoadFileError(std::string& file);
    // Asked once per loading pass, at the first file that fails: whether the
    // user wants to locate missing files.
    virtual bool ShouldHandleMissingFiles();
    // file holds the missing file's path. True when a replacement was
    // chosen: file then holds its full path and folder the path up to and
    // including its last '/'. False leaves both as they were.
    virtual bool HandleMissingFileError(std::string& file, std::string& folder);
    // The chosen file's name differs from the missing one: true to locate
    // the file again.
    virtual bool HandleMismatchedFiles(std::string& missing, std::string& chosen);

    // folder = path up to and including its last '/'; empty when the path
    // has none.
    static void makePathFromName(const std::string& path, std::string& folder);
};

// Reports on standard error and lets loading go on with the names it has.
class CErrorHandler_CNSL : public CErrorHandler {
public:
    // Writes "Error reading audio file: <file>" and answers true, leaving
    // file and folder unchanged.
    bool HandleMissingFileError(std::string& file, std::string& folder) override;
    // Writes "Mismatched audio files: <missing>-<chosen>" and answers true.
    bool HandleMismatchedFiles(std::string& missing, std::string& chosen) override;
    bool ShouldHandleMissingFiles() override;
};

} // namespace corvane
