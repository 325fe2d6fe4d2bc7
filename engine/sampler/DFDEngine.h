// The direct-from-disk streaming engine: a pool of stream records (one per
// voice, each with its ring), the queue of records the reader serves, and
// the reader thread that fills each served ring one page per pass.
//
// A voice that starts a streamed note takes a record from the pool
// (GetDiskBuffer), binds it to the file and hands it to the reader (push +
// signal); the reader walks its round of records, one page per stream per
// visit, filling each ring as far as it has room. A voice lets its record go
// by clearing its active flag; the reader hands it back at its next visit,
// and the audio side puts it in the pool when it next takes a record.
// Voices never wait for the reader.
//
// The audio side and the reader share no lock: records pass between them
// through two single-producer single-consumer hand-offs (to the reader, and
// back from it), each a list the producer pushes onto and the consumer takes
// whole. The pool belongs to the audio side, the round to the reader. When
// rendering offline the audio thread reads its streams' pages itself, with
// scratch buffers of its own, so it never waits on the reader (whose scratch
// buffers, under their lock, serve the reader and the UI thread's preloads).
//
// Synchronous mode: an engine made without its thread is driven one pass at
// a time by ServePass(), so tests can assert exact data; the threaded
// engine runs the same passes.
//
// Threads: construction, destruction, pool sizing, page-size changes and
// the offline switch run on the UI thread while rendering is held off (the
// UI thread then stands for the audio side). GetDiskBuffer, FreeDiskBuffer,
// push, AddFileReader, EnsureQueued, RemoveFileReader and ReadPageOffline
// run on the audio side; ServePass and the reader's returns on the reader
// thread (or the owner of a synchronous engine).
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

// A first-in first-out list of records linked through FILEINFO::link; one
// thread owns it at a time. Never allocates.
class RecordList {
public:
    void PushBack(FILEINFO* record);
    FILEINFO* PopFront();  // null when empty
    // Appends a chain linked newest first (as a hand-off gives it), oldest
    // first.
    void AppendReversed(FILEINFO* newestFirst);
    bool Empty() const { return head_ == nullptr; }
    size_t Size() const { return count_; }

private:
    FILEINFO* head_ = nullptr;
    FILEINFO* tail_ = nullptr;
    size_t count_ = 0;
};

// A one-way hand-off of records between two threads: the producer pushes
// one record at a time, the consumer takes all of them at once. Lock-free;
// the push's release and the take's acquire publish each record's fields.
class RecordHandOff {
public:
    void Push(FILEINFO* record);
    // The records pushed since the last take, newest first (null: none).
    FILEINFO* TakeAll() { return top_.exchange(nullptr, std::memory_order_acquire); }

private:
    std::atomic<FILEINFO*> top_{nullptr};
};

class DFDEngine : public StreamingEngine {
public:
    // Size of the scratch buffers, whatever the page size: a page of at most
    // DFDFile::kMaxPageSize bytes plus a preload's extra frame and slack.
    static constexpr size_t kRawScratchBytes = 131088;
    static constexpr size_t kFloatScratchSamples = 131080;
    // Where a record is (FILEINFO::where).
    static constexpr uint8_t kInPool = 0;
    static constexpr uint8_t kWithVoice = 1;
    static constexpr uint8_t kWithReader = 2;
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

    // Audio side: the front record of the pool (after taking back what the
    // reader returned); null when none is left.
    FILEINFO* GetDiskBuffer();
    // Audio side: gives back the record's file (if any) and returns the
    // record to the pool. Not for a record the reader has (see queued).
    void FreeDiskBuffer(FILEINFO* record);
    // Audio side: hands the record to the reader.
    void push(FILEINFO* record);
    // Audio side: whether the reader has the record (handed to it and not
    // yet taken back).
    bool WithReader(const FILEINFO* record) const { return record && record->queued; }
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

    // Reader or UI thread: reads one page for record through the shared
    // scratch buffers, under their lock; on success with advance set, moves
    // the record's position on by the page size.
    bool ReadPage(FILEINFO* record, unsigned int size, unsigned short mode, bool advance);
    // Audio thread, rendering offline: the same for a record the reader does
    // not have, through the audio thread's own scratch buffers, without a
    // lock.
    bool ReadPageOffline(FILEINFO* record, unsigned int size, unsigned short mode, bool advance);

    kivplatform::IFileAccess& Files() { return *files_; }

    // Counters, any thread (relaxed: statistics).
    void CountUnderrun() { underruns_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
    uint64_t BytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }
    uint64_t Passes() const { return passes_.load(std::memory_order_relaxed); }
    // Time spent in passes (reading and converting, not resting).
    uint64_t PassNanoseconds() const { return passNanos_.load(std::memory_order_relaxed); }

    // Inspection, any thread (a record's place as last published; exact
    // once the threads that move records are quiet).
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
    // Reader: gives a record let go back to the audio side.
    void ReturnToAudioSide(FILEINFO* record);
    // Audio side: puts what the reader returned into the pool.
    void TakeBackReturns();
    bool ReadPageWith(FILEINFO* record, unsigned int size, unsigned short mode, bool advance,
                      const PageScratch& scratch);
    size_t CountWhere(uint8_t where) const;

    // Allocated once here, freed after the reader is joined. The audio
    // thread's pair is touched only when rendering offline.
    std::unique_ptr<uint8_t[]> rawScratch_;
    std::unique_ptr<float[]> floatScratch_;
    std::unique_ptr<uint8_t[]> offlineRawScratch_;
    std::unique_ptr<float[]> offlineFloatScratch_;
    // Serialises page reads on the shared scratch buffers: the reader
    // thread and the UI thread's preloads. The audio thread never takes it.
    std::mutex scratchLock_;

    // Reported by the reader (release), read by the owner (acquire).
    std::atomic<int> threadState_{kStopped};
    // Set once by StopReader and never cleared, so a stop asked before the
    // reader first runs is not lost. Sequentially consistent: the owner
    // stores it and then signals; the reader checks it after each wait.
    std::atomic<bool> stopRequested_{false};

    RecordList pool_;          // audio side
    RecordHandOff toReader_;   // audio side -> reader
    RecordHandOff fromReader_; // reader -> audio side
    RecordList round_;         // reader: the streams it serves, in turn
    // Every record alive, owned; changed only on the UI thread.
    std::vector<FILEINFO*> records_;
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
