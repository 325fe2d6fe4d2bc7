// Helpers of the instrument tests: a host callback with settable answers, a
// product data folder and content folder in a scratch folder (XDG_DATA_HOME
// points at it), instrument files written by the engine's own writer, and
// MIDI event blocks as a host builds them.
#pragma once

#include "engine/model/QRVFile.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "plugin/vst/VstInterface.h"

#include "plugin/event_block.h"
#include "plugin/plugin_test_support.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace kivtest {

// The host side of the callback: one global state, reset by each fixture.
struct TestHost {
    std::atomic<intptr_t> version{2400};
    std::atomic<bool> giveTime{true};
    VstTimeInfo time{};
    std::atomic<int> wantMidiCalls{0};
    std::atomic<int> automateCalls{0};
    std::atomic<int> editCalls{0};  // begin and end edit
    std::atomic<int> updateDisplayCalls{0};
    // Called on the audio thread when the plug-in asks for the time (each
    // process call does, before it takes what the UI thread handed over);
    // set and cleared while no audio thread runs.
    std::function<void()> onTime;

    static TestHost& Get()
    {
        static TestHost host;
        return host;
    }
    void Reset()
    {
        version = 2400;
        giveTime = true;
        time = VstTimeInfo{};
        time.sampleRate = 44100.0;
        time.tempo = 120.0;
        time.flags = kVstTempoValid;
        wantMidiCalls = 0;
        automateCalls = 0;
        editCalls = 0;
        updateDisplayCalls = 0;
        onTime = nullptr;
    }
    static VstIntPtr Callback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
    {
        TestHost& host = Get();
        switch (opcode) {
        case audioMasterVersion:
            return host.version.load();
        case audioMasterGetTime:
            if (host.onTime)
                host.onTime();
            return host.giveTime.load() ? reinterpret_cast<VstIntPtr>(&host.time) : 0;
        case audioMasterWantMidi:
            ++host.wantMidiCalls;
            return 1;
        case audioMasterAutomate:
            ++host.automateCalls;
            return 0;
        case audioMasterBeginEdit:
        case audioMasterEndEdit:
            ++host.editCalls;
            return 1;
        case audioMasterUpdateDisplay:
            ++host.updateDisplayCalls;
            return 1;
        case audioMasterGetSampleRate:
            return 44100;
        case audioMasterGetBlockSize:
            return 512;
        default:
            return 0;
        }
    }
};

// Writes an instrument file with one instrument at bank 0, program
// `location` and the header's synth type.
inline void WriteInstrumentFile(const std::string& path, int synthType, uint32_t location = 0,
                                const std::string& name = "Kit")
{
    corvane::InstrumentEntry entry(nullptr);
    entry.location = velmora::InstrumentLocation(location);
    auto* inst = new corvane::Instrument();
    inst->name = name;
    entry.SetInstrument(inst);
    corvane::QRVFileWriter writer(&entry, path.c_str(), nullptr, nullptr, synthType);
    writer.WriteToFile();
}

// A scratch product data folder (XDG_DATA_HOME) and content folder:
//   <root>/data/Brennick/RPD/TheKiv/TheKiv.txt  -> "<root>/content/Samples"
//   <root>/content/                              the instrument folder
class InstrumentWorld {
public:
    InstrumentWorld()
    {
        TestHost::Get().Reset();
        data = scratch.root / "data";
        product = data / "Brennick" / "RPD" / "TheKiv";
        content = scratch.root / "content";
        samples = content / "Samples";
        fs::create_directories(product);
        fs::create_directories(samples);
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old)
            oldXdg_ = old;
        hadXdg_ = old != nullptr;
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    ~InstrumentWorld()
    {
        if (hadXdg_)
            setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    void WriteConfig(const std::string& line)
    {
        std::ofstream(product / "TheKiv.txt", std::ios::binary) << line << "\n";
    }
    // The usual configuration: the samples folder inside the content folder.
    void UseContentFolder() { WriteConfig(samples.string()); }
    std::string Instrument(const std::string& name, int synthType = 0, uint32_t location = 0)
    {
        const std::string path = (content / name).string();
        WriteInstrumentFile(path, synthType, location);
        return path;
    }
    std::string ReadConfig() const
    {
        std::ifstream in(product / "TheKiv.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ScratchFolder scratch;
    fs::path data, product, content, samples;

private:
    std::string oldXdg_;
    bool hadXdg_ = false;
};

// Fills a stereo output with a value that no render writes, so a test sees
// whether every sample was written.
struct StereoOut {
    explicit StereoOut(int frames) : left(size_t(frames), 7.0f), right(size_t(frames), 7.0f) {}
    float** Pointers()
    {
        ptrs[0] = left.data();
        ptrs[1] = right.data();
        return ptrs;
    }
    bool Silent() const
    {
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i] != 0.0f || right[i] != 0.0f)
                return false;
        return true;
    }
    std::vector<float> left, right;
    float* ptrs[2];
};

} // namespace kivtest
