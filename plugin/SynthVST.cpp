#include "plugin/SynthVST.h"

#include "engine/core/ErrorHandler.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectsMixer.h"
#include "engine/effects/HostedEffect.h"
#include "engine/model/QRVFile.h"
#include "engine/io/SafeSave.h"
#include "engine/midi/MidiParser.h"
#include "engine/model/InstrumentManager.h"
#include "engine/resonator/TavelinSynth.h"
#include "engine/resonator/TavelinZone.h"
#include "engine/sampler/SamplerSynth.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"
#include "platform/DataFolders.h"
#include "plugin/HostParameters.h"
#include "plugin/VSTWrapper.h"
#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/Zone.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

using corvane::MidiMessage;

std::string g_sInstrumentFolderPath;

namespace {

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kProgramChange = 0xC0;
// How long a rebuild sleeps between looks at the engine users' flags.
constexpr auto kWaitStep = std::chrono::milliseconds(1);
constexpr std::size_t kMaxConfigLine = 1023;

// Shared by every instrument in the process: the note the next new pad
// plays. UI threads only; atomic because two instruments may be built on
// two threads.
std::atomic<int> gDefaultNote{24};

int TakeDefaultNote()
{
    int note = gDefaultNote.load(std::memory_order_relaxed);
    if (note >= 88 || note < 24)
        note = 24;
    gDefaultNote.store(note + 1, std::memory_order_relaxed);
    return note;
}

// The published interface's bounded copy: the text, zeros up to the limit,
// and a zero at the limit (limit counts the terminator).
void CopyBounded(char* dest, const char* source, std::size_t limit)
{
    std::strncpy(dest, source, limit - 1);
    dest[limit - 1] = 0;
}

// The host strings' bounded copy: at most limit characters, zeros after the
// text up to the limit, and a zero at the limit (the host's buffer holds
// limit + 1 bytes).
void HostCopy(char* dest, const char* source, std::size_t limit)
{
    std::strncpy(dest, source, limit);
    dest[limit] = 0;
}

void Replace(std::string& path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
}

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

// ---- Synth factory ---------------------------------------------------------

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

// ---- Entry -----------------------------------------------------------------

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    return new synthVST(audioMaster);
}

AEffect* KivPluginEntry(audioMasterCallback audioMaster)
{
    if (!audioMaster)
        return nullptr;
    try {
        if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        AudioEffect* effect = createEffectInstance(audioMaster);
        return effect ? effect->getAeffect() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// ---- Construction and destruction -----------------------------------------

synthVST::synthVST(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, 128, 16), config_(std::make_unique<SynthConfig>())
{
    TouchEngineMutex();
    ready_.store(false);
    loaded_.store(false);
    parser_ = new corvane::MidiParser();
    if (audioMaster) {
        setNumInputs(2);
        setNumOutputs(2);
        canProcessReplacing(true);
        isSynth(true);
        setUniqueID(MakeVstFourCC('t', 'K', 'i', 'v'));
        programsAreChunks(true);
    }
    // Whatever fails below leaves an instrument that is not ready and
    // renders silence; nothing escapes to the host.
    try {
        initProcess();
        config_->useDFD = true;
        // There is no editor window yet: the plug-in scans the instrument
        // folder itself, as its editor does.
        ScanAndAddFilesToList();
        leftPeak_.store(0.0f);
        rightPeak_.store(0.0f);
        tempo_.store(60.0);
        // A missing sample is reported on the console and never waits for
        // an answer.
        errorHandler_ = std::make_unique<corvane::CErrorHandler_CNSL>();
        suspendSynth();
        updateLearnSubscriberData();
        setProgram(0);
    } catch (...) {
        ready_.store(false);
    }
}

synthVST::~synthVST()
{
    TouchEngineMutex();
    try {
        suspendSynth();
    } catch (...) {
    }
    ClearEditorSide();
    shellEditor_ = nullptr;
    delete parser_;
    parser_ = nullptr;
    if (config_) {
        delete config_->loader;
        delete config_->instrumentManager;
        delete config_->engine;
        config_.reset();
    }
    // The editor goes once: the base class would delete it again.
    delete editor;
    editor = nullptr;
    errorHandler_.reset();
    for (CPadTrigger* pad : pads_)
        delete pad;
    pads_.clear();
}

void synthVST::initProcess()
{
    SynthConfig& c = *config_;
    c.sampleRate = 44100;
    c.controlPeriodMs = 10;
    c.blockSize = 512;
    c.numChannels = 16;
    delete c.engine;
    c.engine = nullptr;
    c.engine = new corvane::SynthEngine(c.sampleRate, c.controlPeriodMs * 0.001);

    const std::string data = kivplatform::UserDataFolder();
    productDataFolder_ = data.empty() ? std::string() : data + "/Brennick/RPD" + "/TheKiv";
    Replace(productDataFolder_);
    effectsFolder_ = productDataFolder_ + "/Effects";

    // The effect chain hosts VST 2 bundles unless the process already chose
    // how hosted effects are made.
    if (!velmora::GetHostedEffectFactory())
        velmora::InstallVSTEffectHosting();
    BuildEffectList();

    c.instrumentManager = new corvane::InstrumentManager(c.engine ? c.engine->effectsMixer : nullptr);
    c.loader = nullptr;
    c.sampleDirectory.assign(1, '/');  // (not = "/": GCC 12 -Wrestrict false alarm)
    loadConfigFile();
    corvane::SynthEngine::sampleFileDirectory_ = c.sampleDirectory;
    c.numChannels = 16;
    c.engine->masterGain.store(1.0);
}

// ---- The hand-off ----------------------------------------------------------

void synthVST::TouchEngineMutex()
{
    std::lock_guard<std::recursive_mutex> lock(engineMutex_);
}

void synthVST::WaitForProcessCall()
{
    // The process call running now (if any) may have seen the flag the
    // caller just cleared; a later one cannot. So the wait ends when the
    // call count has moved on, and a host that renders without pause cannot
    // keep the UI thread here.
    if (inProcess_.load()) {
        const uint64_t running = processCalls_.load();
        while (inProcess_.load() && processCalls_.load() == running)
            std::this_thread::sleep_for(kWaitStep);
    }
}

void synthVST::WaitForEngineUsers()
{
    WaitForProcessCall();
    while (inSetParameter_.load() > 0)
        std::this_thread::sleep_for(kWaitStep);
}

bool synthVST::StopEngineUsers()
{
    TouchEngineMutex();
    const bool wasReady = ready_.exchange(false);
    WaitForEngineUsers();
    return wasReady;
}

void synthVST::ClearEditorSide()
{
    if (!shellEditor_)
        return;
    shellEditor_->ClearZoneList();
    shellEditor_->SetSynths({});
}

void synthVST::DestroySynths()
{
    corvane::SynthEngine* engine = config_ ? config_->engine : nullptr;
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
    // Whatever exists goes, ready or not: a set-up that failed half way
    // leaves synths behind, and the next resume must not add a second set.
    const bool wasReady = StopEngineUsers();
    const bool haveSynths = sampler_ || resonator_;
    if (!wasReady && !haveSynths)
        return;
    corvane::SynthEngine* engine = config_->engine;
    if (wasReady && engine && engine->effectsMixer)
        engine->effectsMixer->SuspendAllEffects();
    tempo_.store(-1.0, std::memory_order_relaxed);
    // The editor lets go of the synths and their zones before they go.
    ClearEditorSide();
    DestroySynths();
}

// ---- Loading ---------------------------------------------------------------

bool synthVST::load()
{
    SynthConfig& c = *config_;
    if (sampler_ || resonator_)
        suspendSynth();  // the registry below must outlive every synth
    try {
        if (c.instrumentManager) {
            delete c.instrumentManager;
            c.instrumentManager = nullptr;
            c.instrumentManager = new corvane::InstrumentManager(c.engine ? c.engine->effectsMixer : nullptr);
        }
        delete c.loader;
        c.loader = nullptr;
        if (!c.instrumentManager)
            c.instrumentManager = new corvane::InstrumentManager(c.engine ? c.engine->effectsMixer : nullptr);
        c.loader = new corvane::QRVInstrumentLoader(
            c.instrumentManager, c.fileName, c.engine ? c.engine->effectsMixer : nullptr);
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
    TouchEngineMutex();
    if (ready_.load() || !loaded_.load())
        return;
    SynthConfig& c = *config_;
    corvane::SynthEngine::sampleFileDirectory_ = c.sampleDirectory;
    if (shellEditor_)
        shellEditor_->SetSynths({});
    try {
        const bool wantSampler = c.synthType == kSynthSampler || c.synthType == kSynthBoth;
        const bool wantResonator = c.synthType == kSynthResonator || c.synthType == kSynthBoth;
        if (wantSampler && !sampler_) {
            sampler_ = Factory().Create(SynthFactory::Kind::kSampler, c.instrumentManager, c);
            if (!sampler_)
                return;
            SetUpSynth(sampler_, true);
        }
        if (wantResonator && !resonator_) {
            resonator_ =
                Factory().Create(SynthFactory::Kind::kResonator, c.instrumentManager, c);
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
    if (shellEditor_) {
        shellEditor_->SetSynths(GetSynths());
        shellEditor_->BuildZoneList();
    }
    ReadParameterValues();
    // A host rendering offline (an export, a command-line render) waits for
    // every block: streamed samples are then read before the block plays
    // instead of underrunning.
    constexpr VstInt32 kProcessLevelOffline = 4;
    if (sampler_)
        sampler_->SetOfflineRender(getCurrentProcessLevel() == kProcessLevelOffline);
    TouchEngineMutex();
    ready_.store(true);
}

void synthVST::LoadInstrument()
{
    while (inSetParameter_.load() > 0)
        std::this_thread::sleep_for(kWaitStep);
    suspendSynth();
    load();
    resumeSynth();
}

void synthVST::setProgram(VstInt32 program)
{
    if (program < 0 || std::size_t(program) >= programs_.size())
        return;
    curProgram = program;
    suspendSynth();
    setFileName(programs_[std::size_t(program)].path.c_str());
    if (shellEditor_)
        shellEditor_->SetCurFileIndexFromProgram(program);
    load();
    resumeSynth();
    if (shellEditor_)
        shellEditor_->refreshDisplay(-1);
}

void synthVST::resume() { wantEvents(1); }

void synthVST::setFileName(const char* path)
{
    if (!path)
        path = "";
    CopyBounded(config_->fileName, path, sizeof(config_->fileName));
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

// ---- Host calls ------------------------------------------------------------

VstIntPtr synthVST::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt)
{
    try {
        if (opcode == effEditIdle || opcode == effIdle)
            ApplyDisplayUpdates();
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void synthVST::setSampleRate(float rate)
{
    if (rate == float(config_->sampleRate))
        return;
    // A rate the engine cannot run at is not taken.
    if (!std::isfinite(rate) || rate < 1.0f ||
        rate > float(corvane::SynthEngine::kMaxSampleRate))
        return;
    const bool wasReady = StopEngineUsers();
    AudioEffectX::setSampleRate(rate);
    config_->sampleRate = int(rate);
    if (config_->engine)
        config_->engine->SetSampleRate(config_->sampleRate);
    if (wasReady && loaded_.load()) {
        TouchEngineMutex();
        ready_.store(true);
    }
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

void synthVST::setParameter(VstInt32 index, float value)
{
    inSetParameter_.fetch_add(1);
    try {
        if (ready_.load()) {
            TouchEngineMutex();
            if (shellEditor_) {
                shellEditor_->setParameter(index, value);
            } else if (index >= 0 && index < kiv::kNumHostParameters && value >= 0.0f &&
                       value <= 1.0f) {
                paramValues_[std::size_t(index)].store(value, std::memory_order_relaxed);
                paramPending_.fetch_or(1u << index, std::memory_order_release);
            }
        }
    } catch (...) {
    }
    inSetParameter_.fetch_sub(1);
}

float synthVST::getParameter(VstInt32 index)
{
    float value = 0.0f;
    inSetParameter_.fetch_add(1);
    try {
        if (ready_.load()) {
            TouchEngineMutex();
            if (shellEditor_)
                value = shellEditor_->GetParameter(index);
            else if (index >= 0 && index < kiv::kNumHostParameters)
                value = paramValues_[std::size_t(index)].load(std::memory_order_relaxed);
        }
    } catch (...) {
        value = 0.0f;
    }
    inSetParameter_.fetch_sub(1);
    return value;
}

void synthVST::setParameterAutomated(VstInt32 index, float value)
{
    if (index >= 0 && index < kiv::kNumHostParameters)
        AudioEffectX::setParameterAutomated(index, value);
    else
        setParameter(index, value);
}

void synthVST::ApplyPendingParameters()
{
    if (paramsHeld_.load())
        return;
    ApplyParameterValues(paramPending_.exchange(0, std::memory_order_acquire));
}

void synthVST::ApplyPendingParametersNow()
{
    if (paramPending_.load(std::memory_order_acquire) == 0)
        return;
    const bool wasReady = StopEngineUsers();
    ApplyParameterValues(paramPending_.exchange(0, std::memory_order_acquire));
    if (wasReady) {
        TouchEngineMutex();
        ready_.store(true);
    }
}

void synthVST::ApplyParameterValues(uint32_t pending)
{
    if (!pending || !config_->instrumentManager)
        return;
    for (int index = 0; pending; ++index, pending >>= 1) {
        if (!(pending & 1u))
            continue;
        const kiv::HostParameter& p = kiv::kHostParameters[std::size_t(index)];
        const double engine = kiv::ToEngineValue(
            p, paramValues_[std::size_t(index)].load(std::memory_order_relaxed));
        for (corvane::InstrumentEntry* entry : config_->instrumentManager->entries)
            if (corvane::Instrument* instrument = entry->GetInstrument())
                instrument->SetParamValue(p.engineId, engine);
    }
}

namespace {

corvane::Zone* FirstZone(corvane::Instrument* instrument)
{
    for (corvane::Articulation* articulation : instrument->articulations)
        for (corvane::Layer* layer : articulation->layers)
            for (corvane::Region* region : layer->regions)
                for (corvane::Zone* zone : region->zones)
                    return zone;
    return nullptr;
}

} // namespace

void synthVST::ReadParameterValues()
{
    paramPending_.store(0, std::memory_order_relaxed);
    corvane::InstrumentEntry* entry = getInstrumentEntry(0, 0, 0);
    corvane::Instrument* instrument = entry ? entry->GetInstrument() : nullptr;
    corvane::Zone* zone = instrument ? FirstZone(instrument) : nullptr;
    if (!zone)
        return;
    for (std::size_t i = 0; i < kiv::kHostParameters.size(); ++i) {
        const kiv::HostParameter& p = kiv::kHostParameters[i];
        paramValues_[i].store(float(kiv::ToHostValue(p, zone->GetParamValue(p.engineId))),
                              std::memory_order_relaxed);
    }
}

void synthVST::getParameterName(VstInt32 index, char* text)
{
    if (!text)
        return;
    const bool used = index >= 0 && index < kiv::kNumHostParameters;
    HostCopy(text, used ? kiv::kHostParameters[std::size_t(index)].name : "Reserved",
             kVstMaxParamStrLen);
}

void synthVST::getParameterLabel(VstInt32 index, char* text)
{
    if (!text)
        return;
    text[0] = 0;
    if (index >= 0 && index < kiv::kNumHostParameters)
        HostCopy(text, kiv::kHostParameters[std::size_t(index)].units, kVstMaxParamStrLen);
}

void synthVST::getParameterDisplay(VstInt32, char* text)
{
    if (text)
        text[0] = 0;
}

bool synthVST::beginEdit(VstInt32 index)
{
    return index >= 0 && index < kiv::kNumHostParameters && AudioEffectX::beginEdit(index);
}

bool synthVST::endEdit(VstInt32 index)
{
    return index >= 0 && index < kiv::kNumHostParameters && AudioEffectX::endEdit(index);
}

void synthVST::getProgramName(char* name)
{
    if (!name)
        return;
    name[0] = 0;
    if (curProgram >= 0)
        getProgramNameIndexed(0, curProgram, name);
}

bool synthVST::getProgramNameIndexed(VstInt32, VstInt32 index, char* text)
{
    if (!text)
        return false;
    text[0] = 0;
    // A restored state can bring back a program of a longer list: outside
    // the list the name is empty.
    if (index >= 0 && std::size_t(index) < programs_.size())
        HostCopy(text, programs_[std::size_t(index)].fileName.c_str(), kVstMaxProgNameLen);
    return true;
}

void synthVST::setProgramName(char* name)
{
    if (!name || curProgram < 0 || std::size_t(curProgram) >= programs_.size())
        return;
    programs_[std::size_t(curProgram)].fileName.assign(name, strnlen(name, kVstMaxProgNameLen));
}

bool synthVST::getOutputProperties(VstInt32 index, VstPinProperties* properties)
{
    if (index < 0 || index > 1 || !properties)
        return false;
    char text[64] = "THE Kiv";
    int2string(index + 1, text + std::strlen(text), 10);
    // The text, then zeros to the end of the label (its last byte included).
    std::memset(properties->label, 0, sizeof(properties->label));
    std::memcpy(properties->label, text,
                std::min(std::strlen(text), sizeof(properties->label) - 1));
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

VstIntPtr synthVST::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (shellEditor_)
        shellEditor_->vendorSpecific(index, value, ptr, opt);
    return 1;
}

bool synthVST::getMidiKeyName(VstInt32, VstMidiKeyName* key)
{
    if (key) {
        key->keyName[0] = 0;
        key->reserved = 0;
        key->flags = 0;
    }
    return false;
}

int synthVST::GetVoiceCount() const
{
    std::size_t count = 0;
    for (const corvane::Synth* synth : {sampler_, resonator_})
        if (synth)
            count += synth->activeVoices.size();
    return int(count);
}

bool synthVST::getEffectName(char* name)
{
    HostCopy(name, "THE Kiv", kVstMaxEffectNameLen);
    return true;
}

bool synthVST::getVendorString(char* text)
{
    HostCopy(text, "Brennick Professional", kVstMaxVendorStrLen);
    return true;
}

bool synthVST::getProductString(char* text)
{
    HostCopy(text, "THE Kiv", kVstMaxProductStrLen);
    return true;
}

VstInt32 synthVST::canDo(char* text)
{
    for (const char* can : {"receiveVstEvents", "receiveVstMidiEvent", "midiProgramNames",
                            "receiveVstTimeInfo"})
        if (std::strcmp(text, can) == 0)
            return 1;
    return -1;
}

// ---- Audio thread ----------------------------------------------------------

VstInt32 synthVST::processEvents(VstEvents* events)
{
    // Marked inside before ready is read: a rebuild that clears ready after
    // this point waits for this call.
    ProcessScope inside(*this);
    if (!ready_.load())
        return 0;
    if (!events)
        return 1;
    const VstInt32 count = events->numEvents;
    // The host's list runs on past the two slots the structure declares;
    // it is read through a pointer to its first slot, never by indexing the
    // declared array beyond its bounds.
    VstEvent* const* list = events->events;
    for (VstInt32 i = 0; i < count; ++i) {
        const VstEvent* event = list[i];
        if (!event || event->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        const MidiMessage message = corvane::MakeMidiMessage(
            uint8_t(midi->midiData[0]), uint8_t(midi->midiData[1]), uint8_t(midi->midiData[2]));
        // A host that places an event before the block gets it at its start.
        const int offset = std::max<VstInt32>(midi->deltaFrames, 0);
        try {
            HandleHostMessage(message, offset);
        } catch (...) {
            // A message the engine refuses is dropped; the others still play.
        }
    }
    return 1;
}

void synthVST::HandleHostMessage(const MidiMessage& message, int offset)
{
    if (message.type == kNoteOn || message.type == kNoteOff) {
        notifyLearnSubscribers(message, offset);
        PostDisplay(DisplayUpdate::kKeyboard, 0, message, 0.0f);
        PostDisplay(DisplayUpdate::kPost, -1111, message, 0.0f);
        PostDisplay(DisplayUpdate::kPost, 31, message, 0.0f);
        return;
    }
    // A program change would load an instrument (file reads, allocation) on
    // this thread; the host selects programs through the dispatcher instead.
    if (message.type == kProgramChange)
        return;
    parser_->ProcessMessage(message, offset);
}

void synthVST::DrainGuiQueue()
{
    std::lock_guard<std::recursive_mutex> lock(queueMutex_);
    MidiMessage message{};
    while (guiMidiQueue_.Pop(message)) {
        if (message.type == kProgramChange)
            continue;
        try {
            parser_->ProcessMessage(message, 0);
        } catch (...) {
        }
    }
}

void synthVST::processReplacing(float**, float** outputs, VstInt32 sampleFrames)
{
    ProcessScope inside(*this);
    if (!outputs || sampleFrames <= 0)
        return;
    const int channels = std::min(config_->numOutputChannels, cEffect.numOutputs);
    for (int ch = 0; ch < channels; ++ch)
        if (!outputs[ch])
            return;
    bool rendered = false;
    if (ready_.load()) {
        TouchEngineMutex();
        try {
            if (VstTimeInfo* time = getTimeInfo(kVstPpqPosValid | kVstTempoValid |
                                                kVstCyclePosValid | kVstTransportPlaying)) {
                const double tempo = time->tempo;
                if (std::isfinite(tempo) && tempo > 0.0 &&
                    tempo != tempo_.load(std::memory_order_relaxed)) {
                    tempo_.store(tempo, std::memory_order_relaxed);
                    hostTempo_.store(tempo, std::memory_order_relaxed);
                    config_->engine->SetTimeInfo(tempo);
                }
            }
            DrainGuiQueue();
            ApplyPendingParameters();
            config_->engine->Render(outputs, sampleFrames, channels);
            UpdatePeaks(outputs, sampleFrames);
            rendered = true;
        } catch (...) {
            rendered = false;
        }
    }
    bool previewed = false;
    if (channels >= 2 && previewOn_.load()) {
        // After the engine the preview is added; without it, it fills the
        // outputs itself (zeros after its end).
        if (preview_.GetData(outputs, sampleFrames, rendered) == CAudioPlayer::kNothing)
            previewOn_.store(false);
        else
            previewed = true;
    }
    if (!rendered && !previewed)
        for (int ch = 0; ch < channels; ++ch)
            std::fill(outputs[ch], outputs[ch] + sampleFrames, 0.0f);
    else if (!rendered)
        for (int ch = 2; ch < channels; ++ch)
            std::fill(outputs[ch], outputs[ch] + sampleFrames, 0.0f);
}

int synthVST::PlayPreview(const std::string& path)
{
    StopPreview();
    const int answer = preview_.Play(path, config_->sampleRate);
    if (answer == CAudioPlayer::kStarted)
        previewOn_.store(true);
    return answer;
}

int synthVST::StopPreview()
{
    previewOn_.store(false);
    WaitForProcessCall();
    return preview_.Stop();
}

void synthVST::UpdatePeaks(float** outputs, int frames)
{
    std::atomic<float>* peaks[2] = {&leftPeak_, &rightPeak_};
    const int channels = std::min(config_->numOutputChannels, 2);
    for (int ch = 0; ch < channels; ++ch) {
        float peak = 0.0f;
        for (int i = 0; i < frames; ++i)
            peak = std::max(peak, outputs[ch][i]);
        if (peak > peaks[ch]->load(std::memory_order_relaxed))
            peaks[ch]->store(peak, std::memory_order_relaxed);
    }
}

float synthVST::GetVUMeterValue(long id)
{
    if (id == kVuLeft)
        return leftPeak_.exchange(0.0f, std::memory_order_relaxed);
    if (id == kVuRight)
        return rightPeak_.exchange(0.0f, std::memory_order_relaxed);
    return 0.0f;
}

bool synthVST::QueueGuiMidi(const MidiMessage* messages, std::size_t count)
{
    std::lock_guard<std::recursive_mutex> lock(queueMutex_);
    return guiMidiQueue_.PushAll(messages, count);
}

void synthVST::PostDisplay(DisplayUpdate::Kind kind, int what, const MidiMessage& message,
                           float value)
{
    DisplayUpdate update;
    update.kind = kind;
    update.what = what;
    update.message = message;
    update.value = value;
    // A full queue loses display changes only; the sound is not affected.
    displayQueue_.Push(update);
}

void synthVST::ApplyDisplayUpdates()
{
    DisplayUpdate update;
    while (displayQueue_.Pop(update)) {
        if (!shellEditor_)
            continue;
        switch (update.kind) {
        case DisplayUpdate::kPad:
            shellEditor_->setPad(update.what, update.message, update.value);
            break;
        case DisplayUpdate::kKeyboard:
            shellEditor_->UpdateKeyboard(update.message);
            break;
        case DisplayUpdate::kPost:
            shellEditor_->PostGUIUpdate(update.what, update.message);
            break;
        }
    }
}

// ---- Pads and the learn map ------------------------------------------------

CPadTrigger* synthVST::GetPadTriggerByID(long id) const
{
    for (CPadTrigger* pad : pads_)
        if (pad->padID == id)
            return pad;
    return nullptr;
}

CPadTrigger* synthVST::GetOrCreatePadTrigger(long id)
{
    if (CPadTrigger* pad = GetPadTriggerByID(id))
        return pad;
    auto pad = std::make_unique<CPadTrigger>(this);
    pad->padID = int(id);
    const int note = TakeDefaultNote();
    pad->ProcessMessage(MidiMessage{0, kNoteOn, kNoteOn, uint8_t(note), 100});
    pad->note = note;
    noteNames_[note] = "Empty";
    pads_.push_back(pad.get());
    return pad.release();
}

void synthVST::updateLearnSubscriberData()
{
    for (int id = 1; id <= kNumPads; ++id) {
        GetOrCreatePadTrigger(id);
        learnMap_[id] = MidiMessage{0, 0, 0, uint8_t(id - 1), 0};
    }
}

long synthVST::PadTriggerIDFromNote(const MidiMessage& message) const
{
    if (message.type != kNoteOn && message.type != kNoteOff)
        return -1;
    for (const auto& [id, learned] : learnMap_)
        if (learned.data1 == message.data1)
            return GetPadTriggerByID(id) ? id : -1;
    return -1;
}

void synthVST::notifyLearnSubscribers(const MidiMessage& message, const int& sampleOffset)
{
    if (message.type != kNoteOn && message.type != kNoteOff)
        return;
    const auto learned =
        std::find_if(learnMap_.begin(), learnMap_.end(),
                     [&](const auto& entry) { return entry.second.data1 == message.data1; });
    if (learned == learnMap_.end())
        return;
    const float value = message.type == kNoteOff ? 0.0f : float(message.data2) / 127.0f;
    CPadTrigger* pad = GetPadTriggerByID(learned->first);
    if (!pad)
        return;
    PostDisplay(DisplayUpdate::kPad, learned->first, message, value);
    pad->OnEvent(message, sampleOffset);
}

std::string synthVST::GetLearnPresetName() const
{
    std::string name = learnPresetName_;
    Replace(name);
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// ---- Programs --------------------------------------------------------------

void synthVST::SetProgramCount(int count)
{
    numPrograms = count;
    cEffect.numPrograms = count;
}

void synthVST::ScanAndAddFilesToList()
{
    programs_ = kiv::ScanProgramList(g_sInstrumentFolderPath, config_->contentFolder);
    SetProgramCount(int(programs_.size()));
}

// ---- Configuration file and effect bundles ---------------------------------

void synthVST::loadConfigFile()
{
    configReadFailed_ = false;
    if (productDataFolder_.empty())
        return;
    const std::string path = GetConfigFilePath();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file is the normal first start; a file we may not open is the
        // user's and must survive.
        configReadFailed_ = errno != ENOENT && errno != ENOTDIR;
        return;
    }
    std::string line;
    char buffer[256];
    bool done = false;
    while (!done && line.size() < kMaxConfigLine) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            configReadFailed_ = true;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n' || buffer[i] == 0 || line.size() >= kMaxConfigLine) {
                done = true;
                break;
            }
            line.push_back(buffer[i]);
        }
    }
    ::close(fd);
    if (configReadFailed_)
        return;
    SynthConfig& c = *config_;
    c.sampleDirectory = line + "/";
    c.contentFolder = line;
    const std::size_t slash = line.rfind('/');
    g_sInstrumentFolderPath = slash == std::string::npos ? std::string() : line.substr(0, slash + 1);
}

void synthVST::updateConfigFile()
{
    // After a failed read the file still holds the user's folder, which
    // this rewrite would replace with the default.
    if (configReadFailed_ || productDataFolder_.empty())
        return;
    const std::string& directory = config_->sampleDirectory;
    const std::size_t slash = directory.rfind('/');
    const std::string line = slash == std::string::npos ? directory : directory.substr(0, slash);
    if (line.size() > kMaxConfigLine)
        return;  // it could not be read back whole
    const std::string target = GetConfigFilePath();
    std::string temporary = velmora::TemporaryNameFor(target);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            velmora::RemoveTemporary(temporary);
            return;
        }
        out << line << '\n';
        out.close();
        if (!out) {
            velmora::RemoveTemporary(temporary);
            return;
        }
    }
    if (!velmora::ReplaceTarget(temporary, target)) {
        velmora::RemoveTemporary(temporary);
        return;
    }
    ++configWrites_;
}

void synthVST::BuildEffectList()
{
    struct QRV_EFFECTINFO {
        std::string path;
        corvane::VelmoraEffects::EFFECT_ID id;
    };
    using ID = corvane::VelmoraEffects::EFFECT_ID;
    const QRV_EFFECTINFO effects[] = {
        {std::string("/x64/Chorus") + ".vst", ID::Chorus},
        {std::string("/x64/Delay") + ".vst", ID::Delay},
        {std::string("/x64/Reverb") + ".vst", ID::Reverb},
        {std::string("/x64/Equalizer") + ".vst", ID::Equalizer},
    };
    corvane::SynthEngine* engine = config_->engine;
    if (!engine || productDataFolder_.empty())
        return;
    for (const QRV_EFFECTINFO& effect : effects)
        engine->AddEffect(effect.id, effectsFolder_ + effect.path);
}
