// Saving through a temporary file: a writer writes next to its target and
// replaces the target only when the whole file was written, so a failed save
// never destroys the previous file.
#pragma once

#include <string>

namespace velmora {

// A file name of our own in target's folder (unique within the process), so
// the final rename stays within one file system.
std::string TemporaryNameFor(const std::string& target);

// Replaces target with temporary. False when the rename failed; temporary is
// then still there for the caller to remove.
bool ReplaceTarget(const std::string& temporary, const std::string& target) noexcept;

// Removes the temporary file, if any, and forgets its name.
void RemoveTemporary(std::string& temporary) noexcept;

} // namespace velmora
