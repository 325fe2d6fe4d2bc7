// The resonator zone's chunk run: "PZNE" (versions 0-3) with "ZONE", the
// channels' "ENVL", "LFOS" and transients ("PTRN" + "SDAT"), and the two
// layers' "SZNE" runs; older versions, damaged counts and numbers.
#include "engine/resonator/TavelinZone.h"

#include "engine/chunk_bytes.h"
#include "engine/core/EngineErrors.h"
#include "engine/instrument_fixtures.h"
#include "engine/resonator/TavelinTransient.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace corvane;
using namespace kivtest;

namespace {

// Offsets in the bytes of an unnamed zone's run ("PZNE" header 12 bytes,
// then the name's length).
constexpr size_t kSizeAt = 4;
constexpr size_t kVersionAt = 8;
// From here on the offsets hold for an empty name only. A name of n bytes moves them up by n, so
// tests that patch a run at these places use an unnamed zone or add the length.
constexpr size_t kChannelCountAt = 36;
constexpr size_t kEnvelopeCountAt = 40;
constexpr size_t kLfoCountAt = 44;
constexpr size_t kTune1At = 48;
constexpr size_t kTune2At = 52;
constexpr size_t kPitchAt = 56;
constexpr size_t kPortamentoAt = 72;
constexpr size_t kFirstRecordAt = 100;
constexpr size_t kRecordBytes = 117;
constexpr size_t kTransientCountInRecord = 73;
// The fields of later versions stand behind the older ones and not inside the records: 24 bytes a
// channel from 802, 4 bytes a channel from 946, then four floats for the whole zone from 970 to
// 986. An older body is therefore a plain prefix of a newer one.
constexpr size_t kV1RowsAt = kFirstRecordAt + 6 * kRecordBytes;
constexpr size_t kV2RowsAt = kV1RowsAt + 6 * 24;
constexpr size_t kV3FieldsAt = kV2RowsAt + 6 * 4;
constexpr size_t kBodyEnd = kV3FieldsAt + 16;

// Copies bytes because fields need not be aligned: channel 0's transient count is at 173. It
// overwrites in place and checks no bounds, so the field must already exist. Callers name T to fix
// the width written.
template <typename T> void Put(std::string& b, size_t at, T v) { std::memcpy(b.data() + at, &v, sizeof v); }

// The run of a zone written as an older version: the tail the older version
// lacks is cut from the body.
std::string AsVersion(const std::string& run, int version)
{
    size_t keep = kBodyEnd;
    if (version < 3)
        keep = kV3FieldsAt;
    if (version < 2)
        keep = kV2RowsAt;
    if (version < 1)
        keep = kV1RowsAt;
    // Joins the shortened body to the chunks behind it, which are the same in these versions. The
    // cut is at fixed offsets, so the run must come from an unnamed zone.
    std::string b = run.substr(0, keep) + run.substr(kBodyEnd);
    // The size leaves out the 8 bytes of tag and size: a version 0 body ending at 802 stores 794.
    // A stale size would make the reader take the next chunks for body.
    Put<uint32_t>(b, kSizeAt, uint32_t(keep - 8));
    Put<uint32_t>(b, kVersionAt, uint32_t(version));
    return b;
}

TEST(TavelinZoneChunk, TheDefaultUnnamedZoneHasItsSize)
{
    TavelinZone z;
    const std::string run = Written(z);
    EXPECT_EQ(run.substr(0, 4), "PZNE");
    // The body ends at 986, less 8 for tag and size. The chunks that follow have sizes of their
    // own and are not counted.
    EXPECT_EQ(ReadAt<uint32_t>(run, kSizeAt), 978u);
    EXPECT_EQ(ReadAt<uint32_t>(run, kVersionAt), 3u);
    EXPECT_EQ(ReadAt<int32_t>(run, kChannelCountAt), 6);
    EXPECT_EQ(ReadAt<int32_t>(run, kEnvelopeCountAt), 4);
    EXPECT_EQ(ReadAt<int32_t>(run, kLfoCountAt), 4);
    EXPECT_EQ(ReadAt<int32_t>(run, kPitchAt), 128);
    // Then "ZONE", 6 x (4 "ENVL" + 4 "LFOS"), and the two layers.
    EXPECT_EQ(run.substr(kBodyEnd, 4), "ZONE");
    size_t envelopes = 0, lfos = 0, layers = 0, transients = 0;
    for (size_t at = run.find("ENVL"); at != std::string::npos; at = run.find("ENVL", at + 4))
        ++envelopes;
    for (size_t at = run.find("LFOS"); at != std::string::npos; at = run.find("LFOS", at + 4))
        ++lfos;
    for (size_t at = run.find("SZNE"); at != std::string::npos; at = run.find("SZNE", at + 4))
        ++layers;
    for (size_t at = run.find("PTRN"); at != std::string::npos; at = run.find("PTRN", at + 4))
        ++transients;
    EXPECT_EQ(envelopes, 24u + 2 * 3);  // and the layers' three each
    EXPECT_EQ(lfos, 24u + 2 * 7);
    EXPECT_EQ(layers, 2u);
    EXPECT_EQ(transients, 0u);
}

TEST(TavelinZoneChunk, EverythingStoredReadsBackTheSame)
{
    std::unique_ptr<TavelinZone> z(MakeTavelinZone(3));
    z->SetPFiltParam(2, 198, 1);
    z->SetPFiltParam(2, 221, 1);
    z->SetPFiltParam(5, 196, 80);
    z->params[1]->setting178 = 9;
    z->SetParamValue(187, -1);
    z->SetParamValue(188, 33);
    const std::string run = Written(*z);
    TavelinZone back;
    ReadFrom(back, run);
    // Comparing the rewritten bytes covers every stored field at once, but a field that is neither
    // written nor read would pass; the checks of single values below guard against that.
    EXPECT_EQ(Written(back), run);
    EXPECT_EQ(back.name, "pz3");
    EXPECT_EQ(back.params[2]->envelopes[2].auxFlag, 1);
    EXPECT_EQ(back.params[1]->setting178, 9);
    EXPECT_EQ(back.layerCoarse2, -100.0f);
    EXPECT_EQ(back.layerFine2, 33.0f);
    // Parameter 187 counts semitones and 188 cents, so -1 and 33 give -100 + 33 = -67 cents, held
    // in units of 1/65536 cent.
    EXPECT_EQ(back.layerTune[1], -67 * 65536);
    ASSERT_EQ(back.params[0]->transients.size(), 1u);
    TavelinTransient* t = back.params[0]->transients[0];
    EXPECT_EQ(t->keyLo, 13);
    EXPECT_EQ(t->velHi, 90);
    ASSERT_NE(t->sampleData, nullptr);
    EXPECT_EQ(t->sampleData->GetFilePath(), "Trans/t3.wav");
    // Exactly one reference: the transient's.
    EXPECT_EQ(t->sampleData->refCount, 1);
    // The transient without data reads back with an empty description.
    ASSERT_EQ(back.params[4]->transients.size(), 1u);
    ASSERT_NE(back.params[4]->transients[0]->sampleData, nullptr);
    EXPECT_EQ(back.params[4]->transients[0]->sampleData->refCount, 1);
    EXPECT_TRUE(back.params[4]->transients[0]->sampleData->GetFilePath().empty());
    EXPECT_EQ(back.GetSampleData(1)->GetFilePath(), "Layers/b3.wav");
    // The stored transient count and the chunks that follow agree.
    EXPECT_EQ(ReadAt<int32_t>(run, kFirstRecordAt + 3 + kTransientCountInRecord), 1);
}

TEST(TavelinZoneChunk, AVersionTwoChunkSplitsTheStoredTune)
{
    TavelinZone z;
    std::string run = AsVersion(Written(z), 2);
    Put<int32_t>(run, kTune1At, -250);
    Put<int32_t>(run, kTune2At, 1234);
    TavelinZone back;
    ReadFrom(back, run);
    // Without the separate fields the parts come from the stored total. The coarse part is cut
    // toward zero to whole hundreds: -250 gives -200 and -50, where rounding down would give -300
    // and 50.
    EXPECT_EQ(back.layerCoarse1, -200.0f);
    EXPECT_EQ(back.layerFine1, -50.0f);
    EXPECT_EQ(back.layerTune[0], -250 * 65536);
    EXPECT_EQ(back.GetParamValue(185), -2.0);
    EXPECT_EQ(back.GetParamValue(186), -50.0);
    // Beyond an octave the total is limited; the parts are kept.
    EXPECT_EQ(back.layerCoarse2, 1200.0f);
    EXPECT_EQ(back.layerFine2, 34.0f);
    EXPECT_EQ(back.layerTune[1], 1200 * 65536);
}

TEST(TavelinZoneChunk, AVersionThreeChunkTakesItsCoarseAndFineFields)
{
    TavelinZone z;
    z.SetParamValue(185, 1);
    z.SetParamValue(186, 20);
    std::string run = Written(z);
    Put<int32_t>(run, kTune1At, -700);  // replaced by the fields
    // These two are the second layer's coarse and fine fields. Their sum of 1600 is limited to
    // 1200 in the total alone; the coarse part keeps its 900.
    Put<float>(run, kV3FieldsAt + 8, 900.0f);
    Put<float>(run, kV3FieldsAt + 12, 700.0f);
    TavelinZone back;
    ReadFrom(back, run);
    EXPECT_EQ(back.layerTune[0], 120 * 65536);
    EXPECT_EQ(back.layerCoarse2, 900.0f);
    EXPECT_EQ(back.layerTune[1], 1200 * 65536);
}

TEST(TavelinZoneChunk, OlderVersionsKeepTheDefaultsOfLaterFields)
{
    std::unique_ptr<TavelinZone> z(MakeTavelinZone(2));
    // MakeTavelinZone gives the zone a name, which would shift the places where AsVersion cuts.
    z->name.clear();
    z->SetPFiltParam(0, 120, 0.9);
    z->SetPFiltParam(0, 127, 40);
    const std::string run = Written(*z);
    for (int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        TavelinZone back;
        ReadFrom(back, AsVersion(run, version));
        EXPECT_EQ(back.params[0]->resonatorType, z->params[0]->resonatorType);
        // The zone was given values unlike the defaults, so a default here proves that the field
        // was not read. Parameter 127 is set in percent: 40 is stored as 0.4.
        EXPECT_EQ(back.params[0]->setting120, version >= 1 ? 0.9f : 0.22f);
        EXPECT_EQ(back.params[0]->setting127, version >= 1 ? 0.4f : 1.0f);
        EXPECT_EQ(back.params[3]->setting206, version >= 2 ? z->params[3]->setting206 : 0.0f);
        ASSERT_EQ(back.params[0]->transients.size(), 1u);
    }
}

TEST(TavelinZoneChunk, StoredPitchesSaturateInsteadOfOverflowing)
{
    struct Case {
        int32_t pitch, tune;
        int32_t expectPitch, expectTune;
    };
    const int32_t max = std::numeric_limits<int32_t>::max();
    const int32_t min = std::numeric_limits<int32_t>::min();
    // A pitch unit is 100 * 65536, so 128 gives 838860800, while 1000 would give 6553600000 and is
    // held at the 32-bit maximum. The tune is limited to 1200 either way before it is scaled, so
    // 40000 becomes 1200 * 65536.
    for (const Case& c : {Case{128, 5, 838860800, 5 * 65536}, Case{1000, 40000, max, 1200 * 65536},
                          Case{min, min, min, -1200 * 65536}, Case{max, max, max, 1200 * 65536}}) {
        SCOPED_TRACE(c.pitch);
        TavelinZone z;
        // Version 2 is needed for the tune: a version 3 chunk would replace it with its coarse and
        // fine fields.
        std::string run = AsVersion(Written(z), 2);
        Put<int32_t>(run, kPitchAt, c.pitch);
        Put<int32_t>(run, kTune1At, c.tune);
        TavelinZone back;
        ReadFrom(back, run);
        EXPECT_EQ(back.zonePitch, c.expectPitch);
        EXPECT_EQ(back.layerTune[0], c.expectTune);
    }
}

TEST(TavelinZoneChunk, FloatsThatAreNotNumbersTakeTheirDefaults)
{
    TavelinZone z;
    std::string run = Written(z);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Put<float>(run, kPortamentoAt, nan);
    Put<float>(run, kPortamentoAt + 4, inf);                // setting179
    Put<float>(run, kFirstRecordAt + 8, nan);               // setting107 of channel 0
    Put<float>(run, kFirstRecordAt + kRecordBytes + 109, -inf);  // inputGain of channel 1
    Put<float>(run, kV1RowsAt, nan);                        // setting120 of channel 0
    Put<float>(run, kV3FieldsAt, nan);                      // layerCoarse1
    TavelinZone back;
    ReadFrom(back, run);
    EXPECT_EQ(back.portamento, 0.0f);
    // Infinities are replaced like NaN, and by the field's own default, which is often not zero:
    // 0.125 here, 100 and 3 below.
    EXPECT_EQ(back.setting179, 0.125f);
    EXPECT_EQ(back.params[0]->setting107, 100.0f);
    EXPECT_EQ(back.params[1]->inputGain, 3.0f);
    EXPECT_EQ(back.params[0]->setting120, 0.22f);
    EXPECT_EQ(back.layerCoarse1, 0.0f);
    // The total is built after the replacement; a NaN carried into it would have no defined
    // integer value.
    EXPECT_EQ(back.layerTune[0], 0);
}

TEST(TavelinZoneChunk, DamagedCountsAreFormatErrors)
{
    std::unique_ptr<TavelinZone> z(MakeTavelinZone(1));
    z->name.clear();
    const std::string run = Written(*z);
    struct Case {
        const char* what;
        size_t at;
        int32_t value;
    };
    // Counts fail in two ways. Some are impossible in themselves, negative or far beyond what the
    // run could hold: 1 << 30 channels of 117 bytes exceed 125 GB. Others are one too high, 2
    // transients for one stored or 5 envelopes for 4, so the reader meets a chunk of another kind
    // where it expects one more.
    for (const Case& c :
         {Case{"negative channels", kChannelCountAt, -1}, Case{"negative envelopes", kEnvelopeCountAt, -2},
          Case{"negative LFOs", kLfoCountAt, -1}, Case{"huge channels", kChannelCountAt, 1 << 30},
          Case{"huge envelopes", kEnvelopeCountAt, 1 << 30},
          Case{"negative transients", kFirstRecordAt + kTransientCountInRecord, -1},
          Case{"more transients than chunks", kFirstRecordAt + kTransientCountInRecord, 2},
          Case{"more envelopes than chunks", kEnvelopeCountAt, 5}}) {
        SCOPED_TRACE(c.what);
        std::string bad = run;
        Put<int32_t>(bad, c.at, c.value);
        TavelinZone back;
        EXPECT_EQ(ReadError(back, bad), std::string(errorStringInvalidFileFormat));
    }
}

TEST(TavelinZoneChunk, AnotherKindOfChunkIsReportedAsSuch)
{
    SamplerZone sampler;
    const std::string other = Written(sampler);
    TavelinZone z;
    std::stringstream s(other);
    // A foreign tag has its own exception type, apart from the format error of a damaged chunk, so
    // a caller can tell "not mine" from "broken".
    EXPECT_THROW(z.Serialize(&s, false), QRVChunkTypeException);
    // The registry tries the kinds in turn: a "PZNE" run is a resonator zone.
    TavelinZone source;
    source.name = "ring";
    std::stringstream run(Written(source));
    std::unique_ptr<Zone> read = ZoneKindRegistry::ReadZone(&run);
    ASSERT_NE(dynamic_cast<TavelinZone*>(read.get()), nullptr);
    EXPECT_EQ(read->name, "ring");
    // The reader must stop exactly at the end of the run, since whatever follows in a stream is
    // read from there.
    EXPECT_EQ(run.tellg(), std::streampos(Written(source).size()));
}

TEST(TavelinZoneChunk, ATransientWithoutItsDataChunkFails)
{
    TavelinTransient t;
    t.SetSampleData(MakeSampleData("t.wav", 10, 44100));
    std::string run = Written(t);
    const size_t sdat = run.find("SDAT");
    ASSERT_NE(sdat, std::string::npos);
    TavelinTransient back;
    // A marker unlike the default of 0: if the reader stored fields before it had the data chunk
    // as well, the failed read would overwrite it.
    back.keyLo = 77;
    std::string cut = run.substr(0, sdat);
    EXPECT_NE(ReadError(back, cut), "no exception");
    EXPECT_EQ(back.keyLo, 77);  // nothing changed
    EXPECT_EQ(back.sampleData, nullptr);
    // Whole, it reads with one reference.
    ReadFrom(back, run);
    EXPECT_EQ(back.keyLo, 0);
    ASSERT_NE(back.sampleData, nullptr);
    EXPECT_EQ(back.sampleData->refCount, 1);
    EXPECT_EQ(back.sampleData->GetFilePath(), "t.wav");
}

// The chunks of a run, as (offset, length) pairs.
std::vector<std::pair<size_t, size_t>> ChunkSpans(const std::string& run)
{
    // Steps from header to header, 8 bytes plus the stored size, without looking inside: "PZNE"
    // gives 8 + 978 = 986. A step is at least 8 bytes, so the walk ends, and fewer than 8 bytes
    // left over are ignored.
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t at = 0; at + 8 <= run.size();) {
        const size_t length = 8 + ReadAt<uint32_t>(run, at + 4);
        spans.emplace_back(at, length);
        at += length;
    }
    return spans;
}

TEST(TavelinZoneChunk, ASeventhChannelIsReadAndDropped)
{
    TavelinZone z;
    // Channel 5 gets values of its own because the extra channel is a copy of channel 0. If the
    // reader stored the seventh over the last one, these would be gone.
    z.SetPFiltParam(5, 177, 4);
    z.SetPFiltParam(5, 109, 0.25);
    z.SetSampleData(1, MakeSampleData("Layers/x.wav", 10, 44100));
    const std::string run = Written(z);
    const auto spans = ChunkSpans(run);
    // "PZNE", "ZONE", 6 x 8 channel chunks, then the layers.
    ASSERT_GE(spans.size(), 2u + 48u + 2u);
    std::string body = run.substr(0, kBodyEnd);
    Put<int32_t>(body, kChannelCountAt, 7);
    const std::string record = run.substr(kFirstRecordAt, kRecordBytes);
    const std::string row1 = run.substr(kV1RowsAt, 24);
    const std::string row2 = run.substr(kV2RowsAt, 4);
    // A seventh row goes at the end of each of the three tables, not in one piece at the end of
    // the body. The body grows by 117 + 24 + 4 = 145 bytes to 1131, and the stored size becomes
    // 1123.
    std::string seven = body.substr(0, kV1RowsAt) + record + body.substr(kV1RowsAt, kV2RowsAt - kV1RowsAt) +
                        row1 + body.substr(kV2RowsAt, kV3FieldsAt - kV2RowsAt) + row2 +
                        body.substr(kV3FieldsAt);
    Put<uint32_t>(seven, kSizeAt, uint32_t(seven.size() - 8));
    // Spans 0 and 1 are "PZNE" and "ZONE". Eight chunks a channel follow, so channel 0 takes spans
    // 2 to 9 and the layers start at 2 + 48 = 50. This count holds because no channel has
    // transients.
    const size_t channelsStart = spans[2].first;
    const size_t layersStart = spans[50].first;
    const std::string channel0 = run.substr(channelsStart, spans[10].first - channelsStart);
    // The extra channel's chunks stand between the sixth channel and the layers. A reader that
    // dropped the record but not these chunks would take an "ENVL" for the first layer.
    seven += run.substr(spans[1].first, layersStart - spans[1].first) + channel0 + run.substr(layersStart);

    TavelinZone back;
    ReadFrom(back, seven);
    EXPECT_EQ(back.params[5]->resonatorType, 4);
    EXPECT_EQ(back.params[5]->envelopes[0].attackTime, z.params[5]->envelopes[0].attackTime);
    ASSERT_NE(back.GetSampleData(1), nullptr);
    EXPECT_EQ(back.GetSampleData(1)->GetFilePath(), "Layers/x.wav");
    // The same zone as the six-channel run gives.
    TavelinZone six;
    ReadFrom(six, run);
    const std::string again = Written(back);
    const std::string expected = Written(six);
    // This must stop the test before the comparison: std::mismatch with three iterators reads as
    // many bytes from the second string as the first one has.
    ASSERT_EQ(again.size(), expected.size());
    const auto diff = std::mismatch(again.begin(), again.end(), expected.begin());
    EXPECT_EQ(diff.first, again.end()) << "first difference at byte " << (diff.first - again.begin());
}

} // namespace
