// A transient: a short sample with a key and velocity range that a
// resonator channel loads into its delay line when a note starts. The
// transient holds exactly one counted reference on its sample data.
//
// Stored as "PTRN" (version 1: keyLo, keyHi, velLo, velHi as i32) followed
// by its sample data's "SDAT"; the writer always writes an "SDAT" (an empty
// description for a transient without data), because the reader always
// reads one.
//
// Threads: built, read and edited on the UI (loading) thread while no voice
// plays the zone; voices read the ranges and the data on the audio thread.
// SetParamValue runs where the zone's parameter setters run and stores the
// ranges through StoreShared; GetParamValue may run on any thread.
#pragma once

#include "engine/io/Serializable.h"

#include <cstdint>
#include <iosfwd>

namespace corvane {

class SampleData;

class TavelinTransient : public velmora::Serializable,
                         public velmora::Identifier,
                         public velmora::RefCount {
public:
    static constexpr int32_t CHUNK_VERSION = 1;

    enum Param : int { kParamKeyHigh = 199, kParamKeyLow = 200, kParamVelHigh = 201, kParamVelLow = 202 };

    TavelinTransient() = default;
    // A new id, the same ranges, and sample data of its own: a copy of the
    // source's description, loaded at once at its stored rate (file I/O; UI
    // thread). A source without data gives a copy without data.
    TavelinTransient(const TavelinTransient& other);
    TavelinTransient& operator=(const TavelinTransient&) = delete;
    // Releases the sample data.
    ~TavelinTransient() override;

    // "PTRN" and then "SDAT". Reading replaces the ranges and the data only
    // when both chunks read whole.
    void Serialize(std::iostream* stream, bool write) override;

    // 199 keyHi, 200 keyLo, 201 velHi, 202 velLo; set truncates (a NaN is
    // refused). Other ids: 0.0 / false.
    virtual double GetParamValue(int id);
    virtual bool SetParamValue(int id, double value);

    // Takes a reference on data (null allowed), then releases the old data,
    // so that handing the same data again never frees it in between.
    void SetSampleData(SampleData* data);
    SampleData* GetSampleData() const { return sampleData; }

    // Whether the key and velocity fall inside both ranges (inclusive).
    bool Matches(int key, int velocity) const
    {
        return keyLo <= key && key <= keyHi && velLo <= velocity && velocity <= velHi;
    }

    int32_t keyLo = 0;
    int32_t keyHi = 127;
    int32_t velLo = 0;
    int32_t velHi = 127;
    SampleData* sampleData = nullptr;  // one counted reference held
};

} // namespace corvane
