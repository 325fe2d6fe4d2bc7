/*
 * Takes the folder from the environment first and the password database second, accepting only
 * absolute paths, and neither creates the folder nor checks that it exists.
 */
#include "platform/DataFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kivplatform {

namespace {
std::string WithoutTrailingSlashes(std::string path)
{
    // The size test keeps a lone "/" whole: "/data//" becomes "/data", while "//" stops at "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
} // namespace

std::string UserDataFolder()
{
    // A relative XDG_DATA_HOME is invalid and is ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return WithoutTrailingSlashes(xdg);
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
        home = env;
    } else {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty())
        return std::string();
    home = WithoutTrailingSlashes(home);
    // A root home gives "/.local/share" and not "//.local/share".
    return (home == "/" ? std::string() : home) + "/.local/share";
}

} // namespace kivplatform
