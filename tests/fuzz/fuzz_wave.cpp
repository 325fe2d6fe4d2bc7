// The WAV reader: the chunk walk of a file, then every read form: the whole
// data by the file's own format, as 16-bit samples and as floats, and
// stretches from a frame offset (ReadAudioAtOffset), inside the data and
// past it.
//
// What must hold: every whole read reports the reader's frame count; float
// samples lie in -1..1; a 16-bit file's floats are its samples x 2^-15; a
// stretch read from an offset inside the data equals that part of the whole
// read; a stretch that leaves the file is refused.
#include "fuzz_support.h"

#include "engine/sampler/WaveFileReader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

using corvane::WaveFileReader;

namespace {

// The stretch from offset, or null when the reader refuses it.
std::unique_ptr<float[]> Stretch(WaveFileReader& reader, long long count, long long offset)
{
    float* out = nullptr;
    try {
        reader.ReadAudioAtOffset(&out, count, offset);
    } catch (const std::exception&) {
        KIV_FUZZ_CHECK(!out);
        return nullptr;
    }
    KIV_FUZZ_CHECK(out);
    return std::unique_ptr<float[]>(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kivfuzz::ScratchFile file(".wav");
    const std::string& path = file.Write(data, size);

    std::unique_ptr<WaveFileReader> reader;
    try {
        reader = std::make_unique<WaveFileReader>(path.c_str());
    } catch (const std::exception&) {
        return 0;
    }
    const long long frames = reader->GetNumSamples();
    const int channels = reader->GetNumChannels();
    const int bitsPerSample = reader->GetBitsPerSample();
    KIV_FUZZ_CHECK(frames >= 0);
    long long loopStart = 0, loopEnd = 0;
    int unity = 0;
    reader->GetLoopData(loopStart, loopEnd, unity);

    // By the file's own format.
    {
        void* any = nullptr;
        long long n = frames;
        int bits = 0, rate = 0, ch = 0;
        try {
            reader->ReadAudio(&any, n, bits, rate, ch);
            KIV_FUZZ_CHECK(any && n == frames && ch == channels);
        } catch (const std::exception&) {
            KIV_FUZZ_CHECK(!any);
        }
        if (bitsPerSample == 16)
            delete[] static_cast<short*>(any);
        else
            delete[] static_cast<float*>(any);
    }

    // As floats.
    std::unique_ptr<float[]> whole;
    {
        float* out = nullptr;
        long long n = frames + 1;  // a differing expectation only warns
        int bits = 0, rate = 0, ch = 0;
        try {
            reader->ReadAudio(&out, n, bits, rate, ch);
            KIV_FUZZ_CHECK(out && n == frames && bits == 32 && ch == channels);
            whole.reset(out);
        } catch (const std::exception&) {
            KIV_FUZZ_CHECK(!out);
        }
    }
    const long long values = frames * channels;
    if (whole)
        for (long long i = 0; i < values; ++i)
            KIV_FUZZ_CHECK(whole[size_t(i)] >= -1.0f && whole[size_t(i)] <= 1.0f);

    // As 16-bit samples.
    {
        short* out = nullptr;
        long long n = frames;
        int bits = 0, rate = 0, ch = 0;
        try {
            reader->ReadAudio(&out, n, bits, rate, ch);
            KIV_FUZZ_CHECK(out && bitsPerSample == 16 && n == frames && ch == channels);
        } catch (const std::exception&) {
            KIV_FUZZ_CHECK(!out);
        }
        std::unique_ptr<short[]> samples(out);
        if (samples && whole)
            for (long long i = 0; i < values; ++i)
                KIV_FUZZ_CHECK(whole[size_t(i)] == float(samples[size_t(i)]) / 32768.0f);
    }

    // Stretches inside the data match the whole read.
    const long long offsets[] = {0, frames / 2, std::max(frames - 1, 0LL)};
    for (long long offset : offsets) {
        const long long count = std::min(frames - offset, 5LL + offset % 7);
        if (count < 0)
            continue;
        auto part = Stretch(*reader, count, offset);
        if (!part || !whole)
            continue;
        for (long long i = 0; i < count * channels; ++i)
            KIV_FUZZ_CHECK(part[size_t(i)] == whole[size_t(offset * channels + i)]);
    }
    // Stretches that leave the file, or make no sense, are refused.
    const long long beyond = (long long)size + 1;
    KIV_FUZZ_CHECK(!Stretch(*reader, beyond, 0));
    KIV_FUZZ_CHECK(!Stretch(*reader, 1, beyond));
    KIV_FUZZ_CHECK(!Stretch(*reader, -1, 0));
    KIV_FUZZ_CHECK(!Stretch(*reader, 1, -1));
    KIV_FUZZ_CHECK(!Stretch(*reader, 1LL << 62, 1LL << 62));
    return 0;
}
