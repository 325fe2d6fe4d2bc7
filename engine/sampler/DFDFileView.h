// One voice's cursor into a streamed sample. It hands the voice a data
// pointer through which frames are addressed by their absolute index (the
// samples of frame k lie at pointer + k x channels) and a limit: frames
// below it are valid. The pointer leads into the sample's preloads first
// and then into the ring of the view's stream, which it starts behind the
// preloads and restarts behind the loop preload when the voice loops.
//
// Voices never wait: when the frames a voice needs are not in the ring yet
// (an underrun), the view hands out silence for a short stretch, lets the
// stream skip what the voice has passed so the voice keeps its place, and
// counts the underrun. A null pointer means there is no more data (the end
// of the sample, or no stream could be had).
//
// Threads: audio thread only (the voice), except construction and
// destruction (UI thread, with the synth).
#pragma once

#include "engine/sampler/DFDFile.h"

#include <cstdint>

namespace corvane {

class DFDEngine;

class DFDFileView {
public:
    // The stream of a view starts this many bytes after its preload's page.
    static constexpr int64_t kPreloadBytes = 131072;
    // Frames of silence handed out per underrun.
    static constexpr int kSilenceFrames = 256;

    explicit DFDFileView(DFDEngine* engine);
    DFDFileView(const DFDFileView&) = delete;
    DFDFileView& operator=(const DFDFileView&) = delete;
    virtual ~DFDFileView();

    // Binds the view to a file with the sample's start preload and loop
    // preload (either may be null), takes a reference on the file and a
    // hold on its descriptor, and starts the stream. A view still bound is
    // let go first.
    void SetFile(unsigned int tag, DFDFile* file, void* startPreload, void* loopPreload);
    // Takes a pool record and starts it behind the preloads; without a free
    // record the view stays without a stream.
    void initDiskBuffer();
    // For a sample played without loop: the pointer for frame, and the
    // limit. Returns the limit.
    long long GetDFDData(void** data, int const& frame);
    // For a looped sample; wrapped is true on the call right after the
    // caller jumped from the loop end back to the loop start. The loop end
    // is not used.
    long long GetDFDLoopData(void** data, int const& frame, int const& loopEnd, bool const& wrapped);
    // Offline: fills the stream's ring itself, then as GetDFDData. A stream
    // the reader still has is left to it for a record of the view's own.
    long long getDFDDataOffline(void** data, int const& frame);
    // Lets the stream and the file go.
    void FreeFile();

    DFDFile* GetFile() const { return file; }
    unsigned int GetTag() const { return tag; }
    FILEINFO* GetStream() const { return stream; }
    // Underruns of this view since it was made.
    uint64_t Underruns() const { return underruns; }

private:
    int Channels() const;
    static bool InWindow(const FILEINFO* p, uint64_t f);
    bool LoopPreloadUsable() const;
    float* PreloadPointer(FILEINFO* p) const;
    // The stream window read; false when f is not in it or the skip is refused.
    bool ReadStream(uint64_t f, bool& inWindow);
    // Whether the window found for frame f ends before the frame after it
    // (the file's last frame needs no successor).
    bool ShortWindow(uint64_t f) const;
    // Hands out silence at f when the stream is behind the voice; false when
    // f is not a frame the stream will bring.
    bool Underrun(uint64_t f);
    int64_t StreamStart() const;
    int64_t LoopRestartPosition() const;
    void BindStream(FILEINFO* record, int64_t position);

    DFDFile* file = nullptr;       // holds one reference and one descriptor hold
    unsigned int tag = 0;
    float* dataPointer = nullptr;
    long long lastFrame = 0;
    FILEINFO* startPreload = nullptr;
    FILEINFO* loopPreload = nullptr;
    FILEINFO* stream = nullptr;    // pool record, or null
    DFDEngine* engine = nullptr;
    uint64_t underruns = 0;
};

} // namespace corvane
