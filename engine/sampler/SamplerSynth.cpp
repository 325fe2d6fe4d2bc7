/*
 * Runs a pool of sample voices and loads the samples their zones play, either whole into memory or
 * as preloads of streamed files. The mode, dfd, applies to the whole synth and needs a streaming
 * engine. LoadProgram and SetDFD lead to LoadSampleData, which stops the instrument's voices,
 * loads each distinct path once and then gives every zone that names a file its data. The free and
 * active lists point into the voice array, so voices are silenced and the lists cleared before the
 * array is replaced. File views follow the voices and the mode, so they are set up again after
 * either changes.
 */
#include "engine/sampler/SamplerSynth.h"

#include "engine/core/ErrorHandler.h"
#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/sampler/DFDEngine.h"
#include "engine/sampler/DFDFile.h"
#include "engine/sampler/DFDFileView.h"
#include "engine/sampler/FadeTable.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SampleDataDFD.h"
#include "engine/sampler/SamplerVoice.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/SynthEngine.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace corvane {

namespace {

std::string FullPath(const SampleData& data, const SampleFolders& folders)
{
    // The two strings are joined as they are, so the sample directory has to end in its own
    // separator.
    return data.IsAbsolutePath() ? data.GetFilePath()
                                 : folders.sampleDirectory + data.GetFilePath();
}

// Streamed data that keeps its file's descriptor open for as long as it
// lives, so that a note starting on the audio thread only counts a hold and
// never opens (or closes) the file there.
class HeldSampleDataDFD : public SampleDataDFD {
public:
    HeldSampleDataDFD(const SampleData& data, DFDFile* file, long long start, long long loopStart)
        : SampleDataDFD(data, file, start, loopStart), held(file)
    {
        // The base constructor has by now closed the hold it used for the preloads; this one stays
        // until the destructor.
        if (held)
            held->OpenFile();
    }
    ~HeldSampleDataDFD() override
    {
        // This body runs before the base destructor releases the reference, so the file still
        // exists when the hold is closed.
        if (held)
            held->CloseFile();
    }

private:
    DFDFile* held;  // the base holds the reference
};

// A frame index of the edit rate in frames of another rate.
long long ToRate(long long frame, int fromRate, int toRate)
{
    // With an unknown rate on either side the frame passes through unscaled.
    if (fromRate <= 0 || toRate <= 0 || fromRate == toRate)
        return frame;
    // Rounds to the nearest frame: 1000 at 48000 Hz is 918.75 at 44100 Hz and becomes 919.
    return (long long)std::llround(double(frame) * double(toRate) / double(fromRate));
}

} // namespace

SamplerSynth::SamplerSynth(SynthEngine* e, InstrumentManager* manager, int voiceCount,
                           int channelCount, int rate, bool streaming)
    : Synth(e, manager, voiceCount, channelCount, rate)
{
    // Null without an engine, and also when the engine's streaming object is of another type; the
    // synth then works from memory.
    dfdEngine = e ? dynamic_cast<DFDEngine*>(e->dfdEngine) : nullptr;
    // Without a streaming engine there is nothing to stream through.
    dfd = streaming && dfdEngine;
    // All voices share this one stereo buffer. Without an engine it holds a hundredth of a second
    // at the default rate.
    voiceBuffer.Init(e ? e->controlFrames : SynthEngine::kDefaultSampleRate / 100, 2, false);
    // The voices have to exist before allocateFileViews, which walks the array up to numVoices.
    MakeVoices(numVoices);
    initializeFade(rate);
    allocateFileViews(dfd);
}

SamplerSynth::~SamplerSynth()
{
    for (int c = 0; c < numChannels; ++c)
        SilenceChannel(c);
    DestroyVoices();
}

void SamplerSynth::MakeVoices(int count)
{
    // A negative count gives an empty pool. The free list keeps addresses of array elements, so
    // the array must stay in place while the lists are in use.
    count = std::max(count, 0);
    voices = std::make_unique<SamplerVoice[]>(size_t(count));
    for (int i = 0; i < count; ++i) {
        voices[size_t(i)].Init(this, &voiceBuffer);
        freeVoices.push_back(&voices[size_t(i)]);
    }
}

void SamplerSynth::DestroyVoices()
{
    freeVoices.clear();
    activeVoices.clear();
    voices.reset();
}

void SamplerSynth::SetSampleRate(const int& rate)
{
    Synth::SetSampleRate(rate);
    // The engine's control block decides the buffer length; without an engine, 48000 Hz gives 480
    // frames.
    const int frames = engine ? engine->controlFrames : rate / 100;
    if (frames != voiceBuffer.frames) {
        voiceBuffer.channels = 2;
        voiceBuffer.SetFrameSize(frames);
    }
    // The fades depend on the rate, so they are set up again even when the buffer length stays the
    // same.
    initializeFade(rate);
}

void SamplerSynth::SetNumVoices(unsigned int count)
{
    // Channels, exclusive groups and the lists name the old voices: every
    // voice stops before the pool goes.
    for (int c = 0; c < numChannels; ++c)
        SilenceChannel(c);
    DestroyVoices();
    // The base call comes between the two pool steps because MakeVoices and the buffer allocation
    // read numVoices.
    Synth::SetNumVoices(count);
    MakeVoices(numVoices);
    if (dfd && dfdEngine)
        dfdEngine->AllocateBuffers(numVoices);
    allocateFileViews(dfd);
}

bool SamplerSynth::IsValidZoneType(Zone* zone) { return dynamic_cast<SamplerZone*>(zone) != nullptr; }

void SamplerSynth::SetOfflineRender(bool offline)
{
    if (dfdEngine)
        dfdEngine->SetOfflineRender(offline);
}

void SamplerSynth::allocateFileViews(bool on)
{
    for (int i = 0; i < numVoices; ++i) {
        SamplerVoice& v = voices[size_t(i)];
        if (on && dfdEngine) {
            // A voice that already has a view keeps it, so repeated calls in streaming mode create
            // nothing new.
            if (!v.GetFileView())
                v.SetFileView(new DFDFileView(dfdEngine), dfdEngine);
        } else {
            v.SetFileView(nullptr, nullptr);
        }
    }
}

bool SamplerSynth::GetDFDMemMapMode() const
{
    return dfdEngine && dfdEngine->Settings().DFD_MEM_MAPPING.load(std::memory_order_relaxed);
}
unsigned int SamplerSynth::GetDFDBuffSize() const
{
    return dfdEngine ? dfdEngine->Settings().DFD_VOICE_BUFF_SIZE.load(std::memory_order_relaxed) : 0;
}
void SamplerSynth::formatPath(std::string& path) { SampleData::formatPath(path); }
bool SamplerSynth::CompareFileNames(std::string a, std::string b, bool namesOnly)
{
    return SampleData::CompareFileNames(std::move(a), std::move(b), namesOnly);
}

// ---------------------------------------------------------------------------
// Programs and sample loading

void SamplerSynth::LoadProgram(int channel, int program)
{
    const int c = MapChannel(channel);
    SynthChannel* ch = GetChannel(c);
    if (!ch)
        return;
    // Choosing the program the channel already has changes nothing, so its notes play on.
    if (ch->instrument && ch->instrumentId == program)
        return;
    Synth::LoadProgram(c, program);
    if (!instrumentManager)
        return;
    // The check covers every instrument the manager holds, not just the one selected here.
    for (InstrumentEntry* entry : instrumentManager->entries) {
        Instrument* inst = entry ? entry->instrument : nullptr;
        if (!inst)
            continue;
        // An instrument whose samples are loaded for this mode already
        // keeps them (and its playing notes).
        bool ready = true;
        for (SamplerZone* z : ZonesOfKind<SamplerZone>(inst)) {
            SampleData* d = z->sample.GetSampleData();
            // Three things make a zone unready: data not loaded, data of the other kind (only
            // streamed data has a mapped file), or a trigger manager that is not this synth's.
            // Zones without data do not count.
            if (d && (!d->IsDataLoaded() || (d->GetMappedFile() != nullptr) != dfd ||
                      z->GetTriggerManager() != triggerManager.get())) {
                ready = false;
                break;
            }
        }
        if (!ready)
            LoadSampleData(inst, dfd);
    }
}

void SamplerSynth::StopVoicesOf(Instrument* instrument)
{
    std::set<const Zone*> zones;
    for (SamplerZone* z : ZonesOfKind<SamplerZone>(instrument))
        zones.insert(z);
    for (auto it = activeVoices.begin(); it != activeVoices.end();) {
        // The successor is taken first, so the walk can go on if StopAndFree removes the current
        // entry.
        const auto next = std::next(it);
        auto* voice = static_cast<SamplerVoice*>(*it);
        // A voice sounding another instrument may hold a waiting note for one of these zones. That
        // note is dropped, while the voice itself is stopped only if its own zone belongs to the
        // instrument.
        if (voice->HasWaitingNote() && zones.count(voice->stolenZone))
            voice->ClearStolen(voice->stolenNote);
        if (zones.count(voice->samplerZone) || zones.count(voice->zone))
            StopAndFree(it);
        it = next;
    }
}

bool SamplerSynth::AskForMissingFile(const std::string& missing, std::string& file,
                                     bool& askFirst, bool& handleMissing)
{
    if (!errorHandler)
        return false;
    // Both flags belong to the caller's load, so the general question comes up once per load and
    // its answer holds for the remaining missing files.
    if (askFirst) {
        askFirst = false;
        ++missingFileQuestions;
        handleMissing = errorHandler->ShouldHandleMissingFiles();
    }
    if (!handleMissing)
        return false;
    file = missing;
    std::string folder;
    if (!errorHandler->HandleMissingFileError(file, folder))
        return false;
    // A picked file with another name is put to the handler: false keeps the pick, true asks for
    // the file again, starting from the missing path.
    while (!CompareFileNames(missing, file, true)) {
        std::string asked = missing;
        if (!errorHandler->HandleMismatchedFiles(asked, file))
            break;
        file = missing;
        if (!errorHandler->HandleMissingFileError(file, folder))
            break;
    }
    // Later missing files of this load are looked for here first. FilePathFromSearchPath adds no
    // separator, so the folder has to end in one.
    Folders().searchDirectory = folder;
    return true;
}

void SamplerSynth::LoadSampleData(Instrument* instrument, bool streaming)
{
    if (!instrument)
        return;
    // Streaming needs the engine's streaming engine; without it samples
    // load into memory.
    dfd = streaming && dfdEngine;
    // Voices read the zones' data directly, and the second pass below releases that data, so they
    // have to stop first.
    StopVoicesOf(instrument);

    std::map<std::string, SampleData*> memoryCache;
    std::map<std::string, DFDFile*> fileCache;
    bool askFirst = true;
    bool handleMissing = false;
    const std::vector<SamplerZone*> zones = ZonesOfKind<SamplerZone>(instrument);

    for (SamplerZone* z : zones) {
        // Done for zones without a sample too.
        z->SetTriggerManager(triggerManager.get());
        SampleData* source = z->sample.GetSampleData();
        // Data that names no file has nothing to load or share: the zone
        // keeps its own description.
        if (!source || !source->NamesAFile())
            continue;
        // Keyed by the path as recorded. Only copies get a new path in this pass, so the second
        // pass finds the same key in the zones' old data.
        const std::string key = source->GetFilePath();
        if (!dfd) {
            if (memoryCache.count(key))
                continue;
            // The copy starts unloaded with no references; the zones take theirs in the second
            // pass.
            auto* data = new SampleData(*source);
            data->SetFolders(Folders());
            if (!data->LoadSampleData(sampleRate) && errorHandler) {
                const std::string missing = FullPath(*data, Folders());
                std::string file;
                if (AskForMissingFile(missing, file, askFirst, handleMissing)) {
                    // A file of the same name is found through the search
                    // folder; one picked under another name is loaded as
                    // picked.
                    if (!CompareFileNames(missing, file, true)) {
                        data->SetFilePath(file);
                        data->absolutePath = true;
                    }
                    // The data keeps its own copy of the folders, so the search folder just chosen
                    // has to be handed over before the retry.
                    data->SetFolders(Folders());
                    data->LoadSampleData(sampleRate);
                }
            }
            // Stored even when loading failed: the zones then get the unloaded description with
            // its path, and other zones naming that path do not repeat the attempt.
            memoryCache[key] = data;
        } else {
            if (fileCache.count(key))
                continue;
            const std::string path = FullPath(*source, Folders());
            auto* file = new DFDFile(dfdEngine);
            // This reference belongs to the cache and keeps the file alive until the zones' data
            // hold their own.
            file->AddRef();
            int opened = file->SetUpWaveFileReader(path);
            // As in memory: a file missing where it was recorded is looked
            // for under its name in the folder where the user located an
            // earlier one.
            if (opened == 1 && !Folders().searchDirectory.empty()) {
                std::string found = path;
                SampleData::FilePathFromSearchPath(Folders().searchDirectory, found);
                if (found != path) {
                    // Each attempt uses a new file object, and releasing the cache's reference
                    // gives up the previous one.
                    file->Release();
                    file = new DFDFile(dfdEngine);
                    file->AddRef();
                    opened = file->SetUpWaveFileReader(found);
                }
            }
            if (opened == 1 && errorHandler) {
                std::string located;
                if (AskForMissingFile(path, located, askFirst, handleMissing)) {
                    file->Release();
                    file = new DFDFile(dfdEngine);
                    file->AddRef();
                    file->SetUpWaveFileReader(located);
                }
            }
            fileCache[key] = file;
        }
    }

    for (SamplerZone* z : zones) {
        Sample& sample = z->sample;
        SampleData* source = sample.GetSampleData();
        if (!source || !source->NamesAFile())
            continue;
        const std::string key = source->GetFilePath();
        if (!dfd) {
            const auto found = memoryCache.find(key);
            if (found != memoryCache.end())
                sample.SetSampleData(found->second);
            continue;
        }
        const auto found = fileCache.find(key);
        if (found == fileCache.end())
            continue;
        DFDFile* file = found->second;
        long long frames = 0;
        int fileRate = 0;
        int bits = 0;
        int channels = 0;
        file->GetFileInfo(frames, fileRate, bits, channels);
        // The preloads are placed in frames of the file.
        const int editRate = sample.editRate > 0 ? sample.editRate : source->GetSampleRate();
        // When the zone's edit rate is unknown, the frame is taken to be in its data's rate.
        const long long start = ToRate(sample.start, editRate, fileRate);
        const long long loopStart =
            sample.loopFlag == 1 ? ToRate(sample.loopStart, editRate, fileRate) : -1;
        // Each zone gets its own data, because the preloads depend on its start and loop; zones
        // with the same path still share the file.
        auto* data = new HeldSampleDataDFD(*source, file, start, loopStart);
        // A file found elsewhere (located by the user, or in the search
        // folder) is named by the path it loaded from, as in memory, so the
        // instrument saved afterwards names it.
        if (file->IsLoaded() && file->GetPath() != FullPath(*source, Folders())) {
            data->SetFilePath(file->GetPath());
            data->absolutePath = true;
        }
        // This releases the zone's old data, so source must not be used after it.
        sample.SetSampleData(data);
    }
    // The zones hold the data and files now.
    for (auto& entry : fileCache)
        entry.second->Release();
    // The mode may have changed with this load: voices gain views when streaming and lose them
    // otherwise.
    allocateFileViews(dfd);
}

bool SamplerSynth::LoadZoneSample(SamplerZone& zone, const std::string& path)
{
    if (path.empty())
        return false;
    std::string name = path;
    formatPath(name);
    // For "kit/snare.wav" this gives "snare.wav". Without a slash rfind returns npos, which wraps
    // to 0 when one is added, so the whole string stays.
    name = name.substr(name.rfind('/') + 1);
    SampleData* data = nullptr;
    if (!dfd) {
        auto* memory = new SampleData(true);
        memory->name = name;
        memory->SetFilePath(path);
        memory->SetFolders(Folders());
        // Loads exactly the given path, with no search folder and no question to the user. The
        // zone keeps its former sample if this fails.
        if (!memory->doLoadSampleData(path, sampleRate)) {
            delete memory;
            return false;
        }
        data = memory;
    } else {
        auto* file = new DFDFile(dfdEngine);
        file->AddRef();
        if (file->SetUpWaveFileReader(path) != 2 || !file->IsLoaded()) {
            file->Release();
            return false;
        }
        // A temporary that only carries the description into the streamed data. The file's frame
        // count is set here because the streamed constructor fills in frameCount but not
        // fileFrameCount.
        SampleData description(true);
        description.name = name;
        description.SetFilePath(path);
        description.fileFrameCount = file->GetFrames();
        // Preloads from the first frame; the -1 means no loop block.
        auto* streamed = new HeldSampleDataDFD(description, file, 0, -1);
        file->Release();  // the data holds its own reference
        if (!streamed->IsDataLoaded()) {
            delete streamed;
            return false;
        }
        data = streamed;
    }
    zone.sample.SetSampleData(data);
    return true;
}

void SamplerSynth::SetDFD(bool streaming, unsigned int size, bool memoryMapped)
{
    dfd = streaming && dfdEngine;
    if (!dfdEngine)
        return;
    const uint32_t page = DFDFile::ClampPageSize(size);
    // With the same mapping mode and page size no pool rebuild or reload is needed, and playing
    // notes go on.
    if (memoryMapped == GetDFDMemMapMode() && page != 0 && page == dfdEngine->GetPageSize()) {
        dfdEngine->Settings().SetUseMemMapping(memoryMapped);
        dfdEngine->SetDFDBuffSize(size);
        return;
    }
    for (int c = 0; c < numChannels; ++c)
        AllNotesOff(c, 0);
    // The notes are stopped and the voice count is taken to zero before the mapping mode and page
    // size change.
    dfdEngine->SetVoiceCount(0);
    dfdEngine->Settings().SetUseMemMapping(memoryMapped);
    dfdEngine->SetDFDBuffSize(size);
    // The rebuilt pool has no records; streaming voices get theirs again.
    if (dfd)
        dfdEngine->AllocateBuffers(numVoices);
    // Reloading comes after the settings are final, because ReadPreloads takes its page mask from
    // them.
    if (instrumentManager)
        for (InstrumentEntry* entry : instrumentManager->entries)
            if (entry && entry->instrument)
                LoadSampleData(entry->instrument, dfd);
    allocateFileViews(dfd);
}

SamplerSynth* CreateSamplerSynth(SynthEngine& engine, InstrumentManager* manager,
                                 std::string sampleDirectory, int rate, int numVoices,
                                 int numChannels, int, bool directFromDisk,
                                 unsigned int streamBufferSize)
{
    engine.context.folders.sampleDirectory = std::move(sampleDirectory);
    if (directFromDisk) {
        // The streaming engine has to be in place before the synth is constructed, since the
        // constructor turns streaming off without one. The buffer size counts only when the engine
        // is created here; an existing one just gets buffers for this voice count.
        if (!engine.dfdEngine)
            engine.SetStreamingEngine(std::make_unique<DFDEngine>(numVoices, streamBufferSize));
        else if (auto* streaming = dynamic_cast<DFDEngine*>(engine.dfdEngine))
            streaming->AllocateBuffers(numVoices);
    }
    auto synth = std::make_unique<SamplerSynth>(&engine, manager, numVoices, numChannels, rate,
                                                directFromDisk);
    // The pointer is taken before the move; from then on the engine owns the synth and the caller
    // only borrows it.
    SamplerSynth* made = synth.get();
    engine.AddSynth(std::move(synth));
    return made;
}

} // namespace corvane
