#include "engine/sampler/DFDEngine.h"

#include <algorithm>
#include <chrono>

namespace corvane {

// ---- RecordList and RecordHandOff ----------------------------------------

void RecordList::PushBack(FILEINFO* record)
{
    record->link = nullptr;
    if (tail_)
        tail_->link = record;
    else
        head_ = record;
    tail_ = record;
    ++count_;
}

FILEINFO* RecordList::PopFront()
{
    FILEINFO* record = head_;
    if (!record)
        return nullptr;
    head_ = record->link;
    if (!head_)
        tail_ = nullptr;
    record->link = nullptr;
    --count_;
    return record;
}

void RecordList::AppendReversed(FILEINFO* newestFirst)
{
    // Turned round in place, then appended oldest first.
    FILEINFO* oldestFirst = nullptr;
    while (newestFirst) {
        FILEINFO* next = newestFirst->link;
        newestFirst->link = oldestFirst;
        oldestFirst = newestFirst;
        newestFirst = next;
    }
    while (oldestFirst) {
        FILEINFO* next = oldestFirst->link;
        PushBack(oldestFirst);
        oldestFirst = next;
    }
}

void RecordHandOff::Push(FILEINFO* record)
{
    FILEINFO* top = top_.load(std::memory_order_relaxed);
    do {
        record->link = top;
    } while (!top_.compare_exchange_weak(top, record, std::memory_order_release, std::memory_order_relaxed));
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
    pageSize_ = DFDFile::ClampPageSize(bufSize ? bufSize : DFDFile::kDefaultPageSize);
    settings_.SetDFDBuffSize(pageSize_);

    // Left uncleared: a page read fills what it converts and converts only
    // what it read, and the float scratch is touched no further than the
    // largest page needs.
    rawScratch_ = std::make_unique_for_overwrite<uint8_t[]>(kRawScratchBytes);
    floatScratch_ = std::make_unique_for_overwrite<float[]>(kFloatScratchSamples);
    offlineRawScratch_ = std::make_unique_for_overwrite<uint8_t[]>(kRawScratchBytes);
    offlineFloatScratch_ = std::make_unique_for_overwrite<float[]>(kFloatScratchSamples);
    AllocateBuffers(voices);

    if (setup.startThread)
        thread_.Start([this] { DiskReader(this); });
}

DFDEngine::~DFDEngine()
{
    StopReader();
    // The reader is gone: every record, whichever queue or voice had it, is
    // destroyed here, and those still bound give back their files.
    std::vector<FILEINFO*> records;
    records.swap(records_);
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
    stopRequested_.store(true, std::memory_order_seq_cst);
    wakeup_->Signal();
    thread_.Join();
    threadState_.store(kStopped, std::memory_order_release);
}

void DFDEngine::TakeBackReturns()
{
    FILEINFO* returned = fromReader_.TakeAll();
    for (FILEINFO* r = returned; r; r = r->link)
        r->queued = false;
    pool_.AppendReversed(returned);
}

FILEINFO* DFDEngine::GetDiskBuffer()
{
    TakeBackReturns();
    FILEINFO* record = pool_.PopFront();
    if (record)
        record->where.store(kWithVoice, std::memory_order_relaxed);
    return record;
}

void DFDEngine::FreeDiskBuffer(FILEINFO* record)
{
    if (!record)
        return;
    record->active.store(false, std::memory_order_release);
    if (record->file) {
        record->ReleaseFile();
        record->file = nullptr;
    }
    record->queued = false;
    record->where.store(kInPool, std::memory_order_relaxed);
    pool_.PushBack(record);
}

void DFDEngine::ReturnToAudioSide(FILEINFO* record)
{
    // The last release closes and destroys the file: here, on the reader.
    if (record->file) {
        record->ReleaseFile();
        record->file = nullptr;
    }
    record->where.store(kInPool, std::memory_order_relaxed);
    fromReader_.Push(record);
}

void DFDEngine::push(FILEINFO* record)
{
    if (!record)
        return;
    record->queued = true;
    record->where.store(kWithReader, std::memory_order_relaxed);
    toReader_.Push(record);
}

void DFDEngine::EnsureQueued(FILEINFO* record)
{
    if (!record || record->queued)
        return;
    push(record);
    signal();
}

void DFDEngine::signal()
{
    wakeup_->Signal();
}

bool DFDEngine::AddFileReader(FILEINFO* record)
{
    if (!record)
        return false;
    record->active.store(true, std::memory_order_release);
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
        // A record handed to the reader before offline rendering began is
        // still the reader's: it returns it at its next visit. Freeing it
        // here as well would put it in the pool twice.
        if (!record->queued)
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

void DFDEngine::AllocateBuffers(int count)
{
    count = std::max(count, 0);
    TakeBackReturns();
    if (recordCount_ < count) {
        for (int i = recordCount_; i < count; ++i) {
            FILEINFO* record = NewRecord();
            records_.push_back(record);
            pool_.PushBack(record);
        }
    } else if (recordCount_ > count) {
        // Only idle records go; those out with voices or the reader stay
        // and return to the pool later.
        for (int i = count; i < recordCount_; ++i) {
            FILEINFO* record = pool_.PopFront();
            if (!record)
                break;
            records_.erase(std::find(records_.begin(), records_.end(), record));
            delete record;
        }
    }
    recordCount_ = count;
}

void DFDEngine::cleanup()
{
    TakeBackReturns();
    while (FILEINFO* record = pool_.PopFront()) {
        records_.erase(std::find(records_.begin(), records_.end(), record));
        delete record;
    }
    recordCount_ = 0;
}

void DFDEngine::SetVoiceCount(int count)
{
    cleanup();
    AllocateBuffers(count);
}

void DFDEngine::SetDFDBuffSize(unsigned int size)
{
    const uint32_t page = DFDFile::ClampPageSize(size);
    if (page == 0 || page == pageSize_)
        return;
    pageSize_ = page;
    settings_.SetDFDBuffSize(page);
    const int count = recordCount_;
    cleanup();
    AllocateBuffers(count);
}

bool DFDEngine::ReadPageWith(FILEINFO* record, unsigned int size, unsigned short mode, bool advance,
                             const PageScratch& scratch)
{
    if (!record->file->ReadFilePage(record, size, mode, scratch))
        return false;
    bytesRead_.fetch_add(record->byteCount, std::memory_order_relaxed);
    if (advance)
        record->position.store(record->position.load(std::memory_order_relaxed) + int64_t(size),
                               std::memory_order_release);
    return true;
}

bool DFDEngine::ReadPage(FILEINFO* record, unsigned int size, unsigned short mode, bool advance)
{
    if (!record || !record->file)
        return false;
    std::lock_guard<std::mutex> hold(scratchLock_);
    return ReadPageWith(record, size, mode, advance, {rawScratch_.get(), floatScratch_.get()});
}

bool DFDEngine::ReadPageOffline(FILEINFO* record, unsigned int size, unsigned short mode, bool advance)
{
    if (!record || !record->file || record->queued)
        return false;
    return ReadPageWith(record, size, mode, advance, {offlineRawScratch_.get(), offlineFloatScratch_.get()});
}

size_t DFDEngine::CountWhere(uint8_t where) const
{
    size_t n = 0;
    for (const FILEINFO* record : records_)
        n += record->where.load(std::memory_order_relaxed) == where ? 1 : 0;
    return n;
}

size_t DFDEngine::FreeCount() const
{
    return CountWhere(kInPool);
}

size_t DFDEngine::ActiveCount() const
{
    return CountWhere(kWithReader);
}

bool DFDEngine::IsFree(const FILEINFO* record) const
{
    return record && std::find(records_.begin(), records_.end(), record) != records_.end() &&
           record->where.load(std::memory_order_relaxed) == kInPool;
}

int DFDEngine::ServePass()
{
    const auto started = std::chrono::steady_clock::now();
    round_.AppendReversed(toReader_.TakeAll());
    size_t countdown = round_.Size();
    int visited = 0;
    while (countdown > 0 && !stopRequested_.load(std::memory_order_seq_cst)) {
        --countdown;
        FILEINFO* record = round_.PopFront();
        if (!record)
            break;
        ++visited;
        if (!record->active.load(std::memory_order_acquire)) {
            ReturnToAudioSide(record);
            continue;
        }
        try {
            if (record->file)
                ReadPage(record, settings_.DFD_PAGE_SIZE.load(std::memory_order_relaxed),
                         DFDFile::fsFromStart, true);
        } catch (...) {
            // A page that cannot be served is tried again next pass.
        }
        round_.PushBack(record);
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
        wakeup_->Wait(wait_time);
        // While streams are active, pass after pass with a rest between;
        // back to waiting when none is left.
        while (!stopRequested_.load(std::memory_order_seq_cst) && ServePass() > 0)
            wakeup_->Pause(pass_sleep_time);
    }
    threadState_.store(kStopped, std::memory_order_release);
}

} // namespace corvane
