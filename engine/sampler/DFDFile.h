// A streamed sample file and one stream's read state.
//
// DFDFile is one open WAV file shared by every zone and voice that streams
// it: its format facts, its path and data descriptor ("fork"), and the page
// read that fills a stream's ring with float samples. It is counted two
// ways: references (the object is destroyed when the last one goes) and
// holds on the descriptor (the descriptor is open while any hold is
// counted, so a large kit does not keep every file open).
//
// FILEINFO is one stream's read state: where its next page comes from,
// which frames the last page held, and the ring that carries them to the
// voice. Pool records (owned by DFDEngine) and the two preloads of each
// streamed sample (owned by SampleDataDFD) are FILEINFOs.
//
// Threads: a file is opened on the UI (loading) thread. Pages are read on
// the reader thread, on the UI thread (preloads) and, when rendering
// offline, on the audio thread, always one at a time under the engine's
// scratch lock. The reference and hold counts change on all three threads
// and are atomic; the descriptor is opened and closed under the file's own
// short lock.
#pragma once

#include "engine/sampler/CircularBuffer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kivplatform {
class IFileAccess;
}

namespace corvane {

class DFDEngine;
class DFDFile;

struct FILEINFO {
    FILEINFO() = default;
    FILEINFO(const FILEINFO&) = delete;
    FILEINFO& operator=(const FILEINFO&) = delete;
    // Destroys the ring.
    ~FILEINFO();

    // Frame count = byte count / (bits / 8 x channels); a new ring of
    // channels x frame count + 6 samples replaces the old one. UI thread.
    void AllocateDataBuffer(int bits, int channels);
    // Whether bytes of the file's samples fit in the ring's free space.
    bool CanWrite(unsigned int bytes) const;
    // Takes a hold on the file's descriptor and a reference on the file.
    void AddRefFile();
    // Gives both back (the file may be destroyed).
    void ReleaseFile();
    void Cleanup() {}

    void* mappedAddress = nullptr;  // always null: nothing is mapped
    // Producer side (reader thread, or whoever holds the scratch lock):
    // where the last page's first whole frame lies in the raw scratch.
    const uint8_t* rawPointer = nullptr;
    // Byte offset in the file of the next page; -1 unbound; 0 stands for the
    // start of the sample data. The producer advances it after each page;
    // the voice sets it before the record is queued and compares it when it
    // loops (release/acquire: the voice only compares, the value orders
    // nothing else).
    std::atomic<int64_t> position{-1};
    // Frame index of the first whole frame, and one past the last frame, of
    // the last page the ring accepted. Written by the producer after the
    // ring accepted the page (release), so a voice that sees an end frame
    // (acquire) also sees the samples up to it.
    std::atomic<uint64_t> firstFrame{0};
    std::atomic<uint64_t> endFrame{0};
    // Producer side: the bytes asked of the last read (0 after a failed
    // one); before AllocateDataBuffer, the ring's size basis in bytes.
    uint64_t byteCount = 0;
    // Producer side: whole frames of the last page (after AllocateDataBuffer:
    // frames of ring capacity).
    uint64_t frameCount = 0;
    // Audio thread: the frame at the ring's read position.
    std::atomic<uint64_t> readFrame{0};
    // The stream is wanted. The voice clears it (release) when it lets the
    // stream go; the reader reads it (acquire) and returns the record to the
    // pool at its next visit.
    std::atomic<bool> active{false};
    // Handed over with the record through the engine's queues (mutex).
    DFDFile* file = nullptr;
    // On the engine's active queue or in the reader's hands; guarded by the
    // engine's queue mutex.
    bool queued = false;
    CCircularBuffer<float>* ring = nullptr;  // owned
};

// How one streaming engine reads its files: page size, ring size, memory
// mapping. Each streaming engine owns its settings, so two instruments in
// one host stream with their own page sizes. Written on the UI thread, read
// on the UI, reader and audio threads: relaxed atomics, since they publish
// no other data.
struct StreamSettings {
    static constexpr uint32_t kDefaultPageSize = 65536;
    // A page plus a frame's slack must fit the engine's scratch buffers.
    static constexpr uint32_t kMaxPageSize = 131072;

    std::atomic<uint32_t> DFD_PAGE_SIZE{kDefaultPageSize};            // bytes per page read
    std::atomic<uint32_t> DFD_VOICE_BUFF_SIZE{4 * kDefaultPageSize};  // a pool record's ring, bytes
    std::atomic<bool> DFD_MEM_MAPPING{false};
    std::atomic<uint32_t> SYS_GRANULARITY{0};
    std::atomic<uint64_t> OFFSET_MASK{~uint64_t(kDefaultPageSize) + 1};  // rounds down to a page

    // UI thread.
    void SetUseMemMapping(bool on);
    // Page size rounded up to a power of two and capped at kMaxPageSize (0 is
    // ignored); the ring basis becomes 4 pages (memory mapping off).
    void SetDFDBuffSize(unsigned int size);
    unsigned int GetSysGranularity();

private:
    void FillGranularity();
    void UpdateOffsetMask();
};

class DFDFile {
public:
    // Position modes of a page read: from the start of the file, and the
    // flag that asks the system not to keep the pages cached.
    static constexpr unsigned short fsFromStart = 1;
    static constexpr unsigned short noCacheMask = 0x20;

    static constexpr uint32_t kDefaultPageSize = StreamSettings::kDefaultPageSize;
    static constexpr uint32_t kMaxPageSize = StreamSettings::kMaxPageSize;

    // The page size a request becomes (see StreamSettings::SetDFDBuffSize);
    // 0 for 0.
    static uint32_t ClampPageSize(unsigned int size);

    // UI thread: an empty file (not loaded).
    explicit DFDFile(DFDEngine* engine);
    // UI thread: opens path for streaming; a file that cannot be read is left
    // not loaded.
    DFDFile(std::string path, DFDEngine* engine);
    DFDFile(const DFDFile&) = delete;
    DFDFile& operator=(const DFDFile&) = delete;
    virtual ~DFDFile();

    // UI thread: 2 when opened, 1 when the file is missing or its path
    // cannot be opened, 0 for any other header error.
    int SetUpWaveFileReader(std::string path);
    void loadFile();
    void mapFile();
    void unmapFile();

    // Any thread: a hold on the descriptor (opened on the first hold) and
    // its release (closed with the last).
    void OpenFile();
    void CloseFile();

    // Any thread: references; Release destroys the file with the last one.
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int GetRefCount() const { return refCount.load(std::memory_order_acquire); }
    int GetOpenCount() const { return openCount.load(std::memory_order_acquire); }

    void GetFileInfo(long long& frames, int& rate, int& bits, int& channels) const;

    // Whoever holds the engine's scratch lock: reads one page of size bytes
    // (plus a frame's slack) at the record's position and writes its whole
    // frames into the record's ring. False, with the ring and position
    // untouched, when the ring has no room, the position is past the sample
    // data, the read fails or the record is not active.
    bool ReadFilePage(FILEINFO* record, unsigned int size, unsigned short mode);
    bool ConvertBuffer(FILEINFO* record);
    void ReadFilePageMMap(FILEINFO*, unsigned int) {}

    bool IsLoaded() const { return loaded; }
    const std::string& GetPath() const { return path; }
    DFDEngine* GetEngine() const { return engine; }
    int GetBlockAlign() const { return blockAlign; }
    int GetChannels() const { return channels; }
    int GetBitsPerSample() const { return bitsPerSample; }
    int GetBytesPerSample() const { return bytesPerSample; }
    int64_t GetDataOffset() const { return dataOffset; }
    // One past the last byte of whole frames of sample data.
    int64_t GetDataEnd() const { return dataOffset + frames * blockAlign; }
    long long GetFrames() const { return frames; }
    int64_t GetFileSize() const { return fileSize; }

private:
    kivplatform::IFileAccess& Files() const;

    std::atomic<int> refCount{0};
    long long frames = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    int bytesPerSample = 0;
    int channels = 0;
    int64_t dataOffset = 0;
    int blockAlign = 0;
    int frameSlack = 1;
    std::string path;
    DFDEngine* engine = nullptr;
    std::atomic<int> openCount{0};
    int64_t fileSize = 0;
    bool loaded = false;
    int descriptor = -1;  // memory-mapping switch only
    uint64_t dataPosition = 0;
    // Taken from the engine when the file is made: the file may outlive it.
    kivplatform::IFileAccess* files = nullptr;
    std::mutex forkLock;             // guards opening and closing the fork
    std::atomic<int> fork{-1};       // the descriptor pages are read from
};

} // namespace corvane
