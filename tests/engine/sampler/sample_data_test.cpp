/*
 * Checks how sample data is read from WAV files, converted to the engine's rate, and stored in and
 * restored from SAMP and SDAT chunks. A Sample keeps its edit points as frames at editRate and
 * shares a reference-counted SampleData, which holds the audio. The points are rescaled and
 * trimmed when the sample loads its data, or when data loaded elsewhere is handed to it; writing
 * converts them back to frames at the file's rate. The tests set the folders on the data before
 * loading it. Separate tests cover path handling, the rate-to-cents conversion and the declick
 * fade table.
 */
#include "engine/sampler/wav_fixtures.h"

#include "engine/chunk_bytes.h"
#include "engine/core/EngineErrors.h"
#include "engine/io/QRVFileTypes.h"
#include "engine/modulation/EngineUnits.h"
#include "engine/sampler/FadeTable.h"
#include "engine/sampler/SRConvert.h"
#include "engine/sampler/SampleData.h"
#include "engine/synth/SynthEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

using namespace corvane;
using namespace kivtest;

namespace {

// A 16-bit file of frames frames whose samples count up, with a loop.
std::string CountingWav(int rate, int channels, int frames, uint32_t loopStart = 10,
                        uint32_t loopEnd = 20)
{
    std::string pcm;
    // The count runs over interleaved samples, not frames, so in a stereo file frame 1 holds the
    // values 2 and 3. The modulo keeps each value within 16 bits, and the count starts again at 0
    // after 29999.
    for (int i = 0; i < frames * channels; ++i)
        pcm += U16(uint16_t(int16_t(i % 30000)));
    // The 62 is what a load reports as rootNote. Tests that expect other loop points pass their
    // own loopStart and loopEnd.
    return WavBuilder()
        .Chunk("fmt ", FmtBody(channels, rate, 16))
        .Chunk("smpl", SmplBody(62, 1, loopStart, loopEnd))
        .Chunk("data", pcm)
        .Bytes();
}

class SampleDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing slash is needed because a relative path is appended to this string as it
        // stands.
        folders.sampleDirectory = dir.path.string() + "/";
    }

    TempDir dir;
    SampleFolders folders;  // what an engine would give its sample data
};

TEST(SamplePaths, FormatCompareAndSearchPath)
{
    std::string p = "a\\b\\c.wav";
    // formatPath changes the string in place.
    SampleData::formatPath(p);
    EXPECT_EQ(p, "a/b/c.wav");

    struct Compare {
        const char* a;
        const char* b;
        bool namesOnly;
        bool equal;
    };
    // With namesOnly set, just the part after the last separator is compared, and either kind of
    // slash counts as a separator. Upper and lower case differ in both modes, and a trailing space
    // makes a different name.
    const Compare cases[] = {
        {"Kit/Snare.wav", "Other\\Place\\Snare.wav", true, true},
        {"Kit/Snare.wav", "Other\\Place\\Snare.wav", false, false},
        {"Kit\\Snare.wav", "Kit/Snare.wav", false, true},
        {"Kit/Snare.wav", "Kit/snare.wav", true, false},
        {"Snare.wav", "x/Snare.wav", true, true},
        {"Snare.wav", "Snare.wav ", true, false},
    };
    for (const Compare& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " | " << c.b << " " << c.namesOnly);
        EXPECT_EQ(SampleData::CompareFileNames(c.a, c.b, c.namesOnly), c.equal);
    }

    std::string path = "Drums\\Kit\\kick.wav";
    // The path's own directories are dropped: "Drums\Kit\kick.wav" keeps "kick.wav", which is put
    // behind the folder. The folder's backslashes become slashes too.
    SampleData::FilePathFromSearchPath("C:\\Found\\", path);
    EXPECT_EQ(path, "C:/Found/kick.wav");
    path = "kick.wav";
    SampleData::FilePathFromSearchPath("/found", path);
    EXPECT_EQ(path, "/foundkick.wav");  // no separator is inserted
}

TEST(SampleRateCents, OneFormForEngineAndDataSoEqualRatesStepByExactlyOne)
{
    for (int rate : {22050, 44100, 48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        SynthEngine engine(rate, 0.010);
        SampleData data;
        data.SetSampleRate(rate);
        // Compared exactly, not within a tolerance: a single unit of difference would make the
        // increment something other than 1.0, and a sample at the engine's own rate would drift
        // between frames.
        EXPECT_EQ(data.rateCents, engine.sampleRateCents);
        EXPECT_EQ(RateCentsToIncrement(data.rateCents, engine.sampleRateCents), 1.0);
        // The unit is 1/65536 cent. For 44100 Hz, 1200 * log2(44100) is about 18514.2 cents, or
        // about 1.21e9 units, which still fits a 32-bit integer.
        EXPECT_NEAR(double(SampleRateToCents(rate)), 1200.0 * std::log2(double(rate)) * 65536.0, 1.0);
    }
    // Rates of zero or below have no logarithm, so they give the kHardZero marker instead of a
    // computed value.
    EXPECT_EQ(SampleRateToCents(0), kHardZero);
    EXPECT_EQ(SampleRateToCents(-5), kHardZero);
    EXPECT_NEAR(RateCentsToIncrement(SampleRateToCents(48000), SampleRateToCents(44100)), 48000.0 / 44100.0, 1e-7);
}

TEST(DeclickTable, BuiltForTheRate)
{
    struct Case {
        int rate;
        int length;
    };
    // The length is one entry per whole millisecond's worth of frames, rate / 1000 rounded down,
    // with a ceiling of 192. So 44100 gives 44, 384000 stops at 192, and 999 gives an empty table.
    for (const Case& c : {Case{44100, 44}, Case{48000, 48}, Case{96000, 96}, Case{192000, 192}, Case{384000, 192}, Case{999, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.rate);
        FadeTable table;
        table.Build(c.rate);
        EXPECT_EQ(table.length, c.length);
        // Entry 0 is true silence, not the -100 dB the ramp formula would give. It is checked for
        // empty tables as well, so it has to be set even when the length is 0.
        EXPECT_EQ(table.entries[0], 0.0);
        for (int k = 1; k < table.length; ++k) {
            // The ramp is linear in decibels and stops one step short of full level. With 44
            // entries, entry 43 lies at 43 * 100 / 44 - 100 = -2.27 dB, which is the 0.7697
            // checked below.
            EXPECT_NEAR(20.0 * std::log10(table.entries[k]), k * 100.0 / c.length - 100.0, 1e-9);
            EXPECT_GT(table.entries[k], table.entries[k - 1]);
        }
    }
    FadeTable table;
    table.Build(44100);
    EXPECT_NEAR(table.entries[43], 0.7697, 1e-4);
    EXPECT_NEAR(table.entries[1], 1e-5 * std::pow(10.0, 100.0 / 44 / 20), 1e-12);
}

TEST_F(SampleDataTest, LoadsAtTheFilesRateWithItsLoopAndRootNote)
{
    dir.Write("kick.wav", CountingWav(44100, 2, 100));
    SampleData data;
    data.filePath = "kick.wav";
    data.frameCount = 100;
    data.SetFolders(folders);
    ASSERT_TRUE(data.LoadSampleData(44100));
    EXPECT_TRUE(data.IsDataLoaded());
    EXPECT_FALSE(data.rateConverted);
    EXPECT_EQ(data.GetNumFrames(), 100);
    EXPECT_EQ(data.GetNumChannels(), 2);
    // The file has 16 bits; 32 describes the float samples held in memory after the load.
    EXPECT_EQ(data.bitsPerSample, 32);
    EXPECT_EQ(data.GetSampleRate(), 44100);
    EXPECT_EQ(data.GetRateCents(), SampleRateToCents(44100));
    EXPECT_EQ(data.loopStart(), 10);
    EXPECT_EQ(data.loopEnd(), 20);
    EXPECT_EQ(data.rootNote(), 62);
    // The argument does not move the pointer for data held in memory: index 3 is still the right
    // channel of frame 1, whose stored value is 3. Dividing by 32768 scales 16-bit values to
    // floats.
    EXPECT_EQ(data.GetDataPtr32(12345)[3], 3.0f / 32768.0f);
    EXPECT_EQ(data.GetDataPtr16(0), nullptr);

    // A copy describes the same file but holds no data and default loop.
    SampleData copy(data);
    // The identity and the reference count belong to the object, so a copy gets its own ID and
    // starts with no holders.
    EXPECT_NE(copy.GetObjectID(), data.GetObjectID());
    EXPECT_EQ(copy.refCount, 0);
    EXPECT_FALSE(copy.IsDataLoaded());
    EXPECT_EQ(copy.GetNumFrames(), 100);
    EXPECT_EQ(copy.filePath, "kick.wav");
    EXPECT_EQ(copy.loopEnd(), 4);
    EXPECT_EQ(copy.rootNote(), 60);
}

TEST_F(SampleDataTest, ResamplesToTheEngineRateAndScalesTheEditPoints)
{
    // 48 kHz loaded at 44.1 kHz: L = 147, M = 160.
    dir.Write("snare.wav", CountingWav(48000, 1, 1000));
    // Allocated with new because the Sample takes a counted reference and the last holder deletes
    // the object; data on the stack must not be handed to SetSampleData.
    auto* data = new SampleData(false);
    data->filePath = "snare.wav";
    Sample sample;
    sample.SetSampleData(data);
    EXPECT_EQ(data->refCount, 1);
    // States that the points below are in 48 kHz frames. The load scales them by the new rate over
    // editRate, here 147/160, and then sets editRate to the new rate.
    sample.editRate = 48000;
    sample.start = 100;
    sample.end = 999;
    sample.loopStart = 401;
    sample.loopEnd = 803;
    sample.fifthPosition = 3;
    sample.GetSampleData()->SetFolders(folders);
    ASSERT_TRUE(sample.LoadSampleData(44100));
    EXPECT_TRUE(data->rateConverted);
    EXPECT_EQ(data->GetNumFrames(), SRConvert::OutputFramesFor(147, 160, 1000));
    // 1000 * 147 / 160 = 918.75, and the partial frame at the end counts as a whole one.
    EXPECT_EQ(data->GetNumFrames(), 919);
    EXPECT_EQ(data->GetSampleRate(), 44100);
    EXPECT_EQ(data->GetFileSampleRate(), 48000);
    EXPECT_EQ(data->GetFileFrameCount(), 1000);
    EXPECT_EQ(sample.editRate, 44100);
    EXPECT_EQ(sample.start, 92);      // 91.875 rounds up
    EXPECT_EQ(sample.end, 918);       // 917.88 -> 918, the last frame
    EXPECT_EQ(sample.loopStart, 368); // 368.42
    EXPECT_EQ(sample.loopEnd, 738);   // 737.76
    // This field is not a frame position, so the rate change leaves it alone.
    EXPECT_EQ(sample.fifthPosition, 3);

    // SDAT still records the file's rate and its frame count in the file.
    std::stringstream s;
    sample.Serialize(&s, true);
    const std::string bytes = s.str();
    const size_t sdat = bytes.find("SDAT");
    ASSERT_NE(sdat, std::string::npos);
    // A chunk header takes 12 bytes. The body starts with a 4-byte name length and the name, then
    // the 8-byte frame count, then the 4-byte rate, hence the offsets 4 and 12 beyond the name.
    const size_t body = sdat + 12;
    const uint32_t nameLength = ReadAt<uint32_t>(bytes, body);
    EXPECT_EQ(ReadAt<long long>(bytes, body + 4 + nameLength), 1000);
    EXPECT_EQ(ReadAt<int>(bytes, body + 12 + nameLength), 48000);
}

TEST_F(SampleDataTest, SampAndSdatRoundTripWithPointsInTheFilesRate)
{
    dir.Write("tom.wav", CountingWav(48000, 2, 960));
    Sample original;
    auto* data = new SampleData(false);
    data->filePath = "tom.wav";
    data->name = "tom";
    original.SetSampleData(data);
    original.GetSampleData()->SetFolders(folders);
    ASSERT_TRUE(original.LoadSampleData(44100));
    original.Reset();
    original.name = "tom sample";
    // Chosen so that rounding cancels out over a round trip. For example, end 881 is stored as 881
    // * 160 / 147 = 958.9, so 959, and loads as 959 * 147 / 160 = 881.1, so 881 again.
    original.start = 441;
    original.end = 881;
    original.loopStart = 100;
    original.loopEnd = 800;
    original.loopFlag = 1;
    original.rootKey = 38;
    original.SetTuneCents(-250.5);
    original.SetGainLinear(0.5);
    original.furtherSetting = 9;

    std::stringstream s;
    original.Serialize(&s, true);
    const std::string bytes = s.str();
    // Positions are stored in frames of the file's 48 kHz.
    const size_t body = 12 + 4 + original.name.size();
    EXPECT_EQ(ReadAt<long long>(bytes, body), 480);
    EXPECT_EQ(ReadAt<long long>(bytes, body + 8), 959);
    EXPECT_EQ(ReadAt<long long>(bytes, body + 16), 109);
    EXPECT_EQ(ReadAt<long long>(bytes, body + 24), 871);

    Sample copy;
    std::stringstream in(bytes);
    copy.Serialize(&in, false);
    // Reading must stop exactly behind the SDAT chunk, or whatever follows in a larger stream
    // would be read from the wrong place.
    EXPECT_EQ(in.tellg(), std::streampos(std::streamoff(bytes.size())));
    ASSERT_NE(copy.GetSampleData(), nullptr);
    SampleData* read = copy.GetSampleData();
    EXPECT_EQ(read->refCount, 1);
    EXPECT_FALSE(read->IsDataLoaded());
    EXPECT_EQ(read->name, "tom");
    EXPECT_EQ(read->filePath, "tom.wav");
    // Until the audio is loaded, the data reports the rate and frame count stored in SDAT, and the
    // sample's points stay in frames at that rate.
    EXPECT_EQ(read->GetSampleRate(), 48000);
    EXPECT_EQ(read->GetNumFrames(), 960);
    EXPECT_EQ(copy.name, "tom sample");
    EXPECT_EQ(copy.start, 480);
    EXPECT_EQ(copy.loopFlag, 1);
    EXPECT_EQ(copy.rootKey, 38);
    EXPECT_EQ(copy.furtherSetting, 9);
    EXPECT_NEAR(copy.tune / 65536.0, -250.5, 1e-4);
    EXPECT_NEAR(copy.gain, original.gain, 2);  // stored as a linear float

    copy.GetSampleData()->SetFolders(folders);
    ASSERT_TRUE(copy.LoadSampleData(44100));
    EXPECT_EQ(copy.start, original.start);
    EXPECT_EQ(copy.end, original.end);
    EXPECT_EQ(copy.loopStart, original.loopStart);
    EXPECT_EQ(copy.loopEnd, original.loopEnd);
    // Written again, the stored positions are the same.
    std::stringstream again;
    copy.Serialize(&again, true);
    // Compares the header, the name and the four 8-byte positions (4 * 8 = 32 bytes). Later fields
    // are left out, since tune and gain are stored as floats and have a test of their own.
    EXPECT_EQ(again.str().substr(0, body + 32), bytes.substr(0, body + 32));
}

// A SAMP chunk with the given stored tune, gain and ends, followed by SDAT.
std::string SampBytes(float tune, float gain, long long end, long long loopEnd, int frames = 500)
{
    ChunkBytes samp;
    // The type of each literal sets the width of its field: the 0LL positions take 8 bytes, the
    // plain ints 4. Dropping a suffix would shift everything behind it.
    samp.Add(uint32_t(0)).Add(0LL).Add(end).Add(0LL).Add(loopEnd).Add(0).Add(tune).Add(gain).Add(0).Add(0).Add(60);
    ChunkBytes sdat;
    // The 7 is the byte length of the path that follows and must change with it.
    sdat.Add(uint32_t(0)).Add((long long)frames).Add(44100).Add(16).Add(1).Add(uint32_t(7)).AddBytes("a\\b.wav").Add(0);
    return samp.Chunk("SAMP", 0) + sdat.Chunk("SDAT", 1);
}

TEST(SampleChunk, GainsWithoutALogarithmAreSilenceAndTuneIsClamped)
{
    struct Case {
        const char* name;
        float tune, gain;
        int32_t expectTune, expectGain;
    };
    // Tune is held in 1/65536 cent and gain in 1/65536 of a tenth of a decibel: a linear gain of
    // 10 is 20 dB, so 200 * 65536. Tune is limited to 19200 cents either way, which is 16 octaves
    // and fits 32 bits. A NaN tune becomes 0, and an infinite gain the largest value.
    const Case cases[] = {
        {"unity", 100.0f, 1.0f, 100 * 65536, 0},
        {"zero gain", 0.0f, 0.0f, 0, INT32_MIN},
        {"negative gain", 0.0f, -2.0f, 0, INT32_MIN},
        {"NaN gain and tune", std::nanf(""), std::nanf(""), 0, INT32_MIN},
        {"huge tune", 1e30f, 10.0f, int32_t(19200 * 65536), 200 * 65536},
        {"huge negative tune", -1e30f, std::numeric_limits<float>::infinity(), -int32_t(19200 * 65536), INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sample sample;
        ReadFrom(sample, SampBytes(c.tune, c.gain, 10, 5));
        EXPECT_EQ(sample.tune, c.expectTune);
        EXPECT_EQ(sample.gain, c.expectGain);
    }
    // End and loop end are kept within the file's frame count; the path's
    // backslashes turn into slashes.
    Sample sample;
    // Reading limits both ends to the stored frame count itself, 500, and not to the last frame,
    // 499. The tighter limit comes with the load, when the file's real length is known.
    ReadFrom(sample, SampBytes(0, 1, 1LL << 40, 1LL << 41));
    EXPECT_EQ(sample.end, 500);
    EXPECT_EQ(sample.loopEnd, 500);
    EXPECT_EQ(sample.GetSampleData()->filePath, "a/b.wav");
    // A silent gain is written as 0 and reads back as silence.
    Sample silent;
    ReadFrom(silent, SampBytes(0, 0, 10, 5));
    Sample back;
    ReadFrom(back, Written(silent));
    EXPECT_EQ(back.gain, INT32_MIN);
}

// Saving and loading again and again keeps a sample's tune and gain: the
// floats written for them can lie just short of the stored units, so
// reading rounds. Whatever a file held, the second save writes the same
// bytes as the first.
TEST(SampleChunk, TuneAndGainSurviveRepeatedSaveAndLoad)
{
    uint32_t gainBits = 0x3F0000FAu;  // 0.500015: truncation lost a unit per save here
    float drifting;
    // Copying the bits gives exactly this float, with no dependence on how a decimal literal is
    // rounded.
    std::memcpy(&drifting, &gainBits, 4);
    // 1/65536 cent is the smallest step the stored unit can hold, so it would vanish if reading
    // cut off instead of rounding.
    const float tunes[] = {0.0f, 1.0f / 65536, -3.3f, 1199.99f, -250.123f};
    const float gains[] = {drifting, 1.0f, 0.999f, 1.0001f, 0.25f, 3.7f, 1e-6f};
    for (float tune : tunes) {
        for (float gain : gains) {
            SCOPED_TRACE(std::to_string(tune) + " " + std::to_string(gain));
            Sample first;
            ReadFrom(first, SampBytes(tune, gain, 10, 5));
            const std::string saved = Written(first);
            Sample second;
            ReadFrom(second, saved);
            // Compared with the values after the first read, not with the input: that read may
            // round a float to the nearest unit, and from then on nothing may move.
            EXPECT_EQ(second.tune, first.tune);
            EXPECT_EQ(second.gain, first.gain);
            EXPECT_EQ(Written(second), saved);
        }
    }
}

TEST(SampleChunk, ASampleWithoutDataReadsBack)
{
    Sample empty;
    empty.start = 5;
    Sample back;
    ReadFrom(back, Written(empty));
    EXPECT_EQ(back.start, 5);
    // The sample was written with no data set, yet reading creates a data object for it, so a
    // caller cannot take a non-null pointer as a sign that there is something to load.
    ASSERT_NE(back.GetSampleData(), nullptr);
    EXPECT_EQ(back.GetSampleData()->filePath, "");
    EXPECT_FALSE(back.LoadSampleData(44100));
}

TEST(SampleChunk, DamagedChunksChangeNothing)
{
    const std::string good = SampBytes(0, 1, 10, 5);
    Sample sample;
    sample.start = 77;
    // Tries each shorter length, including the cut that leaves a whole SAMP chunk with no SDAT
    // behind it. Reading therefore has to complete both chunks before it changes the sample. One
    // sample is used throughout, so a change left by one failed read would also show in the next.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_NE(ReadError(sample, good.substr(0, cut)), "no exception");
        EXPECT_EQ(sample.start, 77);
        EXPECT_EQ(sample.GetSampleData(), nullptr);
    }
}

TEST_F(SampleDataTest, EndPointsKeepInsideAFileShorterThanItsStoredLength)
{
    // Saved when "a/b.wav" had 5000 frames; on disk it now has 120.
    std::filesystem::create_directories(dir.path / "a");
    dir.Write("a/b.wav", CountingWav(44100, 1, 120));
    struct Case {
        long long end, loopEnd, wantEnd, wantLoopEnd;
    };
    // The file's last frame is 119. Each point is limited separately: an end of 4000 becomes 119
    // while a loop end of 50 stays. All the stored points lie below the stored length of 5000, so
    // reading lets them through and the load has to trim them.
    for (const Case c : {Case{4000, 3000, 119, 119}, Case{4000, 50, 119, 50}, Case{100, 90, 100, 90},
                         Case{119, 200, 119, 119}}) {
        SCOPED_TRACE(c.end);
        Sample sample;
        ReadFrom(sample, SampBytes(0, 1, c.end, c.loopEnd, 5000));
        sample.GetSampleData()->SetFolders(folders);
        ASSERT_TRUE(sample.LoadSampleData(44100));
        EXPECT_EQ(sample.end, c.wantEnd);
        EXPECT_EQ(sample.loopEnd, c.wantLoopEnd);
        // What it writes reads and loads back to the same bytes.
        const std::string bytes = Written(sample);
        Sample back;
        ReadFrom(back, bytes);
        back.GetSampleData()->SetFolders(folders);
        ASSERT_TRUE(back.LoadSampleData(44100));
        EXPECT_EQ(Written(back), bytes);
        // The synths load a copy of the data and hand it to the sample.
        Sample shared;
        ReadFrom(shared, SampBytes(0, 1, c.end, c.loopEnd, 5000));
        // The copy carries the path and description but no audio, so it needs its own load.
        // Handing it over with SetSampleData must trim the points just as Sample::LoadSampleData
        // does.
        auto* loaded = new SampleData(*shared.GetSampleData());
        loaded->SetFolders(folders);
        ASSERT_TRUE(loaded->LoadSampleData(44100));
        shared.SetSampleData(loaded);
        EXPECT_EQ(shared.end, c.wantEnd);
        EXPECT_EQ(shared.loopEnd, c.wantLoopEnd);
    }
}

TEST_F(SampleDataTest, PathFallsBackToTheSearchFolderAndRemembersWhereItLoaded)
{
    std::filesystem::create_directories(dir.path / "found");
    dir.Write("found/snare.wav", CountingWav(44100, 1, 50));
    folders.searchDirectory = (dir.path / "found").string() + "/";
    SampleData data;
    data.filePath = "Kit\\snare.wav";  // appended to the sample folder unchanged: not there
    data.SetFolders(folders);
    ASSERT_TRUE(data.LoadSampleData(44100));
    // The path that worked replaces the relative one and is marked absolute. Otherwise the next
    // load would put the sample folder in front of a full path.
    EXPECT_EQ(data.filePath, (dir.path / "found" / "snare.wav").string());
    EXPECT_TRUE(data.absolutePath);
    // And loads again from there.
    data.SetFolders(folders);
    ASSERT_TRUE(data.LoadSampleData(44100));
    EXPECT_EQ(data.GetNumFrames(), 50);
}

TEST_F(SampleDataTest, LoadFailures)
{
    // 44101 and 44100 share no factor, so the ratio cannot be reduced to small numbers as 48000 to
    // 44100 can (160 to 147).
    dir.Write("odd.wav", CountingWav(44101, 1, 50));
    dir.Write("bad.wav", "not a wav file at all, but long enough to look");

    SampleData empty;
    empty.SetFolders(folders);
    EXPECT_FALSE(empty.LoadSampleData(44100));

    SampleData missing;
    missing.filePath = "missing.wav";
    missing.SetFolders(folders);
    EXPECT_FALSE(missing.LoadSampleData(44100));
    EXPECT_FALSE(missing.IsDataLoaded());

    SampleData bad;
    bad.filePath = "bad.wav";
    bad.SetFolders(folders);
    EXPECT_FALSE(bad.LoadSampleData(44100));

    // 44101 -> 44100 Hz needs factors beyond what the converter takes: the
    // load fails instead of running an idle converter.
    SampleData odd;
    odd.filePath = "odd.wav";
    odd.SetFolders(folders);
    EXPECT_FALSE(odd.LoadSampleData(44100));
    EXPECT_FALSE(odd.IsDataLoaded());
    odd.SetFolders(folders);
    // A failed load leaves the object usable: the same data loads once the requested rate equals
    // the file's, where no conversion is needed.
    EXPECT_TRUE(odd.LoadSampleData(44101));

    // A relative path with no sample folder says so on standard error.
    folders.sampleDirectory.clear();
    SampleData relative;
    relative.filePath = "odd.wav";
    testing::internal::CaptureStderr();
    relative.SetFolders(folders);
    // Asks for the file's own rate, so the missing folder is the one thing that can make this load
    // fail.
    EXPECT_FALSE(relative.LoadSampleData(44101));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error reading audio file: sample file directory not defined! \n");
    // An absolute path needs no folder.
    SampleData absolute(true);
    absolute.filePath = dir.File("odd.wav");
    absolute.SetFolders(folders);
    EXPECT_TRUE(absolute.LoadSampleData(44101));
}

TEST_F(SampleDataTest, EditPointsFollowAReloadBetweenMemoryAndStreaming)
{
    dir.Write("clap.wav", CountingWav(48000, 1, 4800));
    // In memory at 44.1 kHz: points in frames of 44.1 kHz.
    auto* memory = new SampleData(false);
    memory->filePath = "clap.wav";
    Sample sample;
    sample.SetSampleData(memory);
    sample.GetSampleData()->SetFolders(folders);
    ASSERT_TRUE(sample.LoadSampleData(44100));
    sample.start = 441;
    // 4800 frames at 48 kHz become 4410 at 44.1 kHz, so 4409 is the last frame, as 4799 is in the
    // file.
    sample.end = 4409;
    sample.loopStart = 882;
    sample.loopEnd = 4000;
    // Streamed data keeps the file's own rate, unconverted: the points go
    // back to 48 kHz frames.
    auto* streamed = new SampleData(false);
    streamed->filePath = "clap.wav";
    streamed->SetFolders(folders);
    ASSERT_TRUE(streamed->LoadSampleData(48000));
    ASSERT_FALSE(streamed->rateConverted);
    // The data is already loaded, so the points are converted here, from editRate to the rate of
    // the new data: 4000 * 160 / 147 = 4353.7, so 4354. On the way back, 4354 * 147 / 160 = 4000.2
    // gives 4000 again.
    sample.SetSampleData(streamed);
    EXPECT_EQ(sample.editRate, 48000);
    EXPECT_EQ(sample.start, 480);
    EXPECT_EQ(sample.end, 4799);
    EXPECT_EQ(sample.loopStart, 960);
    EXPECT_EQ(sample.loopEnd, 4354);
    // And back to memory.
    auto* again = new SampleData(false);
    again->filePath = "clap.wav";
    again->SetFolders(folders);
    ASSERT_TRUE(again->LoadSampleData(44100));
    sample.SetSampleData(again);
    EXPECT_EQ(sample.editRate, 44100);
    EXPECT_EQ(sample.start, 441);
    EXPECT_EQ(sample.end, 4409);
    EXPECT_EQ(sample.loopStart, 882);
    EXPECT_EQ(sample.loopEnd, 4000);
}

TEST_F(SampleDataTest, ResetCopyAndReferences)
{
    dir.Write("hat.wav", CountingWav(44100, 1, 64, 5, 30));
    auto* data = new SampleData(false);
    data->filePath = "hat.wav";
    data->SetFolders(folders);
    ASSERT_TRUE(data->LoadSampleData(44100));
    {
        Sample sample;
        sample.start = 3;
        sample.tune = 5;
        sample.SetSampleData(data);
        // Reset takes the end and the loop from the loaded data (64 frames, so the last is 63) and
        // clears the tune, but keeps the start. The root key becomes 64, not the 62 in the file's
        // smpl chunk.
        sample.Reset();
        EXPECT_EQ(sample.start, 3);
        EXPECT_EQ(sample.end, 63);
        EXPECT_EQ(sample.loopStart, 5);
        EXPECT_EQ(sample.loopEnd, 30);
        EXPECT_EQ(sample.rootKey, 64);
        EXPECT_EQ(sample.tune, 0);
        EXPECT_EQ(sample.editRate, 44100);
        {
            // Copying a Sample shares the audio and adds a reference, unlike copying a SampleData,
            // which leaves the audio behind.
            Sample copy(sample);
            EXPECT_EQ(copy.GetSampleData(), data);
            EXPECT_EQ(data->refCount, 2);
            EXPECT_NE(copy.GetObjectID(), sample.GetObjectID());
            EXPECT_EQ(copy.end, 63);
        }
        EXPECT_EQ(data->refCount, 1);
        // The sample is the sole holder here. Releasing the old pointer before taking the new one
        // would drop the count to 0 and delete the object about to be stored.
        sample.SetSampleData(data);  // the same data again keeps it alive
        EXPECT_EQ(data->refCount, 1);
    }
    // The last holder freed it (the sanitizers would report a leak).
}

} // namespace
