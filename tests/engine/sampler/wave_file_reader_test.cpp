/*
 * Tests the WAV reader, its static sample converters and the WAV writer against files whose every
 * byte is known. Most tests build the bytes with WavBuilder, write them into the fixture's
 * temporary folder, open them with WaveFileReader and compare the converted samples or the text of
 * the thrown error. ReadFloats and ErrorOf carry nearly all of this: the first takes ownership of
 * the array the reader hands out, the second turns an exception into a string that can be
 * compared. Later tests feed cut and bit-flipped files through LoadEverything, and the last two
 * let WaveFile write a file and read it back.
 */
#include "engine/sampler/wav_fixtures.h"

#include "engine/core/EngineErrors.h"
#include "engine/sampler/WaveFileReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>

using namespace corvane;
using namespace kivtest;

namespace {

// Owns the result of one whole read. The unique_ptr is of array type, so the samples are released
// with delete[].
struct Whole {
    std::unique_ptr<float[]> samples;
    long long frames = 0;
    int bits = 0;
    int rate = 0;
    int channels = 0;
};

// A negative expected count means "ask the reader", so the count passed in matches the file and no
// warning is printed. ReadAudio takes the frame count by reference: it goes in as the caller's
// expectation and comes back as the number of frames in the file.
Whole ReadFloats(WaveFileReader& reader, long long expected = -1)
{
    Whole w;
    float* out = nullptr;
    w.frames = expected < 0 ? reader.GetNumSamples() : expected;
    reader.ReadAudio(&out, w.frames, w.bits, w.rate, w.channels);
    w.samples.reset(out);
    return w;
}

// The message of whatever the callable throws, or "no exception".
template <typename F> std::string ErrorOf(F&& f)
{
    // Only exceptions derived from std::exception become text; any other type passes through and
    // fails the running test. The text is copied into a string before the exception object dies.
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// Tests the constructor alone. The reader is destroyed inside the lambda, so the caller may
// overwrite the same file for its next case.
std::string OpenError(const std::string& file)
{
    return ErrorOf([&] { WaveFileReader reader(file.c_str()); });
}

class WaveReaderTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts with an empty folder.
    // Readers and writers local to a test body are destroyed before this member removes the
    // folder.
    TempDir dir;
};

TEST_F(WaveReaderTest, ConvertsTheExtremeSampleValues)
{
    // Full scale is 32768, so -32768 gives exactly -1.0, while 32767 gives 32767 / 32768 and never
    // reaches 1.0.
    const std::string file16 = dir.Write(
        "a.wav", WavBuilder().Chunk("fmt ", FmtBody(1, 44100, 16)).Chunk("data", Pcm16({-32768, 32767, 0, 1})).Bytes());
    WaveFileReader r16(file16.c_str());
    Whole w16 = ReadFloats(r16);
    ASSERT_EQ(w16.frames, 4);
    // The bit depth describes the returned floats, not the 16-bit samples in the file.
    EXPECT_EQ(w16.bits, 32);
    EXPECT_EQ(w16.samples[0], -1.0f);
    EXPECT_NEAR(w16.samples[1], 0.99997, 1e-5);
    EXPECT_EQ(w16.samples[1], 32767.0f / 32768.0f);
    EXPECT_EQ(w16.samples[3], 1.0f / 32768.0f);

    // The 24-bit scale is 8388608: 0x7FFFFF gives 0.99999988, and -1, stored as FF FF FF, must be
    // sign-extended to give about -1.19e-7.
    const std::string file24 = dir.Write(
        "b.wav", WavBuilder().Chunk("fmt ", FmtBody(1, 48000, 24)).Chunk("data", Pcm24({-0x800000, 0x7FFFFF, -1, 0})).Bytes());
    WaveFileReader r24(file24.c_str());
    Whole w24 = ReadFloats(r24);
    ASSERT_EQ(w24.frames, 4);
    EXPECT_EQ(w24.rate, 48000);
    EXPECT_EQ(w24.samples[0], -1.0f);
    EXPECT_EQ(w24.samples[1], 0.99999988079071044921875f);
    EXPECT_NEAR(w24.samples[2], -1.19e-7, 1e-9);
    EXPECT_EQ(w24.samples[3], 0.0f);

    // The static converters, as the streaming engine uses them.
    const unsigned char b16[] = {0x00, 0x80, 0xFF, 0x7F};
    // Three little-endian samples, 0x800000, 0x7FFFFF and 0xFFFFFF, and one stray byte that
    // belongs to no whole sample.
    const unsigned char b24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xAA};
    // No input here converts to 9, so a 9 that survives shows that the converter did not write to
    // that element.
    float f[4] = {9, 9, 9, 9};
    WaveFileReader::Convert16_TO_Float(b16, 3, f);  // floor(3 / 2) = 1 sample
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 9.0f);
    WaveFileReader::Convert24_TO_Float(b24, 10, f);  // floor(10 / 3) = 3 samples
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.99999988079071044921875f);
    EXPECT_EQ(f[2], -1.0f / 8388608.0f);
    EXPECT_EQ(f[3], 9.0f);
}

// Recomputes each sample from its bytes for all lengths from 0 to 64, so lengths that end in the
// middle of a sample are covered for both widths.
TEST(WaveConverters, EveryLengthMatchesTheByteRule)
{
    std::mt19937 random(77);
    std::vector<unsigned char> bytes(64);
    for (unsigned char& b : bytes)
        b = (unsigned char)random();
    for (long long count = 0; count <= 64; ++count) {
        SCOPED_TRACE(count);
        // At most 64 / 2 = 32 samples can be written, so the last elements of the 40 must keep
        // their 9 at every length.
        std::vector<float> got16(40, 9.0f), got24(40, 9.0f);
        WaveFileReader::Convert16_TO_Float(bytes.data(), count, got16.data());
        WaveFileReader::Convert24_TO_Float(bytes.data(), count, got24.data());
        for (long long i = 0; i < 40; ++i) {
            // The bytes are joined low byte first and the int16_t cast supplies the sign: 00 80
            // becomes 0x8000, which is -32768. As a float the factor is exactly 1 / 32768, so
            // comparing for equality is sound.
            const float want16 = i < count / 2 ? float(int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8)) * 3.0517578e-5f : 9.0f;
            EXPECT_EQ(got16[i], want16) << i;
            float want24 = 9.0f;
            if (i < count / 3) {
                const unsigned u = bytes[3 * i] | bytes[3 * i + 1] << 8 | unsigned(bytes[3 * i + 2]) << 16;
                // The 24 bits are scaled as an unsigned number, giving 0 up to just under 2, and
                // the upper half is then moved down by 2. So 0x800000 becomes 1.0 and then -1.0,
                // and 0xFFFFFF becomes about -1.19e-7. A float holds any 24-bit integer exactly,
                // so nothing is rounded.
                want24 = float(u) * 1.1920929e-7f;
                if (want24 >= 1.0f)
                    want24 -= 2.0f;
            }
            EXPECT_EQ(got24[i], want24) << i;
        }
    }
}

TEST_F(WaveReaderTest, LongFilesReadTheSameAsTheirBytesConverted)
{
    // Longer than the piece the whole read converts at a time.
    std::mt19937 random(78);
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        // 70001 stereo frames take 280004 bytes at 16 bits and 420006 at 24. The frame count is
        // odd, so pieces of an even number of frames leave a partial one at the end.
        std::string pcm(size_t(70001) * 2 * (bits / 8), '\0');
        for (char& c : pcm)
            c = char(random());
        // The path string is a temporary that dies with this statement, so the later reads cannot
        // rely on the pointer given to the constructor.
        WaveFileReader reader(dir.Write("long.wav", WavBuilder().Chunk("fmt ", FmtBody(2, 44100, bits)).Chunk("data", pcm).Bytes()).c_str());
        Whole w = ReadFloats(reader);
        ASSERT_EQ(w.frames, 70001);
        std::vector<float> want(size_t(70001) * 2);
        const auto* raw = reinterpret_cast<const unsigned char*>(pcm.data());
        if (bits == 16)
            WaveFileReader::Convert16_TO_Float(raw, (long long)pcm.size(), want.data());
        else
            WaveFileReader::Convert24_TO_Float(raw, (long long)pcm.size(), want.data());
        // ASSERT stops at the first mismatch; EXPECT could print up to 140002 failures.
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(w.samples[i], want[i]) << "first difference at " << i;
    }
}

TEST_F(WaveReaderTest, ReadsTheFormatDataAndLoopOfAFullFile)
{
    WaveFileReader reader(dir.Write("rich.wav", RichWav()).c_str());
    EXPECT_EQ(reader.GetSampleRate(), 44100u);
    EXPECT_EQ(reader.GetBitsPerSample(), 24);
    EXPECT_EQ(reader.GetNumChannels(), 2);
    // The data chunk holds 8 samples of 3 bytes, 24 bytes in all, and a stereo frame takes 6.
    EXPECT_EQ(reader.GetNumSamples(), 4);
    long long start = 0, end = 0;
    int unity = 0;
    ASSERT_TRUE(reader.GetLoopData(start, end, unity));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
    EXPECT_EQ(unity, 61);
    Whole w = ReadFloats(reader);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.samples[0], float(0x123456) / 8388608.0f);
    EXPECT_EQ(w.samples[1], -float(0x123456) / 8388608.0f);
    EXPECT_EQ(w.samples[7], 42.0f / 8388608.0f);

    // Stereo 24-bit: one frame from frame 1 is that frame's two samples.
    float* part = nullptr;
    // The frame count comes first, then the starting frame. The returned array belongs to the
    // caller. Frame 1 is samples 2 and 3 of the file, 0x7FFFFF and -0x800000.
    reader.ReadAudioAtOffset(&part, 1, 1);
    std::unique_ptr<float[]> owned(part);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part[0], 0.99999988079071044921875f);
    EXPECT_EQ(part[1], -1.0f);
}

TEST_F(WaveReaderTest, ChunksBeforeTheFormat)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const std::string fmt = FmtBody(1, 44100, 16);
    const std::string pcm = Pcm16({1, 2});
    // A bext chunk may stand before the format, even twice, but a LIST chunk may not; after the
    // format LIST is accepted. The case of the bext that reaches the end keeps only the 12-byte
    // RIFF header and declares 100 bytes where 12 follow.
    const Case cases[] = {
        {"bext before fmt", WavBuilder().Chunk("bext", std::string(6, 'x')).Chunk("fmt ", fmt).Chunk("data", pcm).Bytes(), "no exception"},
        {"two bext", WavBuilder().Chunk("bext", "ab").Chunk("bext", "cd").Chunk("fmt ", fmt).Chunk("data", pcm).Bytes(), "no exception"},
        {"LIST before fmt", WavBuilder().Chunk("LIST", "abcd").Chunk("fmt ", fmt).Chunk("data", pcm).Bytes(), "Invalid *.wav file"},
        {"LIST after fmt", WavBuilder().Chunk("fmt ", fmt).Chunk("LIST", "abcd").Chunk("data", pcm).Bytes(), "no exception"},
        {"bext reaching the end", WavBuilder().Chunk("fmt ", fmt).Bytes().substr(0, 12) + "bext" + U32(100) + std::string(12, 'x'), "Invalid *.wav file"},
        {"fmt size 0", WavBuilder().Chunk("fmt ", 0u, std::string()).Chunk("data", pcm).Chunk("pad ", std::string(24, 'p')).Bytes(), "Invalid *.wav file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "no exception" is ErrorOf's text for success, so one comparison serves both the accepted
        // and the refused files.
        EXPECT_EQ(OpenError(dir.Write("c.wav", c.bytes)), c.error);
    }
}

TEST_F(WaveReaderTest, RefusesWhatItCannotRead)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const std::string pcm = Pcm16({1, 2, 3, 4});
    // The valid file from which the damaged ones are made. Its first 12 bytes are the RIFF header,
    // 20 bytes add the id and size of the format chunk, and 22 add two bytes of its body.
    const std::string good = WavBuilder().Chunk("fmt ", FmtBody(1, 44100, 16)).Chunk("data", pcm).Bytes();
    std::string notRiff = good;
    notRiff[0] = 'X';
    std::string notWave = good;
    // Offset 8 follows "RIFF" and the 4-byte size, so this breaks the "WAVE" mark.
    notWave[8] = 'X';
    const Case cases[] = {
        {"empty", "", "Invalid *.wav file"},
        {"not RIFF", notRiff, "Invalid *.wav file"},
        {"not WAVE", notWave, "Invalid *.wav file"},
        {"header only", good.substr(0, 12), "Invalid *.wav file"},
        {"20 bytes", good.substr(0, 20), "Invalid *.wav file"},
        {"ends inside a chunk header", good.substr(0, 22), "Error reading file"},
        {"3 channels", WavBuilder().Chunk("fmt ", FmtBody(3, 44100, 16)).Chunk("data", pcm).Bytes(), "Unsupported *.wav file format"},
        {"0 channels", WavBuilder().Chunk("fmt ", FmtBody(0, 44100, 16)).Chunk("data", pcm).Bytes(), "Unsupported *.wav file format"},
        {"8 bits", WavBuilder().Chunk("fmt ", FmtBody(1, 44100, 8)).Chunk("data", pcm).Bytes(), "Unsupported *.wav file format"},
        {"32 bits", WavBuilder().Chunk("fmt ", FmtBody(2, 44100, 32)).Chunk("data", pcm).Bytes(), "Unsupported *.wav file format"},
        {"no data", WavBuilder().Chunk("fmt ", FmtBody(1, 44100, 16)).Chunk("LIST", std::string(40, 'l')).Bytes(), "Invalid *.wav file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenError(dir.Write("bad.wav", c.bytes)), c.error);
    }
    EXPECT_EQ(OpenError(dir.File("missing.wav")), "Invalid File Path");
    // ErrorOf sees only the text, so the exception types are checked separately. A folder is
    // refused in the same way as a missing file.
    EXPECT_THROW(WaveFileReader(dir.File("missing.wav").c_str()), InvalidPathException);
    EXPECT_THROW(WaveFileReader(dir.path.string().c_str()), InvalidPathException);
    EXPECT_THROW(WaveFileReader(dir.Write("t.wav", good.substr(0, 22)).c_str()), FileIOException);
}

TEST_F(WaveReaderTest, OddDataSizeIsRoundedAndAMissingPadByteFailsTheRead)
{
    // 24-bit mono, 3 frames: 9 bytes of data, a pad byte, then a chunk.
    const std::string pcm = Pcm24({100, -100, 7});
    const std::string padded = WavBuilder().Chunk("fmt ", FmtBody(1, 44100, 24)).Chunk("data", pcm).Chunk("junk", std::string(20, 'j')).Bytes();
    WaveFileReader reader(dir.Write("odd.wav", padded).c_str());
    // The size includes the pad byte, 9 + 1 = 10, and the frame count rounds down: 10 / 3 = 3.
    EXPECT_EQ(reader.GetDataSize(), 10);
    EXPECT_EQ(reader.GetNumSamples(), 3);
    Whole w = ReadFloats(reader);
    EXPECT_EQ(w.frames, 3);
    EXPECT_EQ(w.samples[2], 7.0f / 8388608.0f);

    // The same data ending the file without its pad byte: the chunk walk
    // still finds it when the RIFF size allows, but the whole read fails.
    const std::string unpadded = WavBuilder().Chunk("fmt ", FmtBody(1, 44100, 24)).Chunk("data", pcm, false).Bytes(200);
    WaveFileReader cut(dir.Write("cut.wav", unpadded).c_str());
    EXPECT_EQ(cut.GetNumSamples(), 3);
    // The whole read asks for the rounded 10 bytes, but only 9 are there.
    EXPECT_EQ(ErrorOf([&] { ReadFloats(cut); }), "File read error.");
    // The failed read leaves the reader usable.
    float* part = nullptr;
    // Two frames from frame 1 are bytes 3 to 8 of the data, all present, so the missing pad byte
    // does not matter here.
    cut.ReadAudioAtOffset(&part, 2, 1);
    std::unique_ptr<float[]> owned(part);
    EXPECT_EQ(part[1], 7.0f / 8388608.0f);
}

TEST_F(WaveReaderTest, SamplerLoop)
{
    struct Case {
        const char* name;
        std::string smpl;
        bool hasLoop;
        long long start, end;
        int unity;
    };
    // Loop positions come back as signed 32-bit values, so 0xFFFFFFF0 reads as -16. A loop record
    // takes 24 bytes after the 36 fixed ones. The 52-byte body therefore already holds the start
    // and end, but its record is incomplete and does not count as a loop.
    const Case cases[] = {
        {"one loop", SmplBody(48, 1, 10, 0xFFFFFFF0u), true, 10, -16, 48},
        {"no loops", SmplBody(50, 0, 10, 20), false, 0, 0, 0},
        {"44-byte body", SmplBody(50, 1, 10, 20, false).substr(0, 36) + std::string(8, '\0'), false, 0, 0, 0},
        // Fixed part read, loop count set, but the chunk ends before its loop:
        // nothing is taken from the chunk that follows.
        {"52-byte body", SmplBody(52, 1, 10, 20).substr(0, 52), false, 0, 0, 0},
        {"two loops, first read", SmplBody(53, 2, 5, 6) + U32(1) + U32(0) + U32(8) + U32(9) + U32(0) + U32(0), true, 5, 6, 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = WavBuilder()
                                      .Chunk("fmt ", FmtBody(1, 44100, 16))
                                      .Chunk("smpl", c.smpl)
                                      .Chunk("data", Pcm16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))
                                      .Bytes();
        WaveFileReader reader(dir.Write("s.wav", bytes).c_str());
        // Marker values that no case expects; when there is no loop, start must still hold its
        // marker.
        long long start = -7, end = -7;
        int unity = -7;
        EXPECT_EQ(reader.GetLoopData(start, end, unity), c.hasLoop);
        if (c.hasLoop) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
            EXPECT_EQ(unity, c.unity);
        } else {
            EXPECT_EQ(start, -7);
        }
        // The data chunk follows smpl, so this also shows that the walk went on from the right
        // place after a short or a long smpl body.
        EXPECT_EQ(reader.GetNumSamples(), 10);
    }
    // Without any smpl chunk the unity note stays 60.
    WaveFileReader plain(dir.Write("p.wav", WavBuilder().Chunk("fmt ", FmtBody(1, 44100, 16)).Chunk("data", Pcm16({1, 2})).Bytes()).c_str());
    EXPECT_EQ(plain.GetSamplerHeader().midiUnityNote, 60u);
}

TEST_F(WaveReaderTest, ChunkHeadersInTheLastBytesBeforeTheRiffEndAreNotExamined)
{
    // A data chunk whose header starts at riff size - 16 is not found...
    const std::string fmt = WavBuilder().Chunk("fmt ", FmtBody(1, 44100, 16)).Bytes().substr(12);
    const std::string tail = "data" + U32(16) + Pcm16({1, 2, 3, 4, 5, 6, 7, 8});
    // The RIFF size is 4 + 48 + 24 = 76 and the data header starts at file offset 12 + 48 = 60,
    // which is 76 - 16. In the second file the size grows to 78 while the header stays at 60, now
    // 18 bytes before that limit.
    const std::string late = "RIFF" + U32(uint32_t(4 + fmt.size() + tail.size())) + "WAVE" + fmt + tail;
    EXPECT_EQ(OpenError(dir.Write("late.wav", late)), "Invalid *.wav file");
    // ...one starting two bytes earlier is.
    const std::string tail2 = "data" + U32(18) + Pcm16({1, 2, 3, 4, 5, 6, 7, 8, 9});
    const std::string early = "RIFF" + U32(uint32_t(4 + fmt.size() + tail2.size())) + "WAVE" + fmt + tail2;
    EXPECT_EQ(OpenError(dir.Write("early.wav", early)), "no exception");
}

TEST_F(WaveReaderTest, RiffSizeBeyondTheFileStillLoads)
{
    // Streaming writers leave 0xFFFFFFFF; a cut file keeps its old size.
    const std::string pcm = Pcm16({5, 6, 7, 8});
    for (uint32_t riff : {0xFFFFFFFFu, 100000u}) {
        SCOPED_TRACE(riff);
        const std::string bytes = WavBuilder().Chunk("fmt ", FmtBody(2, 44100, 16)).Chunk("data", pcm).Bytes(riff);
        WaveFileReader reader(dir.Write("r.wav", bytes).c_str());
        Whole w = ReadFloats(reader);
        EXPECT_EQ(w.frames, 2);
        EXPECT_EQ(w.samples[3], 8.0f / 32768.0f);
    }
    // Trailing bytes too few for a chunk header end the walk quietly.
    const std::string trailing = WavBuilder().Chunk("fmt ", FmtBody(1, 44100, 16)).Chunk("data", pcm).Raw("abc").Bytes(0xFFFFFFFFu);
    EXPECT_EQ(OpenError(dir.Write("t.wav", trailing)), "no exception");
}

TEST_F(WaveReaderTest, DataLargerThanTheFileFailsBeforeAllocating)
{
    struct Case {
        const char* name;
        uint32_t declared;
        long long dataSize;
    };
    // Sizes a reader would otherwise allocate: up to 4 GiB, and the odd
    // 0xFFFFFFFF whose pad byte must not wrap it to 0.
    const Case cases[] = {
        {"4 GiB - 2", 0xFFFFFFFEu, 0xFFFFFFFEll},
        {"odd 0xFFFFFFFF", 0xFFFFFFFFu, 0x100000000ll},
        {"one byte short", 9u, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = WavBuilder().Chunk("fmt ", FmtBody(1, 44100, 16)).Chunk("data", c.declared, Pcm16({1, 2, 3, 4})).Bytes(0xFFFFFFFFu);
        WaveFileReader reader(dir.Write("big.wav", bytes).c_str());
        EXPECT_EQ(reader.GetDataSize(), c.dataSize);
        EXPECT_EQ(reader.GetNumSamples(), c.dataSize / 2);
        EXPECT_EQ(ErrorOf([&] { ReadFloats(reader); }), "File read error.");
        short* shorts = nullptr;
        long long frames = 0;
        int bits = 0, rate = 0, channels = 0;
        EXPECT_EQ(ErrorOf([&] { reader.ReadAudio(&shorts, frames, bits, rate, channels); }), "File read error.");
        // A failed read must not leave the caller with a pointer it might try to free.
        EXPECT_EQ(shorts, nullptr);
        // Reads within the bytes that are there still work.
        float* part = nullptr;
        reader.ReadAudioAtOffset(&part, 2, 1);
        // The first array is held here, so the failing calls below may change part without losing
        // it.
        std::unique_ptr<float[]> owned(part);
        EXPECT_EQ(part[1], 3.0f / 32768.0f);
        // Ends at frame 5, which even the smallest declared size allows (10 / 2 = 5), but the file
        // holds only 4 frames. The limit is thus what is really in the file.
        EXPECT_EQ(ErrorOf([&] { reader.ReadAudioAtOffset(&part, 4, 1); }), "File read error.");
        EXPECT_EQ(ErrorOf([&] { reader.ReadAudioAtOffset(&part, -1, 0); }), "File read error.");
        EXPECT_EQ(ErrorOf([&] { reader.ReadAudioAtOffset(&part, 1, -1); }), "File read error.");
        // At 2 bytes a frame this count needs 2^63 bytes, one more than a signed 64-bit number can
        // hold, so it must be refused without relying on a product that overflows.
        EXPECT_EQ(ErrorOf([&] { reader.ReadAudioAtOffset(&part, 1LL << 62, 0); }), "File read error.");
    }
}

TEST_F(WaveReaderTest, DataThatIsNotAWholeNumberOfFramesConvertsOnlyWholeFrames)
{
    // 16-bit stereo with 6 bytes of data: one whole frame and a half.
    const std::string bytes = WavBuilder().Chunk("fmt ", FmtBody(2, 44100, 16)).Chunk("data", Pcm16({1, 2, 3})).Bytes();
    WaveFileReader reader(dir.Write("h.wav", bytes).c_str());
    Whole w = ReadFloats(reader);
    // 6 bytes divided by 4 per frame gives one frame; the lone third sample is dropped.
    EXPECT_EQ(w.frames, 1);
    EXPECT_EQ(w.samples[1], 2.0f / 32768.0f);
}

TEST_F(WaveReaderTest, TheThreeWholeReads)
{
    const std::string file16 = dir.Write("16.wav", WavBuilder().Chunk("fmt ", FmtBody(2, 22050, 16)).Chunk("data", Pcm16({-2, 3, 4, -5})).Bytes());
    const std::string file24 = dir.Write("24.wav", WavBuilder().Chunk("fmt ", FmtBody(1, 96000, 24)).Chunk("data", Pcm24({-2, 3})).Bytes());

    WaveFileReader r16(file16.c_str());
    // Set to the file's real count, since ReadAudio compares this value with its own.
    long long frames = 2;
    int bits = 0, rate = 0, channels = 0;
    short* shorts = nullptr;
    r16.ReadAudio(&shorts, frames, bits, rate, channels);
    std::unique_ptr<short[]> ownedShorts(shorts);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(shorts[3], -5);

    // The void overload lets the file choose the type: 16-bit data comes back as shorts with bits
    // 16, 24-bit data as floats with bits 32. The caller must look at bits before casting, and
    // must free the array through the right type.
    void* any = nullptr;
    r16.ReadAudio(&any, frames, bits, rate, channels);
    std::unique_ptr<short[]> ownedAny(static_cast<short*>(any));
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(static_cast<short*>(any)[0], -2);

    WaveFileReader r24(file24.c_str());
    void* any24 = nullptr;
    r24.ReadAudio(&any24, frames, bits, rate, channels);
    std::unique_ptr<float[]> ownedAny24(static_cast<float*>(any24));
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(static_cast<float*>(any24)[1], 3.0f / 8388608.0f);
    // Starts as a non-null address that is never read through, so the null check afterwards proves
    // that the refused call cleared it.
    short* none = reinterpret_cast<short*>(&frames);
    EXPECT_EQ(ErrorOf([&] { r24.ReadAudio(&none, frames, bits, rate, channels); }), "Unsupported *.wav file format");
    EXPECT_EQ(none, nullptr);

    // A null destination does nothing.
    r24.ReadAudio(static_cast<float**>(nullptr), frames, bits, rate, channels);
    // The casts choose the overload, since a bare nullptr would fit more than one.
    r24.ReadAudio(static_cast<void**>(nullptr), frames, bits, rate, channels);
    r24.ReadAudioAtOffset(nullptr, 1, 0);
}

TEST_F(WaveReaderTest, AnExpectedFrameCountThatDiffersWarnsOnceAndGivesTheFilesCount)
{
    WaveFileReader reader(dir.Write("w.wav", WavBuilder().Chunk("fmt ", FmtBody(1, 44100, 16)).Chunk("data", Pcm16({1, 2, 3})).Bytes()).c_str());
    testing::internal::CaptureStderr();
    // The wrong expectation of 99 is not an error: the samples are still read and frames is
    // corrected to 3.
    Whole w = ReadFloats(reader, 99);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Sample file length differs from saved value? \n");
    EXPECT_EQ(w.frames, 3);
    testing::internal::CaptureStderr();
    ReadFloats(reader, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Every cut of a valid file, and random byte flips with a fixed seed, end in
// one of the reader's own texts or in a clean load whose reads stay within
// their arrays (the sanitizers watch the reads).
void LoadEverything(const std::string& file, std::set<std::string>& seen)
{
    static const std::set<std::string> allowed = {
        "no exception", "Invalid File Path", "Invalid *.wav file", "Unsupported *.wav file format",
        "Error reading file", "File read error.", "Memory allocation failed.",
    };
    // The outer call catches a failure to open. The reads inside have their own ErrorOf, so a
    // failed whole read does not keep the partial read from being tried.
    const std::string open = ErrorOf([&] {
        WaveFileReader reader(file.c_str());
        long long s, e;
        int u;
        reader.GetLoopData(s, e, u);
        const std::string whole = ErrorOf([&] { ReadFloats(reader); });
        EXPECT_TRUE(allowed.count(whole)) << whole;
        seen.insert(whole);
        float* part = nullptr;
        const long long n = reader.GetNumSamples();
        // Reads from frame 1 to the last frame, or zero frames from 0 when the file has none. If
        // the call fails and leaves part null, the delete[] does nothing.
        const std::string tail = ErrorOf([&] { reader.ReadAudioAtOffset(&part, n > 0 ? 1 : 0, n > 0 ? n - 1 : 0); });
        delete[] part;
        EXPECT_TRUE(allowed.count(tail)) << tail;
    });
    EXPECT_TRUE(allowed.count(open)) << open;
    // Only the texts from opening and from the whole read are collected; the partial read is
    // checked but not recorded.
    seen.insert(open);
}

TEST_F(WaveReaderTest, EveryTruncationEndsInAnErrorTextOrALoad)
{
    const std::string bytes = RichWav();
    const std::string file = dir.File("cut.wav");
    std::set<std::string> seen;
    // The upper bound is included, so the last round loads the uncut file and "no exception" is
    // sure to be reachable. The RIFF size is never adjusted, so the shorter files claim more than
    // they hold.
    for (size_t n = 0; n <= bytes.size(); ++n) {
        SCOPED_TRACE(n);
        dir.Write("cut.wav", bytes.substr(0, n));
        LoadEverything(file, seen);
    }
    EXPECT_TRUE(seen.count("no exception"));
    EXPECT_TRUE(seen.count("Invalid *.wav file"));
    EXPECT_TRUE(seen.count("Error reading file"));
}

TEST_F(WaveReaderTest, RandomByteFlipsEndInAnErrorTextOrALoad)
{
    const std::string bytes = RichWav();
    const std::string file = dir.File("flip.wav");
    // The standard fixes the output of mt19937 for a given seed, so a round number in a failure
    // message leads back to the same damage.
    std::mt19937 random(20261212);
    std::set<std::string> seen;
    for (int round = 0; round < 1000; ++round) {
        std::string damaged = bytes;
        // One to four single-bit flips; two may hit the same bit and cancel out, so a round can
        // also load the undamaged file.
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] ^= char(1u << (random() % 8));
        SCOPED_TRACE(round);
        dir.Write("flip.wav", damaged);
        LoadEverything(file, seen);
    }
    EXPECT_TRUE(seen.count("no exception"));
}

TEST_F(WaveReaderTest, WriterMakesA16BitFileTheReaderReads)
{
    const std::string file = dir.File("out.wav");
    {
        // The inner block matters: the file is complete only once the writer has been destroyed,
        // and the reader opens it after that.
        WaveFile out(48000, 16, 2, file.c_str());
        float f[] = {0.5f, -0.5f, 2.0f, -2.0f, 1.0f, -1.0f};
        out.WriteAudio(f, 3);
        short s[] = {100, -100};
        out.WriteAudio(s, 1);
        // Raw bytes are taken as finished 16-bit samples, low byte first: 1 and 2, one stereo
        // frame.
        char raw[4] = {1, 0, 2, 0};
        out.WriteAudio(raw, 1);
        double d[40];
        for (int i = 0; i < 40; ++i)
            d[i] = 0.25;
        out.WriteAudio(d, 20);  // more than the conversion buffer held so far
    }
    WaveFileReader reader(file.c_str());
    EXPECT_EQ(reader.GetSampleRate(), 48000u);
    EXPECT_EQ(reader.GetWaveHeader().byteRate, 192000u);
    EXPECT_EQ(reader.GetWaveHeader().blockAlign, 4);
    // 25 frames (3 + 1 + 1 + 20) of 4 bytes follow a 44-byte header, and the RIFF size leaves out
    // its own first 8 bytes: 136.
    EXPECT_EQ(reader.GetWaveHeader().riffSize, 44u - 8u + 25u * 4u);
    ASSERT_EQ(reader.GetNumSamples(), 25);
    long long frames = 25;
    int bits = 0, rate = 0, channels = 0;
    short* s = nullptr;
    reader.ReadAudio(&s, frames, bits, rate, channels);
    std::unique_ptr<short[]> owned(s);
    // Floats are scaled by 32767 and lose their fraction, so 0.5 gives 16383.5 and then 16383.
    // Values beyond 1.0 are clamped to 32767 or -32767. The shorts and raw bytes pass through
    // unchanged.
    const short expected[] = {16383, -16383, 32767, -32767, 32767, -32767, 100, -100, 1, 2};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(s[i], expected[i]) << i;
    for (int i = 10; i < 50; ++i)  // 0.25 with under one step of dither
        EXPECT_NEAR(s[i], 8191.75, 1.0) << i;

    // An empty file still gets a whole header.
    { WaveFile empty(44100, 16, 1, dir.File("e.wav").c_str()); }
    // Had no file been made, the text would be "Invalid File Path", so this also shows that a
    // writer given no audio still creates its file.
    EXPECT_EQ(OpenError(dir.File("e.wav")), "Invalid *.wav file");

    WaveFile wide(44100, 24, 1, dir.File("w.wav").c_str());
    float one = 0.1f;
    // The constructor accepts 24 bits; it is the writing of floats that insists on 16.
    EXPECT_EQ(ErrorOf([&] { wide.WriteAudio(&one, 1); }), "Must be 16-bit output format");
}

TEST_F(WaveReaderTest, TheWriterReplacesAnOldFileOnlyWhenTheNewOneIsWhole)
{
    const std::string file = dir.File("kept.wav");
    {
        WaveFile first(44100, 16, 1, file.c_str());
        short s[40] = {1, 2, 3};
        first.WriteAudio(s, 40);
    }
    // The reader is a temporary that is gone after this statement, so it does not hold the file
    // open when the second writer replaces it.
    ASSERT_EQ(WaveFileReader(file.c_str()).GetNumSamples(), 40);
    {
        WaveFile second(44100, 16, 1, file.c_str());
        short s[50] = {4, 5, 6, 7, 8};
        second.WriteAudio(s, 50);
        // While the new file is being written the old one is still whole.
        EXPECT_EQ(WaveFileReader(file.c_str()).GetNumSamples(), 40);
    }
    // The new file takes the old one's place when the second writer is destroyed at the end of the
    // block.
    EXPECT_EQ(WaveFileReader(file.c_str()).GetNumSamples(), 50);
    // No temporary file is left beside it.
    int files = 0;
    // rfind with position 0 tests for a prefix, so a leftover such as the name with something
    // appended would be counted too and make the total more than 1.
    for (const auto& item : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
        files += item.path().filename().string().rfind("kept.wav", 0) == 0;
    EXPECT_EQ(files, 1);
}

} // namespace
