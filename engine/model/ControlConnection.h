// Modulation connections: one source (a controller, the note's key or
// velocity, pitch bend, pressure, an instrument LFO, or one of the voice's
// own envelopes and LFOs), shaped (controller range clamp, inversion,
// bipolar offset or a 128-point curve), scaled by an amount and fed to one
// destination of the voice. Zones hold them; voices evaluate them once per
// control block through EvaluateConnection, reading their sources through
// ConnectionSources. Stored as chunk "CCON".
//
// Threads: evaluation on the audio thread; editing and serialisation on the
// UI thread while rendering is held off.
#pragma once

#include "engine/io/Serializable.h"

#include <cstdint>
#include <iosfwd>

namespace corvane {

struct ChannelControls;

// Source ids.
namespace ConnectionSource {
constexpr int32_t kLastController = 119;    // 0-119: channel controllers
constexpr int32_t kKey = 120;               // the note's key
constexpr int32_t kPlayedKey = 121;         // the note's key plus the channel's key offset
constexpr int32_t kVelocity = 122;
constexpr int32_t kPitchBend = 123;         // the channel's bend, in cents
constexpr int32_t kChannelPressure = 124;
constexpr int32_t kPolyPressure = 125;      // of the note's key
constexpr int32_t kInstrumentLFO1 = 126;    // 126-129: instrument LFOs 1-4
constexpr int32_t kEnvelope1 = 130;         // 130-132: the voice's envelopes
constexpr int32_t kVoiceLFO1 = 133;         // 133-139: the voice's LFOs
constexpr int32_t kLastModulator = 139;     // 140 and up: constant 1.0
} // namespace ConnectionSource

class ControlConnectionParams {
public:
    static constexpr int kCurvePoints = 128;
    static constexpr int32_t kNoCurve = -1;
    static constexpr int32_t kStoredCurve = 0;

    int32_t source = -1;           // source id; negative gives the constant 1.0
    int32_t destination = 0;       // interpreted by the voice that owns the zone
    double amount = 0.0;           // final scale of the output
    bool bipolar = false;          // map 0..1 to -1..+1 (only without a curve)
    double minimum = 0.0;          // lower clamp of a controller source, 0-127
    double maximum = 127.0;        // upper clamp of a controller source, 0-127
    bool invert = false;           // use 1 - value
    int32_t curveSelector = kNoCurve;  // -1 none; 0 stored with the connection; others supplied by the builder
    float curve[kCurvePoints] = {};    // output for each of 128 input steps
};

// What a connection reads from the voice evaluating it. Both voice kinds
// provide it (the Voice base answers the note and channel parts).
// Audio thread.
class ConnectionSources {
public:
    // The note's channel; null reads controllers, bend and pressure as 0.
    virtual const ChannelControls* GetSourceChannel() const = 0;
    virtual int GetSourceNoteKey() const = 0;    // the MIDI note's key
    virtual int GetSourcePlayedKey() const = 0;  // plus the channel's key offset
    virtual int GetSourceVelocity() const = 0;
    // Sources 126-139: the current output (0..1) of instrument LFO 1-4, the
    // voice's envelopes 1-3 and its LFOs 1-7; 0 for one the voice lacks.
    virtual double GetModulatorValue(int source) const = 0;

protected:
    ~ConnectionSources() = default;
};

// The connection's current output for one voice: the source value, then
// invert, then either the curve (bipolar not applied) or the bipolar map,
// times amount. A negative source gives amount as it stands. The curve is
// read at trunc(value x 127) clamped to 0..127, so sources outside 0..1
// (bend in cents, an inverted bend) stay on the curve.
double EvaluateConnection(const ControlConnectionParams& connection,
                          const ConnectionSources& sources);
// The same value before the amount: 1.0 for a negative source.
double ConnectionValue(const ControlConnectionParams& connection,
                       const ConnectionSources& sources);

class ControlConnection : public velmora::Serializable, public ControlConnectionParams {
public:
    static constexpr int32_t CHUNK_VERSION = 2;

    // Destinations of a sample zone's connections: 0-4 are read by the
    // voice's control update, 5-10 replace the amplitude envelope's stage
    // values.
    enum ControlDestination : int32_t {
        kDestGain = 0,
        kDestPan = 1,
        kDestFilterFrequency = 2,
        kDestFilterResonance = 3,
        kDestPitch = 4,
        kDestAmpEnvDelay = 5,
        kDestAmpEnvAttack = 6,
        kDestAmpEnvHold = 7,
        kDestAmpEnvDecay = 8,
        kDestAmpEnvSustain = 9,
        kDestAmpEnvRelease = 10,
    };

    ControlConnection() = default;
    // Copies every field, the curve included.
    explicit ControlConnection(const ControlConnectionParams* params);
    ControlConnection(const ControlConnection&) = default;
    ControlConnection& operator=(const ControlConnection&) = default;
    virtual ~ControlConnection() = default;

    void SetParams(const ControlConnectionParams& params);
    const ControlConnectionParams& GetParams() const { return *this; }

    // Chunk "CCON" version 2: source, destination (u32), amount (double),
    // bipolar (u32, 1 is true), minimum, maximum (doubles), a reserved i32;
    // invert (u32) from version 1; the curve selector (i32) from version 2,
    // followed for selector 0 by a point count and (index, value) pairs.
    // A count the chunk cannot hold is "Error in file format"; a failed read
    // changes nothing.
    void Serialize(std::iostream* stream, bool write) override;
};

} // namespace corvane
