/*
 * Keeps a pool of resonator voices and loads the sample files of the instruments they play. A
 * program change checks the manager's instruments and loads those whose data is absent, at another
 * rate or tied to another trigger manager. Loading stops the voices using the instrument, reads
 * each file once per rate into a temporary cache, then hands the shared data to the zones.
 * Reference counts own that data; the voices belong to one array, and the free and active lists
 * only point into it.
 */
#include "engine/resonator/TavelinSynth.h"

#include "engine/core/ErrorHandler.h"
#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/resonator/TavelinZone.h"
#include "engine/sampler/SampleData.h"
#include "engine/synth/SynthEngine.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

namespace corvane {

TavelinSynth::TavelinSynth(SynthEngine* e, InstrumentManager* manager, int voiceCount,
                           int channelCount, int rate)
    : Synth(e, manager, voiceCount, channelCount, rate)
{
    // The work buffers are sized before the voices, whose Init receives them.
    SizeWorkBuffers();
    MakeVoices(numVoices);
}

TavelinSynth::~TavelinSynth()
{
    for (int c = 0; c < numChannels; ++c)
        SilenceChannel(c);
    DestroyVoices();
}

void TavelinSynth::SizeWorkBuffers()
{
    // One control block of stereo frames; without an engine, a hundredth of a second at the
    // default rate stands in. A buffer that already has this length is kept.
    const int frames = engine ? engine->controlFrames : SynthEngine::kDefaultSampleRate / 100;
    for (AudioBuffer& b : workBuffers) {
        if (b.data && b.frames == frames)
            continue;
        b.Init(frames, 2, true);
    }
}

// A negative count gives an empty pool. freeVoices takes addresses inside the array, so the array
// must not be replaced while either list still holds entries.
void TavelinSynth::MakeVoices(int count)
{
    count = std::max(count, 0);
    voices = std::make_unique<TavelinVoice[]>(size_t(count));
    for (int i = 0; i < count; ++i) {
        voices[size_t(i)].Init(this, workBuffers.data());
        freeVoices.push_back(&voices[size_t(i)]);
    }
}

// The lists are emptied first because their pointers would dangle once the array is gone.
void TavelinSynth::DestroyVoices()
{
    freeVoices.clear();
    activeVoices.clear();
    voices.reset();
}

void TavelinSynth::SetSampleRate(const int& rate)
{
    Synth::SetSampleRate(rate);
    SizeWorkBuffers();
}

void TavelinSynth::SetNumVoices(unsigned int count)
{
    // Channels, exclusive groups and the lists name the old voices: every
    // voice stops before the pool goes.
    for (int c = 0; c < numChannels; ++c)
        SilenceChannel(c);
    DestroyVoices();
    Synth::SetNumVoices(count);
    MakeVoices(numVoices);
}

bool TavelinSynth::IsValidZoneType(Zone* zone) { return dynamic_cast<TavelinZone*>(zone) != nullptr; }

// Transients are loaded at half the output rate from the voice's threshold upward, so 96000, if at
// or above it, gives 48000. Loading and IsReady must both use this value, or data would never
// count as ready.
int TavelinSynth::TransientRate() const
{
    return sampleRate >= TavelinVoice::kHalfRateThreshold ? sampleRate >> 1 : sampleRate;
}

void TavelinSynth::LoadProgram(int channel, int program)
{
    const int c = MapChannel(channel);
    SynthChannel* ch = GetChannel(c);
    if (!ch)
        return;
    // Choosing the current program again costs nothing, but a channel without an instrument goes
    // through the whole path even for the same number.
    if (ch->instrument && ch->instrumentId == program)
        return;
    Synth::LoadProgram(c, program);
    if (!instrumentManager)
        return;
    // Covers all of the manager's instruments, not just the selected one; those already ready keep
    // their data and their sounding voices.
    for (InstrumentEntry* entry : instrumentManager->entries) {
        Instrument* inst = entry ? entry->instrument : nullptr;
        if (inst && !IsReady(inst))
            LoadSampleData(inst);
    }
}

bool TavelinSynth::IsReady(Instrument* instrument) const
{
    const int transientRate = TransientRate();
    // A null entry or one that names no file counts as ready, since there is nothing to load.
    // Loaded data at a different rate does not, so a rate change makes it load again.
    auto loadedAt = [](const SampleData* d, int rate) {
        return !d || !d->NamesAFile() || (d->IsDataLoaded() && d->GetSampleRate() == rate);
    };
    for (TavelinZone* z : ZonesOfKind<TavelinZone>(instrument)) {
        if (z->GetTriggerManager() != triggerManager.get())
            return false;
        for (int l = 0; l < TavelinZone::kNumLayers; ++l)
            if (!loadedAt(z->GetSampleData(l), sampleRate))
                return false;
        std::vector<SampleData*> transients;
        z->GetTransientSamples(&transients);
        for (const SampleData* d : transients)
            if (!loadedAt(d, transientRate))
                return false;
    }
    return true;
}

// Must run before the zones' sample data is replaced, as voices may still be reading it.
void TavelinSynth::StopVoicesOf(Instrument* instrument)
{
    std::set<const Zone*> zones;
    for (TavelinZone* z : ZonesOfKind<TavelinZone>(instrument))
        zones.insert(z);
    for (auto it = activeVoices.begin(); it != activeVoices.end();) {
        // Taken before the body because MoveToFree may take this entry out of the list.
        const auto next = std::next(it);
        auto* voice = static_cast<TavelinVoice*>(*it);
        // Only the waiting note belongs to the instrument here: it is dropped, and a sounding note
        // from another instrument plays on.
        if (voice->HasWaitingNote() && zones.count(voice->stolenZone))
            voice->ClearStolen(voice->stolenNote);
        if (zones.count(voice->GetTavelinZone()) || zones.count(voice->zone)) {
            // Drops the waiting note whichever instrument it came from, so that the render below
            // cannot start it.
            voice->ClearStolen(voice->stolenNote);
            voice->StopNote();
            voice->Render();  // finished: lets go of the zone, renders nothing
            voice->Free();
            MoveToFree(it);
        }
        it = next;
    }
}

void TavelinSynth::sampleLoader(const std::string& path, SampleData* source, SampleCache& cache,
                                int rate)
{
    const auto key = std::make_pair(path, rate);
    if (!source || cache.count(key))
        return;
    // Works on a copy, so the zone's own description stays unchanged until the loaded data
    // replaces it.
    auto data = std::make_unique<SampleData>(*source);
    data->SetFolders(Folders());
    if (!data->LoadSampleData(rate) && errorHandler) {
        // The general question is put once per LoadSampleData call, at the first file that fails;
        // its answer holds for the files after it.
        if (askMissing) {
            ++missingFileQuestions;
            locateMissing = errorHandler->ShouldHandleMissingFiles();
            askMissing = false;
        }
        if (locateMissing) {
            std::string chosen = data->GetFilePath();
            std::string folder;
            if (!errorHandler->HandleMissingFileError(chosen, folder)) {
                // Declining one file ends the search for all remaining ones in this load.
                locateMissing = false;
            } else {
                std::string stored = data->GetFilePath();
                // Repeats while the chosen name differs from the stored one. A false answer from
                // HandleMismatchedFiles accepts the other name; a true one opens the choice again,
                // starting from the stored path.
                while (!SampleData::CompareFileNames(chosen, stored, true)) {
                    if (!errorHandler->HandleMismatchedFiles(stored, chosen))
                        break;
                    chosen = data->GetFilePath();
                    if (!errorHandler->HandleMissingFileError(chosen, folder))
                        break;
                }
                Folders().searchDirectory = folder;
                // A file the user picked under another name is the file
                // loaded; one of the same name is found through the folder.
                if (!chosen.empty() && !SampleData::CompareFileNames(chosen, stored, true)) {
                    // The cache key keeps the original path, so the zones still find this entry by
                    // the name they hold.
                    data->SetFilePath(chosen);
                    data->absolutePath = true;
                }
                data->SetFolders(Folders());
                data->LoadSampleData(rate);
            }
        }
    }
    // The cache's reference; every path is tried and asked about once.
    ++data->refCount;
    // Stored even when loading failed, which is what stops a second attempt for the same path and
    // rate.
    cache[key] = data.release();
}

// Works in two passes: first every file is loaded into the cache, then the zones are switched
// over. Layers naming the same file thus share one SampleData; the cache's own references are
// released last, once the zones have theirs.
void TavelinSynth::LoadSampleData(Instrument* instrument, bool)
{
    askMissing = true;
    locateMissing = false;
    if (!instrument)
        return;
    StopVoicesOf(instrument);
    const std::vector<TavelinZone*> zones = ZonesOfKind<TavelinZone>(instrument);
    const int layerRate = sampleRate;
    const int transientRate = TransientRate();
    SampleCache cache;

    for (TavelinZone* z : zones) {
        z->SetTriggerManager(triggerManager.get());
        z->SetFolders(Folders());
        // Data that names no file has nothing to load or share: each such
        // layer keeps its own description, as transients do.
        for (int l = 0; l < TavelinZone::kNumLayers; ++l)
            if (SampleData* d = z->GetSampleData(l); d && d->NamesAFile())
                sampleLoader(d->GetFilePath(), d, cache, layerRate);
        std::vector<SampleData*> transients;
        z->GetTransientSamples(&transients);
        for (SampleData* d : transients)
            if (d && d->NamesAFile())
                sampleLoader(d->GetFilePath(), d, cache, transientRate);
    }

    for (TavelinZone* z : zones) {
        for (int l = 0; l < TavelinZone::kNumLayers; ++l) {
            SampleData* d = z->GetSampleData(l);
            if (!d || !d->NamesAFile())
                continue;
            const auto found = cache.find(std::make_pair(d->GetFilePath(), layerRate));
            if (found != cache.end())
                z->SetSampleData(l, found->second);
        }
        // Each zone is offered every entry at the transient rate, with its path to match by. When
        // both rates are equal, this includes files loaded for layers.
        for (const auto& [key, data] : cache)
            if (key.second == transientRate)
                z->SetTransientSample(key.first, data);
    }
    // The layers and transients hold the data now.
    for (auto& [key, data] : cache)
        ReleaseSampleData(data);
}

// The sample directory is set before anything can load. The engine owns the synth, so the returned
// pointer must not be deleted by the caller.
TavelinSynth* CreateTavelinSynth(SynthEngine& engine, InstrumentManager* manager,
                                 std::string sampleDirectory, int rate, int numVoices,
                                 int numChannels)
{
    engine.context.folders.sampleDirectory = std::move(sampleDirectory);
    auto synth = std::make_unique<TavelinSynth>(&engine, manager, numVoices, numChannels, rate);
    TavelinSynth* made = synth.get();
    engine.AddSynth(std::move(synth));
    return made;
}

} // namespace corvane
