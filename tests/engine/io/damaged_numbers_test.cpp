// Every float and double an instrument file holds, in every record that holds
// one: a NaN or an infinity there reads as the field's default, whatever the
// object held before, and leaves every other field as stored.
#include "engine/model/ControlConnection.h"
#include "engine/model/Instrument.h"
#include "engine/model/PerformanceGroup.h"
#include "engine/modulation/Envelope.h"
#include "engine/modulation/LFO.h"

#include "engine/chunk_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace corvane;

namespace {

struct Field {
    size_t offset;  // from the chunk's first byte
    bool isDouble;
};

// A record: its bytes as a default object writes them, the float fields
// in them, and a round trip (read bytes into an object, write it again)
// that starts from an object which first read `before`.
struct Record {
    const char* name;
    std::function<std::string()> defaultBytes;
    std::function<std::string(const std::string& before, const std::string& bytes)> reread;
    std::vector<Field> fields;
};

template <typename T> std::string DefaultBytes(std::function<void(T&)> setUp = {})
{
    T object;
    if (setUp)
        setUp(object);
    return kivtest::Written(object);
}

template <typename T>
std::string Reread(const std::string& before, const std::string& bytes,
                   std::function<void(T&)> setUp = {})
{
    T object;
    if (setUp)
        setUp(object);
    kivtest::ReadFrom(object, before);
    kivtest::ReadFrom(object, bytes);
    return kivtest::Written(object);
}

template <typename T> Record Make(const char* name, std::vector<Field> fields,
                                  std::function<void(T&)> setUp = {})
{
    return Record{name, [setUp] { return DefaultBytes<T>(setUp); },
                  [setUp](const std::string& before, const std::string& bytes) {
                      return Reread<T>(before, bytes, setUp);
                  },
                  std::move(fields)};
}

std::vector<Field> Floats(size_t first, int count)
{
    std::vector<Field> out;
    for (int i = 0; i < count; ++i)
        out.push_back({first + size_t(i) * 4, false});
    return out;
}

std::vector<Record> Records()
{
    std::vector<Record> records;
    // ENVL: sustain, six times, two key scales, enabled, nine modulations.
    std::vector<Field> envelope = Floats(12, 9);
    for (const Field& f : Floats(49, 9))
        envelope.push_back(f);
    records.push_back(Make<EnvelopeParams>("ENVL", envelope));
    // LFOS: delay, fade, rate, waveform, sync, sync factor, retrigger, its factor.
    records.push_back(Make<LFOParams>("LFOS", {{12, false}, {16, false}, {20, false},
                                               {32, false}, {40, false}}));
    // INST (empty name): counts, then volume and pan as doubles.
    records.push_back(Make<Instrument>("INST", {{24, true}, {32, true}}));
    // PERF named "Keys": id, parent, default, then the bounds as doubles.
    records.push_back(Make<PerformanceGroup>("PERF", {{29, true}, {37, true}},
                                             [](PerformanceGroup& g) { g.name = "Keys"; }));
    // CCON with a stored curve: amount, minimum, maximum, then 128 points,
    // each after its index.
    std::vector<Field> connection = {{20, true}, {32, true}, {40, true}};
    for (size_t i = 0; i < size_t(ControlConnectionParams::kCurvePoints); ++i)
        connection.push_back({64 + 8 * i + 4, false});
    records.push_back(Make<ControlConnection>(
        "CCON", connection,
        [](ControlConnection& c) { c.curveSelector = ControlConnectionParams::kStoredCurve; }));
    return records;
}

std::string Patched(std::string bytes, const Field& f, double value)
{
    if (f.isDouble) {
        std::memcpy(&bytes[f.offset], &value, 8);
    } else {
        const float v = float(value);
        std::memcpy(&bytes[f.offset], &v, 4);
    }
    return bytes;
}

// The first byte where two byte runs differ, for a readable failure.
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b)
{
    if (a == b)
        return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return ::testing::AssertionFailure()
           << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << i;
}

TEST(DamagedNumbers, EveryFloatFieldOfEveryRecordReadsAsItsDefault)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double bad[] = {nan, -nan, inf, -inf};
    for (const Record& record : Records()) {
        SCOPED_TRACE(record.name);
        const std::string defaults = record.defaultBytes();
        ASSERT_EQ(defaults.substr(0, 4), record.name);
        // Every field first holds another number, so a default has to be
        // chosen, not kept.
        std::string other = defaults;
        for (const Field& f : record.fields) {
            ASSERT_LE(f.offset + (f.isDouble ? 8 : 4), defaults.size());
            other = Patched(other, f, 0.375);
        }
        ASSERT_TRUE(SameBytes(record.reread(other, defaults), defaults));
        ASSERT_FALSE(SameBytes(record.reread(defaults, other), defaults));
        for (const Field& f : record.fields) {
            for (double value : bad) {
                SCOPED_TRACE(testing::Message() << "offset " << f.offset << " value " << value);
                EXPECT_TRUE(SameBytes(record.reread(other, Patched(defaults, f, value)), defaults));
            }
        }
    }
}

} // namespace
