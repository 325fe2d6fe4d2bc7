/*
 * Hosts a VST 2 plug-in without an audio device and turns timed MIDI events into audio block by
 * block. Load creates the plug-in and stores this object in its effect record, which is how the
 * static Callback finds the host again. Render switches processing on through Resume, then for
 * each block updates time_, sends the block's events and asks for the audio. Programs and state
 * chunks go through Dispatch as well. A successful Load must come first: effect_ stays null until
 * then, and the other methods refuse or do nothing without it.
 */
#include "tools/kivhost/OfflineHost.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kivhost {

namespace {

// This thread's time on a core and waiting in the run queue, in ns, from
// the scheduler's statistics; false where the system has none.
bool ThreadSchedStat(uint64_t& onCpu, uint64_t& queued)
{
    std::ifstream in("/proc/thread-self/schedstat");
    if (!(in >> onCpu >> queued))
        return false;
    // The scheduler's own figure of time on a core lags by up to a tick;
    // the thread's CPU clock is brought up to date when it is read, so the
    // time on a core never seems to exceed the time elapsed.
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0)
        onCpu = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
    return true;
}

} // namespace

namespace {

// Asks for huge pages under the whole 2 MiB stretches of a large buffer:
// a render of minutes is tens of megabytes, and first touching it page by
// page costs more than rendering it on some machines. Only advice; nothing
// changes when the system declines.
void AdviseHugePages(void* data, std::size_t bytes)
{
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // The start is rounded up and the end down to 2 MiB bounds, so memory outside the buffer is
    // not touched by the advice. A buffer from 3 MiB to 9 MiB gives 4 MiB to 8 MiB, two huge
    // pages; one that holds no whole stretch gives last <= first and is left alone.
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    if (data && last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

constexpr VstIntPtr kProcessLevelOffline = 4;
constexpr double kDefaultTempo = 120.0;
constexpr std::streamoff kMaxChunkBytes = std::streamoff(256) << 20;

// The host whose plug-in is being created: its entry point calls back before
// the effect record can carry the host.
thread_local OfflineHost* g_opening = nullptr;

// The effect record is asked first; while the entry point runs, effect may be null or resvd1 still
// zero, and g_opening answers instead. Outside both cases the result is null, so Callback checks
// it before use.
OfflineHost* HostOf(AEffect* effect)
{
    if (effect && effect->resvd1)
        return reinterpret_cast<OfflineHost*>(effect->resvd1);
    return g_opening;
}

void CopyString(void* ptr, const char* text, size_t capacity)
{
    if (!ptr)
        return;
    // strncpy adds no terminator when text fills the space, hence the explicit zero in the last
    // byte. The capacity must be at least 1.
    std::strncpy(static_cast<char*>(ptr), text, capacity - 1);
    static_cast<char*>(ptr)[capacity - 1] = '\0';
}

// A VstEvents record with room for count events.
class EventList {
public:
    // Sizes the record for count pointers, but at least the two it declares. Storage is counted in
    // max_align_t units to keep it aligned, rounded up: with 16 bytes ahead of the slots, 8-byte
    // pointers and 16-byte units, 64 events need 528 bytes, or 33 units.
    void Resize(size_t count)
    {
        const size_t bytes = offsetof(VstEvents, events) + sizeof(VstEvent*) * (count < 2 ? 2 : count);
        storage_.assign((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), {});
        midi_.assign(count, VstMidiEvent{});
    }
    // Builds the list for events[first] onwards; offsets[i] belongs to events[first + i], so it
    // needs at least count entries. The slots point into midi_ and the result into storage_, so
    // the list holds only until the next Fill or Resize. Storage grows when needed and is
    // otherwise reused.
    VstEvents* Fill(const std::vector<corvane::TimedMidiEvent>& events, size_t first, size_t count,
                    const std::vector<int>& offsets)
    {
        if (midi_.size() < count)
            Resize(count);
        auto* list = reinterpret_cast<VstEvents*>(storage_.data());
        list->numEvents = VstInt32(count);
        list->reserved = 0;
        // The slots run on past the two the structure declares: filled
        // through a pointer to the first, never by indexing the declared
        // array beyond its bounds.
        VstEvent** slots = list->events;
        for (size_t i = 0; i < count; ++i) {
            const corvane::TimedMidiEvent& e = events[first + i];
            VstMidiEvent& m = midi_[i];
            m = VstMidiEvent{};
            m.type = kVstMidiType;
            m.byteSize = sizeof(VstMidiEvent);
            m.deltaFrames = offsets[i];
            m.flags = kVstMidiEventIsRealtime;
            m.midiData[0] = char(e.status);
            m.midiData[1] = char(e.data1);
            m.midiData[2] = char(e.data2);
            slots[i] = reinterpret_cast<VstEvent*>(&m);
        }
        return list;
    }

private:
    std::vector<std::max_align_t> storage_;
    std::vector<VstMidiEvent> midi_;
};

} // namespace

OfflineHost::~OfflineHost() { Close(); }

// Without a plug-in the answer is 0, so CurrentProgram then gives 0 and Name an empty string.
VstIntPtr OfflineHost::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) const
{
    return effect_ ? effect_->dispatcher(effect_, opcode, index, value, ptr, opt) : 0;
}

VstIntPtr OfflineHost::Callback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr,
                                float)
{
    OfflineHost* host = HostOf(effect);
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterCurrentId:
        return effect ? effect->uniqueID : 0;
    case audioMasterWantMidi:
        return 1;
    // The plug-in gets the address of time_ itself, which Render rewrites before each block, so a
    // query during a block sees that block's position.
    case audioMasterGetTime:
        return host ? reinterpret_cast<VstIntPtr>(&host->time_) : 0;
    case audioMasterGetSampleRate:
        return host ? host->rate_ : 0;
    case audioMasterGetBlockSize:
        return host ? host->block_ : 0;
    case audioMasterGetCurrentProcessLevel:
        return kProcessLevelOffline;
    case audioMasterGetVendorString:
        CopyString(ptr, "Brennick Professional", kVstMaxVendorStrLen);
        return 1;
    case audioMasterGetProductString:
        CopyString(ptr, "kivhost", kVstMaxProductStrLen);
        return 1;
    case audioMasterGetVendorVersion:
        return 1;
    case audioMasterCanDo: {
        if (!ptr)
            return 0;
        const char* what = static_cast<const char*>(ptr);
        for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "offline"})
            if (std::strcmp(what, yes) == 0)
                return 1;
        return 0;
    }
    default:
        return 0;
    }
}

// Closes the plug-in loaded before, even if the new one then fails. effect_ is set only after the
// record has passed its checks, so a failed Load leaves the host without a plug-in.
bool OfflineHost::Load(const std::string& path, int sampleRate, int blockSize, std::string& error)
{
    Close();
    if (sampleRate < 8000 || sampleRate > 384000 || blockSize < 1 || blockSize > 8192) {
        error = "sample rate must be 8000-384000 and block size 1-8192";
        return false;
    }
    // Set before the entry point runs, since the plug-in may already ask for them through
    // Callback.
    rate_ = sampleRate;
    block_ = blockSize;
    if (!loader_.loadLibrary(path.c_str())) {
        error = "cannot load " + path + ": " + loader_.LastError();
        return false;
    }
    // Kept mapped until the process ends, as hosts keep plug-ins: what a
    // plug-in sets up once for the whole process stays valid, and reachable
    // for the leak checker.
    if (void* pinned = dlopen(velmora::PluginLoader::ResolveExecutable(path).c_str(),
                              RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
        dlclose(pinned);
    auto entry = reinterpret_cast<VstPluginEntryProc>(loader_.getFunction("VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<VstPluginEntryProc>(loader_.getFunction("main"));
    if (!entry) {
        error = path + " has no VST 2 entry point";
        return false;
    }
    g_opening = this;
    AEffect* effect = entry(&OfflineHost::Callback);
    // Cleared at once, so that later callbacks without a known effect are not taken for this
    // host's.
    g_opening = nullptr;
    if (!effect || effect->magic != kEffectMagic || !effect->dispatcher) {
        error = path + " gave no VST 2 plug-in";
        return false;
    }
    if (effect->numOutputs < 1 || effect->numOutputs > 64 || effect->numInputs < 0 ||
        effect->numInputs > 64 || !(effect->processReplacing || effect->process)) {
        error = "the plug-in has no usable audio outputs";
        return false;
    }
    // Must precede effOpen: g_opening is already cleared, and callbacks made while opening find
    // the host only through this field.
    effect->resvd1 = reinterpret_cast<VstIntPtr>(this);
    effect_ = effect;
    time_ = VstTimeInfo{};
    time_.sampleRate = rate_;
    time_.tempo = kDefaultTempo;
    time_.timeSigNumerator = 4;
    time_.timeSigDenominator = 4;
    time_.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid;
    // The plug-in is opened first and then told rate and block size while still switched off;
    // Resume switches it on later.
    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, float(rate_));
    Dispatch(effSetBlockSize, 0, block_);
    return true;
}

void OfflineHost::Resume()
{
    if (running_ || !effect_)
        return;
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effStartProcess);
    running_ = true;
}

// Undoes Resume in reverse order, then closes the plug-in. Its record must not be used after
// effClose, so effect_ is cleared, which also makes a second Close, such as the destructor's, do
// nothing.
void OfflineHost::Close()
{
    if (!effect_)
        return;
    if (running_) {
        Dispatch(effStopProcess);
        Dispatch(effMainsChanged, 0, 0);
        running_ = false;
    }
    Dispatch(effClose);
    effect_ = nullptr;
}

// Asks for the effect name and falls back to the product string when that comes back empty. The
// buffer is generous and its last byte is forced to zero in case the plug-in fills it.
std::string OfflineHost::Name() const
{
    char text[256] = {};
    Dispatch(effGetEffectName, 0, 0, text);
    if (!text[0])
        Dispatch(effGetProductString, 0, 0, text);
    text[sizeof text - 1] = '\0';
    return text;
}

// Programs count from 0: with 16 of them, 0 to 15 are accepted. The change is bracketed by the
// begin and end calls.
bool OfflineHost::SelectProgram(int program, std::string& error)
{
    if (!effect_ || program < 0 || program >= effect_->numPrograms) {
        error = "program " + std::to_string(program) + " out of range (the plug-in has " +
                std::to_string(effect_ ? effect_->numPrograms : 0) + ")";
        return false;
    }
    Dispatch(effBeginSetProgram);
    Dispatch(effSetProgram, 0, program);
    Dispatch(effEndSetProgram);
    return true;
}

int OfflineHost::CurrentProgram() const { return int(Dispatch(effGetProgram)); }

// Looks names up by index, so the current program stays selected. The match is exact, including
// case; of duplicate names the first wins, and -1 means none.
int OfflineHost::FindProgram(const std::string& name) const
{
    if (!effect_)
        return -1;
    for (int i = 0; i < effect_->numPrograms; ++i) {
        // Room beyond the 24 characters a host must give: plug-ins write more.
        char text[256] = {};
        if (Dispatch(effGetProgramNameIndexed, i, 0, text) == 0)
            continue;
        text[sizeof text - 1] = '\0';
        if (name == text)
            return i;
    }
    return -1;
}

// Index 0 asks for the whole bank rather than one program, and RestoreChunk sends it back under
// the same index. The data stays the plug-in's own, so it is written out at once and not freed
// here.
bool OfflineHost::SaveChunk(const std::string& file, std::string& error)
{
    if (!effect_ || !(effect_->flags & effFlagsProgramChunks)) {
        error = "the plug-in keeps no state chunk";
        return false;
    }
    void* data = nullptr;
    const VstIntPtr size = Dispatch(effGetChunk, 0, 0, &data);
    if (size <= 0 || !data || size > VstIntPtr(kMaxChunkBytes)) {
        error = "the plug-in gave no state chunk";
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    // Closed before the test, so that an error in writing out the last buffered bytes is noticed
    // too.
    out.close();
    if (!out) {
        error = "cannot write " + file;
        return false;
    }
    return true;
}

bool OfflineHost::RestoreChunk(const std::string& file, std::string& error)
{
    if (!effect_ || !(effect_->flags & effFlagsProgramChunks)) {
        error = "the plug-in keeps no state chunk";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file;
        return false;
    }
    in.seekg(0, std::ios::end);
    // A failed tellg gives -1, which the test below refuses along with an empty file.
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxChunkBytes) {
        error = file + " is empty or too large for a state chunk";
        return false;
    }
    in.seekg(0);
    std::vector<char> bytes(static_cast<size_t>(size));
    in.read(bytes.data(), size);
    if (in.gcount() != size) {
        error = "cannot read " + file;
        return false;
    }
    Dispatch(effSetChunk, 0, VstIntPtr(size), bytes.data());
    return true;
}

// Expects the events in ascending time. Without a sink the audio is collected in two channels;
// with one, each block is handed over instead and the channels stay empty. A sink that returns
// false ends the render early.
RenderResult OfflineHost::Render(const std::vector<corvane::TimedMidiEvent>& events,
                                 double tailSeconds, const BlockSink& sink)
{
    RenderResult result;
    if (!effect_)
        return result;
    Resume();
    // Every event's sample, from its time.
    std::vector<long long> frames(events.size());
    long long last = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const double t = std::isfinite(events[i].seconds) && events[i].seconds > 0.0 ? events[i].seconds : 0.0;
        frames[i] = std::llround(t * rate_);
        if (frames[i] > last)
            last = frames[i];
    }
    const double tail = std::isfinite(tailSeconds) && tailSeconds > 0.0 ? tailSeconds : 0.0;
    // The extra frame keeps the last event inside the render even without a tail: an event at 0.5
    // s and 44100 Hz falls on frame 22050, so 22051 frames are rendered. With no events only the
    // tail remains, possibly nothing.
    const long long total = last + std::llround(tail * rate_) + (events.empty() ? 0 : 1);

    const int ins = effect_->numInputs;
    const int outs = effect_->numOutputs;
    std::vector<std::vector<float>> inBuffers(size_t(ins), std::vector<float>(size_t(block_), 0.0f));
    std::vector<std::vector<float>> outBuffers(size_t(outs), std::vector<float>(size_t(block_), 0.0f));
    std::vector<float*> inPtrs, outPtrs;
    for (auto& b : inBuffers)
        inPtrs.push_back(b.data());
    for (auto& b : outBuffers)
        outPtrs.push_back(b.data());
    // Filled block by block as rendered, so each page is written once.
    result.channels.resize(2);
    // Reserving the full length means the inserts below never reallocate, and the advice is given
    // before the pages are first written.
    if (!sink)
        for (auto& c : result.channels) {
            c.reserve(size_t(total));
            AdviseHugePages(c.data(), c.capacity() * sizeof(float));
        }

    EventList list;
    list.Resize(64);
    std::vector<int> offsets;
    size_t next = 0;
    std::chrono::steady_clock::duration sinkTime{};
    // The thread's account is read inside its own elapsed time (the wall
    // clock first and last), so reading the scheduler's figures is never
    // time on a core outside the time elapsed.
    const auto threadStart = std::chrono::steady_clock::now();
    uint64_t cpu0 = 0, queued0 = 0;
    const bool schedStat = ThreadSchedStat(cpu0, queued0);
    const auto start = std::chrono::steady_clock::now();
    for (long long pos = 0; pos < total; pos += block_) {
        const int frames_now = int(std::min<long long>(block_, total - pos));
        const size_t first = next;
        offsets.clear();
        // Takes the events that fall before the end of this block. With blocks of 512, an event on
        // frame 700 waits for the second block and gets offset 700 - 512 = 188.
        while (next < events.size() && frames[next] < pos + frames_now) {
            offsets.push_back(int(frames[next] - pos));
            ++next;
        }
        time_.samplePos = double(pos);
        // Position in quarter notes: frame 44100 at 44100 Hz and tempo 120 is 1 * 120 / 60 = 2.
        time_.ppqPos = double(pos) / rate_ * time_.tempo / 60.0;
        if (next > first) {
            Dispatch(effProcessEvents, 0, 0, list.Fill(events, first, next - first, offsets));
            result.eventsSent += (long long)(next - first);
        }
        // The older process call adds to what the buffers hold, so without clearing them the
        // previous block would sound again.
        for (auto& b : outBuffers)
            std::fill(b.begin(), b.end(), 0.0f);
        if (effect_->processReplacing)
            effect_->processReplacing(effect_, ins ? inPtrs.data() : nullptr, outPtrs.data(), frames_now);
        else
            effect_->process(effect_, ins ? inPtrs.data() : nullptr, outPtrs.data(), frames_now);
        if (sink) {
            // The sink's own time (writing a file) is not the plug-in's.
            const auto handed = std::chrono::steady_clock::now();
            // A plug-in with one output is given to both sides; outputs beyond the second are
            // dropped. The pointers lead to buffers the next block overwrites, so the sink must
            // use or copy them during the call.
            const float* blockChannels[2] = {outPtrs[0], outPtrs[outs > 1 ? 1 : 0]};
            const bool taken = sink(blockChannels, frames_now);
            sinkTime += std::chrono::steady_clock::now() - handed;
            if (!taken) {
                result.sinkFailed = true;
                break;
            }
            continue;
        }
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& src = outBuffers[size_t(c < outs ? c : 0)];
            result.channels[size_t(c)].insert(result.channels[size_t(c)].end(), src.begin(), src.begin() + frames_now);
        }
    }
    const auto end = std::chrono::steady_clock::now();
    uint64_t cpu1 = 0, queued1 = 0;
    // Differences are taken only when both readings succeeded; otherwise the two fields keep their
    // initial values.
    if (schedStat && ThreadSchedStat(cpu1, queued1)) {
        result.threadCpuSeconds = double(cpu1 - cpu0) * 1e-9;
        result.threadQueuedSeconds = double(queued1 - queued0) * 1e-9;
    }
    const auto threadEnd = std::chrono::steady_clock::now();
    result.threadWallSeconds = std::chrono::duration<double>(threadEnd - threadStart).count();
    // The sink's time is taken out here but stays in the thread's figures above, whose readings
    // span the sink calls as well.
    result.wallSeconds = std::chrono::duration<double>(end - start - sinkTime).count();
    result.audioSeconds = double(total) / rate_;
    return result;
}

} // namespace kivhost
