// wavcheck: a listen-check of a rendered WAV file.
#include "tools/wavcheck/WavCheck.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <string>

namespace {

// Goes to stderr, which keeps stdout for results; the callers then return 2, apart from the 1 used
// for failed work.
void Usage()
{
    std::fprintf(stderr,
                 "usage: wavcheck FILE.wav [options]   length, peak and loudness of FILE.wav\n"
                 "  --picture OUT.png --spectrogram SPECTROGRAM.png\n"
                 "                       draw the waveform above SPECTROGRAM.png (sox spectrogram -r)\n"
                 "  --onsets MIDI --solo SOLO.wav --solo-onsets SOLO.MID\n"
                 "                       count clicks at the note-ons of MIDI, against the same\n"
                 "                       notes rendered alone in SOLO.wav\n"
                 "       wavcheck --residual MIX.wav PART.wav...\n"
                 "                       how far MIX is from the sum of the PARTs: the RMS of\n"
                 "                       the difference in dB relative to MIX's\n"
                 "       wavcheck --solo-midi MIDI OUT.MID\n"
                 "                       write OUT.MID: each note and velocity of MIDI alone,\n"
                 "                       4 s apart\n");
}

// Silence measures as -inf, which is spelled out here so that it does not pass through the number
// format.
std::string Db(double v, const char* unit)
{
    if (!std::isfinite(v))
        return std::string("-inf ") + unit;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", v, unit);
    return text;
}

int SoloMidi(const std::string& midi, const std::string& out)
{
    std::string error;
    // The rate does not matter here, because the frames are ignored and only note and velocity are
    // used. An empty error is the sign of success.
    const auto onsets = wavcheck::OnsetsOf(midi, 48000, error);
    if (!error.empty()) {
        std::fprintf(stderr, "wavcheck: %s\n", error.c_str());
        return 1;
    }
    // The set drops repeats and orders by note, then velocity: 60/100 twice and 62/80 once give
    // two strikes, at 1 s and 5 s.
    std::set<std::pair<int, int>> pairs;
    for (const auto& o : onsets)
        pairs.insert({o.note, o.velocity});
    if (!wavcheck::WriteSoloMidi(out, {pairs.begin(), pairs.end()}, 4.0, error)) {
        std::fprintf(stderr, "wavcheck: %s\n", error.c_str());
        return 1;
    }
    std::printf("%zu notes alone: %s\n", pairs.size(), out.c_str());
    return 0;
}

// Needs argc of at least 4, which main checks; below 3 the size of parts would wrap to a huge
// number.
int Residual(int argc, char** argv)
{
    std::string error;
    wavcheck::Audio mix;
    std::vector<wavcheck::Audio> parts(size_t(argc - 3));
    if (!wavcheck::ReadWav(argv[2], mix, error)) {
        std::fprintf(stderr, "wavcheck: %s\n", error.c_str());
        return 1;
    }
    // Parts are numbered from argv[3], so that argument fills parts[0]. They are all held in
    // memory together because SumResidualDb takes them as one list.
    for (int i = 3; i < argc; ++i) {
        if (!wavcheck::ReadWav(argv[i], parts[size_t(i - 3)], error)) {
            std::fprintf(stderr, "wavcheck: %s\n", error.c_str());
            return 1;
        }
    }
    double db = 0.0;
    if (!wavcheck::SumResidualDb(mix, parts, db, error)) {
        std::fprintf(stderr, "wavcheck: %s\n", error.c_str());
        return 1;
    }
    std::printf("residual: %s\n", Db(db, "dB").c_str());
    return 0;
}

} // namespace

// Picks one of three modes by the first argument. The status is 0 for success, 1 when reading,
// measuring or writing fails, and 2 for a wrong command line.
int main(int argc, char** argv)
{
    // Catches what the helpers do not turn into an error text, such as running out of memory on a
    // large file.
    try {
        if (argc == 4 && std::string(argv[1]) == "--solo-midi")
            return SoloMidi(argv[2], argv[3]);
        if (argc >= 4 && std::string(argv[1]) == "--residual")
            return Residual(argc, argv);
        // A mode name with the wrong number of arguments falls through to here and gets the usage
        // text, as does a file name that begins with a dash.
        if (argc < 2 || argv[1][0] == '-') {
            Usage();
            return 2;
        }
        const std::string file = argv[1];
        std::string picture, spectrogram, onsetsMidi, solo, soloMidi;
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            // Options come in pairs, so a last one without a value is refused. If an option is
            // repeated, the later value wins.
            if (i + 1 >= argc) {
                Usage();
                return 2;
            }
            const std::string value = argv[++i];
            if (arg == "--picture")
                picture = value;
            else if (arg == "--spectrogram")
                spectrogram = value;
            else if (arg == "--onsets")
                onsetsMidi = value;
            else if (arg == "--solo")
                solo = value;
            else if (arg == "--solo-onsets")
                soloMidi = value;
            else {
                Usage();
                return 2;
            }
        }
        // Emptiness must agree within each group: picture and spectrogram together, and the three
        // click inputs together. The code below can then test one name for the whole group.
        if (picture.empty() != spectrogram.empty() || onsetsMidi.empty() != solo.empty() ||
            solo.empty() != soloMidi.empty()) {
            Usage();
            return 2;
        }

        std::string error;
        wavcheck::Audio audio;
        if (!wavcheck::ReadWav(file, audio, error)) {
            std::fprintf(stderr, "wavcheck: %s\n", error.c_str());
            return 1;
        }
        // ReadWav accepts no rate below 1, so this cannot divide by zero.
        const double seconds = double(audio.Frames()) / audio.rate;
        const double peak = wavcheck::PeakDb(audio);
        const double loudness = wavcheck::IntegratedLoudness(audio);
        // Printed before the optional steps, so these figures are out even if a later input cannot
        // be read.
        std::printf("length: %.2f s\npeak: %s\nloudness: %s\n", seconds, Db(peak, "dBFS").c_str(),
                    Db(loudness, "LUFS").c_str());

        if (!solo.empty()) {
            wavcheck::Audio alone;
            if (!wavcheck::ReadWav(solo, alone, error)) {
                std::fprintf(stderr, "wavcheck: %s\n", error.c_str());
                return 1;
            }
            // FindClicks would answer differing rates with an empty report, which would read as no
            // clicks; here it becomes an error.
            if (alone.rate != audio.rate) {
                std::fprintf(stderr, "wavcheck: %s is not at %d Hz\n", solo.c_str(), audio.rate);
                return 1;
            }
            // Both lists use the audio's rate, so their frames index the samples directly. The
            // second file is read only if the first succeeded, which keeps the first reason in
            // error.
            const auto onsets = wavcheck::OnsetsOf(onsetsMidi, audio.rate, error);
            const auto soloOnsets = error.empty() ? wavcheck::OnsetsOf(soloMidi, audio.rate, error)
                                                  : std::vector<wavcheck::Onset>{};
            if (!error.empty()) {
                std::fprintf(stderr, "wavcheck: %s\n", error.c_str());
                return 1;
            }
            const auto report = wavcheck::FindClicks(audio, onsets, alone, soloOnsets);
            std::printf("clicks: %d at %d onset times (worst: %.2f x the expected energy above 8 kHz)\n",
                        report.clicks, report.onsetTimes, report.worstRatio);
            std::printf("by note: strikes, clicks, loudest alone\n");
            // Lists notes with at least one checked strike, in ascending order. A note missing
            // from clicksByNote had no click and prints 0.
            for (const auto& [note, strikes] : report.strikesByNote) {
                const auto clicks = report.clicksByNote.find(note);
                const auto peak = report.alonePeakDb.find(note);
                std::printf("  note %3d: %3d strikes, %d clicks, %s\n", note, strikes,
                            clicks == report.clicksByNote.end() ? 0 : clicks->second,
                            peak == report.alonePeakDb.end() ? "?" : Db(peak->second, "dBFS").c_str());
            }
            for (double t : report.clickSeconds)
                std::printf("click at %.4f s\n", t);
        }

        if (!picture.empty()) {
            char title[512];
            // snprintf cuts a title that is too long for the buffer, so a very long file name
            // loses the figures after it.
            std::snprintf(title, sizeof title, "%s   %.2f s, peak %s, %s",
                          std::filesystem::path(file).filename().c_str(), seconds,
                          Db(peak, "dBFS").c_str(), Db(loudness, "LUFS").c_str());
            if (!wavcheck::DrawPicture(audio, title, spectrogram, picture, error)) {
                std::fprintf(stderr, "wavcheck: %s\n", error.c_str());
                return 1;
            }
            std::printf("picture: %s\n", picture.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wavcheck: %s\n", e.what());
        return 1;
    }
    // Clicks do not change the status; a script that wants to act on them has to read the output.
    return 0;
}
