#include "engine/modulation/FunctionTable.h"

#include "engine/core/EngineConstants.h"

#include <cmath>

namespace corvane {

double FunctionTable::Read(double phase, double scale, double offset) const
{
    const double position = std::trunc(phase * scale + offset);
    const double last = double(entries_.size() - 1);
    if (!(position > 0.0))  // also NaN
        return entries_[0];
    if (position >= last)
        return entries_.back();
    return entries_[size_t(position)];
}

void FunctionTable::BuildAll()
{
    SinTable::Instance();
    TriTable::Instance();
    SqrTable::Instance();
    SawTable::Instance();
}

// The instances are intentionally never destroyed: voices and routes may
// still read them while static objects are being torn down.
const SinTable* SinTable::Instance()
{
    static const SinTable* const instance = new SinTable();
    return instance;
}

const TriTable* TriTable::Instance()
{
    static const TriTable* const instance = new TriTable();
    return instance;
}

const SqrTable* SqrTable::Instance()
{
    static const SqrTable* const instance = new SqrTable();
    return instance;
}

const SawTable* SawTable::Instance()
{
    static const SawTable* const instance = new SawTable();
    return instance;
}

SinTable::SinTable() : FunctionTable(kEntries)
{
    for (size_t i = 0; i < kEntries; ++i)
        entries_[i] = std::sin(k2PI * double(i) / 65536.0);
}

// Rises 0..1 over entries 0..16383, falls to -1 at 49149 and rises again to
// 0 at 65532; the last three entries carry on rising, so phases just below
// one cycle read the start of the next period.
TriTable::TriTable() : FunctionTable(kEntries)
{
    constexpr double quarter = 16383.0;
    for (size_t i = 0; i < kEntries; ++i) {
        const double x = double(i);
        if (i <= 16383)
            entries_[i] = x / quarter;
        else if (i <= 49149)
            entries_[i] = (32766.0 - x) / quarter;
        else
            entries_[i] = (x - 65532.0) / quarter;
    }
}

SqrTable::SqrTable() : FunctionTable(kEntries)
{
    for (size_t i = 0; i < kEntries; ++i) {
        if (i == 0 || i == 32767 || i == 65535)
            entries_[i] = 0.0;
        else
            entries_[i] = i < 32767 ? 1.0 : -1.0;
    }
}

SawTable::SawTable() : FunctionTable(kEntries)
{
    for (size_t i = 0; i < kEntries; ++i)
        entries_[i] = 2.0 * double(i) / 65536.0 - 1.0;
}

} // namespace corvane
