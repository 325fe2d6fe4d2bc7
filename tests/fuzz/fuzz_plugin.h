// The instrument plug-in in a world of its own for the plug-in harnesses
// and their seeds: a product data folder (XDG_DATA_HOME) whose
// configuration file names a content folder, the kit's WAV files in its
// Samples folder, three instrument files (sample and resonator zones,
// sample zones only, resonator zones only), effects that keep a byte state
// in place of effect bundles, and a host callback that answers what the
// plug-in asks while it renders.
#pragma once

#include "fuzz_kit.h"
#include "fuzz_support.h"

#include "engine/model/QRVFile.h"
#include "engine/model/InstrumentManager.h"
#include "plugin/SynthVST.h"
#include "plugin/vst/VstInterface.h"

#include "plugin/event_block.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kivfuzz {

class PluginWorld {
public:
    PluginWorld()
    {
        const char* chosen = std::getenv("KIV_FUZZ_TMPDIR");
        const std::string base = chosen && *chosen ? chosen
                                 : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                   : "/tmp";
        root = base + "/kiv-fuzz-plugin-" + std::to_string(::getpid());
        data = root + "/data";
        product = data + "/Brennick/RPD/TheKiv";
        content = root + "/content";
        samples = content + "/Samples";
        // The effect chain's members keep a byte state of their own (no
        // bundles are loaded), so a chunk's effect records reach them.
        InstallStateEffects();
        corvane::RegisterSamplerZoneKind();
        corvane::RegisterTavelinZoneKind();
        std::filesystem::create_directories(product);
        std::filesystem::create_directories(samples);
        WriteKit(samples);
        WriteConfig(samples + "\n");
        Instrument("A.qrv", 2, KitMixed("Kit A"));
        Instrument("B.qrv", 0,
                   KitInstrument("Kit B", {KitSampleZone(0, 0, 40), KitSampleZone(1, 41, 127)}));
        Instrument("C.qrv", 1, KitInstrument("Kit C", {KitResonatorZone(0, 127, 3)}));
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    ~PluginWorld()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    PluginWorld(const PluginWorld&) = delete;
    PluginWorld& operator=(const PluginWorld&) = delete;

    std::string ConfigPath() const { return product + "/TheKiv.txt"; }
    void WriteConfig(const std::string& bytes) const
    {
        std::ofstream out(ConfigPath(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        KIV_FUZZ_CHECK(out.good());
    }

    // A plug-in as a host makes one, streaming off (the synths read their
    // samples whole, so every render is the same) and, from its first
    // rebuild on, eight voices per synth: a rebuild then costs an eighth
    // of the usual voices' set-up, and a few notes already steal voices.
    std::unique_ptr<synthVST> Make() const
    {
        std::unique_ptr<synthVST> plugin(static_cast<synthVST*>(createEffectInstance(&Callback)));
        plugin->SetDFD(false);
        plugin->GetConfig()->numVoices = 8;
        return plugin;
    }

    static VstIntPtr Callback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
    {
        static VstTimeInfo time = [] {
            VstTimeInfo t{};
            t.sampleRate = 44100.0;
            t.tempo = 120.0;
            t.flags = kVstTempoValid;
            return t;
        }();
        switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
            return reinterpret_cast<VstIntPtr>(&time);
        case audioMasterWantMidi:
            return 1;
        case audioMasterGetSampleRate:
            return 44100;
        case audioMasterGetBlockSize:
            return 512;
        default:
            return 0;
        }
    }

    std::string root, data, product, content, samples;

private:
    void Instrument(const std::string& name, int synthType,
                    std::unique_ptr<corvane::Instrument> inst) const
    {
        corvane::InstrumentEntry entry(nullptr);
        entry.location = velmora::InstrumentLocation(0);
        entry.name = inst->name;
        entry.SetInstrument(inst.release());
        const std::string path = content + "/" + name;
        corvane::QRVFileWriter writer(&entry, path.c_str(), nullptr, nullptr, synthType);
        writer.WriteToFile();
    }
};

// The plug-in's state chunk through the host's call (effGetChunk); empty
// when it gives none.
inline std::string ChunkOf(synthVST& plugin, bool isPreset = false)
{
    AEffect* effect = plugin.getAeffect();
    void* data = nullptr;
    const VstIntPtr size =
        effect->dispatcher(effect, effGetChunk, isPreset ? 1 : 0, 0, &data, 0.0f);
    if (size <= 0 || !data)
        return {};
    return std::string(static_cast<const char*>(data), size_t(size));
}

// Hands a chunk to the plug-in through the host's call (effSetChunk); the
// answer.
inline VstIntPtr SetChunk(synthVST& plugin, const std::string& bytes, bool isPreset)
{
    AEffect* effect = plugin.getAeffect();
    // The host's own buffer, exactly as long as the chunk (never null,
    // even for an empty chunk).
    std::unique_ptr<char[]> copy(new char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return effect->dispatcher(effect, effSetChunk, isPreset ? 1 : 0, VstIntPtr(bytes.size()),
                              copy.get(), 0.0f);
}

} // namespace kivfuzz
