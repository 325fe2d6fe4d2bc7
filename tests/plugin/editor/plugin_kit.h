// A real instrument object over a content folder of the test's own: WAVs
// of fixed-seed noise and an instrument file whose sample zones play them
// on given key ranges, the configuration pointing at it, and the parts of
// an editor that act on it (synth list, zone lists, pad names).
#pragma once

#include "gui/editor/EditorEngine.h"
#include "gui/editor/EditorText.h"
#include "gui/editor/SampleDrop.h"
#include "plugin/SynthVST.h"

#include "plugin/sampler_instrument.h"

#include <memory>
#include <string>
#include <vector>

namespace kivtest {

struct KitZone {
    std::string file;  // a WAV in the samples folder
    int keyLow, keyHigh;
    uint32_t seed;
    bool written = true;  // false: the instrument names a file that is not there
    // Round robin (mode up) in this group as this member; -1: none.
    int roundRobinGroup = -1;
    int roundRobinMember = -1;
};

// The noise sample of a seed, as the kit writes it.
inline SampleFile KitSample(uint32_t seed)
{
    SampleFile f = LongSample();
    f.seed = seed;
    return f;
}

class PluginKit {
public:
    // Writes the WAVs and "<content>/Kit.qrv" (articulations false: an
    // instrument with none) and makes the instrument object.
    explicit PluginKit(const std::vector<KitZone>& zones, bool streaming = false,
                       bool withParts = true)
    {
        kitPath = WriteKit("Kit", zones, withParts);
        world.UseContentFolder();
        plugin.reset(static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
        plugin->SetDFD(streaming);
        TakeSynths();
    }

    // Writes the zones' WAVs and "<content>/<name>.qrv" over them; its path.
    std::string WriteKit(const std::string& name, const std::vector<KitZone>& zones, bool withParts = true)
    {
        std::vector<corvane::Zone*> made;
        for (const KitZone& z : zones) {
            const SampleFile f = KitSample(z.seed);
            if (z.written)
                std::ofstream((world.samples / z.file).string(), std::ios::binary) << SampleFileBytes(f);
            corvane::SamplerZone* zone = MakeSampleZone(z.file, f, z.keyLow, z.keyHigh);
            zone->sample.GetSampleData()->absolutePath = false;
            if (z.roundRobinGroup >= 0) {
                zone->SetParamValue(97, 1);
                zone->SetParamValue(98, z.roundRobinGroup);
                zone->SetParamValue(99, z.roundRobinMember);
            }
            made.push_back(zone);
        }
        corvane::InstrumentEntry entry(nullptr);
        entry.location = velmora::InstrumentLocation(0);
        std::unique_ptr<corvane::Instrument> inst;
        if (withParts) {
            inst = MakePlayInstrument(made);
        } else {
            inst = std::make_unique<corvane::Instrument>();
            for (corvane::Zone* z : made)
                delete z;
        }
        inst->name = name;
        entry.SetInstrument(inst.release());
        const std::string path = (world.content / (name + ".qrv")).string();
        corvane::QRVFileWriter writer(&entry, path.c_str(), nullptr, nullptr, 0);
        writer.WriteToFile();
        return path;
    }

    // The editor's view of the plug-in's synths, as it is handed them.
    void TakeSynths()
    {
        const std::list<corvane::Synth*> live = plugin->GetSynths();
        synths.assign(live.begin(), live.end());
        kiveditor::BuildZoneList(synths, lists);
    }

    // A new WAV of that seed in the samples folder; its path.
    std::string Wav(const std::string& name, uint32_t seed) const
    {
        const std::string path = (world.samples / name).string();
        std::ofstream(path, std::ios::binary) << SampleFileBytes(KitSample(seed));
        return path;
    }

    // Host note `note` at full velocity, then `blocks` blocks of 256
    // frames; the left channel. Each strike takes 441 blocks in all (a
    // whole number of the engine's 10 ms control periods at 44.1 kHz), so
    // every strike starts at the same place of the control clock.
    std::vector<float> Strike(int note, int blocks = 4)
    {
        EventBlock hit;
        hit.Add(0x90, uint8_t(note), 127);
        plugin->processEvents(hit.Events());
        std::vector<float> left = Render(blocks);
        // Let the note end before the next strike.
        Render(441 - blocks);
        return left;
    }

    // `blocks` blocks of 256 frames; the left channel.
    std::vector<float> Render(int blocks)
    {
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b) {
            StereoOut out(256);
            plugin->processReplacing(nullptr, out.Pointers(), 256);
            left.insert(left.end(), out.left.begin(), out.left.end());
        }
        return left;
    }

    // The zones of the first synth's instrument whose key range holds key.
    std::vector<corvane::Zone*> ZonesAt(int key)
    {
        std::vector<corvane::Zone*> out;
        kiveditor::ZoneLists all;
        kiveditor::BuildZoneList(synths, all);
        for (corvane::Zone* z : all.zones)
            if (z->keyLow <= key && key <= z->keyHigh)
                out.push_back(z);
        return out;
    }

    kiveditor::DropTarget Target()
    {
        return kiveditor::DropTarget{plugin->EditorHost(), synths, lists, names, current, selectedPad};
    }

    InstrumentWorld world;
    std::string kitPath;
    std::unique_ptr<synthVST> plugin;
    kiveditor::SynthList synths;
    kiveditor::ZoneLists lists;
    kiveditor::NoteToNameMap names;
    kiveditor::CurrentParts current;
    int selectedPad = 5;
};

// Pads 1-5 (notes 24-28) each play a zone of their own.
inline const std::vector<KitZone> kFivePads = {
    {"P1.wav", 24, 24, 1}, {"P2.wav", 25, 25, 2}, {"P3.wav", 26, 26, 3}, {"P4.wav", 27, 27, 4}, {"P5.wav", 28, 28, 5},
};

} // namespace kivtest
