// The preview player: the user auditions a WAV file before putting it on a
// pad. Play reads at most the first 10 seconds of the file into memory,
// converted to the host's rate; the audio thread takes it block by block and
// adds it to the instrument's output.
//
// Threads: Play, Pause, Stop and Reset run on the UI thread, GetData on the
// audio thread. Stop, Reset and Play release or replace the audio, so the
// caller calls them only when no GetData can be running (the instrument
// stops its audio thread's calls and waits until the call under way has
// returned, synthVST::StopPreview). Pause may run while GetData does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane {
class CAudioFileReader;
class SRConvert;
} // namespace corvane

class CAudioPlayer {
public:
    enum State : int { kPlaying = 0, kPaused = 1, kStopped = 2, kLoading = 5 };
    // Play's answers.
    static constexpr int kNoPath = 0;
    static constexpr int kStarted = 1;
    static constexpr int kNotRead = 6;
    // GetData's answers.
    static constexpr int kDelivered = 1;
    static constexpr int kNothing = 2;
    static constexpr int kMaxSeconds = 10;

    CAudioPlayer();
    virtual ~CAudioPlayer();
    CAudioPlayer(const CAudioPlayer&) = delete;
    CAudioPlayer& operator=(const CAudioPlayer&) = delete;

    // UI thread: a new reader for a path ending in ".wav" (exactly);
    // otherwise throws std::runtime_error "Error reading input file!".
    static void createFileReader(std::unique_ptr<corvane::CAudioFileReader>& reader,
                                 const std::string& path);
    // UI thread: 0 for an empty path, 1 when playing has started, 6 when
    // the file could not be read or converted (the player then stays
    // loading and delivers nothing). Whatever audio it held is released
    // first.
    int Play(const std::string& path, int hostSampleRate);
    // Audio thread: left and right outputs; add mixes into them, otherwise
    // they are overwritten (and padded with zeros). 1 when audio was
    // delivered into this block, 2 when there was none. Allocates nothing.
    int GetData(float** outputs, long frames, bool add);
    // UI thread: with a path, paused and 1; without one, 2.
    int Pause();
    // UI thread: 2 without a path; 3 when stopped or loading (nothing
    // done); otherwise stopped, everything released, 1.
    int Stop();
    // UI thread: releases the reader, audio and converter; position 0.
    void Reset();

    int GetState() const { return state_.load(std::memory_order_acquire); }
    const std::string& GetPath() const { return path_; }
    int GetChannels() const { return channels_; }
    int GetFileSampleRate() const { return fileSampleRate_; }
    int GetBitsPerSample() const { return bits_; }
    long long GetFileFrames() const { return fileFrames_; }
    long long GetFramesToPlay() const { return framesToPlay_; }
    // The conversion of the last Play (L up, M down); 1/1 when none.
    int GetUpFactor() const { return up_; }
    int GetDownFactor() const { return down_; }

private:
    std::string path_;
    std::unique_ptr<corvane::SRConvert> converter_;
    std::unique_ptr<corvane::CAudioFileReader> reader_;
    // Written by the UI thread (Play, Pause, Stop), read by the audio
    // thread: release after the audio is in place, acquire before it is read.
    std::atomic<int> state_{kStopped};
    std::unique_ptr<float[]> audio_;  // interleaved, at the host rate
    int channels_ = 0;
    int fileSampleRate_ = 0;
    int bits_ = 0;
    long long fileFrames_ = 0;
    long long framesToPlay_ = 0;
    // Samples handed out (frames x channels): the audio thread's while
    // playing; the UI thread's only when no GetData can run.
    long long position_ = 0;
    int up_ = 1;
    int down_ = 1;
};
