// Sample data in memory and the zone's view of it.
//
// SampleData holds one WAV file as interleaved 32-bit float frames,
// converted to the engine's sample rate at load, and is shared by reference
// count between the zones that name the same file. It persists as "SDAT"
// (version 1): name, frame count and rate of the file, bits, channels, path
// and the absolute-path flag. Streamed files derive from it (SampleDataDFD)
// and override the data accessors.
//
// Sample is a zone's view of sample data: edit points (start, end, loop)
// in frames of the data's rate, tune, gain, loop flag and root key. It
// persists as "SAMP" (version 0), followed by its data's "SDAT" chunk; edit
// points are stored in frames of the file's own rate.
//
// Threads: loading, serialisation and edits run on the loading (UI) thread
// while rendering is held off; voices read the fields and the data array on
// the audio thread. Nothing here is locked.
#pragma once

#include "engine/core/EngineConstants.h"
#include "engine/core/EngineContext.h"
#include "engine/io/Serializable.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace corvane {

class DFDFile;

// Printed (with a line end) when a relative sample path meets an empty
// sample file directory.
extern const char* const kSampleErrorNoDirectory;

class SampleData : public velmora::RefCount,
                   public velmora::Identifier,
                   public velmora::Serializable {
public:
    static constexpr int32_t CHUNK_VERSION = 1;

    explicit SampleData(bool absolutePath = false);
    // A new object (new id, count 0) with the copied description: frame
    // counts, rates, bits, channels, path and flags. No data; loop points and
    // root note keep their defaults until the copy loads.
    SampleData(const SampleData& other);
    SampleData& operator=(const SampleData&) = delete;
    ~SampleData() override;

    virtual long long loopStart() const { return loopStart_; }
    virtual long long loopEnd() const { return loopEnd_; }
    virtual int rootNote() const { return rootNote_; }

    // Loads the file for an engine running at sampleRate: the stored path
    // (relative paths against the sample directory of the folders last set),
    // then the file's name in their search directory; the stored path
    // becomes the one that loaded. Returns whether data is loaded.
    virtual bool LoadSampleData(int sampleRate);
    // The folders of the engine that loads this data (UI thread): each
    // engine's own, kept with the data and its copies.
    void SetFolders(const SampleFolders& folders) { folders_ = folders; }
    const SampleFolders& GetFolders() const { return folders_; }
    virtual bool IsDataLoaded() const { return data != nullptr; }
    // Takes ownership of a new[] float array of frameCount x channels values.
    virtual void SetData(float* samples);
    // 16-bit data is never held in memory (loaded data is always float):
    // SetData(short*) leaves the data alone and GetDataPtr16 gives null.
    virtual void SetData(short* samples);
    virtual short* GetDataPtr16(unsigned long long frame);
    // The whole interleaved data, whatever the frame asked for; null when not
    // loaded. Streamed data gives null (it has no whole-file data).
    virtual float* GetDataPtr32(unsigned long long frame);
    // Streamed data only: its file and its two preloads. Null here.
    virtual DFDFile* GetMappedFile() { return nullptr; }
    virtual float* GetStartPtr() { return nullptr; }
    virtual float* GetLoopStartPtr() { return nullptr; }

    // Reads or writes the "SDAT" chunk. Reading takes one reference on the
    // object (the reader owns what it read) and recomputes the cents rate.
    void Serialize(std::iostream* stream, bool write) override;

    // Reads the file at path into memory converted to rate. False (and no
    // data) when the file cannot be read or converted.
    bool doLoadSampleData(const std::string& path, int rate);

    // path = dir + the part of path after its last "/" (after turning "\"
    // into "/" in both); no separator is inserted.
    static void FilePathFromSearchPath(const std::string& dir, std::string& path);
    // Equal byte for byte after turning "\" into "/"; with namesOnly only the
    // parts after the last "/" are compared. Letter case matters.
    static bool CompareFileNames(std::string a, std::string b, bool namesOnly);
    // Turns every "\" into "/".
    static void formatPath(std::string& path);

    // For readers of the data (voices, resonators, the preview player).
    long long GetNumFrames() const { return frameCount; }
    int GetNumChannels() const { return channels; }
    int GetSampleRate() const { return sampleRate; }
    int32_t GetRateCents() const { return rateCents; }
    const float* GetSamples() const { return data; }
    const std::string& GetFilePath() const { return filePath; }
    void SetFilePath(const std::string& path) { filePath = path; }
    // Data that names no file has nothing to load, and nothing to share
    // with other data by its path.
    bool NamesAFile() const { return !filePath.empty(); }
    bool IsAbsolutePath() const { return absolutePath; }
    bool IsRateConverted() const { return rateConverted; }
    long long GetFileFrameCount() const { return fileFrameCount; }
    int GetFileSampleRate() const { return fileSampleRate; }

    // Sets the rate and its cents form together.
    void SetSampleRate(int rate);

    long long frameCount = 0;        // frames held (after conversion)
    int32_t rateCents = kHardZero;   // SampleRateToCents(sampleRate)
    int32_t sampleRate = 0;          // rate of the frames held
    int32_t bitsPerSample = 0;       // 32 once loaded
    int32_t channels = 0;            // 1 or 2
    std::string filePath;            // "/" separators
    bool absolutePath = false;       // else relative to the sample directory
    bool rateConverted = false;      // resampled at load
    long long fileFrameCount = 0;    // frames in the file
    int32_t fileSampleRate = 0;      // the file's own rate

protected:
    void FreeData();

    float* data = nullptr;           // owned new[] array, interleaved
    SampleFolders folders_;          // where relative paths are resolved
    long long loopStart_ = 0;
    long long loopEnd_ = 4;
    int32_t rootNote_ = 60;
};

// Releases one counted reference; deletes the data when none is left.
void ReleaseSampleData(SampleData* data);

class Sample : public velmora::Serializable, public velmora::Identifier {
public:
    static constexpr int32_t CHUNK_VERSION = 0;

    Sample();
    // Copies the edit points, tune, gain, loop flag, further setting, root
    // key, edit rate and the data, taking a reference of its own on it.
    Sample(const Sample& other);
    Sample& operator=(const Sample&) = delete;
    // Releases the reference on the data.
    virtual ~Sample();

    // Reads or writes "SAMP" and then the data's "SDAT". Reading replaces
    // the data by a new unloaded SampleData read from the "SDAT" chunk.
    void Serialize(std::iostream* stream, bool write) override;

    // Root key 64, loop 0..4; with data: the data's loop, end = last frame,
    // edit rate = the data's rate. Clears fifth position through further
    // setting. The start frame is kept.
    void Reset();
    // Releases the old data, takes a reference on the new one (null allowed)
    // and rescales the edit points to it.
    void SetSampleData(SampleData* newData);
    SampleData* GetSampleData() const { return sampleData; }
    // Loads the data for rate and rescales the edit points; the data's result.
    bool LoadSampleData(int rate);
    // Rescales the edit points when the data's rate differs from the rate
    // they are expressed in (scaleEditPoints), then keeps the end points
    // inside loaded data.
    void updateEditPoints();
    void scaleEditPoints();

    // Tune in cents and gain in dB, in the stored integer forms.
    void SetTuneCents(double cents);
    void SetGainLinear(double factor);

    // The edit points are parameters the editor reads while the audio
    // thread may write them (SharedField.h): aligned as a 64-bit atomic
    // wants them, also where the ABI aligns long long to 4 bytes.
    alignas(8) long long start = 0;  // frames of editRate
    alignas(8) long long end = 0;    // last frame, inclusive
    alignas(8) long long loopStart = 0;
    alignas(8) long long loopEnd = 4;
    int32_t fifthPosition = 0;       // scaled with the edit points
    int32_t tune = 0;                // cents x 65536
    int32_t gain = 0;                // centibels x 65536
    int32_t loopFlag = 0;            // non-zero loops
    int32_t furtherSetting = 0;      // stored and copied
    int32_t rootKey = 64;
    SampleData* sampleData = nullptr;  // one counted reference held
    int32_t editRate = 0;            // rate the edit points are in; 0 unknown
};

} // namespace corvane
