// An instrument object made in the test's own process, with synths of the
// tests' own (a recording synth that writes a known pattern) in place of the
// sample and resonator synths, and an editor that records what the
// instrument hands it.
#pragma once

#include "engine/core/EngineErrors.h"
#include "engine/effects/EffectsMixer.h"
#include "engine/effects/HostedEffect.h"
#include "engine/midi/MidiParser.h"
#include "engine/synth/SynthEngine.h"
#include "gui/editor/EditorSeam.h"
#include "plugin/SynthVST.h"

#include "engine/recording_synth.h"
#include "plugin/instrument_test_support.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivtest {

// Stands in for the parts around the instrument so that tests can see what it asks of them.
// InstrumentFixture installs a TestSynthFactory before an instrument exists; when the instrument
// asks for a synth, the factory copies its flags into a TestSynth and hands ownership to the
// engine. The flags therefore have to be set before the synth is created, normally before Make.
// The editor and the tempo effect only log calls for later checks. Teardown destroys the
// instrument before it resets the process-wide factories.
class TestSynth : public RecordingSynth {
public:
    TestSynth(corvane::SynthEngine* engine, bool throwOnProgram)
        : RecordingSynth(engine), throwOnProgram_(throwOnProgram)
    {
        writePattern = true;
    }
    void ProgramChange(int channel, unsigned char program) override
    {
        // Recorded before the throw, so a test still finds the program change when the load fails.
        RecordingSynth::ProgramChange(channel, program);
        if (throwOnProgram_)
            throw corvane::SynthEngineLoadInstrumentException("Instrument not found");
    }

private:
    bool throwOnProgram_;
};

class TestSynthFactory : public SynthFactory {
public:
    corvane::Synth* Create(Kind kind, corvane::InstrumentManager*,
                           const SynthConfig& config) override
    {
        made.push_back(kind);
        auto synth = std::make_unique<TestSynth>(config.engine.get(), throwOnProgram);
        synth->throwOnNote = throwOnNote;
        synth->writePattern = writePattern;
        // The engine owns the synth from here on; the returned pointer is only borrowed.
        return config.engine->AddSynth(std::move(synth));
    }
    void SetDFD(corvane::Synth*, bool on) override { dfd.push_back(on); }

    std::vector<Kind> made;
    std::vector<bool> dfd;
    bool throwOnProgram = false;
    bool throwOnNote = false;
    bool writePattern = true;
};

// Records what the instrument hands its editor.
class TestEditor : public AEffEditor, public IShellEditor {
public:
    // The counter belongs to the test and must outlive the editor, so deletions can be counted
    // after the object is gone.
    explicit TestEditor(int* deletions = nullptr) : deletions_(deletions) {}
    ~TestEditor() override
    {
        if (deletions_)
            ++*deletions_;
    }
    // Copies the list but not the synths, so the pointers are valid only as long as the synths
    // live.
    void SetSynths(const std::list<corvane::Synth*>& s) override { synths = s; }
    void BuildZoneList() override { zoneListBuilt = true; }
    void ClearZoneList() override { zoneListBuilt = false; }
    void SetCurFileIndexFromProgram(int program) override { fileIndex = program; }
    void refreshDisplay(int) override { ++refreshes; }
    void setPad(long padId, const corvane::MidiMessage& m, float value) override
    {
        // The parts are the pad, the first data byte and the value with six decimals: pad 1, byte
        // 36 and 0.5 give "pad 1 36 0.500000". The other logging calls share this log, which keeps
        // their relative order.
        log.push_back("pad " + std::to_string(padId) + " " + std::to_string(int(m.data1)) + " " +
                      std::to_string(value));
    }
    void UpdateKeyboard(const corvane::MidiMessage& m) override
    {
        log.push_back("keyboard " + std::to_string(int(m.data1)));
    }
    void PostGUIUpdate(int what, const corvane::MidiMessage&) override
    {
        log.push_back("post " + std::to_string(what));
    }
    void setParameter(int index, float value) override
    {
        log.push_back("parameter " + std::to_string(index) + " " + std::to_string(value));
    }
    float GetParameter(int) override { return 0.0f; }

    std::list<corvane::Synth*> synths;
    bool zoneListBuilt = false;
    // Stays -1 until a program is handed over, which tells "never called" from program 0.
    int fileIndex = -1;
    int refreshes = 0;
    std::vector<std::string> log;

private:
    int* deletions_;
};

// A hosted effect that records the tempi it is given.
class TempoEffect : public velmora::IHostedEffect {
public:
    // The vector is the caller's and must outlive the effect, which may be owned elsewhere.
    explicit TempoEffect(std::vector<double>* tempi) : tempi_(tempi) {}
    bool IsLoaded() const override { return true; }
    void Process(unsigned int, unsigned int, float**) override {}
    void Process(unsigned int, unsigned int, double**) override {}
    float GetParameter(unsigned int) override { return 0.0f; }
    void SetParameter(unsigned int, float) override {}
    unsigned int GetState(std::vector<unsigned char>&) override { return 0; }
    bool SetState(unsigned int, const unsigned char*) override { return false; }
    bool LoadPreset(const std::string&) override { return false; }
    void SetSampleRate(float) override {}
    void SetBlockSize(int) override {}
    int GetInitialDelay() override { return 0; }
    void SetTimeInfo(double tempo) override { tempi_->push_back(tempo); }
    void Suspend() override {}
    void Resume() override {}

private:
    std::vector<double>* tempi_;
};

class InstrumentFixture : public ::testing::Test {
protected:
    InstrumentFixture()
    {
        factory = std::make_shared<TestSynthFactory>();
        synthVST::SetSynthFactory(factory);
    }
    ~InstrumentFixture() override
    {
        // The order matters: the instrument goes first, while the factories it was made with are
        // still installed. Clearing them afterwards keeps this test's doubles out of the next one.
        plugin.reset();
        synthVST::SetSynthFactory(nullptr);
        velmora::SetHostedEffectFactory({});
    }
    synthVST* Make()
    {
        // The new instrument is created before reset deletes the old one, so for a moment both
        // exist. A test that needs the old one gone first calls plugin.reset() itself.
        plugin.reset(static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
        return plugin.get();
    }
    corvane::SynthEngine* Engine() const { return plugin->GetConfig()->engine.get(); }
    RecordingSynth* Sampler() const
    {
        // The cast holds only while the synths come from TestSynthFactory; a test that sets the
        // factory to null must not use this or Resonator.
        return static_cast<RecordingSynth*>(plugin->GetSamplerSynth());
    }
    RecordingSynth* Resonator() const
    {
        return static_cast<RecordingSynth*>(plugin->GetResonatorSynth());
    }
    void Render(int frames = 256)
    {
        StereoOut out(frames);
        plugin->processReplacing(nullptr, out.Pointers(), frames);
        // Keeps a copy of the latest block only; each Render replaces it.
        last = out;
    }
    // Gives back the instrument's own answer, 1 when it is ready and 0 when it is not.
    int Events(EventBlock& block) { return plugin->processEvents(block.Events()); }
    // The index of the program with that file name.
    int ProgramIndex(const std::string& name) const
    {
        const auto& list = plugin->GetProgramList();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].fileName == name)
                return int(i);
        return -1;
    }

    InstrumentWorld world;
    std::shared_ptr<TestSynthFactory> factory;
    std::unique_ptr<synthVST> plugin;
    // One frame, so the buffer is valid before the first Render.
    StereoOut last{1};
};

} // namespace kivtest
