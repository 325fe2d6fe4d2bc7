// The sample data of a streamed zone: instead of the whole file it holds
// two preloads, 128 KiB from the start frame's page and 128 KiB from the
// loop-start frame's page, read when the instrument loads. Everything after
// them comes through the voice's file view and the disk reader.
//
// Threads: made and destroyed on the UI (loading) thread; the preloads are
// written once there and afterwards only read by voices on the audio thread.
#pragma once

#include "engine/sampler/DFDFile.h"
#include "engine/sampler/SampleData.h"

namespace corvane {

class SampleDataDFD : public SampleData {
public:
    // Bytes of each preload beyond its first frame.
    static constexpr int64_t kPreloadBytes = 131072;

    SampleDataDFD();
    // Takes a reference on the file and reads the preloads; a negative loop
    // start means no loop preload.
    SampleDataDFD(DFDFile* file, long long startFrame, long long loopStartFrame);
    // The same, with the description copied from data and, when the file is
    // loaded, its frame count, rate, bits and channels taken from the file.
    SampleDataDFD(SampleData const& data, DFDFile* file, long long startFrame, long long loopStartFrame);
    ~SampleDataDFD() override;

    bool IsDataLoaded() const override { return loaded; }
    void SetData(float*) override {}
    void SetData(short*) override {}
    short* GetDataPtr16(unsigned long long) override { return nullptr; }
    float* GetDataPtr32(unsigned long long) override { return nullptr; }
    DFDFile* GetMappedFile() override { return file; }
    // The preload records, as the voice hands them to its view.
    float* GetStartPtr() override { return reinterpret_cast<float*>(&startPreload); }
    float* GetLoopStartPtr() override { return reinterpret_cast<float*>(&loopPreload); }

    FILEINFO& StartPreload() { return startPreload; }
    FILEINFO& LoopPreload() { return loopPreload; }

private:
    void ReadPreloads(DFDFile* f, long long startFrame, long long loopStartFrame);
    bool ReadPreload(FILEINFO& preload);

    bool loaded = false;
    DFDFile* file = nullptr;  // one reference held
    FILEINFO startPreload;
    FILEINFO loopPreload;
};

} // namespace corvane
