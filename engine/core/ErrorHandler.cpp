/*
 * Supplies the default answers of the error handler, which decline everything, and a console
 * version that reports the file names and answers true without changing them. It also has the
 * helper that cuts a path down to its folder.
 */
#include "engine/core/ErrorHandler.h"

#include <iostream>

namespace corvane {

void CErrorHandler::HandleLoadFileError(std::string&) {}
bool CErrorHandler::ShouldHandleMissingFiles() { return false; }
bool CErrorHandler::HandleMissingFileError(std::string&, std::string&) { return false; }
bool CErrorHandler::HandleMismatchedFiles(std::string&, std::string&) { return false; }

void CErrorHandler::makePathFromName(const std::string& path, std::string& folder)
{
    // "kits/a/kick.wav" gives "kits/a/", and "kick.wav" gives an empty folder. Only '/' counts as
    // a separator.
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool CErrorHandler_CNSL::HandleMissingFileError(std::string& file, std::string&)
{
    std::cerr << "Error reading audio file: " << file << std::endl;
    return true;
}

bool CErrorHandler_CNSL::HandleMismatchedFiles(std::string& missing, std::string& chosen)
{
    std::cerr << "Mismatched audio files: " << missing << "-" << chosen << std::endl;
    return true;
}

bool CErrorHandler_CNSL::ShouldHandleMissingFiles() { return false; }

} // namespace corvane
