/*
 * Moves stream records between two queues, a free pool and an active list, while a reader thread
 * loads pages into the active ones. A record leaves the pool through GetDiskBuffer, gets its file
 * reference and its place in the active queue through AddFileReader, is popped and pushed back by
 * ServePass on each visit, and returns through FreeDiskBuffer once its active flag is clear. One
 * mutex guards both queues, the record list and the queued flags; a second one serialises page
 * reads. The records_ list owns the records wherever they are, so the destructor can free them
 * once the reader has stopped.
 */
#include "engine/sampler/DFDEngine.h"

#include <algorithm>
#include <chrono>

namespace corvane {

// ---- RecordQueue ----------------------------------------------------------

void RecordQueue::Reserve(size_t capacity)
{
    if (capacity <= slots_.size())
        return;
    // Unrolls the old ring into order from slot 0, because the modulo changes with the size. With
    // 4 slots, head_ 3 and count_ 2, the entries in slots 3 and 0 move to 0 and 1.
    std::vector<FILEINFO*> grown(capacity, nullptr);
    for (size_t i = 0; i < count_; ++i)
        grown[i] = slots_[(head_ + i) % slots_.size()];
    slots_.swap(grown);
    head_ = 0;
}

bool RecordQueue::PushBack(FILEINFO* record)
{
    // Also catches a queue that was never reserved (0 == 0), so the modulo below never divides by
    // zero.
    if (count_ == slots_.size())
        return false;
    slots_[(head_ + count_) % slots_.size()] = record;
    ++count_;
    return true;
}

FILEINFO* RecordQueue::PopFront()
{
    if (count_ == 0)
        return nullptr;
    FILEINFO* record = slots_[head_];
    slots_[head_] = nullptr;
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return record;
}

bool RecordQueue::Remove(FILEINFO* record)
{
    for (size_t i = 0; i < count_; ++i) {
        if (slots_[(head_ + i) % slots_.size()] != record)
            continue;
        // Closes the gap by moving each later entry one place forward, so the others keep their
        // order; the vacated last slot is then nulled.
        for (size_t j = i; j + 1 < count_; ++j)
            slots_[(head_ + j) % slots_.size()] = slots_[(head_ + j + 1) % slots_.size()];
        --count_;
        slots_[(head_ + count_) % slots_.size()] = nullptr;
        return true;
    }
    return false;
}

bool RecordQueue::Contains(const FILEINFO* record) const
{
    for (size_t i = 0; i < count_; ++i)
        if (slots_[(head_ + i) % slots_.size()] == record)
            return true;
    return false;
}

// ---- DFDEngine ------------------------------------------------------------

DFDEngine::DFDEngine(int voices, unsigned int bufSize) : DFDEngine(voices, bufSize, Setup{}) {}

DFDEngine::DFDEngine(int voices, unsigned int bufSize, Setup setup)
    : files_(setup.files ? setup.files : &kivplatform::SystemFiles()),
      onReaderStart_(std::move(setup.onReaderStart))
{
    if (setup.wakeup) {
        wakeup_ = setup.wakeup;
    } else {
        ownWakeup_ = std::make_unique<kivplatform::Wakeup>();
        wakeup_ = ownWakeup_.get();
    }
    // A bufSize of 0 selects the default page size. The settings must hold the page size before
    // AllocateBuffers runs, since NewRecord takes its byte count from them.
    pageSize_ = DFDFile::ClampPageSize(bufSize ? bufSize : DFDFile::kDefaultPageSize);
    settings_.SetDFDBuffSize(pageSize_);

    // Left uncleared: a page read fills what it converts and converts only
    // what it read, and the float scratch is touched no further than the
    // largest page needs.
    rawScratch_ = std::make_unique_for_overwrite<uint8_t[]>(kRawScratchBytes);
    floatScratch_ = std::make_unique_for_overwrite<float[]>(kFloatScratchSamples);
    AllocateBuffers(voices);

    // Started last, because the reader uses the wake-up, the scratch buffers and the queues as
    // soon as it runs.
    if (setup.startThread)
        thread_.Start([this] { DiskReader(this); });
}

DFDEngine::~DFDEngine()
{
    // Must come first: the reader could otherwise still be working on a record deleted below.
    StopReader();
    // The reader is gone: every record, whichever queue or voice had it, is
    // destroyed here, and those still bound give back their files.
    std::vector<FILEINFO*> records;
    {
        std::lock_guard<std::mutex> hold(lock_);
        records.swap(records_);
    }
    for (FILEINFO* record : records) {
        if (record->file) {
            record->ReleaseFile();
            record->file = nullptr;
        }
        delete record;
    }
}

void DFDEngine::StopReader()
{
    // The flag goes up before the signal. The other way round, the reader could wake, find no stop
    // request and go back to waiting.
    stopRequested_.store(true, std::memory_order_seq_cst);
    wakeup_->Signal();
    thread_.Join();
    threadState_.store(kStopped, std::memory_order_release);
}

FILEINFO* DFDEngine::GetDiskBuffer()
{
    std::lock_guard<std::mutex> hold(lock_);
    return freeQueue_.PopFront();
}

// The record must already be out of the active queue, or it would sit in both. Its file is given
// back before it enters the pool, because GetDiskBuffer may hand it to another voice as soon as
// the lock is dropped.
void DFDEngine::FreeDiskBuffer(FILEINFO* record)
{
    if (!record)
        return;
    record->active.store(false, std::memory_order_release);
    if (record->file) {
        // Outside the lock: the last release closes and destroys the file.
        record->ReleaseFile();
        record->file = nullptr;
    }
    std::lock_guard<std::mutex> hold(lock_);
    record->queued = false;
    freeQueue_.PushBack(record);
}

void DFDEngine::push(FILEINFO* record)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    record->queued = true;
    activeQueue_.PushBack(record);
}

void DFDEngine::EnsureQueued(FILEINFO* record)
{
    if (!record)
        return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Test and set happen under one lock, so a record cannot be queued twice. pop leaves the
        // flag set, so a record the reader is just serving also counts as queued.
        if (record->queued)
            return;
        record->queued = true;
        activeQueue_.PushBack(record);
    }
    signal();
}

FILEINFO* DFDEngine::pop()
{
    std::lock_guard<std::mutex> hold(lock_);
    return activeQueue_.PopFront();
}

void DFDEngine::signal()
{
    wakeup_->Signal();
}

bool DFDEngine::AddFileReader(FILEINFO* record)
{
    if (!record)
        return false;
    // Set before the record is queued: the reader would take an inactive record for a finished one
    // and return it to the pool.
    record->active.store(true, std::memory_order_release);
    // This reference is the one FreeDiskBuffer gives back. It is taken offline too, although the
    // record is not queued then.
    if (record->file)
        record->AddRefFile();
    if (GetIsOfflineRender())
        return false;
    push(record);
    signal();
    return true;
}

bool DFDEngine::RemoveFileReader(FILEINFO* record)
{
    if (!record)
        return false;
    record->active.store(false, std::memory_order_release);
    if (GetIsOfflineRender()) {
        // A record queued before offline rendering began is still the
        // reader's: it returns it to the pool at its next visit. Freeing it
        // here as well would put it in the pool twice.
        bool queued;
        {
            std::lock_guard<std::mutex> hold(lock_);
            queued = record->queued;
        }
        if (!queued)
            FreeDiskBuffer(record);
        else
            signal();
        return false;
    }
    signal();
    return true;
}

FILEINFO* DFDEngine::NewRecord()
{
    auto* record = new FILEINFO;
    record->byteCount = settings_.DFD_VOICE_BUFF_SIZE.load(std::memory_order_relaxed);
    record->AllocateDataBuffer(16, 1);
    return record;
}

void DFDEngine::ReserveQueues()
{
    // Sized by the records alive, not by the count asked for. If one of 4 records is out with a
    // voice when SetVoiceCount(4) runs, 3 are deleted and 4 made, and each queue needs room for 5.
    freeQueue_.Reserve(records_.size());
    activeQueue_.Reserve(records_.size());
}

void DFDEngine::AllocateBuffers(int count)
{
    count = std::max(count, 0);
    if (recordCount_ < count) {
        std::vector<FILEINFO*> made;
        for (int i = recordCount_; i < count; ++i)
            made.push_back(NewRecord());
        std::lock_guard<std::mutex> hold(lock_);
        records_.insert(records_.end(), made.begin(), made.end());
        ReserveQueues();
        for (FILEINFO* record : made)
            freeQueue_.PushBack(record);
    } else if (recordCount_ > count) {
        // Only idle records go; those out with voices or the reader stay
        // and return to the pool later.
        std::vector<FILEINFO*> gone;
        {
            // Takes up to recordCount_ - count records from the pool and stops early when it runs
            // dry. The records are deleted after the lock is released.
            std::lock_guard<std::mutex> hold(lock_);
            for (int i = count; i < recordCount_; ++i) {
                FILEINFO* record = freeQueue_.PopFront();
                if (!record)
                    break;
                records_.erase(std::find(records_.begin(), records_.end(), record));
                gone.push_back(record);
            }
        }
        for (FILEINFO* record : gone)
            delete record;
    }
    recordCount_ = count;
}

void DFDEngine::cleanup()
{
    std::vector<FILEINFO*> gone;
    {
        std::lock_guard<std::mutex> hold(lock_);
        while (FILEINFO* record = freeQueue_.PopFront()) {
            records_.erase(std::find(records_.begin(), records_.end(), record));
            gone.push_back(record);
        }
        // Records still in use stay in records_ but no longer count, so the next AllocateBuffers
        // makes a full new set.
        recordCount_ = 0;
    }
    for (FILEINFO* record : gone)
        delete record;
}

void DFDEngine::SetVoiceCount(int count)
{
    cleanup();
    AllocateBuffers(count);
}

void DFDEngine::SetDFDBuffSize(unsigned int size)
{
    const uint32_t page = DFDFile::ClampPageSize(size);
    // Compared after clamping, so a request that clamps to the current size leaves the pool alone.
    if (page == 0 || page == pageSize_)
        return;
    pageSize_ = page;
    settings_.SetDFDBuffSize(page);
    // Saved first because cleanup sets recordCount_ to 0. The pool is rebuilt since existing
    // records keep the byte count they were made with.
    const int count = recordCount_;
    cleanup();
    AllocateBuffers(count);
}

bool DFDEngine::ReadPage(FILEINFO* record, unsigned int size, unsigned short mode, bool advance)
{
    if (!record || !record->file)
        return false;
    std::lock_guard<std::mutex> hold(scratchLock_);
    // On failure the position stays put, so the next visit asks for the same page again.
    if (!record->file->ReadFilePage(record, size, mode))
        return false;
    bytesRead_.fetch_add(record->byteCount, std::memory_order_relaxed);
    if (advance)
        record->position.store(record->position.load(std::memory_order_relaxed) + int64_t(size),
                               std::memory_order_release);
    return true;
}

size_t DFDEngine::FreeCount() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return freeQueue_.Size();
}

size_t DFDEngine::ActiveCount() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return activeQueue_.Size();
}

bool DFDEngine::IsFree(const FILEINFO* record) const
{
    std::lock_guard<std::mutex> hold(lock_);
    return freeQueue_.Contains(record);
}

int DFDEngine::ServePass()
{
    const auto started = std::chrono::steady_clock::now();
    // The queue length is fixed at the start, so records pushed back during the pass are not
    // served again in it. With A, B and C queued and B inactive, A and C are read and requeued, B
    // goes to the pool, and the result is 3; the next pass visits 2.
    size_t countdown = ActiveCount();
    int visited = 0;
    while (countdown > 0 && !stopRequested_.load(std::memory_order_seq_cst)) {
        --countdown;
        FILEINFO* record = pop();
        if (!record)
            break;
        ++visited;
        if (!record->active.load(std::memory_order_acquire)) {
            FreeDiskBuffer(record);
            continue;
        }
        try {
            if (record->file)
                ReadPage(record, settings_.DFD_PAGE_SIZE.load(std::memory_order_relaxed),
                         DFDFile::fsFromStart, true);
        } catch (...) {
            // A page that cannot be served is tried again next pass.
        }
        // Reached after a failed read or an exception as well; without it the record would drop
        // out of the queue and never be served or freed. A record let go during its read is freed
        // at its next visit.
        push(record);
    }
    if (visited > 0) {
        passes_.fetch_add(1, std::memory_order_relaxed);
        passNanos_.fetch_add(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count()),
                             std::memory_order_relaxed);
    }
    return visited;
}

int DFDEngine::DiskReader(void* engine)
{
    if (!engine)
        return 0;
    static_cast<DFDEngine*>(engine)->ReaderLoop();
    return 0;
}

void DFDEngine::ReaderLoop()
{
    threadState_.store(kRunning, std::memory_order_release);
    if (onReaderStart_)
        onReaderStart_();
    while (!stopRequested_.load(std::memory_order_seq_cst)) {
        // A pass follows a time-out as well as a signal, so a record pushed without a signal is
        // still picked up.
        wakeup_->Wait(wait_time);
        // While streams are active, pass after pass with a rest between;
        // back to waiting when none is left.
        while (!stopRequested_.load(std::memory_order_seq_cst) && ServePass() > 0)
            wakeup_->Pause(pass_sleep_time);
    }
    threadState_.store(kStopped, std::memory_order_release);
}

} // namespace corvane
