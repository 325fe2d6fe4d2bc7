#include "plugin/VSTWrapper.h"

#include "engine/core/EngineErrors.h"
#include "engine/io/Serializable.h"
#include "engine/io/Stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <type_traits>

namespace velmora {

std::atomic<int> VSTWrapper::numInstances_{0};

namespace {
// The wrapper whose plug-in's entry point is running on this thread: the
// plug-in may ask its host questions before it is told who that is.
thread_local VSTWrapper* t_opening = nullptr;

constexpr const char* kVendor = "Velmora";
constexpr const char* kProduct = "Velmora Halvo";

} // namespace

// Calls a plug-in's entry point. A function of its own, so that what a
// plug-in allocates there and never frees can be told apart from our own
// memory by a leak checker's suppression (see the integration tests).
__attribute__((noinline)) AEffect* CallPluginEntry(VstPluginEntryProc entry,
                                                  audioMasterCallback callback)
{
    return entry(callback);
}

namespace {
VSTWrapper* wrapperOf(AEffect* effect)
{
    if (effect && effect->resvd1)
        return reinterpret_cast<VSTWrapper*>(effect->resvd1);
    return t_opening;
}

// Plug-ins that threw: their records and libraries are kept to the end of
// the process, never closed or unloaded, since their own clean-up cannot be
// trusted (and a record kept here stays reachable for a leak checker).
struct Abandoned {
    AEffect* effect;
    std::unique_ptr<PluginLoader> library;
};
void Abandon(AEffect* effect, std::unique_ptr<PluginLoader> library)
{
    static std::mutex mutex;
    static auto* kept = new std::vector<Abandoned>;
    const std::lock_guard<std::mutex> lock(mutex);
    kept->push_back({effect, std::move(library)});
}

// Finite and within the bound (a NaN fails the comparison too).
template <typename T> bool AllUsable(T* const* channels, int count, unsigned frames)
{
    for (int c = 0; c < count; ++c)
        for (unsigned i = 0; i < frames; ++i)
            if (!(std::fabs(double(channels[c][i])) <= VSTWrapper::kMaxOutput))
                return false;
    return true;
}

// Copies a plug-in's text, which may lack its terminator, cut at maxChars.
std::string boundedText(const char* buffer, size_t size, size_t maxChars)
{
    size_t n = 0;
    while (n < size && n < maxChars && buffer[n])
        ++n;
    return std::string(buffer, n);
}
// Scratch for channels of kMaxSlice frames each, and a pointer per channel
// (at least one, so the plug-in is never handed a null array).
template <typename T>
void MakeScratch(int channels, std::vector<T>& samples, std::vector<T*>& pointers)
{
    samples.assign(size_t(channels) * VSTWrapper::kMaxSlice, T(0));
    pointers.assign(size_t(std::max(channels, 1)), nullptr);
    for (int c = 0; c < channels; ++c)
        pointers[size_t(c)] = samples.data() + size_t(c) * VSTWrapper::kMaxSlice;
}
} // namespace

VSTWrapper::VSTWrapper(const std::string& bundlePath, int sampleRate, int channels)
    : sampleRate_(float(sampleRate)), path_(bundlePath), channels_(channels),
      loader_(std::make_unique<PluginLoader>())
{
    // A bundle that is missing or does not load is reported once, here.
    if (path_.empty())
        return;
    if (!loader_->loadLibrary(path_.c_str())) {
        std::printf("Error loading library: %s\n", path_.c_str());
        std::fflush(stdout);
        if (!loader_->LastError().empty())
            std::fprintf(stderr, "%s\n", loader_->LastError().c_str());
        return;
    }
    timeInfo_ = VstTimeInfo{};

    auto entry = reinterpret_cast<VstPluginEntryProc>(loader_->getFunction("VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<VstPluginEntryProc>(loader_->getFunction("main"));
    if (!entry)
        return;

    t_opening = this;
    AEffect* effect = nullptr;
    try {
        effect = CallPluginEntry(entry, masterCallback);
    } catch (...) {
        threw_.store(true);
    }
    t_opening = nullptr;
    if (threw_.load()) {
        Abandon(nullptr, std::move(loader_));
        return;
    }
    if (!effect || effect->magic != kEffectMagic || !effect->dispatcher)
        return;  // no plug-in, or not one we can talk to (nothing to close)
    effect_ = effect;
    effect_->resvd1 = reinterpret_cast<VstIntPtr>(this);

    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate_.load(std::memory_order_relaxed));
    dispatch(effSetBlockSize, 0, kOpenBlockSize);
    if (threw_.load()) {  // not opened: left alone, never in the chain
        Abandon(effect_, std::move(loader_));
        effect_ = nullptr;
        return;
    }

    // Refused: more outputs than a stereo chain takes, or more inputs than
    // the chain has channels to give it.
    if (effect_->numOutputs > 2 || effect_->numOutputs < 0 || effect_->numInputs < 0 ||
        effect_->numInputs > channels_) {
        dispatch(effClose);
        effect_ = nullptr;
        return;
    }

    numInputs_ = effect_->numInputs;
    numOutputs_ = effect_->numOutputs;
    MakeScratch(numInputs_, floatIn_, floatInPtr_);
    MakeScratch(numOutputs_, floatOut_, floatOutPtr_);
    if (canProcessDouble()) {
        MakeScratch(numInputs_, doubleIn_, doubleInPtr_);
        MakeScratch(numOutputs_, doubleOut_, doubleOutPtr_);
    }
    slice_ = kMaxSlice;

    numInstances_.fetch_add(1);
    dispatch(effMainsChanged, 0, 1);
}

VSTWrapper::~VSTWrapper()
{
    if (effect_) {
        if (threw_.load())
            Abandon(effect_, std::move(loader_));
        else
            dispatch(effClose);
        effect_ = nullptr;
        numInstances_.fetch_sub(1);
    }
    loader_.reset();  // the library goes only after its plug-in is closed
}

template <typename Call> bool VSTWrapper::Guarded(Call&& call) noexcept
{
    if (!effect_ || threw_.load())
        return false;
    try {
        call();
        return true;
    } catch (...) {
        threw_.store(true);
        return false;
    }
}

VstIntPtr VSTWrapper::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt)
{
    VstIntPtr result = 0;
    Guarded([&] { result = effect_->dispatcher(effect_, opcode, index, value, ptr, opt); });
    return result;
}

bool VSTWrapper::canProcessDouble() const
{
    return effect_ && (effect_->flags & effFlagsCanDoubleReplacing) &&
           effect_->processDoubleReplacing;
}

// ---- Queries and parameters ------------------------------------------------

std::string VSTWrapper::GetName()
{
    if (!effect_)
        return std::string();
    char name[256] = {0};  // plug-ins write past the published limit
    if (!dispatch(effGetEffectName, 0, 0, name))
        return std::string();
    return boundedText(name, sizeof(name), 63);
}

unsigned int VSTWrapper::GetNumParameters()
{
    return effect_ && effect_->numParams > 0 ? unsigned(effect_->numParams) : 0;
}

std::string VSTWrapper::GetParamName(unsigned int index)
{
    if (!effect_ || index >= GetNumParameters())
        return "Unknown";
    char name[256] = {0};
    dispatch(effGetParamName, VstInt32(index), 0, name);
    std::string text = boundedText(name, sizeof(name), 31);
    return text.empty() ? "Unknown" : text;
}

std::string VSTWrapper::GetFloatParamLabel(unsigned int index)
{
    if (!effect_ || index >= GetNumParameters())
        return std::string();
    char label[256] = {0};
    dispatch(effGetParamLabel, VstInt32(index), 0, label);
    return boundedText(label, sizeof(label), 31);
}

float VSTWrapper::GetParameter(unsigned int index)
{
    if (!effect_ || !effect_->getParameter || index > unsigned(INT_MAX))
        return 0.0f;
    float value = 0.0f;
    Guarded([&] { value = effect_->getParameter(effect_, VstInt32(index)); });
    return value;
}

void VSTWrapper::SetParameter(unsigned int index, float value)
{
    if (effect_ && effect_->setParameter && index <= unsigned(INT_MAX))
        Guarded([&] { effect_->setParameter(effect_, VstInt32(index), value); });
}

int VSTWrapper::GetInitialDelay() { return effect_ ? effect_->initialDelay : 0; }

// ---- State -----------------------------------------------------------------

unsigned int VSTWrapper::GetState(std::vector<unsigned char>& state)
{
    if (!effect_ || threw_.load())
        return 0;
    if (effect_->flags & effFlagsProgramChunks) {
        void* data = nullptr;
        const VstIntPtr size = dispatch(effGetChunk, 1, 0, &data);
        if (size > 0 && size <= VstIntPtr(INT_MAX) && data) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            state.assign(bytes, bytes + size);
            return unsigned(size);
        }
    }
    const VstInt32 n = effect_->numParams;
    if (n > kMaxStateParams || n < 0 || !effect_->getParameter)
        return 0;
    std::vector<unsigned char> values(size_t(n) * 4);
    for (VstInt32 i = 0; i < n; ++i) {
        float value = 0.0f;
        if (!Guarded([&] { value = effect_->getParameter(effect_, i); }))
            return 0;
        std::memcpy(values.data() + size_t(i) * 4, &value, 4);
    }
    state = std::move(values);
    return unsigned(n) * 4;
}

bool VSTWrapper::SetState(unsigned int size, const unsigned char* data)
{
    if (threw_.load())
        return false;
    if (!effect_ || size == 0)
        return true;
    if (!data || size > unsigned(INT_MAX))
        return false;
    if (effect_->flags & effFlagsProgramChunks) {
        void* probe = nullptr;
        if (dispatch(effGetChunk, 1, 0, &probe) != 0 && probe) {
            // The plug-in gets its own copy: it may keep or change it.
            std::vector<unsigned char> copy(data, data + size);
            dispatch(effSetChunk, 1, VstIntPtr(size), copy.data());
            return true;
        }
    }
    const VstInt32 n = effect_->numParams;
    if (n < 0 || uint64_t(size) != uint64_t(n) * 4 || !effect_->setParameter)
        return false;
    for (VstInt32 i = 0; i < n; ++i) {
        float value;
        std::memcpy(&value, data + size_t(i) * 4, 4);
        // A stored value that is no number would reach the audio through
        // the plug-in: that parameter keeps the value it has.
        if (std::isfinite(value) && !Guarded([&] { effect_->setParameter(effect_, i, value); }))
            return false;
    }
    return true;
}

bool VSTWrapper::LoadPreset(const std::string& path)
{
    if (!effect_ || path.empty())
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return false;
    std::istream* in = &file;

    // fxp: big-endian throughout.
    auto readTag = [&] {
        int value = 0;
        corvane::ReadStream(in, value, true);
        return VstInt32(value);
    };
    if (readTag() != MakeVstFourCC('C', 'c', 'n', 'K'))
        return false;
    readTag();  // byte size
    const VstInt32 kind = readTag();
    const bool params = kind == MakeVstFourCC('F', 'x', 'C', 'k');
    const bool chunk = kind == MakeVstFourCC('F', 'P', 'C', 'h');
    if (!params && !chunk)
        return false;
    if (chunk && !(effect_->flags & effFlagsProgramChunks))
        return false;
    readTag();  // format version
    if (readTag() != effect_->uniqueID)
        return false;
    readTag();  // the plug-in's version
    const VstInt32 count = readTag();
    char name[28];
    corvane::ReadStream(in, name, int(sizeof(name)));

    if (params) {
        // Read the whole list first: a short file changes nothing.
        if (count < 0 || uint64_t(count) * 4 > BytesLeftInStream(in))
            throw corvane::FileIOException(corvane::errorStringInvalidFileFormat);
        std::vector<float> values(static_cast<size_t>(count));
        for (float& value : values)
            corvane::ReadStream(in, value, true);
        const VstInt32 n = std::min(count, effect_->numParams);
        for (VstInt32 i = 0; i < n; ++i)
            if (std::isfinite(values[size_t(i)]))  // else the parameter keeps its value
                SetParameter(unsigned(i), values[size_t(i)]);
        return true;
    }

    const VstInt32 size = readTag();
    if (size < 0)
        return false;
    if (uint64_t(size) > BytesLeftInStream(in))
        throw corvane::FileIOException(corvane::errorStringInvalidFileFormat);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (size > 0)
        corvane::ReadStream(in, bytes.data(), size);
    return SetState(unsigned(size), bytes.data());
}

// ---- Configuration ---------------------------------------------------------

void VSTWrapper::SetSampleRate(float rate)
{
    if (!effect_ || !(rate > 0.0f) || !std::isfinite(rate))
        return;
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    // Stored before the plug-in hears of it: it may ask for the rate while
    // it takes the new one.
    sampleRate_.store(rate, std::memory_order_relaxed);
    dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(effSetBlockSize, 0, kOpenBlockSize);
    slice_ = kMaxSlice;
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
}

void VSTWrapper::SetBlockSize(int frames)
{
    if (!effect_ || frames <= 0)
        return;  // no block size at all: the plug-in keeps the one it has
    // Longer blocks reach the plug-in in slices: it never sees more.
    slice_ = std::min(unsigned(frames), kMaxSlice);
    dispatch(effSetBlockSize, 0, VstIntPtr(slice_));
}

void VSTWrapper::Resume()
{
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
}

void VSTWrapper::Suspend()
{
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
}

// ---- Processing ------------------------------------------------------------

bool VSTWrapper::RunSlice(float** in, float** out, unsigned int frames)
{
    if (effect_->processReplacing && (effect_->flags & effFlagsCanReplacing))
        return Guarded([&] { effect_->processReplacing(effect_, in, out, VstInt32(frames)); });
    // Only the accumulating form: it adds to the (cleared) outputs.
    for (int o = 0; o < numOutputs_; ++o)
        std::fill(out[o], out[o] + frames, 0.0f);
    return !effect_->process ||
           Guarded([&] { effect_->process(effect_, in, out, VstInt32(frames)); });
}

bool VSTWrapper::RunSlice(double** in, double** out, unsigned int frames)
{
    return Guarded([&] { effect_->processDoubleReplacing(effect_, in, out, VstInt32(frames)); });
}

void VSTWrapper::OnNonFiniteBlock()
{
    if (++nonFiniteBlocks_ >= kMaxNonFiniteBlocks) {
        takenOut_.store(true);
        return;
    }
    // What it holds (a filter's or a delay line's state) may be what went
    // wrong: it starts again from silence.
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
}

template <typename T>
void VSTWrapper::ProcessSlices(unsigned int frames, unsigned int channels, T** buffers)
{
    if (!effect_ || !buffers || frames == 0 || IsTakenOut())
        return;
    if (unsigned(numOutputs_) > channels || unsigned(numInputs_) > channels)
        return;  // the audio passes unchanged
    for (unsigned c = 0; c < channels; ++c)
        if (!buffers[c])
            return;

    // Double buffers go to a plug-in without double processing through the
    // float scratch; so do they when it offered double processing only after
    // it was opened, as there is no double scratch for it.
    constexpr bool isDouble = std::is_same_v<T, double>;
    const bool native = !isDouble || (!doubleInPtr_.empty() && canProcessDouble());
    // A slice that throws or gives output that is not finite or beyond
    // kMaxOutput leaves the rest of the block as it came (dry).
    bool finite = true;
    for (unsigned done = 0; done < frames;) {
        const unsigned n = std::min(frames - done, slice_);
        if (native) {
            T** in;
            T** out;
            if constexpr (isDouble) {
                in = doubleInPtr_.data();
                out = doubleOutPtr_.data();
            } else {
                in = floatInPtr_.data();
                out = floatOutPtr_.data();
            }
            for (int i = 0; i < numInputs_; ++i)
                std::copy(buffers[i] + done, buffers[i] + done + n, in[i]);
            if (!RunSlice(in, out, n))
                return;
            if (!AllUsable(out, numOutputs_, n)) {
                finite = false;
                break;
            }
            for (int o = 0; o < numOutputs_; ++o)
                std::copy(out[o], out[o] + n, buffers[o] + done);
        } else {
            float** in = floatInPtr_.data();
            float** out = floatOutPtr_.data();
            for (int i = 0; i < numInputs_; ++i)
                for (unsigned k = 0; k < n; ++k)
                    in[i][k] = float(buffers[i][done + k]);
            if (!RunSlice(in, out, n))
                return;
            if (!AllUsable(out, numOutputs_, n)) {
                finite = false;
                break;
            }
            for (int o = 0; o < numOutputs_; ++o)
                for (unsigned k = 0; k < n; ++k)
                    buffers[o][done + k] = T(out[o][k]);
        }
        // Fewer outputs than channels: channel 0 fills the rest.
        for (unsigned c = unsigned(numOutputs_); c < channels; ++c)
            if (c != 0)
                std::copy(buffers[0] + done, buffers[0] + done + n, buffers[c] + done);
        done += n;
    }
    if (finite)
        nonFiniteBlocks_ = 0;
    else
        OnNonFiniteBlock();
}

void VSTWrapper::Process(unsigned int frames, unsigned int channels, float** buffers)
{
    ProcessSlices(frames, channels, buffers);
}

void VSTWrapper::Process(unsigned int frames, unsigned int channels, double** buffers)
{
    ProcessSlices(frames, channels, buffers);
}

// ---- Host callback ---------------------------------------------------------

VstIntPtr VSTWrapper::masterCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                     VstIntPtr value, void* ptr, float opt)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetVendorString:
        if (!ptr)
            return 0;
        std::strcpy(static_cast<char*>(ptr), kVendor);
        return 1;
    case audioMasterGetProductString:
        if (!ptr)
            return 0;
        std::strcpy(static_cast<char*>(ptr), kProduct);
        return 1;
    case audioMasterGetVendorVersion:
        return 1000;
    default:
        break;
    }
    VSTWrapper* wrapper = wrapperOf(effect);
    return wrapper ? wrapper->onMasterCallback(effect, opcode, index, value, ptr, opt) : 0;
}

VstIntPtr VSTWrapper::onMasterCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                       float)
{
    switch (opcode) {
    case audioMasterGetTime:
        // audio thread
        timeInfo_.tempo = tempo_.load();
        timeInfo_.sampleRate = sampleRate_.load(std::memory_order_relaxed);
        timeInfo_.flags = kVstTempoValid;
        return reinterpret_cast<VstIntPtr>(&timeInfo_);
    case audioMasterGetSampleRate:
        return VstIntPtr(sampleRate_.load(std::memory_order_relaxed));
    default:
        return 0;
    }
}

namespace {

std::unique_ptr<IHostedEffect> MakeVSTWrapper(const std::string& path, int sampleRate,
                                              int channels)
{
    return std::make_unique<VSTWrapper>(path, sampleRate, channels);
}

} // namespace

void InstallVSTEffectHosting() { SetHostedEffectFactory(MakeVSTWrapper); }

bool InstallVSTEffectHostingIfNone() { return SetHostedEffectFactoryIfNone(MakeVSTWrapper); }

} // namespace velmora
