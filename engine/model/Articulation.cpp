/*
 * Passes work down a tree of owned containers: copying, deletion, stream I/O, parameter changes,
 * tempo and activation each run as a loop over the direct children, which repeat it for theirs.
 * Zones differ in ownership: a region holds a counted reference, taken in AddZone and dropped in
 * the destructor, while layers and articulations delete their children outright. Serialize closes
 * a container's own chunk before it handles the first child, so children follow that chunk in the
 * stream and the stored count tells the reader how many belong to it.
 */
#include "engine/model/Articulation.h"

#include "engine/io/ChildChunks.h"
#include "engine/io/QRVFileTypes.h"

#include <memory>

namespace corvane {

// Region

Region::Region(const Region& other) : velmora::Serializable(), velmora::Identifier(other)
{
    // Going through AddZone gives the copy its own reference to each clone, which the destructor
    // later releases.
    for (const Zone* zone : other.zones)
        AddZone(zone->Clone());
}

Region::~Region()
{
    for (Zone* zone : zones)
        ReleaseZone(zone);
}

void Region::AddZone(Zone* zone)
{
    // Null is dropped here so that the loops over zones can dereference what was added without a
    // test.
    if (!zone)
        return;
    zones.push_back(zone);
    ++zone->refCount;
}

void Region::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::REGN_CHUNK;
    chunkVersion = CHUNK_VERSION;
    beginSerialization(stream, &fourcc, write);
    ioString(stream, name, write);
    // On a write this is the real count; on a read ioData replaces it with the stored one, so the
    // same lines serve both directions.
    unsigned int count = static_cast<unsigned int>(zones.size());
    ioData(stream, count, write);
    endSerialization(stream, write);

    if (write) {
        for (Zone* zone : zones)
            zone->Serialize(stream, true);
        return;
    }
    // The count comes from the stream, so it is checked before it drives the loop.
    CheckChildCount(stream, count);
    for (unsigned int i = 0; i < count; ++i)
        AddZone(ZoneKindRegistry::ReadZone(stream).release());
}

void Region::SetParamValue(int id, double value)
{
    for (Zone* zone : zones)
        zone->SetParamValue(id, value);
}

void Region::SetTimeInfo(const double& tempo)
{
    for (Zone* zone : zones)
        zone->SetTimeInfo(tempo);
}

void Region::Activate()
{
    for (Zone* zone : zones)
        zone->Activate();
}

void Region::Deactivate()
{
    for (Zone* zone : zones)
        zone->Deactivate();
}

// Layer

Layer::Layer(const Layer& other) : velmora::Serializable(), velmora::Identifier(other)
{
    // Region's copy constructor clones the zones in turn, so the two trees share no nodes.
    for (const Region* region : other.regions)
        regions.push_back(new Region(*region));
}

Layer::~Layer()
{
    for (Region* region : regions)
        delete region;
}

void Layer::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::LAYR_CHUNK;
    chunkVersion = CHUNK_VERSION;
    beginSerialization(stream, &fourcc, write);
    ioString(stream, name, write);
    unsigned int count = static_cast<unsigned int>(regions.size());
    ioData(stream, count, write);
    endSerialization(stream, write);

    if (write) {
        for (Region* region : regions)
            region->Serialize(stream, true);
        return;
    }
    ReadChildren(regions, stream, count);
}

void Layer::SetParamValue(int id, double value)
{
    for (Region* region : regions)
        region->SetParamValue(id, value);
}

void Layer::SetTimeInfo(const double& tempo)
{
    for (Region* region : regions)
        region->SetTimeInfo(tempo);
}

void Layer::Activate()
{
    for (Region* region : regions)
        region->Activate();
}

void Layer::Deactivate()
{
    for (Region* region : regions)
        region->Deactivate();
}

// Articulation

Articulation::Articulation(const Articulation& other)
    : velmora::Serializable(),
      velmora::Identifier(other),
      groupId(other.groupId),
      keyLow(other.keyLow),
      keyHigh(other.keyHigh)
{
    // The group id is copied as a plain number, so the copy answers to the same articulation group
    // as its source.
    for (const Layer* layer : other.layers)
        layers.push_back(new Layer(*layer));
}

Articulation::~Articulation()
{
    for (Layer* layer : layers)
        delete layer;
}

void Articulation::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::ARTC_CHUNK;
    chunkVersion = CHUNK_VERSION;
    beginSerialization(stream, &fourcc, write);
    ioString(stream, name, write);
    unsigned int count = static_cast<unsigned int>(layers.size());
    ioData(stream, count, write);
    // A version 1 chunk ends after groupId. Reading the key range from it would take bytes that
    // belong to the next chunk, so each field is tied to the version that has it.
    if (chunkVersion >= 1)
        ioData(stream, groupId, write);
    if (chunkVersion >= 2) {
        ioData(stream, keyLow, write);
        ioData(stream, keyHigh, write);
    }
    endSerialization(stream, write);

    if (write) {
        for (Layer* layer : layers)
            layer->Serialize(stream, true);
        return;
    }
    ReadChildren(layers, stream, count);
}

void Articulation::SetParamValue(int id, double value)
{
    // The id is not examined on the way down; each zone decides what it means.
    for (Layer* layer : layers)
        layer->SetParamValue(id, value);
}

void Articulation::SetTimeInfo(const double& tempo)
{
    for (Layer* layer : layers)
        layer->SetTimeInfo(tempo);
}

void Articulation::Activate()
{
    for (Layer* layer : layers)
        layer->Activate();
}

void Articulation::Deactivate()
{
    for (Layer* layer : layers)
        layer->Deactivate();
}

} // namespace corvane
