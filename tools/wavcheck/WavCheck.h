// A listen-check of a rendered WAV file: its length, sample peak and
// integrated loudness (ITU-R BS.1770: K-weighting, 400 ms blocks, absolute
// and relative gates), clicks at note onsets, and a picture of its waveform
// above a spectrogram.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wavcheck {

struct Audio {
    int rate = 0;
    std::vector<std::vector<float>> channels;  // one or more, equal lengths
    size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Reads a RIFF WAVE file of 16, 24 or 32-bit PCM or 32-bit float, any
// channel count up to 8. False with the reason in error for anything else,
// or for a file whose chunks do not fit.
bool ReadWav(const std::string& path, Audio& audio, std::string& error);

// Largest magnitude over all channels, in dBFS (-inf for silence).
double PeakDb(const Audio& audio);

// How far mix is from the sum of parts (each part the same notes' share,
// rendered alone): the RMS of mix minus the sum over every channel and
// frame, in dB relative to the RMS of mix (-inf when they are equal; 0 dB
// when the difference is as loud as the mix). A part is silent past its
// end (render it with a tail longer than its sounds) and may run on past
// the mix's. False with the reason in error when a part's rate or channel
// count differs from mix's, or mix is silent.
bool SumResidualDb(const Audio& mix, const std::vector<Audio>& parts, double& db, std::string& error);

// Integrated loudness in LUFS (every channel weighted 1, as left and right
// are); -inf when every block falls under the absolute gate or the file is
// shorter than one block.
double IntegratedLoudness(const Audio& audio);

// A note-on: its time in the file and what played it.
struct Onset {
    size_t frame = 0;
    int note = 0;
    int velocity = 0;
};

// The note-ons of a standard MIDI file, at frames of rate. Empty with the
// reason in error when the file cannot be read.
std::vector<Onset> OnsetsOf(const std::string& midiPath, int rate, std::string& error);

// Writes a standard MIDI file striking each (note, velocity) pair once, one
// every spacingSeconds from the first second, as a reference render plays
// them alone.
bool WriteSoloMidi(const std::string& path, const std::vector<std::pair<int, int>>& pairs,
                   double spacingSeconds, std::string& error);

// Clicks: at each onset time of mix, the energy above 8 kHz just after it
// against what the sounds give alone (their onsets in solo, by note and
// velocity) plus what was already sounding just before it. A step, a cut
// voice or a start that jumps shows as far more high-frequency energy than
// that. Onsets at the same frame are checked together.
struct ClickReport {
    int onsetTimes = 0;                    // distinct onset frames checked
    int clicks = 0;                        // of them, with a click
    std::map<int, int> strikesByNote;      // note -> strikes checked
    std::map<int, int> clicksByNote;       // note -> strikes at a click
    std::map<int, double> alonePeakDb;     // note -> loudest sample of its strikes alone (dBFS)
    std::vector<double> clickSeconds;      // where
    double worstRatio = 0.0;               // largest energy over expected seen
};
ClickReport FindClicks(const Audio& mix, const std::vector<Onset>& onsets, const Audio& solo,
                       const std::vector<Onset>& soloOnsets);

// The picture: the waveform (every channel, min/max per pixel column) above
// the spectrogram image read from spectrogramPng (sox's raw form: time left
// to right over its whole width, 0 Hz at the bottom, half the rate at the
// top), with a title, a time axis and frequency marks. False with the
// reason in error.
bool DrawPicture(const Audio& audio, const std::string& title, const std::string& spectrogramPng,
                 const std::string& outPng, std::string& error);

} // namespace wavcheck
