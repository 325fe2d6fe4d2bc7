#include "engine/sampler/DFDEngine.h"
#include "engine/sampler/DFDFileView.h"
#include "engine/sampler/SampleDataDFD.h"

#include "engine/sampler/stream_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

using kivtest::StreamWav;

DFDEngine::Setup Synchronous(kivplatform::IFileAccess* files = nullptr)
{
    DFDEngine::Setup s;
    s.startThread = false;
    s.files = files;
    return s;
}

// ---- preloads --------------------------------------------------------------

// What a preload holds, from the layout of a plain WAV (its samples start at
// byte 44). A preload is read from the start of the page (64 KiB) holding its
// first byte: two pages and one frame more. It holds every frame that starts
// at or after that page and has a byte among those read, up to the file's
// end.
constexpr int64_t kPage = 65536;
constexpr int64_t kDataOffset = 44;

int64_t FrameBytes(const StreamWav& w) { return int64_t(w.channels) * (w.bits / 8); }

uint64_t FirstFrameOn(int64_t page, const StreamWav& w)
{
    const int64_t b = FrameBytes(w);
    return page <= kDataOffset ? 0 : uint64_t((page - kDataOffset + b - 1) / b);
}

// The last frame with a byte among those read from page (whether or not
// the file reaches it).
uint64_t LastFrameReadFrom(int64_t page, const StreamWav& w)
{
    const int64_t b = FrameBytes(w);
    const int64_t lastByte = page + SampleDataDFD::kPreloadBytes + b - 1;
    return uint64_t((lastByte - kDataOffset) / b);
}

uint64_t EndFrameOf(int64_t page, const StreamWav& w)
{
    return std::min(LastFrameReadFrom(page, w) + 1, uint64_t(w.frames));
}

enum class Follows { kStart, kLoop };

struct PreloadCase {
    const char* name;
    StreamWav wav;
    long long startFrame;
    long long loopStartFrame;  // -1: no loop
    int64_t startPage;         // the page the start preload is read from
    int64_t loopPage;          // -1: no loop preload
    Follows streamFollows;     // the preload the stream carries on from
};

class Preloads : public ::testing::TestWithParam<PreloadCase> {
protected:
    kivtest::TempDir dir_;
};

TEST_P(Preloads, PositionsFramesAndTheStreamBehindThem)
{
    const PreloadCase& c = GetParam();
    DFDEngine e(2, 65536, Synchronous());
    const std::string path = dir_.Write("pre.wav", kivtest::StreamWavBytes(c.wav));
    const std::vector<float> ref = kivtest::InMemory(path);
    DFDFile* file = new DFDFile(path, &e);
    {
        SampleDataDFD data(file, c.startFrame, c.loopStartFrame);
        EXPECT_EQ(file->GetRefCount(), 1);
        EXPECT_EQ(file->GetOpenCount(), 0);  // the preload hold is given back
        EXPECT_TRUE(data.IsDataLoaded());
        EXPECT_EQ(data.GetMappedFile(), file);
        EXPECT_EQ(data.GetDataPtr32(0), nullptr);

        FILEINFO& start = data.StartPreload();
        EXPECT_EQ(start.position.load(), c.startPage);
        EXPECT_EQ(start.firstFrame.load(), FirstFrameOn(c.startPage, c.wav));
        EXPECT_EQ(start.endFrame.load(), EndFrameOf(c.startPage, c.wav));
        FILEINFO& loop = data.LoopPreload();
        EXPECT_EQ(loop.position.load(), c.loopPage);
        if (c.loopPage >= 0) {
            EXPECT_EQ(loop.firstFrame.load(), FirstFrameOn(c.loopPage, c.wav));
            EXPECT_EQ(loop.endFrame.load(), EndFrameOf(c.loopPage, c.wav));
        } else {
            EXPECT_EQ(loop.byteCount, 0u);
        }
        // The preloads hold the file's own samples.
        const int ch = c.wav.channels;
        for (FILEINFO* p : {&start, &loop}) {
            if (p->byteCount == 0)
                continue;
            float* base = nullptr;
            p->ring->Read(&base, 0);
            const uint64_t n = (p->endFrame.load() - p->firstFrame.load()) * uint64_t(ch);
            for (uint64_t i = 0; i < n; i += 97)
                ASSERT_EQ(base[i], ref[p->firstFrame.load() * uint64_t(ch) + i]) << i;
        }

        DFDFileView view(&e);
        view.SetFile(7, file, data.GetStartPtr(), data.GetLoopStartPtr());
        EXPECT_EQ(view.GetTag(), 7u);
        ASSERT_NE(view.GetStream(), nullptr);
        // The stream starts on the page after the preload it follows, at the
        // last frame that preload read into.
        const int64_t followed = c.streamFollows == Follows::kStart ? c.startPage : c.loopPage;
        EXPECT_EQ(view.GetStream()->position.load(), followed + SampleDataDFD::kPreloadBytes);
        EXPECT_EQ(view.GetStream()->readFrame.load(), LastFrameReadFrom(followed, c.wav));
        EXPECT_EQ(file->GetRefCount(), 3);  // data, view, stream record
        EXPECT_EQ(file->GetOpenCount(), 2);  // view, stream record
        view.FreeFile();
        e.ServePass();
        EXPECT_EQ(file->GetRefCount(), 1);
        EXPECT_EQ(file->GetOpenCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Preloads,
    ::testing::Values(
        // 16-bit mono: the start preload from page 0; loop start 40000 is
        // byte 80044, on page 1; the stream follows the loop preload.
        PreloadCase{"mono", {1, 16, 300000, 0, 11}, 0, 40000, 0, 1 * kPage, Follows::kLoop},
        // A loop start on the start preload's page: the loop preload is read
        // from the page holding the start preload's end frame (65515, byte
        // 131074, page 2).
        PreloadCase{"monoSamePage", {1, 16, 300000, 0, 12}, 0, 100, 0, 2 * kPage, Follows::kLoop},
        // A short file: the start preload holds all of it, the end frame's
        // page is the same one, so there is no loop preload.
        PreloadCase{"short", {1, 16, 1000, 0, 13}, 0, 10, 0, -1, Follows::kStart},
        PreloadCase{"monoNoLoop", {1, 16, 300000, 0, 14}, 0, -1, 0, -1, Follows::kStart},
        // 24-bit stereo from frame 50000 (byte 300044, page 4).
        PreloadCase{"stereo24", {2, 24, 100000, 0, 15}, 50000, -1, 4 * kPage, -1, Follows::kStart},
        // Loop start 30000 is byte 180044, on page 2.
        PreloadCase{"stereo24Loop", {2, 24, 100000, 0, 16}, 0, 30000, 0, 2 * kPage, Follows::kLoop},
        // Loop start 200000 is byte 400044, on page 6: more than two pages
        // after the start preload, so the stream follows the start preload.
        PreloadCase{"farLoop", {1, 16, 300000, 0, 17}, 0, 200000, 0, 6 * kPage, Follows::kStart}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SampleDataDFD, TakesTheDescriptionFromTheFileAndEmptyDataHoldsNothing)
{
    kivtest::TempDir dir;
    DFDEngine e(1, 65536, Synchronous());
    const std::string path = dir.Write("d.wav", kivtest::StreamWavBytes({2, 24, 5000, 0, 21}));
    DFDFile* file = new DFDFile(path, &e);
    SampleData described(true);
    described.SetFilePath(path);
    {
        SampleDataDFD data(described, file, 0, -1);
        EXPECT_EQ(data.GetNumFrames(), 5000);
        EXPECT_EQ(data.GetNumChannels(), 2);
        EXPECT_EQ(data.GetSampleRate(), 44100);
        EXPECT_EQ(data.bitsPerSample, 24);
        EXPECT_EQ(data.GetFilePath(), path);
        EXPECT_TRUE(data.IsDataLoaded());
    }
    SampleDataDFD empty;
    EXPECT_FALSE(empty.IsDataLoaded());
    EXPECT_EQ(empty.GetMappedFile(), nullptr);
    DFDFile* missing = new DFDFile(dir.File("gone.wav"), &e);
    SampleDataDFD notLoaded(missing, 0, 0);  // holds the file, reads nothing
    EXPECT_FALSE(notLoaded.IsDataLoaded());
    EXPECT_EQ(missing->GetRefCount(), 1);
}

// ---- playing through a view -----------------------------------------------

// Plays frames like a voice does: asks the view at the start of every
// 64-frame block and again whenever frame i + 1 would not be below the
// limit, reads frame i (and i + 1 when valid) and compares them with the
// in-memory data. Like the voice, it needs both frames below the limit it
// is given (only frame i at a loop's seam, where the next one is the loop
// start, and at the file's last frame): a window that ends after frame i
// alone is a silent frame and an underrun in the voice, and fails here too.
class VoiceEmulation {
public:
    VoiceEmulation(DFDFileView& view, const std::vector<float>& ref, int channels)
        : view_(view), ref_(ref), ch_(channels), frames_(static_cast<long long>(ref.size()) / channels)
    {
    }
    // Called before each request (the synchronous reader's pass, or a wait
    // for the threaded one).
    std::function<void(long long frame)> beforeRequest = [](long long) {};
    std::function<void()> everyBlock = [] {};

    // Plays from..to (exclusive) without loop. Returns mismatches.
    void Play(long long from, long long to)
    {
        for (long long i = from; i < to; ++i) {
            if (((i - from) & 63) == 0)
                data_ = nullptr;  // a new block
            if (!Request(i, false, false, false))
                return;
            Check(i);
            if ((i & 63) == 63)
                everyBlock();
        }
    }

    // Plays from `from` through the loop [loopStart, loopEnd) `wraps` times.
    void PlayLoop(long long from, long long loopStart, long long loopEnd, int wraps)
    {
        long long i = from;
        bool wrapped = false;
        for (long long n = 0;; ++n) {
            if ((n & 63) == 0)
                data_ = nullptr;  // a new block
            if (!Request(i, true, wrapped, i == loopEnd - 1))
                return;
            wrapped = false;
            Check(i);
            if ((n & 63) == 63)
                everyBlock();
            if (++i == loopEnd) {
                if (wraps-- == 0)
                    return;
                i = loopStart;
                wrapped = true;
                limit_ = 0;  // the voice asks again at the loop start
            }
        }
    }

    long long checked = 0;
    long long mismatches = 0;
    long long firstMismatch = -1;

private:
    bool Request(long long i, bool loop, bool wrapped, bool seam)
    {
        if (data_ && i <= limit_ - 2 && !wrapped)
            return true;
        beforeRequest(i);
        void* p = nullptr;
        const int frame = int(i);
        const int end = 0;
        limit_ = loop ? view_.GetDFDLoopData(&p, frame, end, wrapped) : view_.GetDFDData(&p, frame);
        data_ = static_cast<float*>(p);
        EXPECT_NE(data_, nullptr) << "no data for frame " << i;
        const long long needed = seam || i + 1 >= frames_ ? i + 1 : i + 2;
        EXPECT_GE(limit_, needed) << "frame " << i;
        return data_ != nullptr && limit_ >= needed;
    }
    void Check(long long i)
    {
        for (long long k = i; k <= i + 1 && k < limit_ && k < frames_; ++k) {
            for (int c = 0; c < ch_; ++c) {
                ++checked;
                if (data_[k * ch_ + c] != ref_[size_t(k * ch_ + c)]) {
                    if (mismatches++ == 0)
                        firstMismatch = k;
                }
            }
        }
    }

    DFDFileView& view_;
    const std::vector<float>& ref_;
    int ch_;
    long long frames_;
    float* data_ = nullptr;
    long long limit_ = 0;
};

struct PlayCase {
    const char* name;
    StreamWav wav;
    long long startFrame;
    long long loopStart;  // -1: played without loop
    long long loopEnd;
};

const PlayCase kPlayCases[] = {
    {"mono16", {1, 16, 300001, 0, 31}, 0, -1, 0},
    {"stereo24", {2, 24, 200003, 0, 32}, 0, -1, 0},
    {"stereo24FromMiddle", {2, 24, 200003, 0, 33}, 77777, -1, 0},
    {"mono16DataBeyondAPage", {1, 16, 150001, 70000, 34}, 0, -1, 0},
    {"mono16Loop", {1, 16, 300001, 0, 35}, 0, 40000, 250000},
    {"stereo24Loop", {2, 24, 200003, 0, 36}, 1000, 30001, 180000},
    {"stereo16LoopInFirstPage", {2, 16, 120000, 0, 37}, 0, 500, 110000},
};

class StreamedEqualsInMemory : public ::testing::TestWithParam<PlayCase> {
protected:
    void Run(bool threaded);
    kivtest::TempDir dir_;
};

void StreamedEqualsInMemory::Run(bool threaded)
{
    const PlayCase& c = GetParam();
    kivtest::PassWakeup wake;
    DFDEngine::Setup setup;
    setup.startThread = threaded;
    setup.wakeup = &wake;
    DFDEngine e(2, 65536, setup);
    const std::string path = dir_.Write("play.wav", kivtest::StreamWavBytes(c.wav));
    const std::vector<float> ref = kivtest::InMemory(path);
    const long long frames = c.wav.frames;
    DFDFile* file = new DFDFile(path, &e);
    {
        SampleDataDFD data(file, c.startFrame, c.loopStart);
        DFDFileView view(&e);
        for (int note = 0; note < 2; ++note) {  // a stream reused after it ran
            SCOPED_TRACE(note);
            view.SetFile(1, file, data.GetStartPtr(), data.GetLoopStartPtr());
            VoiceEmulation voice(view, ref, c.wav.channels);
            if (threaded) {
                voice.beforeRequest = [&](long long i) {
                    wake.WaitUntil([&] {
                        FILEINFO* s = view.GetStream();
                        if (!s)
                            return true;
                        const uint64_t rf = s->readFrame.load();
                        const uint64_t ef = s->endFrame.load();
                        return uint64_t(i) < rf || ef >= uint64_t(std::min(i + 2, frames));
                    });
                };
            } else {
                voice.everyBlock = [&] { e.ServePass(); };
                e.ServePass();
            }
            if (c.loopStart < 0)
                voice.Play(c.startFrame, frames);
            else
                voice.PlayLoop(c.startFrame, c.loopStart, c.loopEnd, 3);
            EXPECT_EQ(voice.mismatches, 0) << "first at frame " << voice.firstMismatch;
            EXPECT_GT(voice.checked, 0);
            view.FreeFile();
            if (!threaded)
                e.ServePass();
        }
        EXPECT_EQ(view.Underruns(), 0u);
        EXPECT_EQ(e.Underruns(), 0u);
        // Past the end there is no data.
        view.SetFile(1, file, data.GetStartPtr(), data.GetLoopStartPtr());
        void* p = &p;
        const int past = int(frames);
        view.GetDFDData(&p, past);
        EXPECT_EQ(p, nullptr);
        const int negative = -5;
        p = &p;
        view.GetDFDData(&p, negative);
        EXPECT_EQ(p, nullptr);
    }
    e.StopReader();
}

TEST_P(StreamedEqualsInMemory, OnePassAtATime)
{
    Run(false);
}

INSTANTIATE_TEST_SUITE_P(Files, StreamedEqualsInMemory, ::testing::ValuesIn(kPlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

class StreamThreadedPlay : public StreamedEqualsInMemory {};

TEST_P(StreamThreadedPlay, ThroughTheReaderThread)
{
    Run(true);
}

INSTANTIATE_TEST_SUITE_P(Files, StreamThreadedPlay, ::testing::ValuesIn(kPlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- underruns, seams and the mended faults -------------------------------

class ViewTest : public ::testing::Test {
protected:
    void Make(StreamWav wav, long long start, long long loop, bool offline = false,
              kivplatform::IFileAccess* files = nullptr)
    {
        const std::string bytes = kivtest::StreamWavBytes(wav);
        path_ = dir_.Write("v.wav", bytes);
        if (files == &memory_)
            memory_.Put(path_, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ref_ = kivtest::InMemory(path_);
        DFDEngine::Setup s = Synchronous(files);
        engine_ = std::make_unique<DFDEngine>(2, 65536, s);
        engine_->SetOfflineRender(offline);
        file_ = new DFDFile(path_, engine_.get());
        data_ = std::make_unique<SampleDataDFD>(file_, start, loop);
        view_ = std::make_unique<DFDFileView>(engine_.get());
        view_->SetFile(1, file_, data_->GetStartPtr(), data_->GetLoopStartPtr());
        ch_ = wav.channels;
    }
    float At(void* p, long long frame, int c = 0) const { return static_cast<float*>(p)[frame * ch_ + c]; }
    float Ref(long long frame, int c = 0) const { return ref_[size_t(frame * ch_ + c)]; }

    void TearDown() override
    {
        view_.reset();
        data_.reset();
        engine_.reset();
    }

    kivtest::TempDir dir_;
    kivplatform::MemoryFiles memory_;
    std::string path_;
    std::vector<float> ref_;
    std::unique_ptr<DFDEngine> engine_;
    DFDFile* file_ = nullptr;
    std::unique_ptr<SampleDataDFD> data_;
    std::unique_ptr<DFDFileView> view_;
    int ch_ = 1;
};

TEST_F(ViewTest, AnUnderrunGivesSilenceAndTheVoiceKeepsItsPlace)
{
    Make({1, 16, 300000, 0, 41}, 0, -1);
    void* p = nullptr;
    const int seam = 65514;  // start preload's end frame - 1: the stream's first frame
    long long limit = view_->GetDFDData(&p, seam);
    ASSERT_NE(p, nullptr);  // silence, not the end
    EXPECT_EQ(At(p, seam), 0.0f);
    EXPECT_EQ(At(p, seam + 100), 0.0f);
    EXPECT_EQ(limit, seam + DFDFileView::kSilenceFrames);
    EXPECT_EQ(view_->Underruns(), 1u);
    EXPECT_EQ(engine_->Underruns(), 1u);

    engine_->ServePass();
    const int later = seam + 300;  // the voice went on meanwhile
    limit = view_->GetDFDData(&p, later);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(At(p, later), Ref(later));
    EXPECT_EQ(At(p, limit - 1), Ref(limit - 1));
    EXPECT_EQ(view_->Underruns(), 1u);

    // A voice that ran past a full ring: the ring is passed over so the
    // reader can go on, and the frames come once it has.
    for (int i = 0; i < 6; ++i)
        engine_->ServePass();
    const uint64_t end = view_->GetStream()->endFrame.load();
    const int beyond = int(end) + 5000;
    view_->GetDFDData(&p, beyond);
    EXPECT_EQ(At(p, beyond), 0.0f);
    EXPECT_EQ(view_->Underruns(), 2u);
    engine_->ServePass();
    view_->GetDFDData(&p, beyond);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(At(p, beyond), Ref(beyond));
}

TEST_F(ViewTest, ARefusedSkipLeavesTheReadFrame)
{
    Make({1, 16, 300000, 0, 42}, 0, -1);
    engine_->ServePass();
    FILEINFO* s = view_->GetStream();
    const uint64_t rf = s->readFrame.load();
    const uint64_t end = s->endFrame.load();
    // The ring holds fewer frames than the window claims: the skip is refused.
    s->endFrame.store(end + 1000);
    void* p = &p;
    const int f = int(end + 10);
    view_->GetDFDData(&p, f);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(s->readFrame.load(), rf);  // not moved
    s->endFrame.store(end);
    const int g = int(rf + 123);
    view_->GetDFDData(&p, g);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(At(p, g), Ref(g));
}

TEST_F(ViewTest, OfflineTheVoiceFillsItsRingItselfWithUncachedReads)
{
    Make({2, 24, 200000, 0, 43}, 0, -1, true, &memory_);
    EXPECT_EQ(engine_->ActiveCount(), 0u);  // nothing for the reader
    const int reads = memory_.UncachedReads();
    VoiceEmulation voice(*view_, ref_, 2);
    voice.Play(0, 200000);  // never a pass of the reader
    EXPECT_EQ(voice.mismatches, 0) << voice.firstMismatch;
    EXPECT_GT(memory_.UncachedReads(), reads + 5);
    EXPECT_EQ(memory_.Reads(), memory_.UncachedReads());
    EXPECT_EQ(view_->Underruns(), 0u);
    view_->FreeFile();
    EXPECT_EQ(engine_->FreeCount(), 2u);  // back at once
    EXPECT_EQ(memory_.OpenHandles(), 0);
}

TEST_F(ViewTest, AWrapRestartsTheStreamBehindTheLoopPreloadUnlessItIsThereAlready)
{
    Make({1, 16, 300000, 0, 44}, 0, 40000);
    const int64_t target = data_->LoopPreload().position.load() + 131072;
    FILEINFO* first = view_->GetStream();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->position.load(), target);  // started there
    void* p = nullptr;
    const int loopStart = 40000;
    const int end = 0;
    const bool wrapped = true;
    view_->GetDFDLoopData(&p, loopStart, end, wrapped);
    EXPECT_EQ(view_->GetStream(), first);  // still where it started: kept
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(At(p, loopStart), Ref(loopStart));

    engine_->ServePass();  // the stream moves on
    view_->GetDFDLoopData(&p, loopStart, end, wrapped);
    FILEINFO* second = view_->GetStream();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->position.load(), target);
    EXPECT_FALSE(first->active.load());
    EXPECT_FALSE(engine_->IsFree(first));  // the reader's until its next visit
    engine_->ServePass();
    EXPECT_TRUE(engine_->IsFree(first));
    EXPECT_EQ(At(p, loopStart), Ref(loopStart));
}

TEST_F(ViewTest, AStreamBoundOfflineIsHandedToTheReaderWhenRealTimeResumes)
{
    Make({1, 16, 300000, 0, 45}, 0, -1, true);
    EXPECT_EQ(engine_->ActiveCount(), 0u);
    engine_->SetOfflineRender(false);
    void* p = nullptr;
    const int f = 70000;
    view_->GetDFDData(&p, f);  // not there yet: silence, and the stream is queued
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(At(p, f), 0.0f);
    EXPECT_EQ(engine_->ActiveCount(), 1u);
    engine_->ServePass();
    view_->GetDFDData(&p, f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(At(p, f), Ref(f));
}

class TrackedFile : public DFDFile {
public:
    TrackedFile(const std::string& path, DFDEngine* e, bool* destroyed) : DFDFile(path, e), destroyed_(destroyed) {}
    ~TrackedFile() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

// The view holds its own reference: when the zone is gone and the reader
// gives back the stream's reference first, the file outlives the view's
// release of its descriptor hold.
TEST(DFDFileViewLife, TheFileOutlivesEveryHolderButTheLast)
{
    kivtest::TempDir dir;
    const std::string path = dir.Write("t.wav", kivtest::StreamWavBytes({1, 16, 300000, 0, 51}));
    DFDEngine e(2, 65536, Synchronous());
    bool destroyed = false;
    auto* file = new TrackedFile(path, &e, &destroyed);
    auto* data = new SampleDataDFD(file, 0, -1);
    DFDFileView view(&e);
    view.SetFile(1, file, data->GetStartPtr(), data->GetLoopStartPtr());
    FILEINFO* stream = view.GetStream();
    e.ServePass();

    // The voice lets the stream go; the reader returns it before the view
    // gives up the file.
    e.RemoveFileReader(stream);
    e.ServePass();
    EXPECT_TRUE(e.IsFree(stream));
    ReleaseSampleData(data);  // the zone is gone
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(file->GetRefCount(), 1);  // the view's
    view.FreeFile();
    EXPECT_TRUE(destroyed);
}

// Records still bound when the engine goes are destroyed after the join and
// give back their files: no descriptor is left open.
TEST(StreamThreaded, ShutdownGivesBackTheFilesOfRecordsStillBound)
{
    kivtest::TempDir dir;
    const std::string bytes = kivtest::StreamWavBytes({1, 16, 300000, 0, 52});
    const std::string path = dir.Write("s.wav", bytes);
    kivplatform::MemoryFiles files;
    files.Put(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    bool destroyed = false;
    {
        kivtest::PassWakeup wake;
        DFDEngine::Setup s;
        s.files = &files;
        s.wakeup = &wake;
        DFDEngine e(2, 65536, s);
        auto* file = new TrackedFile(path, &e, &destroyed);
        {
            SampleDataDFD data(file, 0, -1);
            DFDFileView view(&e);
            view.SetFile(1, file, data.GetStartPtr(), data.GetLoopStartPtr());
            wake.WaitUntil([&] { return view.GetStream()->endFrame.load() > 0; });
            e.StopReader();  // the reader ends with the stream still queued
            view.FreeFile();
        }
        EXPECT_FALSE(destroyed);  // the queued record still holds it
        EXPECT_EQ(files.OpenHandles(), 1);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(files.OpenHandles(), 0);
}

// A page read blocked on the disk holds the scratch lock; voices starting,
// reading and ending streams meanwhile never wait for it.
class BlockingFiles : public kivplatform::MemoryFiles {
public:
    bool ReadAt(Handle h, int64_t offset, void* dst, size_t count, bool uncached) override
    {
        if (armed_.exchange(false)) {
            entered_.set_value();
            release_.get_future().wait();
        }
        return MemoryFiles::ReadAt(h, offset, dst, count, uncached);
    }
    void Arm() { armed_.store(true); }
    std::future<void> Entered() { return entered_.get_future(); }
    void Release() { release_.set_value(); }

private:
    std::atomic<bool> armed_{false};
    std::promise<void> entered_;
    std::promise<void> release_;
};

// A threaded engine over one streamed file whose reader is held inside a
// page read of the first view's stream until Release.
struct HeldReader {
    explicit HeldReader(uint32_t seed)
        : bytes(kivtest::StreamWavBytes({1, 16, 300000, 0, seed})), path(dir.Write("held.wav", bytes))
    {
        files.Put(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ref = kivtest::InMemory(path);
        DFDEngine::Setup s;
        s.files = &files;
        s.wakeup = &wake;
        engine = std::make_unique<DFDEngine>(4, 65536, s);
        file = new DFDFile(path, engine.get());
        data = std::make_unique<SampleDataDFD>(file, 0, -1);
        auto entered = files.Entered();
        files.Arm();
        first = std::make_unique<DFDFileView>(engine.get());
        first->SetFile(1, file, data->GetStartPtr(), data->GetLoopStartPtr());
        entered.wait();
    }
    // Lets the views go, releases the reader and waits for it to return
    // every record.
    void Finish(DFDFileView& second)
    {
        second.FreeFile();
        first->FreeFile();
        files.Release();
        wake.WaitUntil([&] { return engine->FreeCount() == 4; });
    }

    kivtest::TempDir dir;
    std::string bytes;
    std::string path;
    BlockingFiles files;
    std::vector<float> ref;
    kivtest::PassWakeup wake;
    std::unique_ptr<DFDEngine> engine;
    DFDFile* file = nullptr;
    std::unique_ptr<SampleDataDFD> data;
    std::unique_ptr<DFDFileView> first;
};

TEST(StreamThreaded, VoicesNeverWaitForAPageReadInProgress)
{
    HeldReader held(53);
    DFDFileView second(held.engine.get());
    second.SetFile(2, held.file, held.data->GetStartPtr(), held.data->GetLoopStartPtr());
    void* p = nullptr;
    const int f = 1000;
    second.GetDFDData(&p, f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<float*>(p)[f], held.ref[f]);
    held.Finish(second);
}

// Rendering offline, the audio thread reads pages itself. With the reader
// held inside a page read (the scratch buffers it shares with the UI
// thread's preloads in its hands), a voice still gets every frame at once:
// a new stream read through the audio thread's own buffers, and the stream
// the reader has (bound before rendering went offline) left to it for a
// record of the voice's own, read on from the frame it needs.
TEST(StreamThreaded, AnOfflineRenderNeverWaitsForThePageReadInProgress)
{
    HeldReader held(59);
    DFDEngine& e = *held.engine;
    ASSERT_TRUE(e.WithReader(held.first->GetStream()));
    e.SetOfflineRender(true);
    DFDFileView second(&e);
    second.SetFile(2, held.file, held.data->GetStartPtr(), held.data->GetLoopStartPtr());
    EXPECT_FALSE(e.WithReader(second.GetStream()));
    // Frames past the start preload (65,536 mono 16-bit frames), through
    // more than one page.
    for (DFDFileView* view : {&second, held.first.get()}) {
        for (int f : {70000, 90000, 150000}) {
            SCOPED_TRACE(f);
            void* p = nullptr;
            const long long limit = view->GetDFDData(&p, f);
            ASSERT_NE(p, nullptr);
            EXPECT_GT(limit, f);
            EXPECT_EQ(static_cast<float*>(p)[f], held.ref[size_t(f)]);
            EXPECT_EQ(static_cast<float*>(p)[f + 1], held.ref[size_t(f) + 1]);
        }
    }
    EXPECT_FALSE(e.WithReader(held.first->GetStream()));
    EXPECT_EQ(e.Underruns(), 0u);
    held.Finish(second);
}

} // namespace
} // namespace corvane
