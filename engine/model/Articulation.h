// The containers of an instrument tree below the instrument itself:
// Articulation > Layer > Region > Zone. An articulation can belong to an
// articulation group and has its own key range; layers and regions are plain
// containers. Parameters, tempo and activation pass down to every zone.
//
// Each persists as its own chunk ("ARTC", "LAYR", "REGN") followed by its
// children's chunks. Reading makes each child as its chunk is read; a partly
// read container is left to its owner to delete.
//
// Threads: UI (loading) thread; the audio thread walks the tree while the
// shell keeps structural changes away from rendering.
#pragma once

#include "engine/io/Serializable.h"
#include "engine/model/Zone.h"

#include <cstdint>
#include <list>

namespace corvane {

class Region : public velmora::Serializable, public velmora::Identifier {
public:
    static constexpr int32_t CHUNK_VERSION = 0;

    Region() = default;
    // Deep copy: each zone is copied with its own kind's copy.
    Region(const Region& other);
    Region& operator=(const Region&) = delete;
    // Drops one reference of each zone.
    virtual ~Region();

    // Reads or writes "REGN" and the zones' chunk runs.
    void Serialize(std::iostream* stream, bool write) override;
    // Appends the zone and takes one reference.
    virtual void AddZone(Zone* zone);
    virtual void SetParamValue(int id, double value);
    virtual void SetTimeInfo(const double& tempo);
    virtual void Activate();
    virtual void Deactivate();

    std::list<Zone*> zones;  // one reference each
};

class Layer : public velmora::Serializable, public velmora::Identifier {
public:
    static constexpr int32_t CHUNK_VERSION = 0;

    Layer() = default;
    Layer(const Layer& other);
    Layer& operator=(const Layer&) = delete;
    virtual ~Layer();

    // Reads or writes "LAYR" and the regions.
    void Serialize(std::iostream* stream, bool write) override;
    virtual void SetParamValue(int id, double value);
    virtual void SetTimeInfo(const double& tempo);
    virtual void Activate();
    virtual void Deactivate();

    std::list<Region*> regions;  // owned
};

class Articulation : public velmora::Serializable, public velmora::Identifier {
public:
    static constexpr int32_t CHUNK_VERSION = 2;

    Articulation() = default;
    Articulation(const Articulation& other);
    Articulation& operator=(const Articulation&) = delete;
    virtual ~Articulation();

    // Reads or writes "ARTC" and the layers. Version 0 has no group id,
    // version 1 no key range; those keep their defaults.
    void Serialize(std::iostream* stream, bool write) override;
    virtual void SetParamValue(int id, double value);
    virtual void SetTimeInfo(const double& tempo);
    virtual void Activate();
    virtual void Deactivate();

    std::list<Layer*> layers;  // owned
    int32_t groupId = -1;      // -1: in no articulation group, always playable
    int32_t keyLow = 0;
    int32_t keyHigh = 127;
};

} // namespace corvane
