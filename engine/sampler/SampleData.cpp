#include "engine/sampler/SampleData.h"

#include "engine/core/EngineErrors.h"
#include "engine/io/QRVFileTypes.h"
#include "engine/modulation/EngineUnits.h"
#include "engine/sampler/SRConvert.h"
#include "engine/sampler/WaveFileReader.h"
#include "engine/synth/SynthEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <memory>
#include <new>
#include <numeric>

namespace corvane {

const char* const kSampleErrorNoDirectory =
    "Error reading audio file: sample file directory not defined! ";

namespace {

// Tune in cents x 65536 is kept to a whole number of octaves well inside
// int32 (+-16 octaves), whatever a file says.
constexpr double kMaxTuneCents = 16.0 * 1200.0;

int32_t TuneFromStored(float cents)
{
    double v = double(cents);
    if (std::isnan(v))
        v = 0.0;
    v = std::clamp(v, -kMaxTuneCents, kMaxTuneCents);
    // To the nearest unit: the float written for a value can fall just
    // short of it, and truncating would move it on every save and load.
    return SaturateToInt32(std::round(v * 65536.0));
}

// A stored linear gain as centibels x 65536; silence (INT32_MIN) for gains of
// 0 or below and NaN, which have no logarithm.
int32_t GainFromStored(float linear)
{
    const double v = double(linear);
    if (!(v > 0.0))
        return INT32_MIN;
    // Rounded, as the tune: truncating moved a stored gain towards 0 dB by
    // a unit on every save and load.
    return SaturateToInt32(std::round(std::log10(v) * 200.0 * 65536.0));
}

// Scales an edit point by f, rounding half up, saturating to the i64 range.
long long Scaled(long long value, double f)
{
    const double v = double(value) * f + 0.5;
    if (!(v > -9.2e18))
        return v != v ? 0 : LLONG_MIN;
    if (v >= 9.2e18)
        return LLONG_MAX;
    return (long long)v;
}

int32_t ScaledInt(int32_t value, double f) { return SaturateToInt32(double(value) * f + 0.5); }

// A position in frames of the file's own rate for writing.
long long ToFileRate(long long value, int fileRate, int rate)
{
    if (rate <= 0)
        return value;
    return Scaled(value, double(fileRate) / double(rate));
}

} // namespace

// ---------------------------------------------------------------------------

SampleData::SampleData(bool absolute) : absolutePath(absolute) {}

SampleData::SampleData(const SampleData& other)
    : velmora::RefCount(other),
      velmora::Identifier(other),
      velmora::Serializable(other),
      frameCount(other.frameCount),
      rateCents(other.rateCents),
      sampleRate(other.sampleRate),
      bitsPerSample(other.bitsPerSample),
      channels(other.channels),
      filePath(other.filePath),
      absolutePath(other.absolutePath),
      rateConverted(other.rateConverted),
      fileFrameCount(other.fileFrameCount),
      fileSampleRate(other.fileSampleRate),
      folders_(other.folders_)
{
}

SampleData::~SampleData() { FreeData(); }

void SampleData::FreeData()
{
    delete[] data;
    data = nullptr;
}

void SampleData::SetData(float* samples)
{
    if (samples != data)
        FreeData();
    data = samples;
}

void SampleData::SetData(short*) {}

short* SampleData::GetDataPtr16(unsigned long long) { return nullptr; }

float* SampleData::GetDataPtr32(unsigned long long) { return data; }

void SampleData::SetSampleRate(int rate)
{
    sampleRate = rate;
    rateCents = SampleRateToCents(rate);
}

void SampleData::formatPath(std::string& path) { std::replace(path.begin(), path.end(), '\\', '/'); }

void SampleData::FilePathFromSearchPath(const std::string& dir, std::string& path)
{
    std::string folder = dir;
    formatPath(folder);
    formatPath(path);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    path = folder + name;
}

bool SampleData::CompareFileNames(std::string a, std::string b, bool namesOnly)
{
    formatPath(a);
    formatPath(b);
    if (namesOnly) {
        const size_t sa = a.rfind('/');
        const size_t sb = b.rfind('/');
        if (sa != std::string::npos)
            a.erase(0, sa + 1);
        if (sb != std::string::npos)
            b.erase(0, sb + 1);
    }
    return a == b;
}

bool SampleData::LoadSampleData(int rate)
{
    FreeData();
    if (filePath.empty())
        return false;
    std::string full;
    if (absolutePath) {
        full = filePath;
    } else {
        if (folders_.sampleDirectory.empty()) {
            std::cerr << kSampleErrorNoDirectory << std::endl;
            return false;
        }
        full = folders_.sampleDirectory + filePath;
    }
    if (doLoadSampleData(full, rate))
        return true;
    if (folders_.searchDirectory.empty())
        return false;
    FilePathFromSearchPath(folders_.searchDirectory, full);
    if (!doLoadSampleData(full, rate))
        return false;
    // The file was found in the search folder: remember where, as a full path.
    filePath = full;
    absolutePath = true;
    return true;
}

bool SampleData::doLoadSampleData(const std::string& path, int rate)
{
    // The count the caller's description expects, for the reader's warning.
    long long frames = rateConverted ? fileFrameCount : frameCount;
    rateConverted = false;
    float* loaded = nullptr;
    int fileRate = 0;
    int fileChannels = 0;
    long long loopS = 0;
    long long loopE = 4;
    int root = 60;
    try {
        WaveFileReader reader(path.c_str());
        if (frames <= 0)  // nothing known to compare with
            frames = reader.GetNumSamples();
        int bits = 0;
        reader.ReadAudio(&loaded, frames, bits, fileRate, fileChannels);
        long long s = 0;
        long long e = 0;
        int unity = 60;
        if (reader.GetLoopData(s, e, unity)) {
            loopS = s;
            loopE = e;
            root = unity;
        }
    } catch (const std::exception&) {
        delete[] loaded;
        FreeData();
        return false;
    }
    std::unique_ptr<float[]> fileData(loaded);
    FreeData();
    loopStart_ = loopS;
    loopEnd_ = loopE;
    rootNote_ = root;
    bitsPerSample = 32;
    channels = fileChannels;

    if (fileRate == rate) {
        frameCount = frames;
        fileFrameCount = frames;
        fileSampleRate = fileRate;
        SetSampleRate(rate);
        data = fileData.release();
        return true;
    }

    // Rational factor L/M from the two rates' greatest common divisor.
    if (rate <= 0 || fileRate <= 0 || frames > INT_MAX)
        return false;
    const int smaller = std::min(rate, fileRate);
    const int d = smaller < 3 ? 1 : std::gcd(rate, fileRate);
    const int L = rate / d;
    const int M = fileRate / d;
    SRConvert converter;
    int largestOut = 0;
    if (!converter.SRCInit(L, M, fileChannels, int(frames), &largestOut))
        return false;
    float* converted = new (std::nothrow) float[size_t(std::max(largestOut, 1)) * size_t(fileChannels)];
    if (!converted)
        return false;
    const int produced = frames > 0 ? converter.SRCProcess(fileData.get(), converted, int(frames)) : 0;
    data = converted;
    fileFrameCount = frames;
    fileSampleRate = fileRate;
    rateConverted = true;
    frameCount = produced;
    SetSampleRate(rate);
    return true;
}

void SampleData::Serialize(std::iostream* stream, bool write)
{
    chunkVersion = CHUNK_VERSION;
    unsigned int id = QRVFileTypes::SDAT_CHUNK;
    beginSerialization(stream, &id, write);

    if (write) {
        long long frames = rateConverted ? fileFrameCount : frameCount;
        int rate = rateConverted ? fileSampleRate : sampleRate;
        int bits = bitsPerSample;
        int ch = channels;
        int absoluteFlag = absolutePath ? 1 : 0;
        ioString(stream, name, true);
        ioData(stream, frames, true);
        ioData(stream, rate, true);
        ioData(stream, bits, true);
        ioData(stream, ch, true);
        ioString(stream, filePath, true);
        ioData(stream, absoluteFlag, true);
        endSerialization(stream, true);
        return;
    }

    // Read everything first and change the object only when the chunk read
    // whole.
    std::string newName;
    long long frames = 0;
    int rate = 0;
    int bits = 0;
    int ch = 0;
    std::string path;
    bool absoluteFlag = false;
    ioString(stream, newName, false);
    ioData(stream, frames, false);
    ioData(stream, rate, false);
    ioData(stream, bits, false);
    ioData(stream, ch, false);
    ioString(stream, path, false);
    if (chunkVersion >= 1)
        ioBool32(stream, absoluteFlag, false);
    endSerialization(stream, false);

    frames = std::max(frames, 0LL);
    formatPath(path);
    FreeData();
    name = std::move(newName);
    frameCount = frames;
    SetSampleRate(rate);
    bitsPerSample = bits;
    channels = ch;
    filePath = std::move(path);
    absolutePath = absoluteFlag;
    rateConverted = false;
    fileFrameCount = frames;
    fileSampleRate = rate;
    ++refCount;
}

void ReleaseSampleData(SampleData* data)
{
    if (!data)
        return;
    if (--data->refCount < 1)
        delete data;
}

// ---------------------------------------------------------------------------

Sample::Sample() = default;

Sample::Sample(const Sample& other)
    : velmora::Serializable(other),
      velmora::Identifier(other),
      start(other.start),
      end(other.end),
      loopStart(other.loopStart),
      loopEnd(other.loopEnd),
      fifthPosition(other.fifthPosition),
      tune(other.tune),
      gain(other.gain),
      loopFlag(other.loopFlag),
      furtherSetting(other.furtherSetting),
      rootKey(other.rootKey),
      sampleData(other.sampleData),
      editRate(other.editRate)
{
    if (sampleData)
        ++sampleData->refCount;
}

Sample::~Sample() { ReleaseSampleData(sampleData); }

void Sample::Reset()
{
    rootKey = 64;
    loopStart = 0;
    loopEnd = 4;
    if (sampleData) {
        loopStart = sampleData->loopStart();
        loopEnd = sampleData->loopEnd();
        end = sampleData->frameCount - 1;
        editRate = sampleData->sampleRate;
    }
    fifthPosition = 0;
    tune = 0;
    gain = 0;
    loopFlag = 0;
    furtherSetting = 0;
}

void Sample::SetSampleData(SampleData* newData)
{
    if (newData)
        ++newData->refCount;
    ReleaseSampleData(sampleData);
    sampleData = newData;
    updateEditPoints();
}

bool Sample::LoadSampleData(int rate)
{
    if (!sampleData)
        return false;
    const bool loaded = sampleData->LoadSampleData(rate);
    updateEditPoints();
    return loaded;
}

void Sample::updateEditPoints()
{
    scaleEditPoints();
    // The frame count read from a file is what the sample file had when it
    // was saved: once its data is here, the end points keep inside what is
    // really there, so that the sample is written back as it plays.
    const SampleData* d = sampleData;
    if (d && d->IsDataLoaded() && d->frameCount > 0) {
        end = std::min(end, d->frameCount - 1);
        loopEnd = std::min(loopEnd, end);
    }
}

void Sample::scaleEditPoints()
{
    SampleData* d = sampleData;
    if (!d || d->sampleRate <= 0 || d->sampleRate == editRate)
        return;
    // The points are in frames of editRate when that is known (a reload
    // between memory and streaming changes the data's rate back and forth);
    // otherwise they were read from a file and are in the file's own rate.
    double f;
    if (editRate > 0)
        f = double(d->sampleRate) / double(editRate);
    else if (d->rateConverted && d->fileSampleRate > 0)
        f = double(d->sampleRate) / double(d->fileSampleRate);
    else {
        editRate = d->sampleRate;
        return;
    }
    editRate = d->sampleRate;
    start = Scaled(start, f);
    end = Scaled(end, f);
    loopStart = Scaled(loopStart, f);
    loopEnd = Scaled(loopEnd, f);
    fifthPosition = ScaledInt(fifthPosition, f);
    end = std::min(end, d->frameCount - 1);
    loopEnd = std::min(loopEnd, end);
}

void Sample::SetTuneCents(double cents) { tune = TuneFromStored(float(cents)); }

void Sample::SetGainLinear(double factor) { gain = GainFromStored(float(factor)); }

void Sample::Serialize(std::iostream* stream, bool write)
{
    chunkVersion = CHUNK_VERSION;
    unsigned int id = QRVFileTypes::SAMP_CHUNK;
    beginSerialization(stream, &id, write);

    if (write) {
        // Points are stored in frames of the file's own rate.
        const bool converted = sampleData && sampleData->rateConverted;
        const int fileRate = converted ? sampleData->fileSampleRate : 0;
        const int rate = converted ? sampleData->sampleRate : 0;
        long long s = converted ? ToFileRate(start, fileRate, rate) : start;
        long long e = converted ? ToFileRate(end, fileRate, rate) : end;
        long long ls = converted ? ToFileRate(loopStart, fileRate, rate) : loopStart;
        long long le = converted ? ToFileRate(loopEnd, fileRate, rate) : loopEnd;
        int fifth = converted ? SaturateToInt32(double(fifthPosition) * fileRate / rate + 0.5)
                              : fifthPosition;
        float tuneValue = float(double(tune) / 65536.0);
        float gainValue = gain == INT32_MIN ? 0.0f
                                            : float(std::pow(10.0, double(gain) / (200.0 * 65536.0)));
        int flag = loopFlag;
        int further = furtherSetting;
        int root = rootKey;
        ioString(stream, name, true);
        ioData(stream, s, true);
        ioData(stream, e, true);
        ioData(stream, ls, true);
        ioData(stream, le, true);
        ioData(stream, fifth, true);
        ioData(stream, tuneValue, true);
        ioData(stream, gainValue, true);
        ioData(stream, flag, true);
        ioData(stream, further, true);
        ioData(stream, root, true);
        endSerialization(stream, true);
        // A reader always expects the data's chunk next: a sample without
        // data writes an empty description so that its file reads back.
        if (sampleData) {
            sampleData->Serialize(stream, true);
        } else {
            SampleData none(false);
            none.Serialize(stream, true);
        }
        return;
    }

    std::string newName;
    long long s = 0, e = 0, ls = 0, le = 0;
    int fifth = 0, flag = 0, further = 0, root = 0;
    float tuneValue = 0.0f, gainValue = 1.0f;
    ioString(stream, newName, false);
    ioData(stream, s, false);
    ioData(stream, e, false);
    ioData(stream, ls, false);
    ioData(stream, le, false);
    ioData(stream, fifth, false);
    ioData(stream, tuneValue, false);
    ioData(stream, gainValue, false);
    ioData(stream, flag, false);
    ioData(stream, further, false);
    ioData(stream, root, false);
    endSerialization(stream, false);

    // The data's chunk follows; reading it takes the one reference this
    // sample then holds.
    std::unique_ptr<SampleData> newData(new SampleData(false));
    newData->Serialize(stream, false);

    name = std::move(newName);
    start = s;
    end = std::min(e, newData->fileFrameCount);
    loopStart = ls;
    loopEnd = std::min(le, newData->fileFrameCount);
    fifthPosition = fifth;
    tune = TuneFromStored(tuneValue);
    gain = GainFromStored(gainValue);
    loopFlag = flag;
    furtherSetting = further;
    rootKey = root;
    ReleaseSampleData(sampleData);
    sampleData = newData.release();
    // Points read from a file are in its own rate until the data loads.
    editRate = sampleData->sampleRate;
}

} // namespace corvane
