// Loads the executable of an effect bundle into our process. A bundle path
// "….vst" is either a bundle folder, whose executable is
// Contents/x86_64-linux/<name>.so (Contents/i386-linux/ in the 32-bit
// build; or the only .so there), or a plain
// shared object (a file, or a link to one), so that any Linux VST 2 effect
// can be linked into a slot.
//
// Threads: UI thread only.
#pragma once

#include <string>

namespace velmora {

// The bundle folder that holds this build's executables.
inline constexpr const char* BundleArchitectureFolder =
    sizeof(void*) == 8 ? "x86_64-linux" : "i386-linux";

class PluginLoader {
public:
    PluginLoader() = default;
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;
    // Releases the library this loader holds (the system unloads it when
    // nothing else holds it).
    virtual ~PluginLoader();

    // Loads the bundle's executable, replacing (and releasing) any library
    // held before. True when it loaded; otherwise the reason is kept for
    // LastError.
    bool loadLibrary(const char* path);
    // The exported symbol of the held library, or null.
    void* getFunction(const char* name) const;
    bool isLoaded() const { return handle_ != nullptr; }
    const std::string& LastError() const { return error_; }

    // The shared object to load for a bundle path; empty when a bundle
    // folder holds none.
    static std::string ResolveExecutable(const std::string& bundlePath);

private:
    void release();

    void* handle_ = nullptr;
    std::string error_;
};

} // namespace velmora
