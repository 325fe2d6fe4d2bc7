// The engine's filter interface: the voice filter and the resonator filter
// both answer it, so a voice can hold either behind one pointer.
//
// Threads: audio thread only (set-up happens while rendering is held off).
#pragma once

namespace corvane {

class IFilter {
public:
    // Parameter ids shared by every filter and by the zones' parameter tables.
    static constexpr int kParamType = 26;
    static constexpr int kParamFrequency = 27;  // Hz
    static constexpr int kParamQ = 28;

    virtual ~IFilter() = default;

    virtual void SetSampleRate(double rate) = 0;
    // Clears every delay and integrator state.
    virtual void Reset() = 0;
    virtual void SetParam(int id, double value) = 0;
    virtual double GetParam(int id) = 0;
    // Filters interleaved frames in place.
    virtual void Process(double* buffer, int frames, int channels) = 0;
};

}  // namespace corvane
