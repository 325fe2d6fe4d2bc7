// Reading RIFF/WAVE sample files: PCM, 16 or 24 bits, mono or stereo, with
// the first loop of a "smpl" chunk. The reader walks the file's chunks once
// when it is made and then hands out the sample data on request, whole or
// from a frame offset, as interleaved floats (or whole as 16-bit integers).
//
// Errors are exceptions: InvalidPathException ("Invalid File Path") for a
// file that cannot be opened, FileIOException ("Error reading file") for a
// file that ends inside a chunk header, and std::runtime_error with one of
// the texts below for everything else. A failed read leaves the reader
// usable: every read seeks to its own position first.
//
// Every size taken from the file is checked against the bytes the file
// really holds before anything is allocated, so a damaged or hostile file
// ends in one of these errors, never in a huge allocation or an overrun.
//
// Threads: a reader belongs to one user at a time (the loading thread or the
// disk reader) and holds no lock. The static converters touch only their
// arguments: any thread, the audio thread included.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <string>

namespace corvane {

// The reader's own error texts.
extern const char* const kWaveErrorInvalidFile;        // "Invalid *.wav file"
extern const char* const kWaveErrorUnsupportedFormat;  // "Unsupported *.wav file format"
extern const char* const kWaveErrorOpenFailed;         // "Open failed"
extern const char* const kWaveErrorReadError;          // "File read error."
extern const char* const kWaveErrorMemory;             // "Memory allocation failed."
extern const char* const kWaveErrorUnexpectedFormat;   // "Unexpected file format."
extern const char* const kWaveErrorMust16Bit;          // "Must be 16-bit output format"
// Written to standard error when the caller's expected frame count differs.
extern const char* const kWaveWarningLengthDiffers;    // "Sample file length differs from saved value? "

// An audio file as the sample loader, the streaming engine and the preview
// player see it. Arrays handed out by the reads are new[] arrays that the
// caller frees with delete[].
class CAudioFileReader {
public:
    virtual ~CAudioFileReader() = default;

    virtual unsigned int GetSampleRate() const = 0;
    virtual int GetBitsPerSample() const = 0;
    virtual int GetNumChannels() const = 0;
    // Frames in the file.
    virtual long long GetNumSamples() const = 0;
    // The first sampler loop: false when the file has none; otherwise its
    // start and end frames as stored and the file's MIDI unity note.
    virtual bool GetLoopData(long long& start, long long& end, int& unityNote) const = 0;

    // The whole sample data. On entry frames holds the count the caller
    // expects (a differing count only prints a warning); on return frames,
    // bits, sampleRate and channels describe the array stored in *out.
    // A null out does nothing.
    // By the file's bits: 16 as the short form, 24 as the float form.
    virtual void ReadAudio(void** out, long long& frames, int& bits, int& sampleRate,
                           int& channels) = 0;
    // The file's 16-bit samples as they stand (16-bit files only); bits = 16.
    virtual void ReadAudio(short** out, long long& frames, int& bits, int& sampleRate,
                           int& channels) = 0;
    // Interleaved floats in -1..1; bits = 32.
    virtual void ReadAudio(float** out, long long& frames, int& bits, int& sampleRate,
                           int& channels) = 0;
    // count frames from frame offset as interleaved floats (count x channels
    // values). The stretch must lie within the file's bytes.
    virtual void ReadAudioAtOffset(float** out, long long count, long long offset) = 0;
};

// The canonical 44-byte header as the reader understood the file.
struct WaveHeader {
    uint32_t riffId = 0;
    uint32_t riffSize = 0;
    uint32_t waveId = 0;
    uint32_t formatId = 0;
    uint32_t formatSize = 0;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataId = 0;
    uint32_t dataSize = 0;
};
static_assert(sizeof(WaveHeader) == 44);

// One loop of a "smpl" chunk, in file order.
struct WaveLoop {
    uint32_t cuePointId = 0;
    uint32_t type = 0xFFFFFFFFu;
    uint32_t start = 0xFFFFFFFFu;
    uint32_t end = 0xFFFFFFFFu;
    uint32_t fraction = 0xFFFFFFFFu;
    uint32_t playCount = 0;
};
static_assert(sizeof(WaveLoop) == 24);

// The fixed fields of a "smpl" chunk.
struct SamplerChunkHeader {
    uint32_t chunkId = 0;
    uint32_t chunkSize = 0;
    uint32_t manufacturer = 0;
    uint32_t product = 0;
    uint32_t samplePeriod = 0;
    uint32_t midiUnityNote = 60;
    uint32_t midiPitchFraction = 0;
    uint32_t smpteFormat = 0;
    uint32_t smpteOffset = 0;
    uint32_t numSampleLoops = 0;
    uint32_t samplerData = 0;
};
static_assert(sizeof(SamplerChunkHeader) == 44);

class WaveFileReader : public CAudioFileReader {
public:
    // Opens and parses the file; throws on failure (see above).
    explicit WaveFileReader(const char* path);
    WaveFileReader(const WaveFileReader&) = delete;
    WaveFileReader& operator=(const WaveFileReader&) = delete;
    ~WaveFileReader() override;

    unsigned int GetSampleRate() const override { return header.sampleRate; }
    int GetBitsPerSample() const override { return header.bitsPerSample; }
    int GetNumChannels() const override { return header.channels; }
    long long GetNumSamples() const override;
    bool GetLoopData(long long& start, long long& end, int& unityNote) const override;

    void ReadAudio(void** out, long long& frames, int& bits, int& sampleRate,
                   int& channels) override;
    void ReadAudio(short** out, long long& frames, int& bits, int& sampleRate,
                   int& channels) override;
    void ReadAudio(float** out, long long& frames, int& bits, int& sampleRate,
                   int& channels) override;
    void ReadAudioAtOffset(float** out, long long count, long long offset) override;

    // File offset of the first byte of the "data" chunk's body, and the
    // body's length in bytes (rounded up to even, as stored in a RIFF file;
    // never wrapped to 32 bits). For readers that fetch pages themselves.
    long long GetDataPosition() const { return dataPosition; }
    long long GetDataSize() const { return dataSize; }
    // Length of the file in bytes.
    long long GetFileLength() const { return fileLength; }

    const WaveHeader& GetWaveHeader() const { return header; }
    const WaveLoop& GetLoop() const { return loop; }
    const SamplerChunkHeader& GetSamplerHeader() const { return samplerHeader; }

    // Little-endian 16-bit samples: v x 2^-15. Converts byteCount / 2 samples.
    static void Convert16_TO_Float(const unsigned char* src, long long byteCount, float* dst);
    // Little-endian 24-bit samples as two's complement: v x 2^-23.
    // Converts byteCount / 3 samples.
    static void Convert24_TO_Float(const unsigned char* src, long long byteCount, float* dst);

    // The chunk walk run by the constructor.
    virtual void ReadHeader();

private:
    // Seeks to the data and checks that its bytes are all in the file;
    // returns the frame count and prints the warning when expected differs.
    long long PrepareWholeRead(long long expectedFrames);

    std::ifstream* stream = nullptr;  // owned
    long long dataPosition = 0;
    long long dataSize = 0;           // even; 64-bit so 0xFFFFFFFF + 1 does not wrap
    long long fileLength = 0;
    WaveHeader header;
    WaveLoop loop;
    SamplerChunkHeader samplerHeader;
};

// A small writer of 16-bit PCM WAV files. The header is written at
// construction and again (with the real sizes) by WriteHeader and by the
// destructor when audio was written since. A new file (the default mode,
// which truncates) is written to a temporary file next to the target and
// replaces the target only when the destructor has written it whole, so a
// failed write leaves the previous file as it was.
//
// Threads: one user at a time; never the audio thread (file I/O).
class WaveFile : public std::basic_ofstream<char> {
public:
    WaveFile(int sampleRate, int bitsPerSample, int channels, const char* path,
             std::ios_base::openmode mode = std::ios_base::binary | std::ios_base::trunc);
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;
    ~WaveFile() override;

    // Each writes frames x channels samples and throws "Must be 16-bit output
    // format" unless the file was opened with 16 bits.
    void WriteAudio(short* samples, int frames);
    // frames x channels 16-bit samples given as their little-endian bytes.
    void WriteAudio(char* bytes, int frames);
    // Floats: > 1 gives 32767, < -1 gives -32767, else x x 32767 truncated.
    void WriteAudio(float* samples, int frames);
    // Doubles: the same after a triangular dither of about one 16-bit step.
    void WriteAudio(double* samples, int frames);

    // Writes the header with the sizes the file has now; keeps the write
    // position (past the header when the file held less than a header).
    void WriteHeader();

private:
    void CheckWritable(int frames);
    short* Buffer(size_t samples);

    WaveHeader header;
    bool dirty = false;
    short* conversionBuffer = nullptr;  // owned
    size_t conversionSize = 0;
    uint32_t ditherState = 22222;
    std::string target;     // the file that the temporary one replaces
    std::string temporary;  // empty when writing in place
};

} // namespace corvane
