// A small VST 2.4 effect built on our own AudioEffectX, for the hosting
// tests. One source, several builds (compile definitions):
//   TESTFX_INPUTS, TESTFX_OUTPUTS  channel counts (default 2 and 2)
//   TESTFX_CHUNKS                  the state is an opaque program chunk
//   TESTFX_DOUBLE                  offers double-precision processing
//   TESTFX_ENTRY_MAIN              exports "main" instead of "VSTPluginMain"
//   TESTFX_NULL_EFFECT             the entry point gives no effect
//   TESTFX_NO_ENTRY                exports no entry point at all
//   TESTFX_UNIQUE_ID               the unique id (four characters)
//   TESTFX_FAULTS                  fails as $KIV_TESTFX_FAULT says, read at
//                                  every call: the name of a dispatcher call
//                                  in the log below (or "process",
//                                  "setParameter", "getParameter") throws
//                                  std::bad_alloc there; "nan" makes every
//                                  output sample NaN, "nan-first" only those
//                                  of the first block processed, "inf" makes
//                                  one sample of every block infinite,
//                                  "huge" 1e5 (finite, +100 dBFS),
//                                  "loud" 60 (+35.6 dBFS), and
//                                  "level <x>" the float x (as strtof
//                                  reads it)
//
// The stereo build swaps its channels: out 0 = in 1 x (2 x p0), out 1 =
// in 0 x (2 x p1), which goes wrong when the host hands it the same arrays
// as input and output. The chunk build scales its one channel by the gain
// held in its chunk. Every dispatcher call is appended, one line each, to
// the file named by $KIV_TESTFX_LOG (when set); vendorSpecific answers
// queries about what processing saw.
#include "plugin/vst/AudioEffectX.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifndef TESTFX_INPUTS
#define TESTFX_INPUTS 2
#endif
#ifndef TESTFX_OUTPUTS
#define TESTFX_OUTPUTS 2
#endif
#ifndef TESTFX_UNIQUE_ID
#define TESTFX_UNIQUE_ID 'K', 't', 'F', 'x'
#endif

namespace {

void Log(const std::string& line)
{
    const char* path = std::getenv("KIV_TESTFX_LOG");
    if (!path || !*path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// The fault the environment asks for, or an empty text.
std::string Fault()
{
#ifdef TESTFX_FAULTS
    const char* fault = std::getenv("KIV_TESTFX_FAULT");
    return fault ? fault : "";
#else
    return "";
#endif
}

// Throws as a plug-in that runs out of memory would, where asked to.
void MaybeThrow(const char* where)
{
    if (*where && Fault() == where) {
        Log(std::string("throw ") + where);
        throw std::bad_alloc();
    }
}

const char* OpcodeName(VstInt32 opcode)
{
    switch (opcode) {
    case effOpen: return "open";
    case effClose: return "close";
    case effSetSampleRate: return "setSampleRate";
    case effSetBlockSize: return "setBlockSize";
    case effMainsChanged: return "mainsChanged";
    case effGetChunk: return "getChunk";
    case effSetChunk: return "setChunk";
    case effStartProcess: return "startProcess";
    case effStopProcess: return "stopProcess";
    case effGetEffectName: return "getEffectName";
    case effGetParamName: return "getParamName";
    case effGetParamLabel: return "getParamLabel";
    case effVendorSpecific: return nullptr;  // queries are not logged
    default: return "";
    }
}

constexpr int kParams =
#ifdef TESTFX_CHUNKS
    2;  // 0 gain / 2, 1 "no chunk" switch
#else
    5;
#endif

class TestEffect : public AudioEffectX {
public:
    explicit TestEffect(audioMasterCallback host) : AudioEffectX(host, 1, kParams)
    {
        setNumInputs(TESTFX_INPUTS);
        setNumOutputs(TESTFX_OUTPUTS);
        setUniqueID(MakeVstFourCC(TESTFX_UNIQUE_ID));
        canProcessReplacing();
#ifdef TESTFX_DOUBLE
        canDoubleReplacing();
#endif
        setInitialDelay(TESTFX_INPUTS * 10 + TESTFX_OUTPUTS);
        for (float& p : params)
            p = 0.5f;
#ifdef TESTFX_CHUNKS
        programsAreChunks();
        setChunkBytes(0.5f, "start");
        params[0] = 0.25f;
        params[1] = 0.0f;
#endif
    }

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override
    {
        const char* name = OpcodeName(opcode);
        if (name) {
            std::string line = *name ? name : "op" + std::to_string(opcode);
            // Appended piece by piece: GCC 12 warns falsely about " " + to_string(...).
            auto add = [&line](long long v) {
                line += ' ';
                line += std::to_string(v);
            };
            if (opcode == effSetSampleRate)
                add(int(opt));
            else if (opcode == effSetBlockSize || opcode == effMainsChanged)
                add(value);
            else if (opcode == effGetChunk)
                add(index);
            else if (opcode == effSetChunk) {
                add(index);
                add(value);
            }
            Log(line);
            MaybeThrow(*name ? name : "");
        }
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    }

    void open() override
    {
        char vendor[64] = {0}, product[64] = {0};
        getHostVendorString(vendor);
        getHostProductString(product);
        Log(std::string("host ") + vendor + " / " + product + " / " +
            std::to_string(getHostVendorVersion()) + " / rate " +
            std::to_string(int(updateSampleRate())) + " / block " +
            std::to_string(callHost(audioMasterGetBlockSize)) + " / automate " +
            std::to_string(callHost(audioMasterAutomate, 0, 0, nullptr, 0.5f)));
    }
    void resume() override { resumed = true; }
    void suspend() override { resumed = false; }

    void processReplacing(float** in, float** out, VstInt32 frames) override
    {
        MaybeThrow("process");
        Count(in, out, frames, false);
        run(in, out, frames);
        Spoil(out, frames);
    }
    void processDoubleReplacing(double** in, double** out, VstInt32 frames) override
    {
        Count(in, out, frames, true);
        run(in, out, frames);
    }

    void setParameter(VstInt32 index, float value) override
    {
        MaybeThrow("setParameter");
        if (index < 0 || index >= kParams)
            return;
        params[index] = value;
#ifdef TESTFX_CHUNKS
        if (index == 0)
            setChunkBytes(value * 2.0f, nullptr);
#endif
    }
    float getParameter(VstInt32 index) override
    {
        MaybeThrow("getParameter");
        return index >= 0 && index < kParams ? params[index] : 0.0f;
    }
    void getParameterName(VstInt32 index, char* text) override
    {
        static const char* const names[] = {"Gain L", "Gain R", "",
                                            "A parameter name much longer than thirty-one",
                                            "P4"};
        std::strcpy(text, index >= 0 && index < 5 ? names[index] : "?");
    }
    void getParameterLabel(VstInt32 index, char* text) override
    {
        std::strcpy(text, index == 0 ? "x" : index == 3 ? "a label longer than thirty-one chars" : "");
    }
    bool getEffectName(char* text) override
    {
        std::strcpy(text, "Kiv test effect with a name that runs well past sixty-three characters");
        return true;
    }

#ifdef TESTFX_CHUNKS
    VstInt32 getChunk(void** data, bool isPreset) override
    {
        if (!isPreset || params[1] >= 0.5f)  // the switch: no chunk
            return 0;
        *data = chunk.data();
        return VstInt32(chunk.size());
    }
    VstInt32 setChunk(void* data, VstInt32 size, bool) override
    {
        if (size < 4 || !data)
            return 0;
        const auto* bytes = static_cast<const unsigned char*>(data);
        chunk.assign(bytes, bytes + size);
        std::memcpy(&gain, chunk.data(), 4);
        params[0] = gain / 2.0f;
        return 1;
    }
#endif

    VstIntPtr vendorSpecific(VstInt32 query, VstIntPtr, void*, float) override
    {
        switch (query) {
        case MakeVstFourCC('t', 'm', 'p', 'o'): return VstIntPtr(lastTempo * 1000.0);
        case MakeVstFourCC('o', 'v', 'r', 'n'): return overruns;
        case MakeVstFourCC('b', 'l', 'k', 's'): return blocks;
        case MakeVstFourCC('d', 'b', 'l', 's'): return doubleBlocks;
        case MakeVstFourCC('s', 'u', 's', 'p'): return whileSuspended;
        case MakeVstFourCC('s', 'a', 'm', 'e'): return inPlace;
        case MakeVstFourCC('m', 'a', 'x', 'f'): return maxFrames;
        default: return 0;
        }
    }

private:
    // The faulty outputs asked for ("nan", "nan-first", "inf", "huge",
    // "loud", "level <x>"): one sample of the first output in the middle of
    // the block, or every sample.
    void Spoil(float** out, VstInt32 frames)
    {
        const std::string fault = Fault();
        if (fault.rfind("level ", 0) == 0 && frames > 0)
            out[0][frames / 2] = std::strtof(fault.c_str() + 6, nullptr);
        const bool nan = fault == "nan" || (fault == "nan-first" && blocks == 1);
        if (nan)
            for (int c = 0; c < TESTFX_OUTPUTS; ++c)
                for (VstInt32 i = 0; i < frames; ++i)
                    out[c][i] = std::nanf("");
        if (fault == "inf" && frames > 0)
            out[0][frames / 2] = INFINITY;
        if (fault == "huge" && frames > 0)
            out[TESTFX_OUTPUTS - 1][frames / 2] = -1e5f;
        if (fault == "loud" && frames > 0)
            out[0][frames / 2] = 60.0f;
    }

    template <typename T> void Count(T** in, T** out, VstInt32 frames, bool isDouble)
    {
        ++blocks;
        if (isDouble)
            ++doubleBlocks;
        if (frames > blockSize)
            ++overruns;
        if (frames > maxFrames)
            maxFrames = frames;
        if (!resumed)
            ++whileSuspended;
        for (int i = 0; i < TESTFX_INPUTS; ++i)
            for (int o = 0; o < TESTFX_OUTPUTS; ++o)
                if (static_cast<void*>(in[i]) == static_cast<void*>(out[o]))
                    ++inPlace;
        if (VstTimeInfo* time = getTimeInfo(kVstTempoValid))
            lastTempo = time->tempo;
    }

    template <typename T> void run(T** in, T** out, VstInt32 frames)
    {
#ifdef TESTFX_CHUNKS
        for (VstInt32 i = 0; i < frames; ++i)
            for (int c = 0; c < TESTFX_OUTPUTS; ++c)
                out[c][i] = in[c % TESTFX_INPUTS][i] * T(gain);
#else
        const T g0 = T(2.0f * params[0]), g1 = T(2.0f * params[1]);
        for (VstInt32 i = 0; i < frames; ++i) {
            if (TESTFX_OUTPUTS > 0)
                out[0][i] = in[TESTFX_INPUTS > 1 ? 1 : 0][i] * g0;
            if (TESTFX_OUTPUTS > 1)
                out[1][i] = in[0][i] * g1;
            for (int c = 2; c < TESTFX_OUTPUTS; ++c)
                out[c][i] = 0;
        }
#endif
    }

#ifdef TESTFX_CHUNKS
    void setChunkBytes(float newGain, const char* name)
    {
        gain = newGain;
        if (chunk.size() < 4)
            chunk.resize(4);
        std::memcpy(chunk.data(), &gain, 4);
        if (name) {
            // Grown by resize and copy: GCC 12 warns falsely about vector::insert here.
            const size_t old = chunk.size(), len = std::strlen(name);
            chunk.resize(old + len);
            std::memcpy(chunk.data() + old, name, len);
        }
    }
    std::vector<unsigned char> chunk;
    float gain = 1.0f;
#endif

    float params[kParams];
    std::atomic<bool> resumed{false};  // set on the UI thread, read by processing
    double lastTempo = 0.0;
    VstIntPtr overruns = 0, blocks = 0, doubleBlocks = 0, whileSuspended = 0, inPlace = 0;
    VstInt32 maxFrames = 0;
};

[[maybe_unused]] AEffect* CreateEffect(audioMasterCallback host)
{
    const VstIntPtr version = host ? host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) : 0;
    // Asked before the plug-in has told the host who it is.
    const VstIntPtr rate = host ? host(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f) : 0;
    Log("entry " + std::to_string(version) + " rate " + std::to_string(rate));
#ifdef TESTFX_NULL_EFFECT
    return nullptr;
#else
    if (!version)
        return nullptr;
    return (new TestEffect(host))->getAeffect();
#endif
}

} // namespace

#ifndef TESTFX_NO_ENTRY
#ifdef TESTFX_ENTRY_MAIN
// Older plug-ins name their entry "main"; the label sidesteps C++'s rules
// for a function of that name.
extern "C" __attribute__((visibility("default"))) AEffect* TestFxMain(audioMasterCallback host)
    __asm__("main");
extern "C" AEffect* TestFxMain(audioMasterCallback host) { return CreateEffect(host); }
#else
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    return CreateEffect(host);
}
#endif
#endif
