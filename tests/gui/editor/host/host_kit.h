// What the tests of the bundle in a host of our own share: the private Xvfb
// server, the host's callback, and a data folder whose configuration points
// at a copy of the demo kit.
#pragma once

#include "gui/toolkit/x11/xvfb.h"
#include "plugin/vst/VstInterface.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kivhost {

// One server for the test program, started when first asked for.
inline kivx11::Xvfb& server()
{
    static kivx11::Xvfb xvfb;
    return xvfb;
}

// A host that answers only for its version.
inline VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Makes root/data the data folder (XDG_DATA_HOME) with a configuration
// pointing at root/content, a copy of the demo kit (its samples linked).
inline void makeDataFolder(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    const fs::path product = root / "data" / "Brennick" / "RPD" / "TheKiv";
    const fs::path content = root / "content";
    fs::create_directories(product);
    fs::create_directories(content);
    fs::copy_file(fs::path(KIV_DEMO_DIR) / "DemoKit.qrv", content / "DemoKit.qrv");
    fs::create_directory_symlink(fs::path(KIV_DEMO_DIR) / "Samples", content / "Samples");
    std::ofstream(product / "TheKiv.txt") << (content / "Samples").string() << "\n";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
}

} // namespace kivhost
