/*
 * Reads RIFF/WAVE audio into newly allocated arrays and writes 16-bit wave files. On the reading
 * side, construction parses every chunk header once and records where the audio lies; the read
 * calls then seek there, load bytes and convert them, sharing one stream and its position. On the
 * writing side, construction puts down a header with no data, the write calls append samples and
 * mark the header stale, and destruction rewrites the sizes before closing. When an existing
 * target is to be truncated, output goes to a temporary file that takes the target's place only
 * after everything was written.
 */
#include "engine/sampler/WaveFileReader.h"

#include "engine/core/EngineErrors.h"
#include "engine/io/SafeSave.h"
#include "engine/io/Stream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

const char* const kWaveErrorInvalidFile = "Invalid *.wav file";
const char* const kWaveErrorUnsupportedFormat = "Unsupported *.wav file format";
const char* const kWaveErrorOpenFailed = "Open failed";
const char* const kWaveErrorReadError = "File read error.";
const char* const kWaveErrorMemory = "Memory allocation failed.";
const char* const kWaveErrorUnexpectedFormat = "Unexpected file format.";
const char* const kWaveErrorMust16Bit = "Must be 16-bit output format";
const char* const kWaveWarningLengthDiffers = "Sample file length differs from saved value? ";

namespace {

// Packs four characters with the first in the lowest byte, so "RIFF" gives 0x46464952. That equals
// the four file bytes read straight into a uint32_t on a little-endian host, which is how the ids
// are compared here.
constexpr uint32_t Id(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 |
           uint32_t(uint8_t(s[2])) << 16 | uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint32_t kRIFF = Id("RIFF");
constexpr uint32_t kWAVE = Id("WAVE");
constexpr uint32_t kFmt = Id("fmt ");
constexpr uint32_t kBext = Id("bext");
constexpr uint32_t kData = Id("data");
constexpr uint32_t kSmpl = Id("smpl");

// Fixed fields of "smpl" from manufacturer on, and the first loop after them.
constexpr long long kSmplFixedBytes = 36;
constexpr long long kSmplLoopBytes = 24;

[[noreturn]] void Fail(const char* text) { throw std::runtime_error(text); }

// Returns an uninitialised array that the caller owns and frees with delete[]. The count is
// checked against the largest byte size first, and both an impossible size and a failed allocation
// end in the same runtime_error rather than bad_alloc.
template <typename T> T* NewArray(long long count)
{
    if (count < 0 || uint64_t(count) > std::numeric_limits<size_t>::max() / sizeof(T))
        Fail(kWaveErrorMemory);
    T* p = new (std::nothrow) T[size_t(count)];
    if (!p)
        Fail(kWaveErrorMemory);
    return p;
}

// Gives -1 when the stream is in a failed state, so callers can test the result as a plain number.
long long Tell(std::istream& s)
{
    const std::streampos p = s.tellg();
    return p == std::streampos(-1) ? -1 : (long long)std::streamoff(p);
}

// Seeks to an absolute offset after clearing any earlier failure.
bool SeekTo(std::istream& s, long long offset)
{
    // An earlier read that hit the end leaves failbit set, and seekg does nothing while it is set.
    s.clear();
    if (offset < 0)
        return false;
    s.seekg(std::streamoff(offset));
    return bool(s);
}

// True only if all bytes arrived; a short read counts as failure. A count of 0 succeeds without
// touching the stream, and a negative one fails.
bool ReadBytes(std::istream& s, void* dst, long long count)
{
    if (count <= 0)
        return count == 0;
    s.read(static_cast<char*>(dst), std::streamsize(count));
    return bool(s) && s.gcount() == std::streamsize(count);
}

} // namespace

WaveFileReader::WaveFileReader(const char* path)
{
    // The error_code overload keeps the directory test from throwing. The test is needed because
    // some platforms let a directory be opened as a stream and fail only on reading.
    std::error_code ec;
    if (!path || std::filesystem::is_directory(path, ec))
        throw InvalidPathException(errorStringInvalidFilePath);
    auto file = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
    file->seekg(0);
    if (!file->is_open() || file->fail())
        throw InvalidPathException(errorStringInvalidFilePath);

    // These three reads consume the 12-byte RIFF preamble, which is why the chunk search in
    // ReadHeader begins at offset 12.
    uint32_t id = 0;
    if (!ReadBytes(*file, &id, 4) || id != kRIFF)
        Fail(kWaveErrorInvalidFile);
    header.riffId = id;
    if (!ReadBytes(*file, &header.riffSize, 4) || !ReadBytes(*file, &id, 4) || id != kWAVE)
        Fail(kWaveErrorInvalidFile);
    header.waveId = id;

    // From here the raw member owns the file. The destructor does not run for an object whose
    // constructor throws, so the catch block has to delete the stream itself.
    stream = file.release();
    try {
        ReadHeader();
    } catch (...) {
        delete stream;
        stream = nullptr;
        throw;
    }
}

WaveFileReader::~WaveFileReader()
{
    if (stream)
        stream->close();
    delete stream;
}

// Fills the header, loop and data position members that all later reads rely on. It looks for the
// format chunk first, then walks the remaining chunks to the end, so sampler data is found whether
// it stands before or after the audio.
void WaveFileReader::ReadHeader()
{
    if (!stream)
        Fail(kWaveErrorOpenFailed);
    std::ifstream& s = *stream;

    s.clear();
    s.seekg(0, std::ios::end);
    fileLength = Tell(s);
    s.seekg(12);
    // Anything usable must be longer than the 12-byte preamble plus one 8-byte chunk header.
    if (!s || s.eof() || fileLength < 0 || !(12 + 8 < fileLength))
        Fail(kWaveErrorInvalidFile);

    // Format search: "bext" chunks may stand before "fmt "; nothing else may.
    uint32_t id = 0;
    uint32_t size = 0;
    long long body = 0;
    for (;;) {
        ReadStream(&s, id, false);
        ReadStream(&s, size, false);
        body = Tell(s);
        if (id != kBext)
            break;
        // The sum is formed in 64 bits, so a huge size cannot wrap backwards. Each pass moves at
        // least 8 bytes on, which guarantees the search ends. For a first chunk of 602 bytes, body
        // is 20 and next is 622.
        const long long next = body + size;
        if (next >= fileLength)
            Fail(kWaveErrorInvalidFile);
        s.seekg(std::streamoff(next));
    }
    if (id != kFmt || size == 0)
        Fail(kWaveErrorInvalidFile);
    header.formatId = id;
    header.formatSize = size;

    // Format tag through bits, then 8 bytes that the "data" chunk overwrites.
    unsigned char fmt[24];
    ReadStream(&s, fmt, int(sizeof fmt));
    std::memcpy(&header.formatTag, fmt + 0, 2);
    std::memcpy(&header.channels, fmt + 2, 2);
    std::memcpy(&header.sampleRate, fmt + 4, 4);
    std::memcpy(&header.byteRate, fmt + 8, 4);
    std::memcpy(&header.blockAlign, fmt + 12, 2);
    std::memcpy(&header.bitsPerSample, fmt + 14, 2);
    std::memcpy(&header.dataId, fmt + 16, 4);
    std::memcpy(&header.dataSize, fmt + 20, 4);
    // The conversions below handle just these layouts, and the frame arithmetic divides by
    // channels times bits, so other values are turned away before any of it runs.
    if ((header.channels != 1 && header.channels != 2) ||
        (header.bitsPerSample != 16 && header.bitsPerSample != 24))
        Fail(kWaveErrorUnsupportedFormat);
    // The 8 bytes after the format fields need not be a data header, so the size taken from them
    // is dropped until the walk finds the real one.
    header.dataSize = 0;
    // Seeks by the chunk's own size, not by the 24 bytes just read, so longer format chunks with
    // extra fields are stepped over correctly.
    s.seekg(std::streamoff(body + size));

    // Chunk walk. A chunk header is examined only when it starts before the
    // RIFF size's end less 16 bytes and at least 8 bytes of the file remain:
    // a RIFF size larger than the file (0xFFFFFFFF from streaming writers, or
    // a truncated file) ends the walk at the file's end instead of failing.
    const long long riffEnd = (long long)header.riffSize - 8;
    bool foundData = false;
    for (;;) {
        if (!s || s.eof())
            break;
        const long long pos = Tell(s);
        if (pos < 0 || !(pos + 8 < riffEnd) || fileLength - pos < 8)
            break;
        ReadStream(&s, id, false);
        ReadStream(&s, size, false);
        body = pos + 8;
        if (id == kData) {
            // Chunks are padded to an even length, so a size of 5 occupies 6 bytes. The recorded
            // length includes that pad byte.
            const long long length = (long long)size + (size & 1u);
            header.dataId = id;
            // Rounding 0xFFFFFFFF up gives 0x100000000, which no longer fits the 32-bit field; the
            // header copy is capped while dataSize keeps the full value.
            header.dataSize = uint32_t(std::min<long long>(length, 0xFFFFFFFFll));
            dataPosition = body;
            dataSize = length;
            // The walk goes on after the audio. Should another data chunk follow, its position and
            // size replace these.
            foundData = true;
            s.seekg(std::streamoff(body + length));
            continue;
        }
        if (id == kSmpl && size > 44) {
            // Filled through a copy, so samplerHeader keeps its former contents if the read
            // throws.
            SamplerChunkHeader fixed = samplerHeader;
            ReadStream(&s, &fixed.manufacturer, int(kSmplFixedBytes));
            fixed.chunkId = id;
            fixed.chunkSize = size;
            samplerHeader = fixed;
            // The loop is read only when the chunk holds it, never from the
            // chunk that follows a short one.
            if (samplerHeader.numSampleLoops != 0 && size >= kSmplFixedBytes + kSmplLoopBytes)
                ReadStream(&s, &loop, int(kSmplLoopBytes));
        }
        // Measured from the chunk's body, so it lands on the same place however much of the chunk
        // was read above.
        s.seekg(std::streamoff(body + size));
    }
    if (!foundData)
        Fail(kWaveErrorInvalidFile);
    // The walk may stop on an end-of-file or failed state, which must not carry over into later
    // use of the stream.
    s.clear();
}

// Counts frames, one sample per channel, rounding down. 176400 bytes of 16-bit stereo give 176400
// x 8 / 32 = 44100. One 24-bit mono sample stored with its pad byte has 4 bytes, and 32 / 24 still
// gives 1.
long long WaveFileReader::GetNumSamples() const
{
    const long long perFrame = (long long)header.channels * header.bitsPerSample;
    return perFrame > 0 ? dataSize * 8 / perFrame : 0;
}

// All bits set in the type or cue id means there is no loop; the outputs are then left untouched.
// Positions are reinterpreted as signed, so a stored 0xFFFFFFFE comes back as -2.
bool WaveFileReader::GetLoopData(long long& start, long long& end, int& unityNote) const
{
    if (loop.type == 0xFFFFFFFFu || loop.cuePointId == 0xFFFFFFFFu)
        return false;
    start = (long long)int32_t(loop.start);
    end = (long long)int32_t(loop.end);
    unityNote = int(samplerHeader.midiUnityNote);
    return true;
}

// Common start of the whole-file reads: puts the stream at the audio, checks its extent and
// returns the frame count. The caller's expected count only triggers a warning when it differs;
// the count derived from the file is the one used.
long long WaveFileReader::PrepareWholeRead(long long expectedFrames)
{
    if (!stream || !SeekTo(*stream, dataPosition))
        Fail(kWaveErrorReadError);
    // A data chunk that claims more than the file holds fails here, before
    // its size is allocated.
    if (dataPosition + dataSize > fileLength)
        Fail(kWaveErrorReadError);
    const long long n = GetNumSamples();
    if (expectedFrames != n)
        std::cerr << kWaveWarningLengthDiffers << std::endl;
    return n;
}

// Chooses the array type from the file: 16-bit data yields short, 24-bit yields float. The caller
// tells them apart by the returned bits, 16 or 32, and must delete[] the array as that type. If
// reading throws, the pointer is left null.
void WaveFileReader::ReadAudio(void** out, long long& frames, int& bits, int& sampleRate,
                               int& channels)
{
    if (!out)
        return;
    switch (header.bitsPerSample) {
    case 16: {
        short* samples = nullptr;
        *out = nullptr;
        ReadAudio(&samples, frames, bits, sampleRate, channels);
        *out = samples;
        return;
    }
    case 24: {
        float* samples = nullptr;
        *out = nullptr;
        ReadAudio(&samples, frames, bits, sampleRate, channels);
        *out = samples;
        return;
    }
    default:
        Fail(kWaveErrorUnsupportedFormat);
    }
}

void WaveFileReader::ReadAudio(short** out, long long& frames, int& bits, int& sampleRate,
                               int& channels)
{
    if (!out)
        return;
    *out = nullptr;
    const long long n = PrepareWholeRead(frames);
    if (header.bitsPerSample != 16 || (header.channels != 1 && header.channels != 2))
        Fail(kWaveErrorUnsupportedFormat);
    // Whole 16-bit samples of the data; an odd pad byte is not handed out.
    const long long samples = dataSize / 2;
    // At least one element is allocated, so empty audio still yields a valid pointer to free.
    std::unique_ptr<short[]> buffer(NewArray<short>(std::max<long long>(samples, 1)));
    if (!ReadBytes(*stream, buffer.get(), samples * 2))
        Fail(kWaveErrorReadError);
    // The outputs change only once the whole read has succeeded; until then frames still holds the
    // caller's expected count.
    frames = n;
    bits = 16;
    channels = header.channels;
    sampleRate = int(header.sampleRate);
    *out = buffer.release();
}

// Converts 16-bit or 24-bit data to floats in a new[] array the caller owns. The reported bits are
// 32, describing the output rather than the file.
void WaveFileReader::ReadAudio(float** out, long long& frames, int& bits, int& sampleRate,
                               int& channels)
{
    if (!out)
        return;
    *out = nullptr;
    const long long n = PrepareWholeRead(frames);
    const int bytesPerSample = header.bitsPerSample / 8;
    if (header.bitsPerSample != 16 && header.bitsPerSample != 24)
        Fail(kWaveErrorUnexpectedFormat);
    // Never more samples than the frame count holds: a data size that is not
    // a whole number of frames leaves its tail unconverted.
    const long long values = n * header.channels;
    // The raw bytes pass through one piece at a time, small enough to stay
    // in cache while they are converted (a multiple of 2, 3 and 6 bytes).
    constexpr long long kPiece = 3 << 16;
    std::unique_ptr<unsigned char[]> raw(
        NewArray<unsigned char>(std::clamp<long long>(dataSize, 1, kPiece)));
    std::unique_ptr<float[]> result(NewArray<float>(std::max<long long>(values, 1)));
    long long done = 0;  // samples converted
    while (done < values) {
        // A full piece is 196608 bytes, or 98304 samples at 16 bits and 65536 at 24 bits, so a
        // sample is never split between two pieces.
        const long long samples = std::min(values - done, kPiece / bytesPerSample);
        if (!ReadBytes(*stream, raw.get(), samples * bytesPerSample))
            Fail(kWaveErrorReadError);
        if (bytesPerSample == 2)
            Convert16_TO_Float(raw.get(), samples * 2, result.get() + done);
        else
            Convert24_TO_Float(raw.get(), samples * 3, result.get() + done);
        done += samples;
    }
    frames = n;
    bits = 32;
    channels = header.channels;
    sampleRate = int(header.sampleRate);
    *out = result.release();
}

// Count and offset are in frames. Unlike the whole-file reads, this takes its bound from the
// file's length and reports no format, so the caller must already know the channel count to size
// its use of the result.
void WaveFileReader::ReadAudioAtOffset(float** out, long long count, long long offset)
{
    if (!out)
        return;
    *out = nullptr;
    const long long b = (long long)(header.bitsPerSample / 8) * header.channels;
    if (!stream || count < 0 || offset < 0 || b <= 0)
        Fail(kWaveErrorReadError);
    // The stretch must lie within the file: checked before any allocation.
    const long long left = fileLength - dataPosition;
    // Dividing instead of multiplying keeps huge arguments from overflowing, and the first test
    // makes the product in the second one harmless. With 6-byte frames and 60 bytes left, offset 4
    // leaves 36 bytes, so count may be at most 6.
    if (offset > left / b || count > (left - offset * b) / b)
        Fail(kWaveErrorReadError);
    if (!SeekTo(*stream, dataPosition + b * offset))
        Fail(kWaveErrorReadError);
    const long long bytes = b * count;
    std::unique_ptr<unsigned char[]> raw(NewArray<unsigned char>(std::max<long long>(bytes, 1)));
    std::unique_ptr<float[]> result(
        NewArray<float>(std::max<long long>(count * header.channels, 1)));
    if (!ReadBytes(*stream, raw.get(), bytes))
        Fail(kWaveErrorReadError);
    if (header.bitsPerSample == 16)
        Convert16_TO_Float(raw.get(), bytes, result.get());
    else if (header.bitsPerSample == 24)
        Convert24_TO_Float(raw.get(), bytes, result.get());
    else
        Fail(kWaveErrorUnexpectedFormat);
    *out = result.release();
}

void WaveFileReader::Convert16_TO_Float(const unsigned char* __restrict src, long long byteCount,
                                        float* __restrict dst)
{
    // Samples are assembled byte by byte, so the source needs no alignment. Bytes 00 80 give
    // -32768 and thus exactly -1.0; the largest value, 32767, stays just below 1.0. Source and
    // destination must not overlap.
    const long long n = byteCount / 2;
    for (long long i = 0; i < n; ++i) {
        const int16_t v = int16_t(uint16_t(src[2 * i]) | uint16_t(src[2 * i + 1]) << 8);
        dst[i] = float(v) * 3.0517578125e-05f;  // 2^-15
    }
}

void WaveFileReader::Convert24_TO_Float(const unsigned char* __restrict src, long long byteCount,
                                        float* __restrict dst)
{
    // u x 2^-23, less 2 from 1.0 up, is the two's-complement value x 2^-23:
    // exact in single precision either way, so each sample is moved to the
    // top of a 32-bit integer (taking its sign along) and scaled by 2^-31.
    const long long n = byteCount / 3;
    // Shared by both loops: the scalar loop continues where the vector loop stops.
    long long i = 0;
#if defined(__SSE2__)
    // Four samples (12 bytes) at a time from a 16-byte load: sample k's
    // bytes 3k..3k+2 go to bytes 4k+1..4k+3 by a whole-register shift of
    // k+1 bytes and a mask.
    const __m128i m0 = _mm_setr_epi32(int(0xFFFFFF00u), 0, 0, 0);
    const __m128i m1 = _mm_setr_epi32(0, int(0xFFFFFF00u), 0, 0);
    const __m128i m2 = _mm_setr_epi32(0, 0, int(0xFFFFFF00u), 0);
    const __m128i m3 = _mm_setr_epi32(0, 0, 0, int(0xFFFFFF00u));
    const __m128 scale = _mm_set1_ps(4.656612873077392578125e-10f);  // 2^-31
    // Each load touches 16 bytes though only 12 are used, so the bound is 3i + 16. With 18 bytes,
    // one pass converts four samples and the scalar loop does the other two; with 15 bytes the
    // scalar loop does all five.
    for (; (i + 4) * 3 + 4 <= byteCount; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 1), m0), _mm_and_si128(_mm_slli_si128(x, 2), m1)),
            _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 3), m2), _mm_and_si128(_mm_slli_si128(x, 4), m3)));
        // The low byte of each lane is zero, leaving at most 24 significant bits, so the
        // integer-to-float conversion does not round and matches the scalar loop.
        _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(v), scale));
    }
#endif
    for (; i < n; ++i) {
        const uint32_t u = uint32_t(src[3 * i]) << 8 | uint32_t(src[3 * i + 1]) << 16 |
                           uint32_t(src[3 * i + 2]) << 24;
        dst[i] = float(int32_t(u)) * 4.656612873077392578125e-10f;
    }
}

// ---------------------------------------------------------------------------

WaveFile::WaveFile(int sampleRate, int bitsPerSample, int channels, const char* path,
                   std::ios_base::openmode mode)
{
    // Only a pure overwrite goes through a temporary file. Appending or opening for input needs
    // the existing contents, so those modes work on the path directly.
    const bool replacesTarget = path && *path && (mode & std::ios_base::trunc) &&
                                !(mode & (std::ios_base::app | std::ios_base::in));
    if (replacesTarget) {
        target = path;
        temporary = velmora::TemporaryNameFor(target);
        // If this open fails, the name is cleared so that the destructor neither replaces the
        // target nor removes anything.
        open(temporary, mode | std::ios_base::out);
        if (!is_open())
            temporary.clear();
    } else {
        open(path ? path : "", mode | std::ios_base::out);
    }
    header.riffId = Id("RIFF");
    // The RIFF size leaves out its own 8-byte preamble, so a 44-byte header without audio stores
    // 36.
    header.riffSize = 36;
    header.waveId = Id("WAVE");
    header.formatId = Id("fmt ");
    header.formatSize = 16;
    header.formatTag = 1;
    header.channels = uint16_t(channels);
    header.sampleRate = uint32_t(sampleRate);
    // Bytes per frame: 16-bit stereo gives 4, and at 44100 Hz a byte rate of 176400.
    const uint16_t align = uint16_t(bitsPerSample / 8 * channels);
    header.byteRate = uint32_t(align) * uint32_t(sampleRate);
    header.blockAlign = align;
    header.bitsPerSample = uint16_t(bitsPerSample);
    header.dataId = Id("data");
    header.dataSize = 0;
    write(reinterpret_cast<const char*>(&header), sizeof header);
}

WaveFile::~WaveFile()
{
    try {
        // The order matters: the header is rewritten while the file is open, flush exposes late
        // write errors, and the state is sampled before closing.
        if (dirty)
            WriteHeader();
    } catch (...) {
        // A destructor reports nothing; the file keeps its last header.
    }
    delete[] conversionBuffer;
    flush();
    const bool written = is_open() && !fail();
    close();
    if (temporary.empty())
        return;
    // The stream is tested again because close can fail too. On any failure the temporary is
    // discarded and the old target remains.
    if (written && !fail() && velmora::ReplaceTarget(temporary, target))
        temporary.clear();
    else
        velmora::RemoveTemporary(temporary);
}

// Guards every write call. A negative frame count would otherwise turn into an enormous size_t in
// the byte count.
void WaveFile::CheckWritable(int frames)
{
    if (header.bitsPerSample != 16)
        Fail(kWaveErrorMust16Bit);
    if (frames < 0)
        Fail(errorStringFileWriteError.c_str());
}

// Returns scratch space that grows but never shrinks and stays owned by this object. Old contents
// are not carried over. The new block is allocated before the old one is freed, so a failure
// leaves the buffer usable.
short* WaveFile::Buffer(size_t samples)
{
    if (samples > conversionSize) {
        short* bigger = new (std::nothrow) short[samples];
        if (!bigger)
            Fail(kWaveErrorMemory);
        delete[] conversionBuffer;
        conversionBuffer = bigger;
        conversionSize = samples;
    }
    return conversionBuffer;
}

void WaveFile::WriteAudio(short* samples, int frames)
{
    CheckWritable(frames);
    write(reinterpret_cast<const char*>(samples),
          std::streamsize(size_t(frames) * header.channels * sizeof(short)));
    // Write errors are not reported here; they stay in the stream's state, where WriteHeader and
    // the destructor check them.
    dirty = true;
}

void WaveFile::WriteAudio(char* bytes, int frames)
{
    CheckWritable(frames);
    write(bytes, std::streamsize(size_t(frames) * header.channels * sizeof(short)));
    dirty = true;
}

namespace {
// Scales symmetrically and truncates toward zero: 0.5 gives 16383, and -1.0 gives -32767, so
// -32768 is never produced. Values beyond full scale are clamped, since converting them to short
// would be out of range.
short FloatTo16(double x)
{
    if (x > 1.0)
        return 32767;
    if (x < -1.0)
        return -32767;
    return short(x * 32767.0);
}
} // namespace

void WaveFile::WriteAudio(float* samples, int frames)
{
    CheckWritable(frames);
    const size_t n = size_t(frames) * header.channels;
    short* out = Buffer(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = FloatTo16(samples[i]);
    write(reinterpret_cast<const char*>(out), std::streamsize(n * sizeof(short)));
    dirty = true;
}

// Like the float version, but adds a little noise before truncation so that rounding error does
// not follow the signal.
void WaveFile::WriteAudio(double* samples, int frames)
{
    CheckWritable(frames);
    const size_t n = size_t(frames) * header.channels;
    short* out = Buffer(n);
    auto random15 = [this] {
        // A linear congruential step. The result comes from bits 16 to 30 because the low bits of
        // such a generator repeat quickly. The state lives in the object, so the sequence
        // continues across calls.
        ditherState = ditherState * 1103515245u + 12345u;
        return double((ditherState >> 16) & 0x7FFF);
    };
    for (size_t i = 0; i < n; ++i) {
        const double r1 = random15();
        const double r2 = random15();
        // Each centred value lies within 16383.5 of zero, so the sum spans -32767 to 32767 and d
        // stays within 1/65536, about half a 16-bit step. Adding two draws gives a triangular
        // distribution.
        const double d = ((r1 - 16383.5) + (r2 - 16383.5)) / (32767.0 * 65536.0);
        out[i] = FloatTo16(samples[i] + d);
    }
    write(reinterpret_cast<const char*>(out), std::streamsize(n * sizeof(short)));
    dirty = true;
}

// Derives both sizes from the file's actual length, then returns to the former write position so
// that more audio can follow. After 100 frames of 16-bit stereo the file has 444 bytes, giving a
// RIFF size of 436 and a data size of 400.
void WaveFile::WriteHeader()
{
    const std::streampos p = tellp();
    seekp(0, std::ios::end);
    const long long length = (long long)std::streamoff(tellp());
    std::streampos back = p;
    if (length < 44) {
        header.riffSize = 36;
        header.dataSize = 0;
        // With no complete header in the file yet, writing resumes right after the one about to be
        // written.
        back = std::streampos(44);
    } else {
        header.riffSize = uint32_t(length - 8);
        header.dataSize = uint32_t(length - 44);
    }
    seekp(0);
    write(reinterpret_cast<const char*>(&header), sizeof header);
    seekp(back);
    if (!good())
        Fail(errorStringFileWriteError.c_str());
    // Reached only when the header was written, so after a failure it still counts as stale.
    dirty = false;
}

} // namespace corvane
