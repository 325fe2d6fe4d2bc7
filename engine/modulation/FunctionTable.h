// Waveform lookup tables read by a phase in cycles, without interpolation.
// Each table is a process-wide singleton, built once and never destroyed.
// SynthEngine's constructor builds all of them (BuildAll), so the audio
// thread only ever reads finished tables; Instance() is still safe to call
// from any thread (the first call builds the table under the language's
// one-time initialisation). The tables hold no state of their own.
//
//   SinTable  81,920 entries (1.25 periods of 65536), read at
//             trunc(phase x 65535 + 0.5); also Sine and Cosine
//   TriTable  65,536 entries, read at trunc(phase x 65535 + 0.5)
//   SqrTable  65,536 entries, read at trunc(phase x 65535 + 0.5)
//   SawTable  65,537 entries, read at trunc(phase x 65536 + 0.5)
//
// Only the sine is stored, and it is computed at build time (tools/sintable
// writes its entries into a source file), so a process does not spend its
// start-up on 81,920 sines; the triangle, square and saw entries are worked
// out from their index when read (the same arithmetic a stored table would
// have been filled with), which spares a megabyte and a half of memory.
//
// Indices are clamped to the table, so any phase (negative, past 1, NaN)
// reads a valid entry.
#pragma once

#include <cmath>
#include <cstddef>

namespace corvane {

class FunctionTable {
public:
    virtual ~FunctionTable() = default;
    // Any thread: the table's value at phase (cycles, nominally 0..1).
    virtual double NextValue(double phase) const = 0;

    size_t Size() const { return size_; }
    // Any thread: entry index (below Size()).
    virtual double Entry(size_t index) const = 0;

    // Builds every table now. Called when the engine is created.
    static void BuildAll();

protected:
    explicit FunctionTable(size_t size) : size_(size) {}
    FunctionTable(const FunctionTable&) = delete;
    FunctionTable& operator=(const FunctionTable&) = delete;

    // The index trunc(phase x scale + offset), clamped to the table.
    size_t Index(double phase, double scale, double offset) const
    {
        const double position = std::trunc(phase * scale + offset);
        if (!(position > 0.0))  // also NaN
            return 0;
        if (position >= double(size_ - 1))
            return size_ - 1;
        return size_t(position);
    }

private:
    size_t size_;
};

class SinTable final : public FunctionTable {
public:
    static constexpr size_t kEntries = 81920;
    static const SinTable* Instance();

    double NextValue(double phase) const override { return Sine(phase); }
    double Entry(size_t index) const override { return kValues[index]; }
    double Sine(double phase) const { return kValues[Index(phase, 65535.0, 0.5)]; }
    // A quarter period ahead; valid for phases 0..1 thanks to the extra
    // quarter period of entries.
    double Cosine(double phase) const { return kValues[Index(phase, 65535.0, 16384.5)]; }

private:
    SinTable() : FunctionTable(kEntries) {}
    // sin(2 pi i / 65536), made at build time.
    static const double kValues[kEntries];
};

class TriTable final : public FunctionTable {
public:
    static constexpr size_t kEntries = 65536;
    static const TriTable* Instance();
    double NextValue(double phase) const override { return At(Index(phase, 65535.0, 0.5)); }
    double Entry(size_t index) const override { return At(index); }

private:
    TriTable() : FunctionTable(kEntries) {}
    static double At(size_t index);
};

class SqrTable final : public FunctionTable {
public:
    static constexpr size_t kEntries = 65536;
    static const SqrTable* Instance();
    double NextValue(double phase) const override { return At(Index(phase, 65535.0, 0.5)); }
    double Entry(size_t index) const override { return At(index); }

private:
    SqrTable() : FunctionTable(kEntries) {}
    static double At(size_t index);
};

class SawTable final : public FunctionTable {
public:
    static constexpr size_t kEntries = 65537;
    static const SawTable* Instance();
    double NextValue(double phase) const override { return At(Index(phase, 65536.0, 0.5)); }
    double Entry(size_t index) const override { return At(index); }

private:
    SawTable() : FunctionTable(kEntries) {}
    static double At(size_t index);
};

} // namespace corvane
