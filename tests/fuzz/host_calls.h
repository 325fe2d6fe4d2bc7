// A host that makes its calls into an instrument plug-in from a string of
// bytes: every call a VST 2.4 host can make, with the values hosts really
// send and the ones they send by mistake (sample rates of 0, NaN or beyond
// 384 kHz, block sizes up to 65536, programs out of range, chunks real, cut
// and mutated, parameters at every index with NaN and infinities, MIDI with
// running status, sysex, huge and negative offsets, editor calls with no
// window, unknown opcodes).
//
// Each call is checked as a host would see it: audio out is finite and
// bounded and nothing is written past the frames asked for; a text answer
// ends within its published limit and leaves the bytes after the host's
// buffer alone; an audio call returns within a bounded time. A failed check
// aborts (KIV_FUZZ_CHECK), so the fuzzer keeps the input and a test fails.
//
// The same caller serves the threaded run: one caller per thread, the UI
// thread making only the calls a host makes there while the audio thread
// plays (ControlCall), the audio thread only events and renders (AudioCall).
#pragma once

#include "fuzz_support.h"

#include "plugin/vst/VstInterface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kivfuzz {

// The input, read a value at a time; past its end every read gives zero.
class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() { return uint16_t(U8() | (U8() << 8)); }
    uint32_t U32() { return uint32_t(U16()) | (uint32_t(U16()) << 16); }
    float F32()
    {
        const uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    template <typename T, size_t N> T Pick(const T (&table)[N]) { return table[U8() % N]; }
    // Up to `most` bytes of the input.
    std::string Bytes(size_t most)
    {
        const size_t wanted = U16() % (most + 1);
        const size_t n = std::min(wanted, size_ - std::min(at_, size_));
        std::string out(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// What a host event list can hold besides MIDI: a sysex dump (the public
// 2.4 layout: the dump's length and address after the common header).
struct HostSysexEvent {
    VstInt32 type;  // kVstSysExType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 dumpBytes;
    VstIntPtr resvd1;
    char* sysexDump;
    VstIntPtr resvd2;
};
static_assert(sizeof(HostSysexEvent) == 48 && offsetof(HostSysexEvent, sysexDump) == 32);

struct HostCallLimits {
    // No sample of the output may be larger (a full kit at full velocity
    // stays far below it; runaway feedback or a wrong gain does not).
    float maxSample = 64.0f;
    // No single audio call may take longer (in a sanitizer build, on a
    // loaded machine; a normal block takes well under a millisecond).
    double maxAudioCallSeconds = 3.0;
};

class HostCaller {
public:
    static constexpr int kMaxFrames = 8192;
    static constexpr int kGuard = 64;            // samples or bytes after each buffer
    static constexpr float kGuardSample = 12345.0f;
    static constexpr char kGuardByte = char(0xA5);

    explicit HostCaller(AEffect* effect, HostCallLimits limits = {})
        : effect_(effect), limits_(limits)
    {
        for (auto& channel : outputs_)
            channel.resize(size_t(kMaxFrames + kGuard));
        for (auto& channel : inputs_)
            channel.assign(size_t(kMaxFrames + kGuard), 0.0f);
    }

    void SetEffect(AEffect* effect) { effect_ = effect; }
    AEffect* Effect() const { return effect_; }
    long Renders() const { return renders_; }

    // Any call a host makes; `reopen` is asked to close the plug-in and
    // open a new one (a host removing it and adding it again) and gives the
    // new one.
    template <typename Reopen> void AnyCall(ByteSource& in, Reopen&& reopen)
    {
        switch (in.U8() % 12) {
        case 0: SampleRate(in); break;
        case 1: BlockSize(in); break;
        case 2: Dispatch(effMainsChanged, 0, in.U8() & 1, nullptr, 0.0f); break;
        case 3: case 4: AudioCall(in); break;
        case 5: case 6: ControlCall(in); break;
        case 7: TextQuery(in); break;
        case 8: EditorCall(in); break;
        case 9: OtherCall(in); break;
        case 10: Render(in); break;
        case 11:
            // Rare: a new plug-in costs as much as many strings of calls.
            if (in.U8() < 4)
                effect_ = reopen();
            break;
        }
    }

    // The audio thread's calls: a block of events, then a render.
    void AudioCall(ByteSource& in)
    {
        const int frames = Frames(in);
        if (in.U8() & 1)
            Events(in, frames);
        Render(in, frames);
    }

    // The calls a host's UI thread makes while the audio thread plays:
    // the state chunk, programs and parameters.
    void ControlCall(ByteSource& in)
    {
        switch (in.U8() % 6) {
        case 0: GetChunk(in.U8() & 1); break;
        case 1: SetChunk(in); break;
        case 2: {
            static const VstIntPtr programs[] = {-1, 0, 1, 2, 3, 4, 63, 64, 1000, -1000,
                                                 std::numeric_limits<VstInt32>::max()};
            const VstIntPtr program = in.U8() & 1 ? programs[in.U8() % std::size(programs)]
                                                  : VstIntPtr(in.U8() % (effect_->numPrograms + 2));
            Dispatch(effSetProgram, 0, program, nullptr, 0.0f);
            Dispatch(effGetProgram, 0, 0, nullptr, 0.0f);
            break;
        }
        case 3: case 4: {
            const VstInt32 index = ParameterIndex(in);
            const float value = ParameterValue(in);
            effect_->setParameter(effect_, index, value);
            const float now = effect_->getParameter(effect_, index);
            KIV_FUZZ_CHECK(std::isfinite(now));
            break;
        }
        case 5: TextQuery(in); break;
        }
    }

    void SampleRate(ByteSource& in)
    {
        static const float rates[] = {0.0f, -1.0f, -44100.0f, std::nanf(""),
                                      std::numeric_limits<float>::infinity(), 1.0f, 7999.0f,
                                      8000.0f, 11025.0f, 22050.0f, 44100.0f, 48000.0f, 88200.0f,
                                      96000.0f, 192000.0f, 384000.0f, 384001.0f, 768000.0f, 1e9f};
        const float rate = in.U8() & 1 ? rates[in.U8() % std::size(rates)] : in.F32();
        const bool suspend = in.U8() & 1;
        if (suspend)
            Dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
        Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        if (suspend)
            Dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
    }

    void BlockSize(ByteSource& in)
    {
        static const VstIntPtr sizes[] = {0, -1, 1, 2, 32, 64, 512, 1024, 4096, 8192, 65536};
        const VstIntPtr size = in.U8() & 1 ? sizes[in.U8() % std::size(sizes)] : VstIntPtr(in.U16());
        Dispatch(effSetBlockSize, 0, size, nullptr, 0.0f);
    }

    int Frames(ByteSource& in)
    {
        static const int frames[] = {0, 1, 2, 7, 64, 256, 480, 512, 1024, 4096, kMaxFrames};
        return in.U8() & 1 ? frames[in.U8() % std::size(frames)] : int(in.U16() % (kMaxFrames + 1));
    }

    void Render(ByteSource& in) { Render(in, Frames(in)); }

    // processReplacing with guard samples after each output; the output
    // must be finite and bounded, and the guards untouched.
    void Render(ByteSource& in, int frames)
    {
        const size_t used = size_t(frames);
        for (auto& channel : outputs_) {
            // What the host's buffer held before: the call replaces it.
            std::fill(channel.begin(), channel.begin() + long(used), in.U8() & 1 ? 0.5f : 0.0f);
            std::fill(channel.begin() + long(used), channel.end(), kGuardSample);
        }
        float* ins[kChannels];
        float* outs[kChannels];
        for (size_t c = 0; c < kChannels; ++c) {
            ins[c] = inputs_[c].data();
            outs[c] = outputs_[c].data();
        }
        Timed([&] { effect_->processReplacing(effect_, ins, outs, frames); });
        ++renders_;
        const size_t channels = std::min<size_t>(kChannels, size_t(std::max(effect_->numOutputs, 0)));
        for (size_t c = 0; c < kChannels; ++c) {
            const auto& channel = outputs_[c];
            if (c < channels)
                for (size_t i = 0; i < used; ++i)
                    KIV_FUZZ_CHECK(std::isfinite(channel[i]) &&
                                   std::fabs(channel[i]) <= limits_.maxSample);
            for (size_t i = used; i < channel.size(); ++i)
                KIV_FUZZ_CHECK(channel[i] == kGuardSample);
        }
        for (const auto& channel : inputs_)
            for (size_t i = 0; i < channel.size(); ++i)
                KIV_FUZZ_CHECK(channel[i] == 0.0f);
    }

    // A block of events: MIDI (running status, any byte in any place,
    // notes past 127), sysex dumps, and unknown kinds, at offsets inside
    // the block, at its end, far beyond it and negative.
    void Events(ByteSource& in, int frames)
    {
        const size_t count = in.U8() % 40;
        midi_.assign(count, VstMidiEvent{});
        sysex_.assign(count, HostSysexEvent{});
        dumps_.assign(count, std::string());
        list_.assign(sizeof(VstEvents) + count * sizeof(VstEvent*), 0);
        auto* events = reinterpret_cast<VstEvents*>(list_.data());
        events->numEvents = VstInt32(count);
        VstEvent** slots = events->events;
        for (size_t i = 0; i < count; ++i) {
            static const VstInt32 offsets[] = {0, 1, -1, -100000, 100000,
                                               std::numeric_limits<VstInt32>::max(),
                                               std::numeric_limits<VstInt32>::min()};
            const uint8_t how = in.U8();
            const VstInt32 delta = how & 0x80 ? offsets[in.U8() % std::size(offsets)]
                                   : how & 0x40 ? frames
                                                : VstInt32(in.U16() % uint32_t(frames + 1));
            switch (how % 8) {
            case 0: {  // sysex, its length as written or a lie
                dumps_[i] = in.Bytes(64);
                HostSysexEvent& e = sysex_[i];
                e.type = kVstSysExType;
                e.byteSize = sizeof(HostSysexEvent);
                e.deltaFrames = delta;
                e.dumpBytes = in.U8() & 1 ? VstInt32(dumps_[i].size()) : 0;
                e.sysexDump = dumps_[i].empty() ? nullptr : dumps_[i].data();
                slots[i] = reinterpret_cast<VstEvent*>(&e);
                break;
            }
            case 1:  // an event kind this plug-in does not know
                midi_[i].type = VstInt32(in.U8());
                midi_[i].byteSize = sizeof(VstMidiEvent);
                midi_[i].deltaFrames = delta;
                slots[i] = reinterpret_cast<VstEvent*>(&midi_[i]);
                break;
            default: {  // MIDI: mostly notes, any status, data bytes with the top bit set
                VstMidiEvent& e = midi_[i];
                e.type = kVstMidiType;
                e.byteSize = sizeof(VstMidiEvent);
                e.deltaFrames = delta;
                static const uint8_t statuses[] = {0x90, 0x80, 0x99, 0xB0, 0xE0, 0xC0,
                                                   0xD0, 0xA0, 0xF0, 0xF8, 0xFF};
                const uint8_t kind = in.U8();
                // Running status: a data byte where the status should be.
                const uint8_t status = kind < 160 ? uint8_t(statuses[kind % std::size(statuses)] |
                                                            (kind & 0x0F & (kind >> 4)))
                                       : kind < 200 ? uint8_t(kind & 0x7F)
                                                    : in.U8();
                e.midiData[0] = char(status);
                e.midiData[1] = char(in.U8() & 1 ? in.U8() % 64 : in.U8());  // 128 and up too
                e.midiData[2] = char(in.U8());
                e.midiData[3] = char(in.U8() & 3 ? 0 : in.U8());
                e.noteLength = VstInt32(in.U8() & 1 ? 0 : in.U32());
                e.noteOffset = VstInt32(in.U8() & 1 ? 0 : in.U32());
                e.detune = char(in.U8());
                e.flags = in.U8() & 1;
                slots[i] = reinterpret_cast<VstEvent*>(&e);
                break;
            }
            }
        }
        Timed([&] { Dispatch(effProcessEvents, 0, 0, events, 0.0f); });
    }

    // The state chunk as the plug-in gives it (kept for later calls).
    void GetChunk(bool isPreset)
    {
        void* data = nullptr;
        const VstIntPtr size = Dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data, 0.0f);
        KIV_FUZZ_CHECK(size >= 0);
        if (size > 0) {
            KIV_FUZZ_CHECK(data != nullptr);
            chunk_.assign(static_cast<const char*>(data), size_t(size));
        }
    }

    // A chunk handed to the plug-in: the last one it gave, that cut short,
    // that with bytes changed, or bytes of the input.
    void SetChunk(ByteSource& in)
    {
        std::string bytes;
        switch (in.U8() % 4) {
        case 0: bytes = chunk_; break;
        case 1: bytes = chunk_.substr(0, chunk_.empty() ? 0 : in.U32() % chunk_.size()); break;
        case 2:
            bytes = chunk_;
            for (int n = 1 + in.U8() % 8; n > 0 && !bytes.empty(); --n)
                bytes[in.U32() % bytes.size()] = char(in.U8());
            break;
        case 3: bytes = in.Bytes(4096); break;
        }
        // The host's own buffer, exactly as long as the chunk.
        std::vector<char> copy(bytes.begin(), bytes.end());
        copy.push_back(0);
        Dispatch(effSetChunk, in.U8() & 1, VstIntPtr(bytes.size()), copy.data(), 0.0f);
    }

    VstInt32 ParameterIndex(ByteSource& in)
    {
        static const VstInt32 odd[] = {-1, -2, std::numeric_limits<VstInt32>::min(),
                                       std::numeric_limits<VstInt32>::max(), 1000};
        return in.U8() & 3 ? VstInt32(in.U8() % (std::max(effect_->numParams, 0) + 4))
                           : odd[in.U8() % std::size(odd)];
    }

    static float ParameterValue(ByteSource& in)
    {
        static const float values[] = {0.0f, 1.0f, 0.5f, 0.95f, -1.0f, 2.0f,
                                       std::nanf(""), std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::denorm_min(), 1e30f};
        const uint8_t how = in.U8();
        return how < 128   ? float(in.U8()) / 255.0f
               : how < 224 ? values[in.U8() % std::size(values)]
                           : in.F32();
    }

    // A text query into a buffer one byte longer than its published limit,
    // guard bytes after it: the answer ends with a zero inside the buffer
    // and the guards stay.
    void TextQuery(ByteSource& in)
    {
        struct Query {
            VstInt32 opcode;
            size_t limit;
        };
        static const Query queries[] = {
            {effGetProgramName, kVstMaxProgNameLen},
            {effGetProgramNameIndexed, kVstMaxProgNameLen},
            {effGetParamName, kVstMaxParamStrLen},
            {effGetParamLabel, kVstMaxParamStrLen},
            {effGetParamDisplay, kVstMaxParamStrLen},
            {effGetEffectName, kVstMaxEffectNameLen},
            {effGetVendorString, kVstMaxVendorStrLen},
            {effGetProductString, kVstMaxProductStrLen},
            {effGetErrorText, 255},
            {effShellGetNextPlugin, kVstMaxProductStrLen},
        };
        const Query query = queries[in.U8() % std::size(queries)];
        const VstInt32 index = in.U8() & 1 ? ParameterIndex(in)
                                           : VstInt32(in.U8() % (effect_->numPrograms + 2)) - 1;
        std::vector<char> buffer(query.limit + 1 + kGuard, kGuardByte);
        Dispatch(query.opcode, index, VstIntPtr(in.U8() % 3) - 1, buffer.data(), 0.0f);
        for (size_t i = query.limit + 1; i < buffer.size(); ++i)
            KIV_FUZZ_CHECK(buffer[i] == kGuardByte);
        // Untouched (no answer) or a text that ends inside the buffer.
        const bool untouched = std::all_of(buffer.begin(), buffer.begin() + long(query.limit + 1),
                                           [](char c) { return c == kGuardByte; });
        KIV_FUZZ_CHECK(untouched || std::memchr(buffer.data(), 0, query.limit + 1) != nullptr);
    }

    // The editor's calls in a host with no window to give.
    void EditorCall(ByteSource& in)
    {
        switch (in.U8() % 6) {
        case 0: {
            ERect* rect = nullptr;
            if (Dispatch(effEditGetRect, 0, 0, &rect, 0.0f) && rect)
                KIV_FUZZ_CHECK(rect->right >= rect->left && rect->bottom >= rect->top);
            break;
        }
        case 1: Dispatch(effEditOpen, 0, 0, nullptr, 0.0f); break;
        case 2: Dispatch(effEditClose, 0, 0, nullptr, 0.0f); break;
        case 3: Dispatch(effEditIdle, 0, 0, nullptr, 0.0f); break;
        case 4:
            Dispatch(in.U8() & 1 ? effEditKeyDown : effEditKeyUp, VstInt32(in.U8()), in.U8(),
                     nullptr, float(in.U8()));
            break;
        case 5: Dispatch(effEditTop + VstInt32(in.U8() % 2), 0, 0, nullptr, 0.0f); break;
        }
    }

    // canDo, pins, MIDI key names, vendor-specific and unknown opcodes, and
    // the rest of the host's calls.
    void OtherCall(ByteSource& in)
    {
        switch (in.U8() % 10) {
        case 0: {
            static const char* asks[] = {"receiveVstEvents", "receiveVstMidiEvent",
                                         "sendVstEvents", "midiProgramNames",
                                         "receiveVstTimeInfo", "bypass", "", "offline"};
            std::string text = in.U8() & 1 ? std::string(asks[in.U8() % std::size(asks)])
                                            : in.Bytes(80);
            text.push_back(0);
            const VstIntPtr answer = Dispatch(effCanDo, 0, 0, text.data(), 0.0f);
            KIV_FUZZ_CHECK(answer >= -1 && answer <= 1);
            break;
        }
        case 1: {
            VstPinProperties pins[2];
            std::memset(pins, 0xA5, sizeof pins);
            const VstInt32 index = VstInt32(in.U8() % 6) - 2;
            Dispatch(in.U8() & 1 ? effGetOutputProperties : effGetInputProperties, index, 0,
                     &pins[0], 0.0f);
            const auto* after = reinterpret_cast<const unsigned char*>(&pins[1]);
            for (size_t i = 0; i < sizeof(VstPinProperties); ++i)
                KIV_FUZZ_CHECK(after[i] == 0xA5);
            break;
        }
        case 2: {
            VstMidiKeyName key[2];
            std::memset(key, 0xA5, sizeof key);
            key[0].thisProgramIndex = VstInt32(in.U8()) - 1;
            key[0].thisKeyNumber = VstInt32(in.U8()) - 1;
            Dispatch(effGetMidiKeyName, VstInt32(in.U8() % 17), 0, &key[0], 0.0f);
            const auto* after = reinterpret_cast<const unsigned char*>(&key[1]);
            for (size_t i = 0; i < sizeof(VstMidiKeyName); ++i)
                KIV_FUZZ_CHECK(after[i] == 0xA5);
            break;
        }
        case 3: {
            std::vector<char> buffer(256, 0);
            Dispatch(effVendorSpecific, VstInt32(in.U32()), VstIntPtr(in.U32()),
                     in.U8() & 1 ? buffer.data() : nullptr, in.F32());
            break;
        }
        case 4: {
            // Opcodes past the last one 2.4 knows, and negative ones.
            std::vector<char> buffer(256, 0);
            const VstInt32 opcode = in.U8() & 1 ? VstInt32(80 + in.U8()) : -VstInt32(1 + in.U8());
            Dispatch(opcode, VstInt32(in.U8()), VstIntPtr(in.U8()),
                     in.U8() & 1 ? buffer.data() : nullptr, in.F32());
            break;
        }
        case 5: {
            static const VstInt32 plain[] = {
                effGetVu, effIdentify, effCanBeAutomated, effGetNumProgramCategories,
                effGetPlugCategory, effGetVendorVersion, effGetTailSize, effIdle,
                effGetVstVersion, effStartProcess, effStopProcess, effSetBypass,
                effGetNumMidiInputChannels, effGetNumMidiOutputChannels, effSetProcessPrecision,
                effSetTotalSampleToProcess, effSetPanLaw, effBeginSetProgram, effEndSetProgram,
                effHasMidiProgramsChanged, effKeysRequired, effGetCurrentPosition,
                effConnectInput, effConnectOutput, effSetEditKnobMode, effCopyProgram};
            Dispatch(plain[in.U8() % std::size(plain)], ParameterIndex(in), VstIntPtr(in.U8() & 1),
                     nullptr, in.F32());
            break;
        }
        case 6: {
            std::string text = in.Bytes(40);
            text.push_back(0);
            Dispatch(in.U8() & 1 ? effSetProgramName : effString2Parameter, ParameterIndex(in), 0,
                     text.data(), 0.0f);
            break;
        }
        case 7: {
            VstSpeakerArrangement* input = nullptr;
            VstSpeakerArrangement* output = nullptr;
            Dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), &output,
                     0.0f);
            VstSpeakerArrangement in2{}, out2{};
            in2.numChannels = VstInt32(in.U8() % 9);
            out2.numChannels = VstInt32(in.U8() % 9);
            Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in2), &out2, 0.0f);
            break;
        }
        case 8:
            Dispatch(effSetBlockSizeAndSampleRate, 0, VstIntPtr(in.U16()), nullptr, in.F32());
            break;
        case 9: GetChunk(in.U8() & 1); break;
        }
    }

    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }

private:
    static constexpr size_t kChannels = 2;

    template <typename Call> void Timed(Call&& call)
    {
        const auto start = std::chrono::steady_clock::now();
        call();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() > limits_.maxAudioCallSeconds)
            std::fprintf(stderr, "audio call took %.3f s\n", took.count());
        KIV_FUZZ_CHECK(took.count() <= limits_.maxAudioCallSeconds);
    }

    AEffect* effect_;
    HostCallLimits limits_;
    std::vector<float> outputs_[kChannels];
    std::vector<float> inputs_[kChannels];
    std::vector<VstMidiEvent> midi_;
    std::vector<HostSysexEvent> sysex_;
    std::vector<std::string> dumps_;
    std::vector<unsigned char> list_;
    std::string chunk_;
    long renders_ = 0;
};

} // namespace kivfuzz
