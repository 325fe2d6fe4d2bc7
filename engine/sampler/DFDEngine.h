// The direct-from-disk streaming engine: a pool of stream records (one per
// voice, each with its ring), the queue of records the reader serves, and
// the reader thread that fills each served ring one page per pass.
//
// A voice that starts a streamed note takes a record from the pool
// (GetDiskBuffer), binds it to the file and queues it (push + signal); the
// reader walks the active queue round-robin, one page per stream per visit,
// filling each ring as far as it has room. A voice lets its record go by
// clearing its active flag; the reader returns it to the pool when it next
// meets it. Voices never wait for the reader.
//
// Synchronous mode: an engine made without its thread is driven one pass at
// a time by ServePass(), so tests can assert exact data; the threaded
// engine runs the same passes.
//
// Threads: construction, destruction, pool sizing, page-size changes and
// the offline switch run on the UI thread while rendering is held off.
// GetDiskBuffer, FreeDiskBuffer, push, pop, signal, AddFileReader and
// RemoveFileReader run on the audio thread (and the reader thread); they
// hold the queue mutex for one queue operation only.
#pragma once

#include "engine/sampler/DFDFile.h"
#include "engine/synth/SynthEngine.h"

#include "platform/FileAccess.h"
#include "platform/ReaderThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

// The reader's wake-up time-out and its rest after each pass.
inline constexpr std::chrono::nanoseconds wait_time = std::chrono::milliseconds(5);
inline constexpr std::chrono::nanoseconds pass_sleep_time = std::chrono::milliseconds(2);

// A fixed-capacity queue of records. Its storage grows only on the UI
// thread (pool sizing), so pushing and popping never allocate.
class RecordQueue {
public:
    void Reserve(size_t capacity);
    bool PushBack(FILEINFO* record);  // false when full (never with a sized pool)
    FILEINFO* PopFront();             // null when empty
    bool Remove(FILEINFO* record);
    size_t Size() const { return count_; }
    bool Contains(const FILEINFO* record) const;

private:
    std::vector<FILEINFO*> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};

class DFDEngine : public StreamingEngine {
public:
    // Size of the scratch buffers, whatever the page size: a page of at most
    // DFDFile::kMaxPageSize bytes plus a preload's extra frame and slack.
    static constexpr size_t kRawScratchBytes = 131088;
    static constexpr size_t kFloatScratchSamples = 131080;
    // Thread states.
    static constexpr int kRunning = 0;
    static constexpr int kStopRequested = 1;
    static constexpr int kStopped = 2;

    struct Setup {
        // False: no reader thread; the owner calls ServePass().
        bool startThread = true;
        // Null: the system's files and a real wake-up.
        kivplatform::IFileAccess* files = nullptr;
        kivplatform::IWakeup* wakeup = nullptr;
        // Tests: run on the reader thread before its first wait.
        std::function<void()> onReaderStart;
    };

    // UI thread: the pool for voices records, page size bufSize (see
    // StreamSettings::SetDFDBuffSize), and the reader thread.
    DFDEngine(int voices, unsigned int bufSize);
    DFDEngine(int voices, unsigned int bufSize, Setup setup);
    DFDEngine(const DFDEngine&) = delete;
    DFDEngine& operator=(const DFDEngine&) = delete;
    // UI thread: stops and joins the reader, then destroys every record,
    // giving back the files of those still bound.
    ~DFDEngine() override;

    // UI thread: asks the reader to stop, wakes it and joins it. Idempotent.
    void StopReader() override;

    // Audio thread: the front record of the pool; null when none is left.
    FILEINFO* GetDiskBuffer();
    // Audio or reader thread: gives back the record's file (if any) and
    // returns the record to the pool.
    void FreeDiskBuffer(FILEINFO* record);
    void push(FILEINFO* record);
    FILEINFO* pop();
    // Any thread: wakes the reader.
    void signal();
    // Audio thread: marks the record active and takes a hold on its file;
    // offline it returns false (the caller fills the ring itself), else the
    // record is queued, the reader woken, and true returned.
    bool AddFileReader(FILEINFO* record);
    // Audio thread: queues a bound record the reader does not serve yet (one
    // bound while rendering offline, when rendering is back in real time).
    void EnsureQueued(FILEINFO* record);
    // Audio thread: lets a record go: offline at once (false), otherwise at
    // the reader's next visit (true). False for null.
    bool RemoveFileReader(FILEINFO* record);

    // UI thread, rendering held off.
    void AllocateBuffers(int count);
    void cleanup();
    void SetVoiceCount(int count);
    void SetDFDBuffSize(unsigned int size);
    void SetOfflineRender(bool offline) { offline_.store(offline, std::memory_order_release); }
    bool GetIsOfflineRender() const { return offline_.load(std::memory_order_acquire); }

    // The reader thread's body (engine as void*): returns 0.
    static int DiskReader(void* engine);
    // Synchronous mode (or tests of a stopped reader): one pass over the
    // active queue, one page per active stream, inactive records returned
    // to the pool. Returns the number of records visited.
    int ServePass();

    // Reads one page for record under the scratch lock; on success with
    // advance set, moves the record's position on by the page size. The
    // audio thread calls it only when rendering offline.
    bool ReadPage(FILEINFO* record, unsigned int size, unsigned short mode, bool advance);

    // Scratch buffers, for the page reader holding the scratch lock.
    uint8_t* RawScratch() { return rawScratch_.get(); }
    float* FloatScratch() { return floatScratch_.get(); }
    kivplatform::IFileAccess& Files() { return *files_; }

    // Counters, any thread (relaxed: statistics).
    void CountUnderrun() { underruns_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
    uint64_t BytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }
    uint64_t Passes() const { return passes_.load(std::memory_order_relaxed); }
    // Time spent in passes (reading and converting, not resting).
    uint64_t PassNanoseconds() const { return passNanos_.load(std::memory_order_relaxed); }

    // Inspection (any thread, takes the queue mutex).
    size_t FreeCount() const;
    size_t ActiveCount() const;
    bool IsFree(const FILEINFO* record) const;
    int RecordCount() const { return recordCount_; }
    int ThreadState() const { return threadState_.load(std::memory_order_acquire); }
    bool HasReaderThread() const { return thread_.Running(); }
    bool ReaderIsRealTime() const { return thread_.RealTime(); }
    unsigned int GetPageSize() const { return pageSize_; }
    // This engine's page and ring sizes and mapping mode (see DFDFile.h).
    StreamSettings& Settings() { return settings_; }
    const StreamSettings& Settings() const { return settings_; }

private:
    void ReaderLoop();
    FILEINFO* NewRecord();
    void ReserveQueues();

    // Allocated once here, freed after the reader is joined.
    std::unique_ptr<uint8_t[]> rawScratch_;
    std::unique_ptr<float[]> floatScratch_;
    // Serialises page reads on the scratch buffers: the reader thread, the
    // UI thread's preloads and offline reads on the audio thread. The audio
    // thread takes it only when rendering offline.
    std::mutex scratchLock_;

    // Reported by the reader (release), read by the owner (acquire).
    std::atomic<int> threadState_{kStopped};
    // Set once by StopReader and never cleared, so a stop asked before the
    // reader first runs is not lost. Sequentially consistent: the owner
    // stores it and then signals; the reader checks it after each wait.
    std::atomic<bool> stopRequested_{false};

    // Guards both queues and the list of records.
    mutable std::mutex lock_;
    RecordQueue freeQueue_;
    RecordQueue activeQueue_;
    std::vector<FILEINFO*> records_;  // every record alive, owned
    int recordCount_ = 0;             // records asked for (UI thread)
    std::atomic<bool> offline_{false};
    unsigned int pageSize_ = 0;       // UI thread
    StreamSettings settings_;

    kivplatform::IFileAccess* files_ = nullptr;
    std::unique_ptr<kivplatform::Wakeup> ownWakeup_;
    kivplatform::IWakeup* wakeup_ = nullptr;
    std::function<void()> onReaderStart_;

    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> bytesRead_{0};
    std::atomic<uint64_t> passes_{0};
    std::atomic<uint64_t> passNanos_{0};

    kivplatform::Thread thread_;  // last: joined before anything above is freed
};

} // namespace corvane
