// The sample zone's chunk run: "SZNE" with "ZONE", "CCON", "ENVL", "LFOS"
// and the sample's chunks; every field kept, the bounds applied on reading,
// older versions and damaged counts and floats.
#include "engine/sampler/SamplerZone.h"

#include "engine/core/EngineErrors.h"
#include "engine/io/QRVFileTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

using namespace corvane;

namespace {

// Body offsets of the "SZNE" fields after the name.
constexpr size_t kGainAt = 0;
constexpr size_t kPanAt = 60;
constexpr size_t kCutoffAt = 64;
constexpr size_t kResonanceAt = 68;
constexpr size_t kConnectionCountAt = 76;
constexpr size_t kEnvelopeCountAt = 80;
constexpr size_t kLfoCountAt = 84;
// This field ends the version 0 body, at 104; the trigger word after it is the first thing version
// 1 adds.
constexpr size_t kPitchAt = 100;
constexpr size_t kWordAt = 104;
constexpr size_t kOctavesAt = 124;
constexpr size_t kPortamentoAt = 158;

// Body bytes of each version, after the name.
size_t BodyBytes(int version)
{
    // Indexed by version, 0 to 7, with no check for a higher one. The steps match what each
    // version adds: 104 to 116 holds the trigger word and the rest of the group fields, 116 to 140
    // ends with the four octave floats that start at 124, and 153 to 154 is the single byte of
    // playFlag. Versions 6 and 7 have the same length.
    const size_t sizes[] = {104, 116, 140, 145, 153, 154, 162, 162};
    return sizes[version];
}

// Serialize works in both directions and its flag picks one: true writes, false reads. The stream
// starts empty, so the "SZNE" chunk begins at byte 0 of the result, which U32, BodyStart and the
// fixed offsets rely on.
std::string Written(SamplerZone& z)
{
    std::stringstream s;
    z.Serialize(&s, true);
    return s.str();
}

// Copied with memcpy because the fields sit at unaligned places: the portamento float is at body
// offset 158, and the length of the name shifts the whole body. The caller keeps the offset inside
// the string, as it must with Put below.
uint32_t U32(const std::string& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

template <typename T> void Put(std::string& b, size_t at, T v) { std::memcpy(b.data() + at, &v, sizeof v); }

// The run starts with the chunk id at 0, the chunk size at 4, the version at 8 and the name's
// length at 12. The name's characters follow at 16, so a name of six characters puts the body at
// 22.
size_t BodyStart(const std::string& b) { return 16 + U32(b, 12); }

// The same run with its "SZNE" chunk cut to what an older version held.
std::string AsVersion(const std::string& b, int version)
{
    // Version 1, for example, keeps the header, the name and 116 body bytes. The size is set
    // before the chunks behind "SZNE" are appended, since out.size() - 8 has to count this chunk
    // alone; with a wrong size the reader would look for "ZONE" in the wrong place.
    const size_t body = BodyStart(b);
    const size_t szneEnd = 8 + U32(b, 4);
    std::string out = b.substr(0, body + BodyBytes(size_t(version)));
    Put(out, 4, uint32_t(out.size() - 8));
    Put(out, 8, int32_t(version));
    out += b.substr(szneEnd);
    return out;
}

SamplerZone* Read(const std::string& bytes, SamplerZone& into)
{
    std::stringstream s(bytes);
    into.Serialize(&s, false);
    // The reader has to stop exactly at the end of the run. Bytes left over show up as a smaller
    // position, and a stream that failed on the way answers -1, so both are caught here for each
    // test that reads through this helper.
    EXPECT_EQ(s.tellg(), std::streampos(std::streamoff(bytes.size())));
    return &into;
}

// A zone with every field away from its default.
void Fill(SamplerZone& z)
{
    z.name = "kick 1";
    z.keyLow = 30;
    z.keyHigh = 40;
    z.velocityLow = 5;
    z.velocityHigh = 99;
    z.exclusiveGroup = 2;
    // These ids take eighths between 0.125 and 0.875: id 2 gives 0.125 * (1 + 2) = 0.375 and id 5
    // gives 0.75. Neighbouring ids get different values, so two fields swapped in the file do not
    // compare equal.
    for (int id : {2, 3, 4, 5, 7, 29, 30, 31, 32, 34, 55, 56, 57, 58, 60, 16, 17, 44, 45, 70, 71})
        z.SetParamValue(id, 0.125 * (1 + id % 7));
    for (int id : {15, 43, 69})
        z.SetParamValue(id, 2.0 + id % 3);
    for (int id : {6, 33, 59})
        z.SetParamValue(id, 25.0 + id % 4);
    for (int id : {1, 14, 42, 68})
        z.SetParamValue(id, 1 + id % 3);
    z.SetParamValue(8, 0.5);
    int n = 0;
    for (int id : {11, 12, 13, 18, 35, 39, 40, 41, 46, 61, 65, 66, 67, 72})
        z.SetParamValue(id, 25.0 * (++n % 4 + 1));  // quarters survive the float and /100
    for (int id : {9, 10, 37, 38, 63, 64})
        z.SetParamValue(id, 4.5 + id);
    z.SetParamValue(36, 0.75);
    z.SetParamValue(62, 64);
    z.reserved = 77;
    z.SetParamValue(88, -25);
    z.SetParamValue(27, 2500);
    z.SetParamValue(28, 9.5);
    z.SetParamValue(26, 4);
    // Written straight into the member, so it has to come before ids 53 and 54: setting those
    // works out the pitch from the tune and octave fields together. Set afterwards, the octaves
    // would be missing from z.pitch while a zone read from the file would include them.
    z.pitchOctaves = {0.0f, 0.0f, 1.5f, -2.0f};
    z.SetParamValue(53, 3);
    z.SetParamValue(54, -17);
    // Ids 97, 98 and 99 are the group's mode, its number and this zone's place in it: mode 3 is
    // the ping-pong mode, and the zone joins group 9 as member 4, which the test with a manager
    // looks up again.
    z.SetParamValue(97, 3);
    z.SetParamValue(98, 9);
    z.SetParamValue(99, 4);
    z.SetParamValue(90, 0.5);
    z.SetParamValue(89, 1);
    z.SetParamValue(96, 2);
    z.SetParamValue(79, 12);
    z.playFlag = 1;
    z.SetParamValue(206, 64);
    z.SetParamValue(222, 0.5);
    z.SetParamValue(207, 0.75);
    z.SetParamValue(208, 1);
    z.lfos[5].waveform = 3;
    z.envelopes[1].auxFlag = 1;
    z.envelopes[2].attackShape = 4;
    z.SetParamValue(84, 48);
    z.SetParamValue(86, 1.5);
    z.SetParamValue(87, 100);  // a volume the sample chunk keeps to the bit
    z.SetParamValue(95, 1);
    auto* data = new SampleData(false);
    data->filePath = "Kicks/kick 1.wav";
    data->frameCount = data->fileFrameCount = 100000;
    data->SetSampleRate(48000);
    data->fileSampleRate = 48000;
    data->channels = 2;
    z.sample.SetSampleData(data);
    // The loop end, id 94, is limited by the end frame in force when it is set, so id 92 goes
    // first. With the end at 50000 the loop end of 40000 stays as given.
    z.SetParamValue(91, 100);
    z.SetParamValue(92, 50000);
    z.SetParamValue(93, 200);
    z.SetParamValue(94, 40000);
    ControlConnectionParams c;
    c.source = 122;
    c.destination = ControlConnection::kDestFilterFrequency;
    c.amount = 0.5;
    c.bipolar = true;
    z.SetConnection(c);
    // The same struct is filled in again, so the second connection also carries the amount 0.5 and
    // the bipolar flag of the first. Its curve is a ramp from 0 at index 0 to exactly 1 at index
    // 127, which gives the reading test an end value to check.
    c.source = 130;
    c.destination = ControlConnection::kDestAmpEnvRelease;
    c.curveSelector = 0;
    for (int i = 0; i < 128; ++i)
        c.curve[i] = float(i) / 127.0f;
    z.SetConnection(c);
}

void ExpectSameZone(SamplerZone& a, SamplerZone& b)
{
    EXPECT_EQ(a.name, b.name);
    std::string pathA, pathB;
    EXPECT_EQ(a.GetFileName(pathA), b.GetFileName(pathB));
    EXPECT_EQ(pathA, pathB);
    // Times, rates and levels pass through float seconds, Hz and fractions.
    for (int id = 0; id <= SamplerZone::kLastParam; ++id) {
        // The tolerance is relative above 1 and absolute below it. A cutoff of 2500 may differ by
        // 0.0025, while a sample end of 50000 may differ by only 0.05, so a frame count that is
        // off by one still fails.
        const double v = a.GetParamValue(id);
        EXPECT_NEAR(b.GetParamValue(id), v, 1e-6 * std::max(1.0, std::abs(v))) << "id " << id;
    }
    // From here on the members are compared directly and exactly. Several of them, such as
    // reserved and playFlag, are set by Fill without a numbered parameter.
    EXPECT_EQ(a.reserved, b.reserved);
    EXPECT_EQ(a.playFlag, b.playFlag);
    EXPECT_EQ(a.pitch, b.pitch);
    EXPECT_EQ(a.pitchOctaves, b.pitchOctaves);
    EXPECT_EQ(a.triggerWord, b.triggerWord);
    EXPECT_EQ(a.lfos[5].waveform, b.lfos[5].waveform);
    EXPECT_EQ(a.envelopes[1].auxFlag, b.envelopes[1].auxFlag);
    EXPECT_EQ(a.envelopes[2].attackShape, b.envelopes[2].attackShape);
    // This has to be an ASSERT: the loop below tests only a's end, and with fewer connections in b
    // it would step past b's end. The curves are not compared in the loop; the write and read test
    // checks one value and then the bytes.
    ASSERT_EQ(a.connections.size(), b.connections.size());
    for (auto ia = a.connections.begin(), ib = b.connections.begin(); ia != a.connections.end();
         ++ia, ++ib) {
        EXPECT_EQ(ia->first, ib->first);
        EXPECT_EQ(ia->second->source, ib->second->source);
        EXPECT_EQ(ia->second->amount, ib->second->amount);
        EXPECT_EQ(ia->second->bipolar, ib->second->bipolar);
        EXPECT_EQ(ia->second->curveSelector, ib->second->curveSelector);
    }
}

TEST(SamplerZoneChunk, EveryFieldIsKeptAcrossWriteAndRead)
{
    SamplerZone source;
    Fill(source);
    const std::string bytes = Written(source);
    EXPECT_EQ(U32(bytes, 0), QRVFileTypes::SZNE_CHUNK);
    EXPECT_EQ(U32(bytes, 8), 7u);

    SamplerZone read;
    Read(bytes, read);
    ExpectSameZone(source, read);
    // A zone holds pointers to its connections in destConnections and in its envelopes, besides
    // the connections themselves. Reading builds new connections, so these pointers have to be set
    // to the new zone's own.
    EXPECT_EQ(read.destConnections[2], read.GetConnection(2));
    EXPECT_EQ(read.envelopes[0].releaseConnection, read.GetConnection(10));
    EXPECT_EQ(read.GetConnection(10)->curve[127], 1.0f);
    // Written again, the bytes are the same.
    EXPECT_EQ(Written(read), bytes);
}

// Saving runs on the UI thread while voices read the zone: writing it
// changes nothing in it, and the bytes are what they were.
TEST(SamplerZoneChunk, WritingChangesNothingInTheZone)
{
    SamplerZone zone;
    Fill(zone);
    zone.triggerWord = 0x7;     // low bits the file does not keep
    zone.pitch = 12345 * 65536;  // as the voices play it now
    // 12345 cents is far beyond the 1200 a tune can reach, so a writer that worked out the pitch
    // again, or limited it, on its way to the file would be seen in the checks below.
    const std::string before = Written(zone);
    EXPECT_EQ(zone.triggerWord, 0x7u);
    EXPECT_EQ(zone.pitch, 12345 * 65536);
    EXPECT_EQ(Written(zone), before);
}

TEST(SamplerZoneChunk, StoredFormsOfTheConvertedFields)
{
    SamplerZone z;
    z.SetParamValue(8, 0.25);
    z.SetParamValue(88, 50);
    z.SetParamValue(53, 2);
    z.SetParamValue(54, 5);
    z.SetParamValue(96, 1);
    z.SetParamValue(97, 1);
    const std::string b = Written(z);
    const size_t body = BodyStart(b);
    float f;
    std::memcpy(&f, b.data() + body + kGainAt, 4);
    EXPECT_FLOAT_EQ(f, 0.25f);
    std::memcpy(&f, b.data() + body + kPanAt, 4);
    EXPECT_FLOAT_EQ(f, 0.5f);
    EXPECT_EQ(int32_t(U32(b, body + 16)), 128);  // key tracking in its user units
    // Coarse and fine tune share one field in cents: 2 semitones and 5 cents are 2 * 100 + 5 =
    // 205.
    EXPECT_EQ(int32_t(U32(b, body + kPitchAt)), 205);
    // The low bits hold the trigger type as a bit number: type 1 sets bit 1, value 2, and type 0
    // further down sets bit 0, value 1. They are added to the stored word only, so the zone's own
    // triggerWord stays plain kUp.
    EXPECT_EQ(U32(b, body + kWordAt), uint32_t(Trigger::kUp) | 2u);  // release trigger: bit 1
    EXPECT_EQ(U32(b, body + kEnvelopeCountAt), 3u);
    EXPECT_EQ(U32(b, body + kLfoCountAt), 7u);
    EXPECT_EQ(z.triggerWord, uint32_t(Trigger::kUp));

    z.SetParamValue(96, 0);
    // The body offset found earlier still holds, because it depends only on the length of the name
    // and that has not changed.
    EXPECT_EQ(U32(Written(z), body + kWordAt), uint32_t(Trigger::kUp) | 1u);
    z.SetParamValue(8, 0.0);
    // The temporary string lives until the end of the full expression, so its data is still there
    // while memcpy reads it. In memory a gain of 0 is a marker value rather than a logarithm; in
    // the file it has to be a true 0.
    std::memcpy(&f, Written(z).data() + body + kGainAt, 4);
    EXPECT_EQ(f, 0.0f);
}

TEST(SamplerZoneChunk, CutoffAndResonanceAreBoundedOnReading)
{
    struct Case {
        float cutoff, resonance;
        float readCutoff, readResonance;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bounds are 20 to 20000 Hz and 0 to 24 dB. Infinities go to the bound on their side. A
    // NaN compares false with everything and would slip through a plain min and max in the wrong
    // order; here it has to end at the lower bound.
    const Case cases[] = {
        {50000, 30, 20000, 24}, {10, -3, 20, 0},  {1000, 12, 1000, 12},
        {nan, nan, 20, 0},      {inf, inf, 20000, 24}, {-inf, -inf, 20, 0},
    };
    SamplerZone source;
    const std::string good = Written(source);
    const size_t body = BodyStart(good);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cutoff) + " Hz " + std::to_string(c.resonance) + " dB");
        std::string b = good;
        Put(b, body + kCutoffAt, c.cutoff);
        Put(b, body + kResonanceAt, c.resonance);
        SamplerZone z;
        Read(b, z);
        EXPECT_EQ(z.filterFrequency, c.readCutoff);
        EXPECT_EQ(z.filterResonance, c.readResonance);
    }
}

// Every float of the chunk that is not finite takes the field's default.
TEST(SamplerZoneChunk, FloatsThatAreNotNumbersTakeTheirDefaults)
{
    SamplerZone source;
    Fill(source);
    std::string b = Written(source);
    const size_t body = BodyStart(b);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The gaps in this list are other kinds of field: 16 is the key tracking integer, 76 to 84 are
    // the counts and 100 is the tune in whole cents. Cutoff and resonance are left out because a
    // NaN there takes the lower bound, as the test above shows.
    for (size_t at : {size_t(0), size_t(4), size_t(8), size_t(12), size_t(20), size_t(24), size_t(28),
                      size_t(32), size_t(36), size_t(40), size_t(44), size_t(48), size_t(52),
                      kPanAt, size_t(88), size_t(92), size_t(96), size_t(124), size_t(128),
                      size_t(132), size_t(136), size_t(140), size_t(154), kPortamentoAt})
        Put(b, body + at, nan);
    SamplerZone z;
    Read(b, z);
    SamplerZone defaults;
    for (int id : {8, 11, 12, 13, 18, 35, 36, 39, 40, 41, 46, 61, 65, 66, 67, 72, 88, 90, 206, 222})
        EXPECT_EQ(z.GetParamValue(id), defaults.GetParamValue(id)) << "id " << id;
    for (float o : z.pitchOctaves)
        EXPECT_EQ(o, 0.0f);
    EXPECT_EQ(z.pitch, (300 - 17) * 65536);  // the octave fields count as 0
}

TEST(SamplerZoneChunk, OlderVersionsReadWhatTheyHold)
{
    SamplerZone source;
    Fill(source);
    const std::string current = Written(source);
    for (int version = 0; version <= 6; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        SamplerZone z;
        // The chunks behind "SZNE" stay in their current form in each round; only the "SZNE" body
        // gets shorter. The connection count at 76 lies within even the version 0 body, so both
        // connections are read each time.
        Read(AsVersion(current, version), z);
        EXPECT_EQ(z.GetParamValue(27), 2500);
        EXPECT_EQ(z.connections.size(), 2u);
        // A field beyond the end of an older body keeps the value of a fresh zone, and for ids 98,
        // 99 and 79 that is -1, not 0.
        EXPECT_EQ(z.GetParamValue(97), version >= 1 ? 3.0 : 0.0);
        EXPECT_EQ(z.GetParamValue(98), version >= 1 ? 9.0 : -1.0);
        // Version 3 adds five bytes, 140 to 144: the float of id 90 and then the one byte of id
        // 89.
        EXPECT_EQ(z.GetParamValue(89), version >= 3 ? 1.0 : 0.0);
        // The trigger word marks a trigger type other than note-on.
        EXPECT_EQ(z.GetParamValue(96), version >= 4 ? 2.0 : version >= 1 ? 1.0 : 0.0);
        EXPECT_EQ(z.GetParamValue(79), version >= 4 ? 12.0 : -1.0);
        EXPECT_EQ(z.playFlag, version >= 5 ? 1 : 0);
        EXPECT_EQ(z.GetParamValue(222), version >= 6 ? 0.5 : 0.0);
    }
}

TEST(SamplerZoneChunk, AVersionOnePitchSplitsIntoCoarseAndFine)
{
    SamplerZone source;
    std::string b = AsVersion(Written(source), 1);
    Put(b, BodyStart(b) + kPitchAt, int32_t(1250));
    SamplerZone z;
    Read(b, z);
    EXPECT_EQ(z.GetParamValue(53), 12.0);
    EXPECT_EQ(z.GetParamValue(54), 50.0);
    EXPECT_EQ(z.coarseTune, 1200);
    // The pitch is limited to an octave as every other way of setting it
    // is, so the file plays the same once saved in the current version.
    EXPECT_EQ(z.pitch, 1200 * 65536);
    SamplerZone saved;
    Read(Written(z), saved);
    EXPECT_EQ(saved.pitch, z.pitch);

    Put(b, BodyStart(b) + kPitchAt, int32_t(-1250));
    SamplerZone negative;
    Read(b, negative);
    // The split rounds toward zero, so -1250 becomes -12 semitones and -50 cents. Rounding down
    // would give -13 and +50, the same sum but other values in the two fields.
    EXPECT_EQ(negative.coarseTune, -1200);
    EXPECT_EQ(negative.fineTune, -50);
}

TEST(SamplerZoneChunk, ANewerVersionKeepsWhatItKnowsAndSkipsTheRest)
{
    SamplerZone source;
    Fill(source);
    std::string b = Written(source);
    const size_t szneEnd = 8 + U32(b, 4);
    // The extra bytes go at the very end of the "SZNE" chunk and its size grows with them. The
    // reader has to use that size to reach "ZONE"; if it went on from the last field it knows, it
    // would take these five bytes for the next chunk id.
    b.insert(szneEnd, "\x01\x02\x03\x04\x05", 5);
    Put(b, 4, uint32_t(U32(b, 4) + 5));
    Put(b, 8, int32_t(9));
    SamplerZone z;
    Read(b, z);
    ExpectSameZone(source, z);
}

TEST(SamplerZoneChunk, TooManyEnvelopesOrLFOsAreAFormatError)
{
    SamplerZone source;
    const std::string good = Written(source);
    const size_t body = BodyStart(good);
    struct Case {
        size_t at;
        int32_t count;
    };
    // A zone has room for 3 envelopes and 7 LFOs, so 4 and 8 are the first counts that would run
    // past the arrays. The negative and huge counts have to be refused before they serve as a loop
    // bound or a size.
    const Case cases[] = {{kEnvelopeCountAt, 4}, {kLfoCountAt, 8}, {kEnvelopeCountAt, -1},
                          {kLfoCountAt, 1 << 30}, {kConnectionCountAt, -1},
                          {kConnectionCountAt, 1000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + " at " + std::to_string(c.at));
        std::string b = good;
        Put(b, body + c.at, c.count);
        // A padding of chunks does not make the count believable.
        b += std::string(200, '\0');
        SamplerZone z;
        std::stringstream s(b);
        try {
            z.Serialize(&s, false);
            // Reached only if the read succeeds. An exception of another type is not caught below
            // and fails the test as well.
            ADD_FAILURE() << "read";
        } catch (const FileIOException& e) {
            EXPECT_STREQ(e.what(), "Error in file format");
        }
    }
}

TEST(SamplerZoneChunk, FewerEnvelopesAndLFOsLeaveTheRestAtTheirDefaults)
{
    SamplerZone source;
    Fill(source);
    std::string b = Written(source);
    // Drop the filter envelope and LFOs 4-6 from the run.
    SamplerZone one;
    const std::string envl = std::string("ENVL");
    // The envelopes are stored in index order, so the third "ENVL" belongs to envelopes[2]. Each
    // search starts 4 bytes on, past the id just found. The chunk is 8 bytes of id and size plus
    // the size it states.
    size_t at = b.find(envl);
    for (int i = 0; i < 2; ++i)
        at = b.find(envl, at + 4);
    const size_t filterEnvelope = at;
    const size_t filterEnvelopeEnd = at + 8 + U32(b, at + 4);
    b.erase(filterEnvelope, filterEnvelopeEnd - filterEnvelope);
    // Searched for only after the envelope is gone, since the erase moved everything behind it.
    // Four steps on from LFO 0 is LFO 4, and erasing up to "SAMP" takes out 4, 5 and 6 in one
    // piece.
    size_t lfo = b.find("LFOS");
    for (int i = 0; i < 4; ++i)
        lfo = b.find("LFOS", lfo + 4);
    const size_t samp = b.find("SAMP");
    b.erase(lfo, samp - lfo);
    const size_t body = BodyStart(b);
    // The counts have to match the chunks that are left, 2 envelopes and LFOs 0 to 3; otherwise
    // the reader would expect an "ENVL" where an "LFOS" stands.
    Put(b, body + kEnvelopeCountAt, int32_t(2));
    Put(b, body + kLfoCountAt, int32_t(4));
    SamplerZone z;
    Read(b, z);
    EXPECT_EQ(z.GetParamValue(3), source.GetParamValue(3));
    EXPECT_EQ(z.GetParamValue(56), source.GetParamValue(56));
    EXPECT_EQ(z.envelopes[2].attackShape, EnvelopeParams().attackShape);
    EXPECT_NEAR(z.lfos[3].rate, source.lfos[3].rate, 64);
    EXPECT_EQ(z.lfos[5].waveform, LFOParams().waveform);
}

TEST(SamplerZoneChunk, ReadingWithAManagerJoinsTheGroup)
{
    SamplerZone source;
    Fill(source);
    const std::string b = Written(source);
    TriggerManager manager;
    SamplerZone z;
    // The manager is set before reading, because joining the group is part of the read. It is also
    // declared before the zone, so it is destroyed after the zone that points to it.
    z.SetTriggerManager(&manager);
    Read(b, z);
    ASSERT_EQ(manager.triggers.count(9), 1u);
    EXPECT_EQ(manager.triggers.at(9)->mode, uint32_t(Trigger::kPingPong));
    EXPECT_EQ(manager.triggers.at(9)->members, (std::map<int, unsigned>{{4, 1}}));
    // Read again into the same zone: still one use.
    Read(b, z);
    // The map counts uses for each member. The second read has to give up the first use before it
    // takes the new one, or member 4 would stand at 2.
    EXPECT_EQ(manager.triggers.at(9)->members, (std::map<int, unsigned>{{4, 1}}));
}

TEST(SamplerZoneChunk, AnotherChunkIsAnotherKindButADamagedChildIsAFormatError)
{
    SamplerZone source;
    std::string b = Written(source);
    std::string other = b;
    other[0] = 'P';
    SamplerZone z;
    std::stringstream s(other);
    EXPECT_THROW(z.Serialize(&s, false), QRVChunkTypeException);

    // The first byte behind the "SZNE" chunk. A wrong id at the start of the run means the data is
    // some other kind of chunk, and a caller can tell that by the exception type; a wrong id in
    // here means the zone itself is broken.
    const size_t zone = 8 + U32(b, 4);
    ASSERT_EQ(b.substr(zone, 4), "ZONE");
    b[zone] = 'X';
    std::stringstream damaged(b);
    SamplerZone y;
    try {
        y.Serialize(&damaged, false);
        ADD_FAILURE() << "read";
    } catch (const FileIOException& e) {
        EXPECT_STREQ(e.what(), "Error in file format");
    }
}

TEST(SamplerZoneChunk, EveryTruncationFails)
{
    SamplerZone source;
    Fill(source);
    const std::string good = Written(source);
    // Starts with an empty stream and goes up to one byte short of the whole run, so cuts inside
    // ids, sizes and data and cuts exactly between two chunks are all covered. The loop stops at
    // the first failure to keep the output short.
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE("length " + std::to_string(n));
        std::stringstream s(good.substr(0, n));
        SamplerZone z;
        EXPECT_THROW(z.Serialize(&s, false), std::runtime_error);
        if (HasFailure())
            return;
    }
}

// Damaged runs either read or fail with an engine error; whatever reads
// keeps its caches pointing at its own connections.
TEST(SamplerZoneChunk, RandomByteFlipsNeverCrash)
{
    SamplerZone source;
    Fill(source);
    const std::string good = Written(source);
    std::mt19937 random(20261212);
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string b = good;
        // One to three bits are flipped in each round. The generator has a fixed seed, so a round
        // that fails can be repeated by its number.
        const int flips = 1 + int(random() % 3);
        for (int f = 0; f < flips; ++f)
            b[random() % b.size()] ^= char(1u << (random() % 8));
        std::stringstream s(b);
        SamplerZone z;
        try {
            z.Serialize(&s, false);
            ++read;
        } catch (const std::runtime_error&) {
            // Only runtime errors count as a clean refusal; any other exception leaves the test
            // and fails it.
            continue;
        }
        for (int d = 0; d < SamplerZone::kNumCachedDestinations; ++d)
            EXPECT_EQ(z.destConnections[size_t(d)], z.GetConnection(d));
        EXPECT_EQ(z.envelopes[0].attackConnection, z.GetConnection(6));
        EXPECT_TRUE(z.filterFrequency >= 20.0f && z.filterFrequency <= 20000.0f);
        EXPECT_TRUE(z.filterResonance >= 0.0f && z.filterResonance <= 24.0f);
        EXPECT_GE(z.pitch, -1200 * 65536);
        EXPECT_LE(z.pitch, 1200 * 65536);
        if (HasFailure())
            return;
    }
    // Both outcomes have to occur. If no damaged run were read, the checks on the zone above would
    // never have run; if all were, no damage would have been noticed.
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 3000);
}

} // namespace

// A stored pan or gain that reads cleanly is written back in the form it
// will keep: reading and writing that again changes no byte, so a state
// saved and restored over and over does not creep (the pan used to lose a
// unit on every trip: 0x3e0000be, 0x3e0000bd, 0x3e0000bc, ...).
TEST(SamplerZoneChunk, ConvertedFieldsSettleAfterOneTrip)
{
    SamplerZone z;
    const std::string fresh = Written(z);
    const size_t body = BodyStart(fresh);
    const uint32_t bits[] = {0x3e0000beu, 0x3e0000bdu, 0xbe0000beu, 0x3effffffu, 0xbeffffffu,
                             0x3a83126fu, 0x33d6bf95u, 0x3f000001u, 0x3dcccccdu};
    for (size_t field : {kPanAt, kGainAt}) {
        for (uint32_t b : bits) {
            SCOPED_TRACE(::testing::Message() << field << " " << std::hex << b);
            std::string stored = fresh;
            float f;
            std::memcpy(&f, &b, 4);
            // A gain is not negative, so the sign is dropped, and the factor 4 moves the patterns
            // into another range: the first one, just over 0.125, becomes just over 0.5.
            if (field == kGainAt)
                f = std::fabs(f) * 4.0f;
            Put(stored, body + field, f);
            SamplerZone once;
            Read(stored, once);
            // The first trip may change the stored value, since it passes through the zone's own
            // units, and that is not compared. Only the second trip has to reproduce the bytes.
            const std::string first = Written(once);
            SamplerZone twice;
            Read(first, twice);
            EXPECT_EQ(Written(twice), first);
        }
    }
}
