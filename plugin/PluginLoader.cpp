#include "plugin/PluginLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace velmora {

namespace fs = std::filesystem;

PluginLoader::~PluginLoader() { release(); }

void PluginLoader::release()
{
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
}

std::string PluginLoader::ResolveExecutable(const std::string& bundlePath)
{
    std::error_code ec;
    const fs::path path(bundlePath);
    if (!fs::is_directory(path, ec))
        return fs::absolute(path, ec).string();  // a shared object (or a link to one)

    // A bundle folder: the executable named as the bundle, else the first
    // shared object in its platform folder (this build's own architecture).
    const fs::path folder = path / "Contents" / BundleArchitectureFolder;
    fs::path stem = path.filename();
    if (stem.empty())
        stem = path.parent_path().filename();
    const fs::path named = folder / (stem.stem().string() + ".so");
    if (fs::is_regular_file(named, ec))
        return fs::absolute(named, ec).string();
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".so" && fs::is_regular_file(it->path(), ec))
            found.push_back(it->path());
    if (found.empty())
        return std::string();
    std::sort(found.begin(), found.end());
    return fs::absolute(found.front(), ec).string();
}

bool PluginLoader::loadLibrary(const char* path)
{
    release();
    error_.clear();
    if (!path || !*path) {
        error_ = "no path";
        return false;
    }
    const std::string executable = ResolveExecutable(path);
    if (executable.empty()) {
        error_ = "no executable in the bundle";
        return false;
    }
    // Each loaded effect keeps its symbols to itself.
    handle_ = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : "dlopen failed";
        return false;
    }
    return true;
}

void* PluginLoader::getFunction(const char* name) const
{
    return handle_ && name ? dlsym(handle_, name) : nullptr;
}

} // namespace velmora
