/*
 * Turns one modulation source into a number for a voice and stores the connection's settings.
 * EvaluateConnection calls ConnectionValue, which fetches the raw source through SourceValue, then
 * shapes it; the amount is applied last. These functions keep no state, so one connection can
 * serve several voices. Serialize works on a local copy of the settings and puts it back only
 * after the chunk has been closed.
 */
#include "engine/model/ControlConnection.h"

#include "engine/io/QRVFileTypes.h"
#include "engine/model/ChannelControls.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Expects a source of 0 or more: a negative one would pass the controller test and index before
// the array. ConnectionValue filters those out first.
double SourceValue(const ControlConnectionParams& c, const ConnectionSources& sources)
{
    const ChannelControls* channel = sources.GetSourceChannel();
    const int s = c.source;
    if (s <= ConnectionSource::kLastController) {
        if (!channel)
            return 0.0;
        // The limits are in 0-127 units, so the 0..1 controller value is scaled up, clamped and
        // scaled back. With a minimum of 64, a controller at 0.25 gives 31.75, is raised to 64 and
        // returns about 0.504. The maximum is applied last and wins if the two cross.
        double v = channel->controllers[s] * 127.0;
        v = std::max(v, c.minimum);
        v = std::min(v, c.maximum);
        return v * (1.0 / 127.0);
    }
    switch (s) {
    case ConnectionSource::kKey:
        return sources.GetSourceNoteKey() * (1.0 / 127.0);
    case ConnectionSource::kPlayedKey:
        return sources.GetSourcePlayedKey() * (1.0 / 127.0);
    case ConnectionSource::kVelocity:
        return sources.GetSourceVelocity() * (1.0 / 127.0);
    case ConnectionSource::kPitchBend:
        return channel ? channel->pitchBend : 0.0;
    case ConnectionSource::kChannelPressure:
        return channel ? channel->channelPressure : 0.0;
    case ConnectionSource::kPolyPressure: {
        // The key indexes a 128-entry array, so one outside 0-127 reads as no pressure.
        const int key = sources.GetSourceNoteKey();
        if (!channel || key < 0 || key >= ChannelControls::kNumKeys)
            return 0.0;
        return channel->polyPressure[key];
    }
    default:
        break;
    }
    // Reached by ids 126-139, which the switch leaves to the voice. Higher ids fall through to the
    // constant.
    if (s <= ConnectionSource::kLastModulator)
        return sources.GetModulatorValue(s);
    return 1.0;
}

} // namespace

double ConnectionValue(const ControlConnectionParams& c, const ConnectionSources& sources)
{
    if (c.source < 0)
        return 1.0;
    double value = SourceValue(c, sources);
    // Inversion comes before the curve and the bipolar map, so both see the inverted value: 0.25
    // becomes 0.75, which the bipolar map turns into 0.5.
    if (c.invert)
        value = 1.0 - value;
    if (c.curveSelector != ControlConnectionParams::kNoCurve) {
        // Truncation selects the step at or below the value: 0.5 gives 63.5 and reads point 63.
        const double position = std::trunc(value * 127.0);
        int index = 0;
        // The range is tested before the cast because converting an out-of-range double to int is
        // undefined. A bend of 200 cents gives 25400 and reads point 127.
        if (position > 0.0)  // NaN stays at 0
            index = position >= 127.0 ? 127 : int(position);
        return double(c.curve[index]);
    }
    if (c.bipolar)
        value = 2.0 * value - 1.0;
    return value;
}

double EvaluateConnection(const ControlConnectionParams& c, const ConnectionSources& sources)
{
    if (c.source < 0)
        return c.amount;
    return ConnectionValue(c, sources) * c.amount;
}

ControlConnection::ControlConnection(const ControlConnectionParams* params)
{
    if (params)
        SetParams(*params);
}

void ControlConnection::SetParams(const ControlConnectionParams& params)
{
    static_cast<ControlConnectionParams&>(*this) = params;
}

void ControlConnection::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::CCON_CHUNK;
    chunkVersion = CHUNK_VERSION;  // what is written; restored after a read
    beginSerialization(stream, &fourcc, write);
    const int32_t version = chunkVersion;

    // Starting from the current settings means that fields an older version lacks keep their
    // present values.
    ControlConnectionParams f = GetParams();
    unsigned int storedSource = static_cast<unsigned int>(f.source);
    unsigned int storedDestination = static_cast<unsigned int>(f.destination);
    unsigned int storedBipolar = f.bipolar ? 1 : 0;
    unsigned int storedInvert = f.invert ? 1 : 0;
    int reserved = 0;

    // The fixed part takes 40 bytes: four 4-byte integers and three doubles. Invert and the curve
    // selector add 4 each, so version 2 needs 48 before any curve data.
    if (!write)
        CheckFitsInChunk(stream, 40 + (version >= 1 ? 4 : 0) + (version >= 2 ? 4 : 0), 1);
    ioData(stream, storedSource, write);
    ioData(stream, storedDestination, write);
    // A number that is none reads as the field's default.
    const ControlConnectionParams defaults;
    ioFinite(stream, f.amount, defaults.amount, write);
    ioData(stream, storedBipolar, write);
    ioFinite(stream, f.minimum, defaults.minimum, write);
    ioFinite(stream, f.maximum, defaults.maximum, write);
    ioData(stream, reserved, write);
    if (version >= 1)
        ioData(stream, storedInvert, write);
    if (version >= 2) {
        ioData(stream, f.curveSelector, write);
        if (f.curveSelector == kStoredCurve) {
            unsigned int count = kCurvePoints;
            ioData(stream, count, write);
            // Each point is a 4-byte index and a 4-byte float, so a full curve of 128 points needs
            // 1024 bytes.
            if (!write)
                CheckFitsInChunk(stream, count, 8);
            for (unsigned int i = 0; i < count; ++i) {
                int index = int(i);
                float point = write ? f.curve[i] : 0.0f;
                ioData(stream, index, write);
                ioFinite(stream, point, 0.0f, write);  // the points are 0 by default
                // Pairs with an index outside the curve are read past, which keeps the stream in
                // step. A repeated index takes the later value.
                if (!write && index >= 0 && index < kCurvePoints)
                    f.curve[index] = point;
            }
        }
    }
    endSerialization(stream, write);

    if (!write) {
        f.source = static_cast<int32_t>(storedSource);
        f.destination = static_cast<int32_t>(storedDestination);
        f.bipolar = storedBipolar == 1;
        if (version >= 1)
            f.invert = storedInvert == 1;
        SetParams(f);
    }
}

} // namespace corvane
