// The plug-in's configuration file (TheKiv.txt in its product data folder):
// the input is the file, which the plug-in reads (loadConfigFile) and
// writes back (updateConfigFile).
//
// What must hold: the folders taken are the file's first line (up to a
// newline or zero byte, at most 1023 bytes, without the CRs that end it):
// the sample folder is the line and "/", the content folder the line, the
// instrument folder the line up to its last "/"; nothing else of the plug-in changes (its chunk, program
// and readiness); the file written back is that line and a newline, and
// read again it gives the same folders and, written again, the same bytes.
#include "fuzz_plugin.h"
#include "fuzz_support.h"

#include <fstream>

namespace {

struct Folders {
    std::string samples, content, instruments;
    bool operator==(const Folders&) const = default;
};

Folders Of(synthVST& plugin)
{
    return {plugin.GetConfig()->sampleDirectory, plugin.GetConfig()->contentFolder,
            plugin.GetInstrumentFolder()};
}

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Rig {
    Rig() : plugin(world.Make())
    {
        KIV_FUZZ_CHECK(plugin->IsReady());
        chunk = kivfuzz::ChunkOf(*plugin);
        KIV_FUZZ_CHECK(!chunk.empty());
    }
    kivfuzz::PluginWorld world;
    std::unique_ptr<synthVST> plugin;
    std::string chunk;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    synthVST& plugin = *rig.plugin;
    const std::string bytes = kivfuzz::AsString(data, size);
    rig.world.WriteConfig(bytes);
    const int program = plugin.getProgramNumber();

    plugin.loadConfigFile();
    std::string line = bytes.substr(0, std::min(bytes.find_first_of(std::string("\n\0", 2)),
                                                bytes.size()));
    if (line.size() > 1023)
        line.resize(1023);
    while (!line.empty() && line.back() == '\r')
        line.pop_back();  // a CR LF line end: no CR is part of the folder
    const size_t slash = line.rfind('/');
    const Folders expected{line + "/", line,
                           slash == std::string::npos ? std::string() : line.substr(0, slash + 1)};
    const Folders read = Of(plugin);
    KIV_FUZZ_CHECK(read == expected);
    // Reading the file changes nothing but the folders.
    KIV_FUZZ_CHECK(plugin.getProgramNumber() == program);
    KIV_FUZZ_CHECK(plugin.IsReady());

    // Written back: the line and a newline; read again, the same folders.
    const int writes = plugin.GetConfigWrites();
    plugin.updateConfigFile();
    KIV_FUZZ_CHECK(plugin.GetConfigWrites() == writes + 1);
    const std::string written = Bytes(rig.world.ConfigPath());
    KIV_FUZZ_CHECK(written == line + "\n");
    plugin.loadConfigFile();
    KIV_FUZZ_CHECK(Of(plugin) == read);
    plugin.updateConfigFile();
    KIV_FUZZ_CHECK(Bytes(rig.world.ConfigPath()) == written);
    KIV_FUZZ_CHECK(kivfuzz::ChunkOf(plugin) == rig.chunk);
    return 0;
}
