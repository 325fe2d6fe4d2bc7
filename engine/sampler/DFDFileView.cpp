#include "engine/sampler/DFDFileView.h"

#include "engine/sampler/DFDEngine.h"

#include <algorithm>

namespace corvane {

namespace {

// Silence for underruns: kSilenceFrames stereo frames and a guard frame.
const float kSilence[2 * (DFDFileView::kSilenceFrames + 1)] = {};

} // namespace

DFDFileView::DFDFileView(DFDEngine* e) : engine(e) {}

DFDFileView::~DFDFileView()
{
    FreeFile();
}

int DFDFileView::Channels() const
{
    return file ? file->GetChannels() : 1;
}

bool DFDFileView::InWindow(const FILEINFO* p, uint64_t f)
{
    // The last frame of a window is left to the next one: a voice reads a
    // frame and the one after it.
    return p && p->firstFrame.load(std::memory_order_acquire) <= f &&
           f + 1 < p->endFrame.load(std::memory_order_acquire);
}

bool DFDFileView::LoopPreloadUsable() const
{
    return loopPreload && loopPreload->byteCount != 0 &&
           loopPreload->position.load(std::memory_order_relaxed) >= 0 && loopPreload->ring;
}

float* DFDFileView::PreloadPointer(FILEINFO* p) const
{
    float* base = nullptr;
    p->ring->Read(&base, 0);
    return base - p->firstFrame.load(std::memory_order_relaxed) * uint64_t(Channels());
}

void DFDFileView::SetFile(unsigned int t, DFDFile* f, void* start, void* loop)
{
    if (file || stream)
        FreeFile();
    tag = t;
    file = f;
    dataPointer = nullptr;
    lastFrame = 0;
    startPreload = static_cast<FILEINFO*>(start);
    loopPreload = static_cast<FILEINFO*>(loop);
    if (!file)
        return;
    file->OpenFile();
    // The view's own reference: the reader may give back the last record's
    // reference at any time, and the file must outlive this view's release.
    file->AddRef();
    if (startPreload)
        startPreload->file = file;
    if (loopPreload)
        loopPreload->file = file;
    initDiskBuffer();
}

int64_t DFDFileView::StreamStart() const
{
    const int64_t start = startPreload ? startPreload->position.load(std::memory_order_relaxed) : 0;
    if (LoopPreloadUsable()) {
        const int64_t loop = loopPreload->position.load(std::memory_order_relaxed);
        // A loop preload that begins within the start preload's reach covers
        // the frames after it; the stream follows the loop preload.
        if (loop >= start && loop <= start + kPreloadBytes)
            return loop + kPreloadBytes;
    }
    return std::max<int64_t>(start, 0) + kPreloadBytes;
}

int64_t DFDFileView::LoopRestartPosition() const
{
    if (LoopPreloadUsable())
        return loopPreload->position.load(std::memory_order_relaxed) + kPreloadBytes;
    // No loop preload of its own: the loop starts inside the start preload.
    return StreamStart();
}

void DFDFileView::BindStream(FILEINFO* record, int64_t position)
{
    record->file = file;
    record->position.store(position, std::memory_order_relaxed);
    record->ring->Reset();
    const int64_t b = file->GetBlockAlign();
    const int64_t rel = position - file->GetDataOffset();
    const uint64_t first = (rel <= 0 || b <= 0) ? 0 : uint64_t((rel + b - 1) / b);
    record->readFrame.store(first, std::memory_order_relaxed);
    record->firstFrame.store(0, std::memory_order_relaxed);
    record->endFrame.store(0, std::memory_order_relaxed);
    // Marks it active, takes its holds, and queues it unless offline.
    engine->AddFileReader(record);
}

void DFDFileView::initDiskBuffer()
{
    if (!engine || !file || stream)
        return;
    FILEINFO* record = engine->GetDiskBuffer();
    if (!record)
        return;
    stream = record;
    BindStream(record, StreamStart());
}

bool DFDFileView::ReadStream(uint64_t f, bool& inWindow)
{
    inWindow = false;
    if (!stream)
        return false;
    const uint64_t readFrame = stream->readFrame.load(std::memory_order_relaxed);
    const uint64_t endFrame = stream->endFrame.load(std::memory_order_acquire);
    if (f < readFrame || f >= endFrame)
        return false;
    inWindow = true;
    const int ch = Channels();
    float* p = nullptr;
    if (stream->ring->Read(&p, int((f - readFrame) * uint64_t(ch))) != CCircularBuffer<float>::kDone)
        return false;
    // Moved only once the ring has taken the skip.
    stream->readFrame.store(f, std::memory_order_relaxed);
    dataPointer = p - f * uint64_t(ch);
    // Every frame from f on that lies contiguously in the ring is valid; where
    // the run ends at the end of the array and the ring goes on at its start,
    // the guard samples after the end hold the next ones as well.
    CCircularBuffer<float>& ring = *stream->ring;
    const int run = ring.GetLengthToEndFromPos(ring.ReadPosition());
    int readable = 0;
    ring.getCount(readable, 0);
    const int guards = (ring.ReadPosition() + run == ring.Size() && readable > run) ? std::min(readable - run, 2) : 0;
    lastFrame = (long long)f + (run + guards) / ch;
    return true;
}

bool DFDFileView::Underrun(uint64_t f)
{
    if (!stream || !file || engine->GetIsOfflineRender())
        return false;
    const uint64_t readFrame = stream->readFrame.load(std::memory_order_relaxed);
    if (f < readFrame || f >= uint64_t(file->GetFrames()))
        return false;
    // A stream bound while rendering offline is not the reader's yet.
    if (stream->active.load(std::memory_order_relaxed))
        engine->EnsureQueued(stream);
    // Pass over what the voice has left behind (all but the last frame,
    // which a skip may not reach), so the reader has room to go on.
    const uint64_t endFrame = stream->endFrame.load(std::memory_order_acquire);
    if (endFrame > readFrame + 1) {
        float* p = nullptr;
        const uint64_t to = std::min(f, endFrame - 1);
        if (stream->ring->Read(&p, int((to - readFrame) * uint64_t(Channels()))) == CCircularBuffer<float>::kDone)
            stream->readFrame.store(to, std::memory_order_relaxed);
    }
    ++underruns;
    engine->CountUnderrun();
    dataPointer = const_cast<float*>(kSilence) - f * uint64_t(Channels());
    lastFrame = (long long)std::min<uint64_t>(f + kSilenceFrames, uint64_t(file->GetFrames()));
    return true;
}

long long DFDFileView::GetDFDData(void** data, int const& frame)
{
    const uint64_t f = uint64_t(int64_t(frame));  // a negative frame matches no window
    if (InWindow(startPreload, f)) {
        dataPointer = PreloadPointer(startPreload);
        lastFrame = (long long)startPreload->endFrame.load(std::memory_order_relaxed);
        if (!stream)
            initDiskBuffer();
        *data = dataPointer;
        return lastFrame;
    }
    bool inWindow = false;
    if (ReadStream(f, inWindow) || (!inWindow && Underrun(f))) {
        *data = dataPointer;
        return lastFrame;
    }
    if (!inWindow && engine && engine->GetIsOfflineRender())
        return getDFDDataOffline(data, frame);
    dataPointer = nullptr;
    if (!stream)
        initDiskBuffer();
    *data = nullptr;
    return lastFrame;
}

long long DFDFileView::GetDFDLoopData(void** data, int const& frame, int const&, bool const& wrapped)
{
    const uint64_t f = uint64_t(int64_t(frame));
    bool restart = false;
    bool found = false;
    bool inWindow = false;
    if (InWindow(startPreload, f)) {
        dataPointer = PreloadPointer(startPreload);
        lastFrame = (long long)startPreload->endFrame.load(std::memory_order_relaxed);
        restart = wrapped;
        found = true;
    } else if (LoopPreloadUsable() && InWindow(loopPreload, f)) {
        dataPointer = PreloadPointer(loopPreload);
        lastFrame = (long long)loopPreload->endFrame.load(std::memory_order_relaxed);
        restart = wrapped || (stream && stream->readFrame.load(std::memory_order_relaxed) + 1 <
                                            loopPreload->endFrame.load(std::memory_order_relaxed));
        found = true;
    } else if (stream) {
        found = ReadStream(f, inWindow) || (!inWindow && Underrun(f));
        if (!found && inWindow)
            dataPointer = nullptr;
    }
    if (!found && !inWindow) {
        if (engine && engine->GetIsOfflineRender()) {
            void* p = nullptr;
            lastFrame = getDFDDataOffline(&p, frame);
            dataPointer = static_cast<float*>(p);
        } else {
            dataPointer = nullptr;
        }
    }
    if (!stream)
        initDiskBuffer();
    const int64_t target = LoopRestartPosition();
    if (restart && stream && engine &&
        stream->position.load(std::memory_order_acquire) != target) {
        // The stream ran on past the loop: start a new one behind the loop
        // preload. The old record goes back to the pool (offline at once,
        // otherwise at the reader's next visit).
        engine->RemoveFileReader(stream);
        stream = engine->GetDiskBuffer();
        if (stream)
            BindStream(stream, target);
    }
    *data = dataPointer;
    return lastFrame;
}

long long DFDFileView::getDFDDataOffline(void** data, int const& frame)
{
    *data = nullptr;
    if (!stream || !engine || !file)
        return 0;
    const uint64_t f = uint64_t(int64_t(frame));
    const unsigned int page = engine->Settings().DFD_PAGE_SIZE.load(std::memory_order_relaxed);
    const unsigned short mode = DFDFile::fsFromStart | DFDFile::noCacheMask;
    for (;;) {
        bool read = false;
        while (engine->ReadPage(stream, page, mode, true))
            read = true;
        bool inWindow = false;
        if (ReadStream(f, inWindow)) {
            *data = dataPointer;
            return lastFrame;
        }
        // A voice that jumped past a full ring: pass over the frames it left
        // behind and read on, so offline rendering never loses data.
        const uint64_t readFrame = stream->readFrame.load(std::memory_order_relaxed);
        const uint64_t endFrame = stream->endFrame.load(std::memory_order_relaxed);
        if (inWindow || f < readFrame || f >= uint64_t(file->GetFrames()) || endFrame <= readFrame + 1) {
            if (!read)
                break;
            continue;
        }
        float* p = nullptr;
        if (stream->ring->Read(&p, int((endFrame - 1 - readFrame) * uint64_t(Channels()))) !=
            CCircularBuffer<float>::kDone)
            break;
        stream->readFrame.store(endFrame - 1, std::memory_order_relaxed);
    }
    dataPointer = nullptr;
    return lastFrame;
}

void DFDFileView::FreeFile()
{
    if (stream && engine)
        engine->RemoveFileReader(stream);
    stream = nullptr;
    if (file) {
        DFDFile* f = file;
        file = nullptr;
        f->CloseFile();
        f->Release();
    }
    dataPointer = nullptr;
}

} // namespace corvane
