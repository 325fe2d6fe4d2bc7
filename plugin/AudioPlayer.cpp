/*
 * Loads a wave file into memory as interleaved floats, converts it to the host's rate if that
 * differs, and hands it out block by block to two output channels. Play does the slow work and
 * then sets the state to playing, which GetData checks before it touches the buffer. No lock
 * guards that buffer, and both Play and Stop free it through Reset, so GetData must not run during
 * either call.
 */
#include "plugin/AudioPlayer.h"

#include "engine/sampler/SRConvert.h"
#include "engine/sampler/WaveFileReader.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

CAudioPlayer::CAudioPlayer() = default;
CAudioPlayer::~CAudioPlayer() = default;

void CAudioPlayer::createFileReader(std::unique_ptr<corvane::CAudioFileReader>& reader,
                                    const std::string& path)
{
    // The test is case-sensitive and looks at the last dot only: "a.b.wav" passes, "a.WAV" throws.
    // Play turns the exception into kNotRead.
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.compare(dot + 1, std::string::npos, "wav") != 0)
        throw std::runtime_error("Error reading input file!");
    reader = std::make_unique<corvane::WaveFileReader>(path.c_str());
}

namespace {

// The largest k with 2 <= k < min(a, b) dividing both, or 1.
int CommonFactor(int a, int b)
{
    for (int k = std::min(a, b) - 1; k >= 2; --k)
        if (a % k == 0 && b % k == 0)
            return k;
    return 1;
}

} // namespace

int CAudioPlayer::Play(const std::string& path, int hostSampleRate)
{
    if (path.empty())
        return kNoPath;
    // The caller has stopped the audio thread's calls: the old audio can go
    // (a second Play without Stop would otherwise leave it behind).
    Reset();
    state_.store(kLoading, std::memory_order_release);
    // Reset leaves the path alone, so an empty path in Pause and Stop means that no Play has been
    // given one yet.
    path_ = path;
    up_ = down_ = 1;
    try {
        createFileReader(reader_, path);
        position_ = 0;
        channels_ = reader_->GetNumChannels();
        const unsigned int fileRate = reader_->GetSampleRate();
        bits_ = reader_->GetBitsPerSample();
        fileFrames_ = reader_->GetNumSamples();
        if (channels_ < 1 || channels_ > 2 || fileRate == 0 || fileRate > INT_MAX ||
            fileFrames_ < 0 || hostSampleRate <= 0)
            throw std::runtime_error("Error reading input file!");
        fileSampleRate_ = int(fileRate);
        // The limit is worked out at the file's own rate, before conversion, and in long long so
        // that the product cannot overflow an int.
        framesToPlay_ = std::min<long long>(fileFrames_, (long long)kMaxSeconds * fileSampleRate_);
        // Half of INT_MAX leaves room for two channels: frames times channels still fits an int.
        if (framesToPlay_ > INT_MAX / 2)
            throw std::runtime_error("Error reading input file!");
        // A file with no frames skips both reading and conversion. Play still returns kStarted,
        // and GetData then finds no audio and reports kNothing.
        std::unique_ptr<float[]> audio;
        if (framesToPlay_ > 0) {
            float* read = nullptr;
            reader_->ReadAudioAtOffset(&read, framesToPlay_, 0);
            audio.reset(read);
            if (!read)
                throw std::runtime_error("Error reading input file!");
        }
        if (fileSampleRate_ != hostSampleRate && framesToPlay_ > 0) {
            // From 44100 to 48000 the factor is 300, so L is 160 and M is 147.
            const int g = CommonFactor(fileSampleRate_, hostSampleRate);
            const int L = hostSampleRate / g;
            const int M = fileSampleRate_ / g;
            auto converter = std::make_unique<corvane::SRConvert>();
            int largestOut = 0;
            // A ratio the converter cannot take (a factor above its limit)
            // is refused before anything is converted.
            if (!converter->SRCInit(L, M, channels_, int(framesToPlay_), &largestOut) ||
                largestOut <= 0)
                throw std::runtime_error("Error converting input file!");
            // largestOut counts frames, so the buffer needs that many samples for each channel.
            std::unique_ptr<float[]> converted(
                new float[std::size_t(largestOut) * std::size_t(channels_)]);
            const int frames = converter->SRCProcess(audio.get(), converted.get(),
                                                     int(framesToPlay_));
            audio = std::move(converted);
            // From here on the length is in host-rate frames, as returned by the converter;
            // GetData stops there and not at largestOut.
            framesToPlay_ = frames;
            up_ = L;
            down_ = M;
            converter_ = std::move(converter);
        }
        audio_ = std::move(audio);
    } catch (...) {
        // Nothing is kept from a file that did not read: the player stays
        // loading and delivers nothing.
        reader_.reset();
        converter_.reset();
        audio_.reset();
        framesToPlay_ = 0;
        return kNotRead;
    }
    // The release store pairs with the acquire load in GetData: a thread that sees kPlaying also
    // sees the buffer, length and channel count written before it.
    state_.store(kPlaying, std::memory_order_release);
    return kStarted;
}

int CAudioPlayer::GetData(float** outputs, long frames, bool add)
{
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0)
        return kNothing;
    float* left = outputs[0];
    float* right = outputs[1];
    // Both end and position_ count samples, not frames: 1000 stereo frames end at 2000.
    const long long end = framesToPlay_ * channels_;
    // With nothing to play, the outputs are silenced only when overwriting; when adding, what they
    // already hold must stay.
    if (state_.load(std::memory_order_acquire) != kPlaying || !audio_ || position_ >= end) {
        if (!add) {
            std::fill(left, left + frames, 0.0f);
            std::fill(right, right + frames, 0.0f);
        }
        return kNothing;
    }
    const float* audio = audio_.get();
    long i = 0;
    for (; i < frames && position_ < end; ++i) {
        float l;
        float r;
        if (channels_ == 2) {
            l = audio[position_];
            r = audio[position_ + 1];
            position_ += 2;
        } else {
            l = r = audio[position_];
            position_ += 1;
        }
        if (add) {
            left[i] += l;
            right[i] += r;
        } else {
            left[i] = l;
            right[i] = r;
        }
    }
    // The file may end inside the block: with 200 frames left of 512, the last 312 are cleared and
    // the call still returns kDelivered. The next call returns kNothing.
    if (!add) {
        std::fill(left + i, left + frames, 0.0f);
        std::fill(right + i, right + frames, 0.0f);
    }
    return kDelivered;
}

int CAudioPlayer::Pause()
{
    if (path_.empty())
        return 2;
    // Only the state changes, so the audio and the position in it are kept.
    state_.store(kPaused, std::memory_order_release);
    return 1;
}

int CAudioPlayer::Stop()
{
    if (path_.empty())
        return 2;
    const int state = state_.load(std::memory_order_acquire);
    // A Play that failed leaves the state at kLoading, so Stop returns 3 after it, as it does when
    // called twice.
    if (state == kStopped || state == kLoading)
        return 3;
    state_.store(kStopped, std::memory_order_release);
    Reset();
    return 1;
}

// Leaves the state as it is, so callers set it themselves.
void CAudioPlayer::Reset()
{
    reader_.reset();
    audio_.reset();
    converter_.reset();
    framesToPlay_ = 0;
    position_ = 0;
}
