// The user's data folder, where programs keep their own files (the Linux
// stand-in for the user's Application Support folder).
#pragma once

#include <string>

namespace kivplatform {

// Any thread: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share (HOME from the password database when unset); no
// trailing "/". Empty when neither can be found.
std::string UserDataFolder();

} // namespace kivplatform
