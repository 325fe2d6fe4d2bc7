// The instrument object's engine life cycle: the synth factory, making the
// engine, the hand-off that keeps the audio thread and parameter calls out
// of a rebuild, loading an instrument, program changes, the sample rate,
// block size and streaming switch.
#include "plugin/SynthVST.h"

#include "engine/effects/EffectsMixer.h"
#include "engine/effects/HostedEffect.h"
#include "engine/midi/MidiParser.h"
#include "engine/model/InstrumentManager.h"
#include "engine/model/QRVFile.h"
#include "engine/resonator/TavelinSynth.h"
#include "engine/resonator/TavelinZone.h"
#include "engine/sampler/SamplerSynth.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"
#include "platform/DataFolders.h"
#include "plugin/EditorLink.h"
#include "plugin/HostText.h"
#include "plugin/VSTWrapper.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// How long a rebuild sleeps between looks at the engine users' flags.
constexpr auto kWaitStep = std::chrono::milliseconds(1);

std::shared_ptr<SynthFactory>& FactorySlot()
{
    static std::shared_ptr<SynthFactory> slot;
    return slot;
}

// The zone kinds an instrument file may hold, known to the reader from the
// moment the plug-in is loaded, before any instance reads a file.
[[maybe_unused]] const bool zoneKindsRegistered =
    (corvane::RegisterSamplerZoneKind(), corvane::RegisterTavelinZoneKind(), true);

} // namespace

// ---- Configuration block and synth factory ----------------------------------

SynthConfig::SynthConfig() = default;
SynthConfig::~SynthConfig() = default;

corvane::Synth* SynthFactory::Create(Kind kind, corvane::InstrumentManager* manager,
                                     const SynthConfig& config)
{
    if (!config.engine)
        return nullptr;
    if (kind == Kind::kSampler)
        return corvane::CreateSamplerSynth(
            *config.engine, manager, config.sampleDirectory, config.sampleRate, config.numVoices,
            config.numChannels, config.blockSize, config.useDFD, synthVST::kStreamBufferBytes);
    return corvane::CreateTavelinSynth(*config.engine, manager, config.sampleDirectory,
                                       config.sampleRate, config.numVoices, config.numChannels);
}

void SynthFactory::SetDFD(corvane::Synth* sampler, bool on)
{
    if (auto* synth = dynamic_cast<corvane::SamplerSynth*>(sampler))
        synth->SetDFD(on, synthVST::kStreamBufferBytes, false);
}

void synthVST::SetSynthFactory(std::shared_ptr<SynthFactory> factory)
{
    FactorySlot() = std::move(factory);
}

SynthFactory& synthVST::Factory()
{
    static SynthFactory builtIn;
    const std::shared_ptr<SynthFactory>& slot = FactorySlot();
    return slot ? *slot : builtIn;
}

void synthVST::initProcess()
{
    SynthConfig& c = *config_;
    c.sampleRate = 44100;
    c.controlPeriodMs = 10;
    c.blockSize = 512;
    c.numChannels = 16;
    c.engine.reset();
    c.engine = std::make_unique<corvane::SynthEngine>(c.sampleRate, c.controlPeriodMs * 0.001);

    configuration_ = Configuration(kivplatform::UserDataFolder());

    // The effect chain hosts VST 2 bundles unless the process already chose
    // how hosted effects are made.
    velmora::InstallVSTEffectHostingIfNone();
    BuildEffectList();

    c.instrumentManager = std::make_unique<corvane::InstrumentManager>(c.engine->effectsMixer);
    c.loader.reset();
    c.sampleDirectory.assign(1, '/');  // (not = "/": GCC 12 -Wrestrict false alarm)
    loadConfigFile();
    if (c.engine)
        c.engine->context.folders.sampleDirectory = c.sampleDirectory;
    c.numChannels = 16;
    c.engine->masterGain.store(1.0);
}

// ---- The hand-off ----------------------------------------------------------

void synthVST::WaitForProcessCall()
{
    // The process call running now (if any) may have seen the flag the
    // caller just cleared; a later one cannot. So the wait ends when the
    // call count has moved on, and a host that renders without pause cannot
    // keep the UI thread here.
    process_.WaitForCallUnderWay([] { std::this_thread::sleep_for(kWaitStep); });
}

bool synthVST::StopEngineUsers()
{
    const bool wasReady = ready_.exchange(false);
    WaitForProcessCall();
    return wasReady;
}

synthVST::EngineHold::EngineHold(synthVST& owner, Scope scope) : owner_(owner), scope_(scope)
{
    if (scope_ == Scope::kEngine) {
        wasReady_ = owner_.StopEngineUsers();
    } else {
        owner_.zonesHeld_.store(true);
        owner_.WaitForProcessCall();
    }
}

synthVST::EngineHold::~EngineHold()
{
    if (scope_ == Scope::kZones)
        owner_.zonesHeld_.store(false);
    else if (wasReady_ && !keepStopped_)
        owner_.ready_.store(true);
}

void synthVST::ClearEditorSide()
{
    editorLink_->SynthsGone();
}

void synthVST::DestroySynths()
{
    corvane::SynthEngine* engine = config_ ? config_->engine.get() : nullptr;
    for (corvane::Synth** slot : {&sampler_, &resonator_}) {
        corvane::Synth* synth = *slot;
        if (!synth)
            continue;
        if (parser_)
            parser_->synths.remove(synth);
        *slot = nullptr;
        if (engine) {
            try {
                engine->DestroySynth(synth);
            } catch (...) {
                // Not the engine's: nothing of ours to free.
            }
        }
    }
}

void synthVST::suspendSynth()
{
    // The editor's side is held for the whole change (EditorLink).
    const EditorLink::Span span(*editorLink_);
    // Whatever exists goes, ready or not: a set-up that failed half way
    // leaves synths behind, and the next resume must not add a second set.
    const bool wasReady = StopEngineUsers();
    const bool haveSynths = sampler_ || resonator_;
    if (!wasReady && !haveSynths)
        return;
    corvane::SynthEngine* engine = config_->engine.get();
    if (wasReady && engine && engine->effectsMixer)
        engine->effectsMixer->SuspendAllEffects();
    tempo_.store(-1.0, std::memory_order_relaxed);
    // The editor lets go of the synths and their zones before they go, and
    // so does the hand-off.
    ClearEditorSide();
    handOff_.Reset();
    DestroySynths();
}

// ---- Loading ---------------------------------------------------------------

bool synthVST::load()
{
    SynthConfig& c = *config_;
    if (sampler_ || resonator_)
        suspendSynth();  // the registry below must outlive every synth
    try {
        c.instrumentManager.reset();
        c.instrumentManager =
            std::make_unique<corvane::InstrumentManager>(c.engine ? c.engine->effectsMixer : nullptr);
        c.loader.reset();
        c.loader = std::make_unique<corvane::QRVInstrumentLoader>(
            c.instrumentManager.get(), c.fileName, c.engine ? c.engine->effectsMixer : nullptr);
    } catch (...) {
        loaded_.store(false);
        return false;
    }
    loaded_.store(true);
    const int type = c.loader->GetSynthType();
    // A type this instrument does not know plays with both synths, as a new
    // instrument does.
    c.synthType = type >= kSynthSampler && type <= kSynthBoth ? SynthType(type) : kSynthBoth;
    try {
        // The last real host tempo: the -1 that suspendSynth leaves in tempo_
        // only makes the next host tempo count as a change.
        if (c.engine)
            c.engine->SetTimeInfo(hostTempo_.load(std::memory_order_relaxed));
        SetDFD(c.useDFD);
    } catch (...) {
        loaded_.store(false);
        return false;
    }
    return true;
}

bool synthVST::SetUpSynth(corvane::Synth* synth, bool sampler)
{
    SynthConfig& c = *config_;
    synth->SetErrorHandler(errorHandler_.get());
    parser_->synths.push_back(synth);
    synth->channelMode = 0;  // every MIDI channel plays channel 0
    if (sampler)
        SetDFD(c.useDFD);
    if (corvane::SynthChannel* channel = synth->GetChannel(0)) {
        channel->bankMSB = 0;
        channel->bankLSB = 0;
        channel->isDrumChannel = false;
    }
    synth->noteOffDisabled.store(true);  // one-shot pads: every note plays out
    synth->ProgramChange(0, 0);
    return true;
}

void synthVST::resumeSynth()
{
    if (ready_.load() || !loaded_.load())
        return;
    const EditorLink::Span span(*editorLink_);
    SynthConfig& c = *config_;
    if (c.engine)
        c.engine->context.folders.sampleDirectory = c.sampleDirectory;
    editorLink_->SynthsGone();
    try {
        const bool wantSampler = c.synthType == kSynthSampler || c.synthType == kSynthBoth;
        const bool wantResonator = c.synthType == kSynthResonator || c.synthType == kSynthBoth;
        if (wantSampler && !sampler_) {
            sampler_ = Factory().Create(SynthFactory::Kind::kSampler, c.instrumentManager.get(), c);
            if (!sampler_)
                return;
            SetUpSynth(sampler_, true);
        }
        if (wantResonator && !resonator_) {
            resonator_ =
                Factory().Create(SynthFactory::Kind::kResonator, c.instrumentManager.get(), c);
            if (!resonator_)
                return;
            SetUpSynth(resonator_, false);
        }
        if (c.engine && c.engine->effectsMixer)
            c.engine->effectsMixer->ResumeAllEffects();
    } catch (...) {
        // No instrument at bank 0, program 0, or a synth that could not be
        // made: the synths made so far stay (the next suspend takes them
        // down) and the instrument is not ready.
        return;
    }
    // Pad 1's zones are selected before the editor takes the selection.
    ReadParameterValues();
    editorLink_->SynthsMade(GetSynths());
    // A host rendering offline (an export, a command-line render) waits for
    // every block: streamed samples are then read before the block plays
    // instead of underrunning.
    constexpr VstInt32 kProcessLevelOffline = 4;
    if (sampler_)
        sampler_->SetOfflineRender(getCurrentProcessLevel() == kProcessLevelOffline);
    ready_.store(true);
}

void synthVST::LoadInstrument()
{
    const EditorLink::Span span(*editorLink_);
    suspendSynth();
    load();
    resumeSynth();
}

bool synthVST::ChangeLiveZones(const std::function<void()>& change)
{
    if (!ready_.load())
        return false;
    EngineHold hold(*this);
    try {
        // What was handed over comes first.
        ApplyHeld(hold.WasReady());
        for (corvane::Synth* synth : {sampler_, resonator_})
            if (synth)
                for (int channel = 0; channel < synth->GetNumChannels(); ++channel)
                    synth->AllNotesOff(channel, 0);
        change();
    } catch (...) {
        return false;
    }
    return true;
}

void synthVST::HoldParametersFor(const std::function<void()>& read)
{
    // Without process calls what was handed over is applied first; with
    // them it waits, with what comes later, for a block after the read.
    if (!processing_) {
        EngineHold hold(*this);
        ApplyHeld(hold.WasReady());
    }
    EngineHold hold(*this, EngineHold::Scope::kZones);
    read();
}

bool synthVST::MarkCurrentProgram(int k)
{
    if (k < 0 || std::size_t(k) >= programs_.size())
        return false;
    curProgram = k;
    return true;
}

void synthVST::setProgram(VstInt32 program)
{
    // Any thread (Qtractor sends programs from its MIDI thread): the
    // instrument is rebuilt here; the editor hears of it at once on its UI
    // thread, else at its next turn. The program list is the editor's too.
    const EditorLink::Span span(*editorLink_);
    if (program < 0 || std::size_t(program) >= programs_.size())
        return;
    curProgram = program;
    suspendSynth();
    setFileName(programs_[std::size_t(program)].path.c_str());
    editorLink_->ProgramSelected(program);
    load();
    resumeSynth();
    editorLink_->Refresh();
}

void synthVST::resume()
{
    processing_ = true;
    wantEvents(1);
}

void synthVST::suspend()
{
    // The hand-off and the editor's side are held (any thread).
    const EditorLink::Span span(*editorLink_);
    // No process call applies what is handed over from now on.
    processing_ = false;
    {
        EngineHold hold(*this);
        ApplyHeld(hold.WasReady());
    }
    Reclaim();
}

void synthVST::setFileName(const char* path)
{
    if (!path)
        path = "";
    kiv::CopyBounded(config_->fileName, path, sizeof(config_->fileName));
}

const char* synthVST::getFileName() const { return config_->fileName; }

void synthVST::setSynthType(SynthType type) { config_->synthType = type; }
SynthType synthVST::getSynthType() const { return config_->synthType; }

std::list<corvane::Synth*> synthVST::GetSynths() const
{
    std::list<corvane::Synth*> synths;
    if (sampler_)
        synths.push_back(sampler_);
    if (resonator_)
        synths.push_back(resonator_);
    return synths;
}

void synthVST::setSampleRate(float rate)
{
    if (rate == float(config_->sampleRate))
        return;
    // Only the rates of real audio: far below them the engine would update
    // its controls every frame, so that one block took up to half a second;
    // far above them hosted effects fail. NaN is not taken either.
    constexpr int kHighest = std::min(kMaxSampleRate, corvane::SynthEngine::kMaxSampleRate);
    if (!(rate >= float(kMinSampleRate) && rate <= float(kHighest)))
        return;
    EngineHold hold(*this);
    AudioEffectX::setSampleRate(rate);
    config_->sampleRate = int(rate);
    if (config_->engine)
        config_->engine->SetSampleRate(config_->sampleRate);
    // Rendering goes on only with an instrument loaded.
    if (!loaded_.load())
        hold.KeepStopped();
}

void synthVST::setBlockSize(VstInt32 frames)
{
    AudioEffectX::setBlockSize(frames);
    config_->blockSize = frames;
}

void synthVST::SetDFD(bool on)
{
    if (sampler_)
        Factory().SetDFD(sampler_, on);
    config_->useDFD = on;
    updateConfigFile();
}

bool synthVST::GetDFD() const { return config_->useDFD; }

