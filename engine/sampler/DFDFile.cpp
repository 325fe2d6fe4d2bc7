/*
 * Opens 16 and 24-bit mono or stereo WAV files and turns pages of their bytes into whole float
 * frames in a stream's ring. SetUpWaveFileReader must first record the format and data offset.
 * ReadFilePage then fills the engine's raw scratch, and ConvertBuffer converts from there through
 * the float scratch, writes the ring and publishes the frame range. Both scratch buffers are
 * shared, so no other page read may come between these two steps. Pages come from the descriptor
 * that OpenFile opens, so a hold must be taken before the first read.
 */
#include "engine/sampler/DFDFile.h"

#include "engine/core/EngineErrors.h"
#include "engine/sampler/DFDEngine.h"
#include "engine/sampler/WaveFileReader.h"

#include "platform/FileAccess.h"

#include <algorithm>
#include <unistd.h>

namespace corvane {

namespace {

uint32_t SystemPageSize()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure; the fallback keeps the sizes derived from this above zero.
    return size > 0 ? uint32_t(size) : 4096u;
}

} // namespace

// ---- FILEINFO -------------------------------------------------------------

FILEINFO::~FILEINFO()
{
    mappedAddress = nullptr;
    rawPointer = nullptr;
    delete ring;
}

void FILEINFO::AllocateDataBuffer(int bits, int channels)
{
    // byteCount must be set beforehand. With 65536 bytes at 24 bits and 2 channels a frame is 6
    // bytes, so 10922 frames fit and the ring gets 21850 samples.
    const int frameBytes = bits / 8 * channels;
    if (frameBytes <= 0 || channels <= 0)
        return;
    frameCount = byteCount / uint64_t(frameBytes);
    delete ring;
    // Cleared before the allocation, so that if new throws, the destructor does not delete the old
    // ring twice.
    ring = nullptr;
    ring = new CCircularBuffer<float>(int(uint64_t(channels) * frameCount + 6));
}

bool FILEINFO::CanWrite(unsigned int bytes) const
{
    if (!file || !ring || file->GetBytesPerSample() <= 0)
        return false;
    int free = 0;
    ring->getCount(free, 1);
    // The free count is in samples, so the bytes are converted to samples before comparing.
    return bytes / unsigned(file->GetBytesPerSample()) <= unsigned(free);
}

void FILEINFO::AddRefFile()
{
    if (!file)
        return;
    file->OpenFile();
    file->AddRef();
}

void FILEINFO::ReleaseFile()
{
    if (!file)
        return;
    DFDFile* f = file;
    // The hold goes back first, because Release may destroy the file.
    f->CloseFile();
    f->Release();
}

// ---- Stream settings -------------------------------------------------------

void StreamSettings::FillGranularity()
{
    const uint32_t page = SystemPageSize();
    // With 4096-byte system pages this gives 65536, and a ring basis of 262144 bytes.
    SYS_GRANULARITY.store(16 * page, std::memory_order_relaxed);
    DFD_VOICE_BUFF_SIZE.store(64 * page, std::memory_order_relaxed);
}

void StreamSettings::UpdateOffsetMask()
{
    // Complement plus one negates the size: 65536 gives 0xFFFFFFFFFFFF0000, which clears the low
    // 16 bits of an offset. This needs a power of two, which ClampPageSize delivers.
    OFFSET_MASK.store(~uint64_t(DFD_PAGE_SIZE.load(std::memory_order_relaxed)) + 1,
                      std::memory_order_relaxed);
}

void StreamSettings::SetUseMemMapping(bool on)
{
    DFD_MEM_MAPPING.store(on, std::memory_order_relaxed);
    // Zero marks the granularity as not yet worked out, which makes GetSysGranularity fill it on
    // its next call.
    SYS_GRANULARITY.store(0, std::memory_order_relaxed);
    if (on)
        FillGranularity();
}

void StreamSettings::SetDFDBuffSize(unsigned int size)
{
    const uint32_t page = DFDFile::ClampPageSize(size);
    if (page == 0)
        return;
    // A request of 50000 becomes pages of 65536 bytes and a ring basis of 262144. With mapping on,
    // the request is not stored and the ring basis comes from the system page.
    if (!DFD_MEM_MAPPING.load(std::memory_order_relaxed)) {
        DFD_PAGE_SIZE.store(page, std::memory_order_relaxed);
        DFD_VOICE_BUFF_SIZE.store(4 * page, std::memory_order_relaxed);
    } else if (SYS_GRANULARITY.load(std::memory_order_relaxed) == 0) {
        FillGranularity();
    }
    UpdateOffsetMask();
}

unsigned int StreamSettings::GetSysGranularity()
{
    // Filling also replaces DFD_VOICE_BUFF_SIZE, and that ring size, not the granularity, is what
    // the caller gets.
    if (SYS_GRANULARITY.load(std::memory_order_relaxed) == 0)
        FillGranularity();
    return DFD_VOICE_BUFF_SIZE.load(std::memory_order_relaxed);
}

// ---- DFDFile statics ------------------------------------------------------

uint32_t DFDFile::ClampPageSize(unsigned int size)
{
    if (size == 0)
        return 0;
    uint32_t page = 1;
    // Doubling stops at the cap, so a huge request cannot shift the bit out: 200000 ends at
    // 131072.
    while (page < size && page < kMaxPageSize)
        page <<= 1;
    return std::min(page, kMaxPageSize);
}


// ---- DFDFile --------------------------------------------------------------

DFDFile::DFDFile(DFDEngine* e)
    : engine(e), files(e ? &e->Files() : &kivplatform::SystemFiles())
{
}

DFDFile::DFDFile(std::string p, DFDEngine* e)
    : engine(e), files(e ? &e->Files() : &kivplatform::SystemFiles())
{
    // The result code is dropped here; IsLoaded tells whether the file can be streamed.
    SetUpWaveFileReader(std::move(p));
}

DFDFile::~DFDFile()
{
    unmapFile();
    // Closes the descriptor even if holds are still counted.
    const int fd = fork.exchange(-1);
    if (fd >= 0)
        Files().Close(fd);
    fileSize = 0;
    dataOffset = 0;
}

kivplatform::IFileAccess& DFDFile::Files() const
{
    return *files;
}

int DFDFile::SetUpWaveFileReader(std::string p)
{
    path = std::move(p);
    try {
        WaveFileReader reader(path.c_str());
        const int bits = reader.GetBitsPerSample();
        const int ch = reader.GetNumChannels();
        // Rejected before any format field is set, so a new object keeps blockAlign 0 and its page
        // reads fail.
        if ((bits != 16 && bits != 24) || (ch != 1 && ch != 2))
            return 0;
        dataOffset = reader.GetDataPosition();
        frames = reader.GetNumSamples();
        sampleRate = int(reader.GetSampleRate());
        bitsPerSample = bits;
        channels = ch;
        bytesPerSample = bits / 8;
        blockAlign = bytesPerSample * channels;
        dataPosition = uint64_t(dataOffset);
        frameSlack = blockAlign - 1;
    } catch (const InvalidPathException&) {
        return 1;
    } catch (...) {
        return 0;
    }
    // The path is used as its bytes; a file the system cannot find now is
    // reported as missing.
    int64_t size = 0;
    if (!Files().FileSize(path, size))
        return 1;
    // The engine's own settings; a file without an engine reads whole pages
    // of the default size.
    if (!engine || !engine->Settings().DFD_MEM_MAPPING.load(std::memory_order_relaxed)) {
        loadFile();
    } else {
        // Called for its side effect of filling the sizes; the returned value is not needed.
        engine->Settings().GetSysGranularity();
        mapFile();
    }
    // The header was accepted, but loaded can still be false, for example when the file ends
    // before its sample data.
    return 2;
}

void DFDFile::loadFile()
{
    openCount.store(0, std::memory_order_relaxed);
    int64_t size = 0;
    if (!Files().FileSize(path, size) || uint64_t(size) < dataPosition)
        return;
    fileSize = size;
    // A header may promise more data than the file holds: only whole frames
    // that are really there are streamed.
    if (blockAlign > 0)
        frames = std::min<long long>(frames, (fileSize - dataOffset) / blockAlign);
    loaded = true;
}

void DFDFile::mapFile()
{
    // This descriptor is only held until unmapFile; page reads use the fork.
    descriptor = Files().Open(path);
    int64_t size = 0;
    if (descriptor < 0 || !Files().FileSize(path, size) || uint64_t(size) < dataPosition)
        return;
    fileSize = size;
    // With data at byte 44, 4-byte frames and a file of 2046 bytes, a header claiming 1000 frames
    // is cut to 2002 / 4 = 500.
    if (blockAlign > 0)
        frames = std::min<long long>(frames, (fileSize - dataOffset) / blockAlign);
    loaded = true;
}

void DFDFile::unmapFile()
{
    if (descriptor >= 0)
        Files().Close(descriptor);
    descriptor = -1;
}

void DFDFile::OpenFile()
{
    std::lock_guard<std::mutex> hold(forkLock);
    openCount.fetch_add(1, std::memory_order_acq_rel);
    // A failed open leaves the fork negative, so the next hold tries again. The hold is counted
    // either way and must be given back.
    if (fork.load(std::memory_order_relaxed) < 0)
        fork.store(Files().Open(path), std::memory_order_release);
}

void DFDFile::CloseFile()
{
    std::lock_guard<std::mutex> hold(forkLock);
    // A surplus call ends up below zero here, takes the closing path and resets the count to 0.
    const int left = openCount.load(std::memory_order_relaxed) - 1;
    if (left > 0) {
        openCount.store(left, std::memory_order_release);
        return;
    }
    const int fd = fork.exchange(-1, std::memory_order_acq_rel);
    if (fd >= 0)
        Files().Close(fd);
    openCount.store(0, std::memory_order_release);
}

void DFDFile::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1)
        delete this;
}

void DFDFile::GetFileInfo(long long& f, int& rate, int& bits, int& ch) const
{
    f = frames;
    rate = sampleRate;
    bits = bitsPerSample;
    ch = channels;
}

bool DFDFile::ReadFilePage(FILEINFO* record, unsigned int size, unsigned short mode)
{
    if (!record)
        return false;
    auto fail = [record] {
        record->mappedAddress = nullptr;
        record->rawPointer = nullptr;
        record->byteCount = 0;
        return false;
    };
    if (!loaded || !engine || !record->ring || blockAlign <= 0)
        return fail();
    const int64_t position = record->position.load(std::memory_order_relaxed);
    // Reads stop at the end of the sample data: chunks after it are not audio.
    const int64_t dataEnd = std::min<int64_t>(GetDataEnd(), fileSize);
    if (position < 0 || position >= dataEnd)
        return fail();

    const uint64_t want = uint64_t(size) + uint64_t(frameSlack);
    int free = 0;
    record->ring->getCount(free, 1);
    // Checked before the disk is touched. A 65536-byte page of 16-bit stereo asks for 65539 bytes,
    // so 32769 free samples are needed.
    if (want / uint64_t(bytesPerSample) > uint64_t(free))
        return false;  // no room yet: nothing changed, tried again later

    // A page that starts before the sample data (position 0 stands for its
    // start) is read from the data offset.
    const int64_t readOffset = std::max<int64_t>(position, dataOffset);
    // With position 0, data at byte 44 and that same page, bytes 44 to 65538 are read, 65495 in
    // all. A page lying wholly before the data gives a count of 0 and skips the read.
    const int64_t end = std::min<int64_t>(position + int64_t(want), dataEnd);
    int64_t count = std::max<int64_t>(end - readOffset, 0);
    count = std::min<int64_t>(count, int64_t(DFDEngine::kRawScratchBytes));
    record->byteCount = uint64_t(count);

    const bool uncached = (mode & noCacheMask) != 0;
    if (count > 0 &&
        !Files().ReadAt(fork.load(std::memory_order_acquire), readOffset, engine->RawScratch(),
                        size_t(count), uncached))
        return fail();
    // The voice may let the stream go during the slow read; the page is then dropped before it
    // reaches the ring.
    if (!record->active.load(std::memory_order_acquire))
        return fail();
    return ConvertBuffer(record);
}

bool DFDFile::ConvertBuffer(FILEINFO* record)
{
    if (!record || !record->ring || !engine || blockAlign <= 0)
        return false;
    const int64_t b = blockAlign;
    const int64_t position = record->position.load(std::memory_order_relaxed);
    const int64_t rel = std::max<int64_t>(position, dataOffset) - dataOffset;
    // The outer remainder turns a full b into 0 when already aligned. For 6-byte frames and rel
    // 65536, the remainder is 4, skip is 2 and first is 10923. A 65536-byte page from the data
    // start, with its 5 slack bytes, ends with frame 10922, so no frame is lost or repeated.
    const int64_t skip = (b - rel % b) % b;  // bytes up to the first frame boundary
    const uint64_t first = uint64_t((rel + skip) / b);
    // The comparison keeps the unsigned subtraction from wrapping when the page is shorter than
    // the skip.
    const uint64_t bytes = record->byteCount > uint64_t(skip) ? record->byteCount - uint64_t(skip) : 0;
    const uint64_t count = bytes / uint64_t(b);
    const uint8_t* raw = engine->RawScratch() + skip;
    record->rawPointer = raw;

    float* out = engine->FloatScratch();
    const long long wholeBytes = (long long)(count * uint64_t(b));
    if (bitsPerSample == 24)
        WaveFileReader::Convert24_TO_Float(raw, wholeBytes, out);
    else
        WaveFileReader::Convert16_TO_Float(raw, wholeBytes, out);

    // The ring counts samples, not frames, hence the factor of channels.
    if (record->ring->Write(out, int(count * uint64_t(channels))) != CCircularBuffer<float>::kDone)
        return false;
    // Published only once the ring holds the page.
    record->frameCount = count;
    record->firstFrame.store(first, std::memory_order_release);
    record->endFrame.store(first + count, std::memory_order_release);
    return true;
}

} // namespace corvane
