/*
 * Keeps a transient's key and velocity ranges and its counted hold on sample data. Copying gives
 * the new transient data of its own, SetSampleData swaps shared data, and the destructor drops the
 * hold. Serialize gathers everything it reads in locals and moves it into the members last, so the
 * order of its steps matters.
 */
#include "engine/resonator/TavelinTransient.h"

#include "engine/core/SharedField.h"
#include "engine/io/QRVFileTypes.h"
#include "engine/model/Zone.h"
#include "engine/sampler/SampleData.h"

#include <cmath>
#include <iostream>
#include <memory>

namespace corvane {

TavelinTransient::TavelinTransient(const TavelinTransient& other)
    : velmora::Serializable(),
      velmora::Identifier(other),
      velmora::RefCount(),
      keyLo(other.keyLo),
      keyHi(other.keyHi),
      velLo(other.velLo),
      velHi(other.velHi)
{
    if (!other.sampleData)
        return;
    // The copy stays in a unique_ptr while it loads, so a load that throws cannot leak it. Its
    // count is then set to 1 for the reference this transient holds.
    auto own = std::make_unique<SampleData>(*other.sampleData);
    own->LoadSampleData(own->GetSampleRate());
    own->refCount = 1;
    sampleData = own.release();
}

TavelinTransient::~TavelinTransient() { ReleaseSampleData(sampleData); }

void TavelinTransient::SetSampleData(SampleData* data)
{
    if (data)
        ++data->refCount;
    ReleaseSampleData(sampleData);
    sampleData = data;
}

double TavelinTransient::GetParamValue(int id)
{
    switch (id) {
    case kParamKeyHigh: return LoadShared(keyHi);
    case kParamKeyLow: return LoadShared(keyLo);
    case kParamVelHigh: return LoadShared(velHi);
    case kParamVelLow: return LoadShared(velLo);
    default: return 0.0;
    }
}

bool TavelinTransient::SetParamValue(int id, double value)
{
    // Refused before ParamToInt, because a NaN has no integer value to truncate to.
    if (std::isnan(value))
        return false;
    int32_t* field = nullptr;
    switch (id) {
    case kParamKeyHigh: field = &keyHi; break;
    case kParamKeyLow: field = &keyLo; break;
    case kParamVelHigh: field = &velHi; break;
    case kParamVelLow: field = &velLo; break;
    default: return false;
    }
    StoreShared(*field, ParamToInt(value));
    return true;
}

void TavelinTransient::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::PTRN_CHUNK;
    chunkVersion = CHUNK_VERSION;
    beginSerialization(stream, &fourcc, write);
    // Going through a local array leaves the members as they were while reading; they are assigned
    // only after the sample data has been read as well.
    int32_t ranges[4] = {keyLo, keyHi, velLo, velHi};
    for (int32_t& r : ranges)
        ioData(stream, r, write);
    endSerialization(stream, write);

    if (write) {
        if (sampleData) {
            sampleData->Serialize(stream, true);
        } else {
            SampleData none(false);
            none.Serialize(stream, true);
        }
        chunkVersion = CHUNK_VERSION;
        return;
    }

    // Reading the description takes the one reference the transient holds.
    auto data = std::make_unique<SampleData>(false);
    data->Serialize(stream, false);
    keyLo = ranges[0];
    keyHi = ranges[1];
    velLo = ranges[2];
    velHi = ranges[3];
    ReleaseSampleData(sampleData);
    sampleData = data.release();
    chunkVersion = CHUNK_VERSION;
}

} // namespace corvane
