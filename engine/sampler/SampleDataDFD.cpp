/*
 * Builds streamed sample data by reading one block of bytes at the start frame's page and, on
 * request, a second at the loop start's. The constructors that take a file pass it to
 * ReadPreloads, which takes a reference, stores each record's position and then has ReadPreload
 * size the record and read into it. The destructor gives the reference back.
 */
#include "engine/sampler/SampleDataDFD.h"

#include "engine/sampler/DFDEngine.h"

#include <algorithm>

namespace corvane {

SampleDataDFD::SampleDataDFD() = default;

SampleDataDFD::SampleDataDFD(DFDFile* f, long long startFrame, long long loopStartFrame)
{
    ReadPreloads(f, startFrame, loopStartFrame);
}

SampleDataDFD::SampleDataDFD(SampleData const& data, DFDFile* f, long long startFrame,
                             long long loopStartFrame)
    : SampleData(data)
{
    if (f && f->IsLoaded()) {
        long long frames = 0;
        int rate = 0;
        int bits = 0;
        int ch = 0;
        f->GetFileInfo(frames, rate, bits, ch);
        frameCount = frames;
        bitsPerSample = bits;
        channels = ch;
        SetSampleRate(rate);
    }
    ReadPreloads(f, startFrame, loopStartFrame);
}

SampleDataDFD::~SampleDataDFD()
{
    if (file)
        file->Release();
    file = nullptr;
}

bool SampleDataDFD::ReadPreload(FILEINFO& preload)
{
    const int b = file->GetBlockAlign();
    preload.byteCount = uint64_t(b) + uint64_t(kPreloadBytes);
    preload.AllocateDataBuffer(file->GetBitsPerSample(), file->GetChannels());
    if (preload.ring)
        preload.ring->PrepareForFilling();
    preload.file = file;
    preload.active.store(true, std::memory_order_relaxed);
    DFDEngine* engine = file->GetEngine();
    return engine && engine->ReadPage(&preload, unsigned(b) + unsigned(kPreloadBytes),
                                      DFDFile::fsFromStart | DFDFile::noCacheMask, false);
}

void SampleDataDFD::ReadPreloads(DFDFile* f, long long startFrame, long long loopStartFrame)
{
    if (!f)
        return;
    // The reference is taken even when the file is not loaded, so the release in the destructor
    // has its match either way.
    f->AddRef();
    file = f;
    if (!f->IsLoaded())
        return;
    const int64_t b = f->GetBlockAlign();
    const int64_t offset = f->GetDataOffset();
    const StreamSettings defaults;
    const DFDEngine* owner = f->GetEngine();
    const uint64_t mask = (owner ? owner->Settings() : defaults).OFFSET_MASK.load(std::memory_order_relaxed);
    // With 4-byte frames, data at byte 44 and a mask clearing the low 16 bits, frame 20000 is byte
    // 80044 and gives 65536. Negative frames count as 0.
    auto pageOf = [&](long long frame) {
        return int64_t(uint64_t(std::max<long long>(frame, 0) * b + offset) & mask);
    };

    f->OpenFile();  // one hold for the preload reads
    startPreload.position.store(pageOf(startFrame), std::memory_order_relaxed);
    ReadPreload(startPreload);

    if (loopStartFrame >= 0) {
        const int64_t startPosition = startPreload.position.load(std::memory_order_relaxed);
        int64_t position = pageOf(loopStartFrame);
        // A loop starting on the start preload's page would read the same bytes twice, so the
        // second block moves to the page of the first one's endFrame; if that is the same page
        // too, none is read.
        if (position == startPosition)
            position = pageOf((long long)startPreload.endFrame.load(std::memory_order_relaxed));
        if (position != startPosition) {
            loopPreload.position.store(position, std::memory_order_relaxed);
            ReadPreload(loopPreload);
        }
    }
    f->CloseFile();
    loaded = true;
}

} // namespace corvane
