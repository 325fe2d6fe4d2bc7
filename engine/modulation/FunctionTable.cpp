#include "engine/modulation/FunctionTable.h"

namespace corvane {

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

// Rises 0..1 over entries 0..16383, falls to -1 at 49149 and rises again to
// 0 at 65532; the last three entries carry on rising, so phases just below
// one cycle read the start of the next period.
double TriTable::At(size_t index)
{
    constexpr double quarter = 16383.0;
    const double x = double(index);
    if (index <= 16383)
        return x / quarter;
    if (index <= 49149)
        return (32766.0 - x) / quarter;
    return (x - 65532.0) / quarter;
}

double SqrTable::At(size_t index)
{
    if (index == 0 || index == 32767 || index == 65535)
        return 0.0;
    return index < 32767 ? 1.0 : -1.0;
}

double SawTable::At(size_t index) { return 2.0 * double(index) / 65536.0 - 1.0; }

} // namespace corvane
