// The instrument object in the test's own process: synth set-up by synth
// type, the engine life cycle and its faults, host MIDI through the learn
// map and the pads, the pads' GUI queue, tempo, meters, sample rate, the
// editor seam and the configuration file.
#include "plugin/instrument_fixture.h"
#include "plugin/sampler_instrument.h"

#include "engine/model/Zone.h"
#include "engine/sampler/SamplerSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

using namespace kivtest;
using Kind = SynthFactory::Kind;

namespace {

using Calls = std::vector<std::string>;

class Instrument : public InstrumentFixture {};

TEST_F(Instrument, SynthTypeChoosesTheSynths)
{
    struct Case {
        int type;
        std::vector<Kind> made;
    };
    const Case cases[] = {{0, {Kind::kSampler}},
                          {1, {Kind::kResonator}},
                          {2, {Kind::kSampler, Kind::kResonator}}};
    world.UseContentFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        fs::remove_all(world.content / "Kit.qrv");
        world.Instrument("Kit.qrv", c.type);
        factory->made.clear();
        Make();
        ASSERT_TRUE(plugin->IsReady());
        EXPECT_EQ(factory->made, c.made);
        EXPECT_EQ(plugin->getSynthType(), SynthType(c.type));
        EXPECT_EQ(plugin->GetSamplerSynth() != nullptr, c.type != 1);
        EXPECT_EQ(plugin->GetResonatorSynth() != nullptr, c.type != 0);
        // The parser holds the live synths, sampler first, each set up for
        // one-shot pads on channel 0 with program 0.
        const std::list<corvane::Synth*> made = plugin->GetSynths();
        EXPECT_EQ(plugin->GetMidiParser()->synths,
                  std::list<corvane::MidiReceiver*>(made.begin(), made.end()));
        for (corvane::Synth* synth : plugin->GetSynths()) {
            EXPECT_EQ(synth->channelMode, 0);
            EXPECT_TRUE(synth->noteOffDisabled.load());
            EXPECT_EQ(static_cast<RecordingSynth*>(synth)->calls.front(), "ProgramChange 0 0");
        }
        EXPECT_EQ(Engine()->synths.size(), c.made.size());
    }
}

TEST_F(Instrument, HostNotesPlayTheirPadsNotesOnChannelZeroInOrder)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    Make();
    ASSERT_TRUE(plugin->IsReady());
    Sampler()->calls.clear();
    EventBlock block;
    block.Add(0x95, 0, 90, 10)    // note 0 on channel 6: pad 1, which plays note 24
        .Add(0xB3, 7, 100, -5)   // a controller goes straight on (offset clamped)
        .Add(0x90, 64, 100)      // no pad learned for note 64: dropped
        .Add(0xC0, 3, 0)         // a host program change is never run here
        .Add(0x81, 1, 0, 7)      // note-off for pad 2 (note 25)
        .Add(0xE2, 0, 64, 3);    // pitch bend
    EXPECT_EQ(Events(block), 1);
    EXPECT_EQ(Sampler()->calls, (Calls{"NoteOff 0 24 0 10", "NoteOn 0 24 90 10",
                                       "ControlChange 3 7 100", "NoteOff 0 25 0 7",
                                       "NoteOff 0 25 0 7", "PitchBend 2 8192"}));
    EXPECT_FALSE(plugin->IsInProcess());
}

TEST_F(Instrument, BothSynthsHearEveryMessageSamplerFirst)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv", 2);
    Make();
    ASSERT_TRUE(plugin->IsReady());
    Sampler()->calls.clear();
    Resonator()->calls.clear();
    EventBlock block;
    block.Add(0x90, 2, 64);
    Events(block);
    EXPECT_EQ(Sampler()->calls, (Calls{"NoteOff 0 26 0 0", "NoteOn 0 26 64 0"}));
    EXPECT_EQ(Resonator()->calls, Sampler()->calls);
}

TEST_F(Instrument, PadDisplayReachesTheEditorOnlyFromTheUiThread)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    Make();
    TestEditor editor;
    plugin->SetShellEditor(&editor);
    EventBlock block;
    block.Add(0x90, 0, 127).Add(0x90, 100, 50);
    Events(block);
    EXPECT_TRUE(editor.log.empty());  // nothing on the audio thread
    plugin->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(editor.log, (Calls{"pad 1 0 1.000000", "keyboard 0", "post -1111", "post 31",
                                 "keyboard 100", "post -1111", "post 31"}));
    plugin->SetShellEditor(nullptr);
}

// A host parameter may come on any thread: it is only stored there, and the
// editor sees it at the UI thread's next idle. The host reads back what it
// set, editor or not (pad 1 plays a sample zone, which holds the values).
TEST_F(Instrument, HostParametersReachTheEditorOnlyAtIdle)
{
    synthVST::SetSynthFactory(nullptr);
    world.UseContentFolder();
    WriteSamplerInstrument(world, "Kit.qrv");
    Make();
    TestEditor editor;
    plugin->SetShellEditor(&editor);
    plugin->setParameter(3, 0.25f);
    plugin->setParameter(12, 0.75f);
    plugin->setParameter(3, 0.5f);
    EXPECT_TRUE(editor.log.empty());
    EXPECT_EQ(plugin->getParameter(3), 0.5f);
    EXPECT_EQ(plugin->getParameter(12), 0.75f);
    plugin->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(editor.log, (Calls{"parameter 3 0.500000", "parameter 12 0.750000"}));
    editor.log.clear();
    plugin->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(editor.log.empty());  // each value once
    // The editor's own controls beyond the host's 16 go to it at once.
    plugin->setParameterAutomated(40, 0.125f);
    EXPECT_EQ(editor.log, (Calls{"parameter 40 0.125000"}));
    plugin->SetShellEditor(nullptr);
}

TEST_F(Instrument, AMessageTheEngineRefusesIsDroppedAndTheRestPlay)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    factory->throwOnNote = true;
    Make();
    ASSERT_TRUE(plugin->IsReady());
    Sampler()->calls.clear();
    EventBlock block;
    block.Add(0x90, 0, 100).Add(0xB0, 1, 2).Add(0x90, 1, 100);
    EXPECT_EQ(Events(block), 1);
    EXPECT_EQ(Sampler()->calls, (Calls{"NoteOff 0 24 0 0", "NoteOn 0 24 100 0",
                                       "ControlChange 0 1 2", "NoteOff 0 25 0 0",
                                       "NoteOn 0 25 100 0"}));
    EXPECT_FALSE(plugin->IsInProcess());
}

TEST_F(Instrument, PadsStruckInTheEditorPlayInTheNextReadyBlock)
{
    world.UseContentFolder();
    const std::string bad = world.Instrument("Bad.qrv");
    std::ofstream(bad, std::ios::binary) << "not an instrument";
    world.Instrument("Good.qrv");
    Make();
    const int badIndex = ProgramIndex("Bad.qrv");
    plugin->setProgram(badIndex);
    ASSERT_FALSE(plugin->IsReady());
    CPadTrigger* pad = plugin->GetPadTriggerByID(3);
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(pad->Trigger(corvane::MakeMidiMessage(0x90, 60, 80)));
    Render();
    EXPECT_TRUE(last.Silent());
    plugin->setProgram(1 - badIndex);
    ASSERT_TRUE(plugin->IsReady());
    Sampler()->calls.clear();
    Render();
    Calls notes;
    for (const std::string& call : Sampler()->calls)
        if (call.rfind("Note", 0) == 0)
            notes.push_back(call);
    EXPECT_EQ(notes, (Calls{"NoteOn 0 26 80 0"}));
    EXPECT_FALSE(last.Silent());
    Sampler()->calls.clear();
    Render();
    EXPECT_TRUE(Sampler()->calls.empty());  // the queue was emptied
}

TEST_F(Instrument, ACorruptFileGivesSilenceAndALaterGoodOnePlays)
{
    world.UseContentFolder();
    const std::string bad = world.Instrument("Bad.qrv");
    world.Instrument("Good.qrv");
    fs::resize_file(bad, 220);  // cut inside the chunk tree
    Make();
    plugin->setProgram(ProgramIndex("Bad.qrv"));
    EXPECT_FALSE(plugin->IsReady());
    EXPECT_FALSE(plugin->IsLoaded());
    Render();
    EXPECT_TRUE(last.Silent());
    plugin->setProgram(ProgramIndex("Good.qrv"));
    EXPECT_TRUE(plugin->IsReady());
    Render();
    EXPECT_FALSE(last.Silent());
    EXPECT_EQ(last.left[5], float(PatternAt(5)));
}

TEST_F(Instrument, AFailedSetUpIsTornDownBeforeTheNextOne)
{
    world.UseContentFolder();
    world.Instrument("A.qrv", 2);
    world.Instrument("B.qrv", 2);
    factory->throwOnProgram = true;
    TestEditor editor;
    Make();
    plugin->SetShellEditor(&editor);
    EXPECT_FALSE(plugin->IsReady());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        plugin->setProgram(i % 2);
        EXPECT_FALSE(plugin->IsReady());
        // The sampler failed its program change: the resonator was never
        // made, and no second sampler joins the first.
        EXPECT_EQ(Engine()->synths.size(), 1u);
        EXPECT_EQ(plugin->GetMidiParser()->synths.size(), 1u);
        EXPECT_TRUE(editor.synths.empty());
    }
    factory->throwOnProgram = false;
    plugin->setProgram(0);
    EXPECT_TRUE(plugin->IsReady());
    EXPECT_EQ(Engine()->synths.size(), 2u);
    EXPECT_EQ(editor.synths.size(), 2u);
    EXPECT_TRUE(editor.zoneListBuilt);
    // A failed load: the editor lets go of the destroyed synths and zones.
    std::ofstream(plugin->GetProgramList()[1].path, std::ios::binary) << "broken";
    plugin->setProgram(1);
    EXPECT_TRUE(editor.synths.empty());
    EXPECT_FALSE(editor.zoneListBuilt);
    EXPECT_TRUE(Engine()->synths.empty());
    plugin->SetShellEditor(nullptr);
}

TEST_F(Instrument, TheDestructorDeletesTheEditorOnce)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    int deletions = 0;
    Make();
    auto* editor = new TestEditor(&deletions);
    plugin->setEditor(editor);
    plugin->SetShellEditor(editor);
    plugin.reset();
    EXPECT_EQ(deletions, 1);
}

TEST_F(Instrument, TempoReachesTheEngineAndALoadGivesTheLastRealTempo)
{
    std::vector<double> tempi;
    velmora::SetHostedEffectFactory([&tempi](const std::string&, int, int) {
        return std::unique_ptr<velmora::IHostedEffect>(std::make_unique<TempoEffect>(&tempi));
    });
    world.UseContentFolder();
    world.Instrument("A.qrv");
    world.Instrument("B.qrv");
    Make();
    ASSERT_EQ(Engine()->effectsMixer->GetNumEffects(), 4);
    TestHost::Get().time.tempo = 133.0;
    Render();
    EXPECT_EQ(plugin->GetTempo(), 133.0);
    Render();  // unchanged: not passed again
    const size_t seen = tempi.size();
    plugin->setProgram(1);
    ASSERT_TRUE(plugin->IsReady());
    // Each of the four effects got the host's tempo from the load, never
    // the -1 that marks "pass the next one on".
    ASSERT_EQ(tempi.size(), seen + 4);
    for (double tempo : tempi)
        EXPECT_GT(tempo, 0.0);
    EXPECT_EQ(tempi.back(), 133.0);
    TestHost::Get().giveTime = false;  // no time record: tempo unchanged
    Render();
    EXPECT_EQ(plugin->GetTempo(), -1.0);
    TestHost::Get().giveTime = true;
    Render();
    EXPECT_EQ(plugin->GetTempo(), 133.0);
}

TEST_F(Instrument, MetersGiveThePeakSinceTheLastReading)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    Make();
    Render(512);
    const float left = *std::max_element(last.left.begin(), last.left.end());
    const float right = *std::max_element(last.right.begin(), last.right.end());
    EXPECT_EQ(plugin->GetVUMeterValue(12), 0.0f);
    EXPECT_EQ(plugin->GetVUMeterValue(synthVST::kVuLeft), left);
    EXPECT_EQ(plugin->GetVUMeterValue(synthVST::kVuLeft), 0.0f);
    EXPECT_EQ(plugin->GetVUMeterValue(synthVST::kVuRight), right);
    EXPECT_EQ(plugin->GetVUMeterValue(synthVST::kVuRight), 0.0f);
    // A block whose samples are all at or below zero raises nothing.
    Sampler()->writePattern = false;
    Render(64);
    EXPECT_EQ(plugin->GetVUMeterValue(synthVST::kVuLeft), 0.0f);
}

TEST_F(Instrument, SampleRateChangesHoldTheEngineOffAndComeBack)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    Make();
    ASSERT_TRUE(plugin->IsReady());
    plugin->setSampleRate(44100.0f);
    EXPECT_EQ(Engine()->sampleRate, 44100);
    plugin->setSampleRate(96000.0f);
    EXPECT_TRUE(plugin->IsReady());
    EXPECT_EQ(Engine()->sampleRate, 96000);
    EXPECT_EQ(plugin->GetConfig()->sampleRate, 96000);
    for (float bad : {0.0f, -1.0f, std::nanf("")})
        plugin->setSampleRate(bad);
    EXPECT_EQ(Engine()->sampleRate, 96000);
    plugin->setBlockSize(333);
    EXPECT_EQ(plugin->GetConfig()->blockSize, 333);
}

// A hosted effect that records the sample rates it is given.
class RateEffect : public TempoEffect {
public:
    explicit RateEffect(std::vector<float>* rates) : TempoEffect(&tempi_), rates_(rates) {}
    void SetSampleRate(float rate) override { rates_->push_back(rate); }

private:
    std::vector<double> tempi_;
    std::vector<float>* rates_;
};

TEST_F(Instrument, OnlyRatesOfRealAudioAreTakenAndReachTheEffects)
{
    std::vector<float> rates;
    velmora::SetHostedEffectFactory([&rates](const std::string&, int, int) {
        return std::unique_ptr<velmora::IHostedEffect>(std::make_unique<RateEffect>(&rates));
    });
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    Make();
    ASSERT_EQ(Engine()->effectsMixer->GetNumEffects(), 4);
    struct Case {
        float rate;
        int taken;  // the rate afterwards
    };
    const Case cases[] = {
        {48000.0f, 48000}, {0.0f, 48000},       {-44100.0f, 48000}, {1.0f, 48000},
        {7999.0f, 48000},  {8000.0f, 8000},     {std::nanf(""), 8000},
        {INFINITY, 8000},  {384000.0f, 384000}, {384001.0f, 384000},
        {1.0e9f, 384000},  {11025.0f, 11025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        rates.clear();
        const int before = plugin->GetConfig()->sampleRate;
        plugin->getAeffect()->dispatcher(plugin->getAeffect(), effSetSampleRate, 0, 0, nullptr,
                                         c.rate);
        EXPECT_EQ(plugin->GetConfig()->sampleRate, c.taken);
        EXPECT_EQ(Engine()->sampleRate, c.taken);
        EXPECT_TRUE(plugin->IsReady());
        // The effects hear of a rate only when the instrument took it.
        const std::vector<float> heard =
            c.taken != before ? std::vector<float>(4, float(c.taken)) : std::vector<float>{};
        EXPECT_EQ(rates, heard);
    }
}

TEST_F(Instrument, ANewRateWhileNotLoadedStaysNotReady)
{
    world.UseContentFolder();
    Make();
    plugin->setSampleRate(48000.0f);
    EXPECT_FALSE(plugin->IsReady());
    EXPECT_EQ(Engine()->sampleRate, 48000);
}

TEST_F(Instrument, ProgramIndexesOutsideTheListChangeNothing)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    Make();
    const std::string file = plugin->getFileName();
    for (int program : {-1, 1, 100}) {
        plugin->setProgram(program);
        EXPECT_EQ(plugin->getProgramNumber(), 0);
        EXPECT_EQ(plugin->getFileName(), file);
        EXPECT_TRUE(plugin->IsReady());
    }
}

TEST_F(Instrument, TheSampleSynthPlaysSynthTypeZeroAndFollowsTheStreamingSwitch)
{
    synthVST::SetSynthFactory(nullptr);  // the instrument's own synths
    world.UseContentFolder();
    WriteSamplerInstrument(world, "Noise.qrv");
    Make();
    ASSERT_TRUE(plugin->IsReady());
    auto* sampler = dynamic_cast<corvane::SamplerSynth*>(plugin->GetSamplerSynth());
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(plugin->GetResonatorSynth(), nullptr);
    EXPECT_TRUE(sampler->IsStreaming());
    EXPECT_EQ(plugin->GetConfig()->engine->context.folders.sampleDirectory,
              world.samples.string() + "/");
    plugin->SetDFD(false);
    EXPECT_FALSE(sampler->IsStreaming());
    // From memory the hit sounds in the very block it is played in.
    EventBlock hit;
    hit.Add(0x90, 0, 127);
    ASSERT_EQ(Events(hit), 1);
    Render(256);
    EXPECT_FALSE(last.Silent());
    EXPECT_GT(plugin->GetVUMeterValue(synthVST::kVuLeft), 0.0f);
    // A note no pad has learned plays nothing.
    plugin->setProgram(0);
    EventBlock stray;
    stray.Add(0x90, 100, 127);
    ASSERT_EQ(Events(stray), 1);
    Render(256);
    EXPECT_TRUE(last.Silent());
}

TEST_F(Instrument, TheResonatorSynthAloneRingsForSynthTypeOne)
{
    synthVST::SetSynthFactory(nullptr);  // the instrument's own synths
    world.UseContentFolder();
    WriteResonatorInstrument(world, "Ring.qrv");
    Make();
    ASSERT_TRUE(plugin->IsReady());
    EXPECT_EQ(plugin->getSynthType(), SynthType(1));
    EXPECT_EQ(plugin->GetSamplerSynth(), nullptr);
    ASSERT_NE(dynamic_cast<corvane::TavelinSynth*>(plugin->GetResonatorSynth()), nullptr);
    EventBlock hit;
    hit.Add(0x90, 0, 127);
    ASSERT_EQ(Events(hit), 1);
    Render(512);
    EXPECT_FALSE(last.Silent());
}

TEST_F(Instrument, AMissingSampleIsReportedAndNeverWaitsForAnAnswer)
{
    synthVST::SetSynthFactory(nullptr);
    world.UseContentFolder();
    WriteSamplerInstrument(world, "Noise.qrv");
    fs::remove(world.samples / "Noise.wav");
    Make();  // returns: nobody is asked where the file went
    EXPECT_TRUE(plugin->IsLoaded());
    EventBlock hit;
    hit.Add(0x90, 0, 127);
    Events(hit);
    Render(256);
    EXPECT_TRUE(last.Silent());
}

// ---- Configuration ---------------------------------------------------------

TEST_F(Instrument, ConfigurationLineGivesTheFolders)
{
    struct Case {
        std::string line;
        std::string sampleDirectory, contentFolder, instrumentFolder;
    };
    const std::string longLine(1100, 'x');
    const Case cases[] = {
        {"/home/u/Kiv/Samples", "/home/u/Kiv/Samples/", "/home/u/Kiv/Samples", "/home/u/Kiv/"},
        {"Samples", "Samples/", "Samples", ""},
        {"", "/", "", ""},
        {longLine, longLine.substr(0, 1023) + "/", longLine.substr(0, 1023), ""},
        // A file edited on Windows: the line ends in CR LF, and only the CRs
        // go (a folder name may end in a space); the folder written back
        // reads the same.
        {"/home/u/Kiv/Samples\r", "/home/u/Kiv/Samples/", "/home/u/Kiv/Samples", "/home/u/Kiv/"},
        {"/home/u/Kiv/Samples \r", "/home/u/Kiv/Samples /", "/home/u/Kiv/Samples ", "/home/u/Kiv/"},
        {"\r", "/", "", ""},
        {"/home/u/Kiv/Samples\r\r", "/home/u/Kiv/Samples/", "/home/u/Kiv/Samples", "/home/u/Kiv/"},
        // A folder right under the root: the scan starts at "/" (and is
        // bounded there).
        {"/Samples", "/Samples/", "/Samples", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        world.WriteConfig(c.line);
        Make();
        EXPECT_EQ(plugin->GetConfig()->sampleDirectory, c.sampleDirectory);
        EXPECT_EQ(plugin->GetConfig()->contentFolder, c.contentFolder);
        EXPECT_EQ(plugin->GetInstrumentFolder(), c.instrumentFolder);
        EXPECT_EQ(plugin->GetConfig()->engine->context.folders.sampleDirectory,
                  c.sampleDirectory);
        plugin.reset();
    }
}

TEST_F(Instrument, ALineEndingInCrLfIsWrittenBackWithoutTheCr)
{
    world.WriteConfig(world.samples.string() + "\r");
    world.Instrument("Kit.qrv");
    Make();
    EXPECT_EQ(plugin->GetConfig()->sampleDirectory, world.samples.string() + "/");
    plugin->SetDFD(false);
    EXPECT_EQ(world.ReadConfig(), world.samples.string() + "\n");
}

TEST_F(Instrument, ProductDataFolderIsUnderTheUsersDataFolder)
{
    Make();
    EXPECT_EQ(plugin->GetProductDataFolder(), world.product.string());
    EXPECT_EQ(plugin->GetEffectsFolder(), (world.product / "Effects").string());
    EXPECT_EQ(plugin->GetConfig()->sampleDirectory, "/");  // no configuration file
}

TEST_F(Instrument, StreamingSwitchRewritesTheSameLine)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    Make();
    plugin->SetDFD(false);
    EXPECT_FALSE(plugin->GetDFD());
    EXPECT_EQ(world.ReadConfig(), world.samples.string() + "\n");
    EXPECT_EQ(factory->dfd.back(), false);
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(world.product))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(Instrument, WithoutAContentFolderTheRewriteStoresAnEmptyLine)
{
    Make();
    plugin->SetDFD(true);
    EXPECT_EQ(world.ReadConfig(), "\n");
    plugin.reset();
    Make();
    EXPECT_EQ(plugin->GetConfig()->sampleDirectory, "/");
    EXPECT_EQ(plugin->GetConfig()->contentFolder, "");
}

TEST_F(Instrument, AReadingGivesTheLoudestPeakSinceTheLastOne)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    Make();
    Render(512);  // loud
    const float left = *std::max_element(last.left.begin(), last.left.end());
    const float right = *std::max_element(last.right.begin(), last.right.end());
    ASSERT_GT(left, 0.0f);
    ASSERT_GT(right, 0.0f);
    Sampler()->writePattern = false;
    Render(512);  // quiet: silence
    EXPECT_EQ(plugin->GetVUMeterValue(synthVST::kVuLeft), left);
    EXPECT_EQ(plugin->GetVUMeterValue(synthVST::kVuRight), right);
}

TEST_F(Instrument, HostTempoReachesTheEffectsWhilePlayingAndFollowsAChange)
{
    std::vector<double> tempi;
    velmora::SetHostedEffectFactory([&tempi](const std::string&, int, int) {
        return std::unique_ptr<velmora::IHostedEffect>(std::make_unique<TempoEffect>(&tempi));
    });
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    Make();
    ASSERT_EQ(Engine()->effectsMixer->GetNumEffects(), 4);
    for (double tempo : {133.0, 90.0}) {
        SCOPED_TRACE(tempo);
        TestHost::Get().time.tempo = tempo;
        tempi.clear();
        Render();
        Render();
        // Every effect hears the new tempo, and once.
        EXPECT_EQ(tempi, std::vector<double>(4, tempo));
    }
}

TEST_F(Instrument, AFileThatCannotBeReadIsNeverRewritten)
{
    // A configuration "file" that exists but cannot be read as one.
    fs::create_directories(world.product / "TheKiv.txt");
    world.Instrument("Kit.qrv");
    Make();
    plugin->SetDFD(false);
    plugin->SetDFD(true);
    EXPECT_EQ(plugin->GetConfigWrites(), 0);
    EXPECT_TRUE(fs::is_directory(world.product / "TheKiv.txt"));
}

TEST_F(Instrument, EffectChainHoldsTheBundlesFoundInOrder)
{
    using ID = corvane::VelmoraEffects::EFFECT_ID;
    velmora::SetHostedEffectFactory({});  // the instrument hosts VST 2 bundles
    const fs::path x64 = world.product / "Effects" / "x64";
    fs::create_directories(x64);
    for (const char* name : {"Chorus", "Reverb", "Equalizer"})
        fs::create_symlink(KIV_TESTFX_STEREO_PATH, x64 / (std::string(name) + ".vst"));
    // The Delay slot has no file: it stays empty, and each plug-in made
    // says so once.
    const std::string missing = "Error loading library: " + (x64 / "Delay.vst").string() + "\n";
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        testing::internal::CaptureStdout();
        Make();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, missing);
        corvane::EffectsMixer* chain = Engine()->effectsMixer;
        ASSERT_EQ(chain->GetNumEffects(), 3);
        EXPECT_EQ(chain->GetEffect(0)->GetID(), ID::Chorus);
        EXPECT_EQ(chain->GetEffect(1)->GetID(), ID::Reverb);
        EXPECT_EQ(chain->GetEffect(2)->GetID(), ID::Equalizer);
        plugin.reset();
    }
    // A Delay file that is there but is no plug-in is reported.
    {
        std::ofstream(x64 / "Delay.vst") << "not a library";
    }
    testing::internal::CaptureStdout();
    Make();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), missing);
    EXPECT_EQ(Engine()->effectsMixer->GetNumEffects(), 3);
}

// ---- Pads and the learn map ------------------------------------------------

TEST_F(Instrument, DefaultPadsAndLearnMap)
{
    Make();
    ASSERT_EQ(plugin->GetPads().size(), 64u);
    for (int id = 1; id <= 64; ++id) {
        SCOPED_TRACE(id);
        CPadTrigger* pad = plugin->GetPadTriggerByID(id);
        ASSERT_NE(pad, nullptr);
        ASSERT_EQ(pad->map.size(), 1u);
        EXPECT_EQ(pad->note, 23 + id);
        EXPECT_EQ(pad->map[0].data1, 23 + id);
        EXPECT_EQ(pad->map[0].data2, 100);
        EXPECT_EQ(pad->map[0].type, 0x90);
        EXPECT_EQ(plugin->GetLearnMap().at(id).data1, id - 1);
        EXPECT_EQ(plugin->GetNoteNameMap().at(23 + id), "Empty");
    }
    const struct {
        uint8_t status, data1;
        long pad;
    } lookups[] = {{0x90, 0, 1}, {0x80, 63, 64}, {0x90, 64, -1}, {0x9F, 127, -1}, {0xB0, 0, -1}};
    for (const auto& l : lookups)
        EXPECT_EQ(plugin->PadTriggerIDFromNote(corvane::MakeMidiMessage(l.status, l.data1, 1)),
                  l.pad);
    // A 65th pad takes the counter after 87 round to 24.
    CPadTrigger* extra = plugin->GetOrCreatePadTrigger(65);
    EXPECT_EQ(extra->note, 24);
    EXPECT_EQ(plugin->GetOrCreatePadTrigger(65), extra);
    EXPECT_EQ(plugin->GetPads().size(), 65u);
    // The counter is shared by every instrument in the process: 63 more
    // pads bring it round again for the next test in this process.
    for (int id = 66; id <= 128; ++id)
        plugin->GetOrCreatePadTrigger(id);
    EXPECT_EQ(plugin->GetPadTriggerByID(128)->note, 87);
    EXPECT_EQ(plugin->GetLearnPresetName(), "Default Learn Preset");
    EXPECT_EQ(plugin->GetPadLayoutName(), "Default Pad Layout");
}

TEST_F(Instrument, ASecondInstrumentGetsTheSameDefaultNotes)
{
    Make();
    std::unique_ptr<synthVST> second(
        static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
    for (int id = 1; id <= 64; ++id)
        EXPECT_EQ(second->GetPadTriggerByID(id)->note, 23 + id);
}

} // namespace

// The engine registers no zone kinds of its own: the plug-in makes both
// known to the instrument reader when it is loaded, before any instance.
TEST(PluginZoneKinds, BothKindsAreKnownOnceWhenThePluginIsLoaded)
{
    const auto names = corvane::ZoneKindRegistry::RegisteredNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "sampler"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "resonator"), 1);
}
