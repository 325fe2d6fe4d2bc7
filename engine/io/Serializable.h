// Persisted-object bases: the chunk frame every stored object opens and
// closes, object identifiers, intrusive reference counts and instrument
// locations.
//
// Chunk frame (little-endian): FourCC, u32 size (bytes from the version field
// to the chunk's end), u32 version, body. Children follow their parent's chunk
// as separate chunks, so a file is a flat pre-order run of chunks.
//
// Threads: serialisation runs on the thread that loads or saves; nothing here
// is locked.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace velmora {

class Serializable {
public:
    // Reads (write == false) or writes the object's chunk, then its children.
    virtual void Serialize(std::iostream* stream, bool write) = 0;

    // The class version while writing; the file's version between
    // beginSerialization and endSerialization while reading.
    int32_t GetChunkVersion() const { return chunkVersion; }

protected:
    Serializable() = default;
    Serializable(const Serializable&) = default;
    Serializable& operator=(const Serializable&) = default;
    ~Serializable() = default;

    // One call per field that serves both directions; never byte-swapped.
    void ioData(std::iostream* stream, double& value, bool write);
    void ioData(std::iostream* stream, float& value, bool write);
    void ioData(std::iostream* stream, long long& value, bool write);
    void ioData(std::iostream* stream, int& value, bool write);
    void ioData(std::iostream* stream, unsigned int& value, bool write);
    void ioData(std::iostream* stream, short& value, bool write);
    void ioData(std::iostream* stream, unsigned short& value, bool write);
    void ioData(std::iostream* stream, signed char& value, bool write);
    void ioData(std::iostream* stream, unsigned char& value, bool write);
    // A float or double that must be a number: reading a NaN or an infinity
    // gives fallback (the field's default), so a damaged file never puts one
    // into the audio or into an integer conversion. Writing is ioData's.
    void ioFinite(std::iostream* stream, double& value, double fallback, bool write);
    void ioFinite(std::iostream* stream, float& value, float fallback, bool write);
    // Raw block. When reading, the length must fit in what is left of the chunk.
    void ioData(std::iostream* stream, void* block, int length, bool write);

    // A string as u32 length and that many bytes. The length is checked
    // against what is left of the chunk before anything is allocated.
    void ioString(std::iostream* stream, std::string& value, bool write);
    // Booleans stored as one byte or as a 32-bit integer (any non-zero is true).
    void ioBool8(std::iostream* stream, bool& value, bool write);
    void ioBool32(std::iostream* stream, bool& value, bool write);

    void beginSerialization(std::iostream* stream, unsigned int* fourcc, bool write);
    void endSerialization(std::iostream* stream, bool write);

    // While reading inside a chunk: bytes between the read position and the
    // chunk's declared end (0 when past it).
    uint64_t BytesLeftInChunk(std::iostream* stream) const;
    // Throws "Error in file format" when count items of at least itemBytes
    // each cannot fit in what is left of the chunk, and "Error reading file"
    // when they fit the chunk but not the bytes really left in the stream.
    void CheckFitsInChunk(std::iostream* stream, uint64_t count, uint64_t itemBytes) const;

    int32_t chunkVersion = 0;
    int32_t savedVersion = -1;
    uint32_t chunkSize = 0;
    int64_t chunkPosition = 0;
};

// Bytes between the stream's read position and its end, without moving it.
uint64_t BytesLeftInStream(std::istream* stream);

// A name and an object id from one global counter; every construction, copy
// construction included, takes a new id. Ids are never reused. Objects are
// made on more than one thread at a time (the UI thread loading while
// another thread makes its own), so the counter is atomic.
class Identifier {
public:
    Identifier();
    Identifier(const Identifier& other);
    // Copies the name; the object keeps its own id.
    Identifier& operator=(const Identifier& other);

    const std::string& GetName() const { return name; }
    void SetName(const std::string& newName) { name = newName; }
    uint32_t GetObjectID() const { return id; }

    std::string name;
    uint32_t id;

    // Any thread. Relaxed: an id only has to differ from every other id,
    // and it publishes nothing.
    static std::atomic<uint32_t> nextObjectID_;
};

// Intrusive reference count. Holders change the count directly and delete
// the object when it falls to 0. A copy starts at 0.
class RefCount {
public:
    RefCount() = default;
    RefCount(const RefCount&) : refCount(0) {}
    RefCount& operator=(const RefCount&) { return *this; }
    virtual ~RefCount() = default;

    int32_t refCount = 0;
};

// Names an instrument slot: bank MSB in bits 16-23, bank LSB in 8-15, program
// in 0-7, bit 31 for the drum channel. Compared as a whole.
struct InstrumentLocation {
    static constexpr uint32_t kDrumFlag = 0x80000000u;

    InstrumentLocation() = default;
    explicit constexpr InstrumentLocation(uint32_t k) : key(k) {}
    static constexpr InstrumentLocation Make(uint8_t bankMSB, uint8_t bankLSB, uint8_t program,
                                             bool drum)
    {
        return InstrumentLocation((drum ? kDrumFlag : 0u) | uint32_t(bankMSB) << 16 |
                                  uint32_t(bankLSB) << 8 | program);
    }

    constexpr bool operator==(const InstrumentLocation&) const = default;
    constexpr auto operator<=>(const InstrumentLocation&) const = default;

    uint32_t key = 0xFFFFFFFFu;
};

} // namespace velmora
