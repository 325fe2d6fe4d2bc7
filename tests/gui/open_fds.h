// The process's open file descriptors, counted: what a connection or a file
// left open shows up in.
#pragma once

#include <dirent.h>

namespace kivtest {

// The entries of /proc/self/fd (the listing's own descriptor among them, so
// compare counts taken the same way rather than the figure itself).
inline int openFds()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}

} // namespace kivtest
