// Builds chunk bytes by hand, field by field, for tests that read chunks
// written by older versions or damaged ones.
#pragma once

#include "engine/core/EngineErrors.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace kivtest {

class ChunkBytes {
public:
    template <typename T> ChunkBytes& Add(T value)
    {
        body_.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    ChunkBytes& AddBytes(const std::string& bytes)
    {
        body_ += bytes;
        return *this;
    }
    // The whole chunk: id, size (version field plus body), version, body.
    std::string Chunk(const char* id, uint32_t version) const
    {
        return Chunk(id, version, uint32_t(body_.size() + 4));
    }
    // With a declared size that need not match the body.
    std::string Chunk(const char* id, uint32_t version, uint32_t declaredSize) const
    {
        std::string out(id, 4);
        out.append(reinterpret_cast<const char*>(&declaredSize), 4);
        out.append(reinterpret_cast<const char*>(&version), 4);
        return out + body_;
    }

private:
    std::string body_;
};

template <typename T> T ReadAt(const std::string& bytes, size_t offset)
{
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Serialises into a fresh stream and returns its bytes.
template <typename Object> std::string Written(Object& object)
{
    std::stringstream s;
    object.Serialize(&s, true);
    return s.str();
}

// Reads an object from bytes, expecting the whole chunk to be consumed.
template <typename Object> void ReadFrom(Object& object, const std::string& bytes)
{
    std::stringstream s(bytes);
    object.Serialize(&s, false);
}

// Reads an object from bytes that must fail: the message of the
// FileIOException thrown, or "no exception".
template <typename Object> std::string ReadError(Object& object, const std::string& bytes)
{
    try {
        ReadFrom(object, bytes);
    } catch (const corvane::FileIOException& e) {
        return e.what();
    }
    return "no exception";
}

// Seconds (or Hz) as a time (or rate) value, straight from the unit's
// definition: trunc(ln(x) x 65536 x 1200 / ln 2); and back.
inline int32_t TimeValue(double seconds)
{
    return int32_t(std::trunc(std::log(seconds) * 113458154.63963893));
}
inline double Seconds(int32_t value) { return std::pow(2.0, value / 78643200.0); }

} // namespace kivtest
