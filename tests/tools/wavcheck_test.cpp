// wavcheck's measures on signals whose answers are known: the level and
// loudness of sines (a full-scale 1 kHz sine in one channel is -3.01 LUFS),
// the gates, WAV files it must refuse, clicks (a step at an onset is one, a
// bright but clean strike is not) and the picture.
#include "tools/kivhost/WavWriter.h"
#include "tools/wavcheck/WavCheck.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wavcheck::Audio;

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

Audio Silence(double seconds, int channels = 2)
{
    Audio a;
    a.rate = kRate;
    a.channels.assign(size_t(channels), std::vector<float>(size_t(seconds * kRate), 0.0f));
    return a;
}

void AddSine(Audio& a, size_t channel, double hz, double amplitude, double from, double to)
{
    for (size_t i = size_t(from * kRate); i < size_t(to * kRate) && i < a.Frames(); ++i)
        a.channels[channel][i] += float(amplitude * std::sin(2.0 * kPi * hz * double(i) / kRate));
}

// A strike: a low thump (a decaying 150 Hz sine), or a bright one
// (fixed-seed noise); faded in over 16 samples.
void AddStrike(Audio& a, size_t at, double amplitude, bool bright)
{
    uint32_t x = 12345;
    for (size_t i = 0; i < size_t(0.2 * kRate) && at + i < a.Frames(); ++i) {
        x = x * 1664525u + 1013904223u;
        const double n = bright ? double(int32_t(x)) / 2147483648.0
                                : std::sin(2.0 * kPi * 150.0 * double(i) / kRate);
        const double fade = i < 16 ? double(i + 1) / 17.0 : 1.0;
        for (auto& channel : a.channels)
            channel[at + i] += float(amplitude * n * fade * std::exp(-double(i) / (0.03 * kRate)));
    }
}

class TempDir {
public:
    TempDir() : path(fs::temp_directory_path() / ("wavcheck_test_" + std::to_string(::getpid())))
    {
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string File(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

struct LoudnessCase {
    const char* what;
    double amplitude;
    int channelsWithSine;
    double silenceAfter;  // seconds of silence after 10 s of sine
    double lufs;
};

void PrintTo(const LoudnessCase& c, std::ostream* out) { *out << c.what; }

class Loudness : public ::testing::TestWithParam<LoudnessCase> {};

TEST_P(Loudness, OfSinesMatchesTheStandard)
{
    const LoudnessCase c = GetParam();
    Audio a = Silence(10.0 + c.silenceAfter);
    for (int ch = 0; ch < c.channelsWithSine; ++ch)
        AddSine(a, size_t(ch), 1000.0, c.amplitude, 0.0, 10.0);
    EXPECT_NEAR(wavcheck::IntegratedLoudness(a), c.lufs, 0.05) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Sines, Loudness,
    ::testing::Values(LoudnessCase{"full scale, one channel", 1.0, 1, 0.0, -3.01},
                      LoudnessCase{"full scale, both channels", 1.0, 2, 0.0, 0.0},
                      LoudnessCase{"-20 dBFS, one channel", 0.1, 1, 0.0, -23.01},
                      // Silence falls under the absolute gate and does not
                      // count; the three blocks across the sine's end do (100
                      // blocks holding 98.5 blocks of sine: 0.066 dB less).
                      LoudnessCase{"-20 dBFS then as long silent", 0.1, 1, 10.0, -23.076}));

TEST(Loudness, OfSilenceOrLessThanABlockIsMinusInfinity)
{
    EXPECT_EQ(wavcheck::IntegratedLoudness(Silence(2.0)), -std::numeric_limits<double>::infinity());
    Audio shortSine = Silence(0.3);
    AddSine(shortSine, 0, 1000.0, 1.0, 0.0, 0.3);
    EXPECT_EQ(wavcheck::IntegratedLoudness(shortSine), -std::numeric_limits<double>::infinity());
}

TEST(Peak, IsTheLargestSampleInDecibels)
{
    Audio a = Silence(1.0);
    AddSine(a, 1, 1000.0, 0.5, 0.0, 1.0);
    EXPECT_NEAR(wavcheck::PeakDb(a), -6.02, 0.01);
    EXPECT_EQ(wavcheck::PeakDb(Silence(1.0)), -std::numeric_limits<double>::infinity());
}

// A mix of two equal sines against its parts: the exact parts leave only
// the mix's float rounding; a part missing leaves half the mix's power
// (-3 dB); a part at half level leaves a quarter of its power (-9 dB); a
// part silent from halfway on (a stolen voice) leaves its second half
// (-6 dB), and so does one that ends halfway; a part may run on past the
// mix.
TEST(Residual, OfAMixAgainstItsParts)
{
    Audio low = Silence(1.0), high = Silence(1.0);
    AddSine(low, 0, 200.0, 0.4, 0.0, 1.0);
    AddSine(low, 1, 200.0, 0.4, 0.0, 1.0);
    AddSine(high, 0, 3000.0, 0.4, 0.0, 1.0);
    AddSine(high, 1, 3000.0, 0.4, 0.0, 1.0);
    Audio mix = Silence(1.0);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < mix.Frames(); ++i)
            mix.channels[c][i] = low.channels[c][i] + high.channels[c][i];
    Audio halfHigh = high;
    for (auto& channel : halfHigh.channels)
        for (float& s : channel)
            s *= 0.5f;
    Audio cutLow = low;
    for (auto& channel : cutLow.channels)
        std::fill(channel.begin() + ptrdiff_t(channel.size() / 2), channel.end(), 0.0f);
    Audio shortLow = low;
    for (auto& channel : shortLow.channels)
        channel.resize(channel.size() / 2);
    Audio longHigh = high;
    for (auto& channel : longHigh.channels)
        channel.resize(channel.size() * 2, 0.5f);

    struct Case {
        const char* what;
        std::vector<Audio> parts;
        double db;
    };
    const double none = -120.0;  // or less: float rounding
    const Case cases[] = {
        {"both parts", {low, high}, none},
        {"one part missing", {low}, -3.01},
        {"one part at half level", {low, halfHigh}, -9.03},
        {"one part silent from halfway", {cutLow, high}, -6.02},
        {"one part runs on past the mix", {low, longHigh}, none},
        {"one part ends halfway", {shortLow, high}, -6.02},
    };
    for (const Case& c : cases) {
        double db = 0.0;
        std::string error;
        ASSERT_TRUE(wavcheck::SumResidualDb(mix, c.parts, db, error)) << c.what << ": " << error;
        if (c.db == none)
            EXPECT_LT(db, none) << c.what;
        else
            EXPECT_NEAR(db, c.db, 0.05) << c.what;
    }

    double db = 0.0;
    std::string error;
    ASSERT_TRUE(wavcheck::SumResidualDb(low, {low}, db, error));
    EXPECT_EQ(db, -std::numeric_limits<double>::infinity());
    Audio mono = Silence(1.0, 1);
    EXPECT_FALSE(wavcheck::SumResidualDb(mix, {low, mono}, db, error));
    EXPECT_FALSE(error.empty());
    Audio otherRate = low;
    otherRate.rate = 44100;
    error.clear();
    EXPECT_FALSE(wavcheck::SumResidualDb(mix, {otherRate}, db, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(wavcheck::SumResidualDb(Silence(1.0), {low}, db, error));
    EXPECT_FALSE(error.empty());
}

TEST(ReadWav, ReadsWhatKivhostWritesAndRefusesBrokenFiles)
{
    TempDir dir;
    std::vector<std::vector<float>> stereo(2, std::vector<float>(1000));
    for (size_t i = 0; i < 1000; ++i) {
        stereo[0][i] = float(std::sin(double(i) / 10.0) * 0.7);
        stereo[1][i] = -stereo[0][i];
    }
    std::string error;
    for (auto format : {kivhost::WavFormat::Pcm24, kivhost::WavFormat::Float32}) {
        ASSERT_TRUE(kivhost::WriteWav(dir.File("ok.wav"), stereo, kRate, format, error)) << error;
        Audio a;
        ASSERT_TRUE(wavcheck::ReadWav(dir.File("ok.wav"), a, error)) << error;
        EXPECT_EQ(a.rate, kRate);
        ASSERT_EQ(a.channels.size(), 2u);
        ASSERT_EQ(a.Frames(), 1000u);
        for (size_t i = 0; i < 1000; i += 97) {
            EXPECT_NEAR(a.channels[0][i], stereo[0][i], 1e-6);
            EXPECT_NEAR(a.channels[1][i], stereo[1][i], 1e-6);
        }
    }

    std::ifstream in(dir.File("ok.wav"), std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), {});
    auto refused = [&](std::string bytes) {
        std::ofstream(dir.File("bad.wav"), std::ios::binary | std::ios::trunc) << bytes;
        Audio a;
        std::string why;
        const bool read = wavcheck::ReadWav(dir.File("bad.wav"), a, why);
        return !read && !why.empty();
    };
    EXPECT_TRUE(refused(good.substr(0, 30)));            // cut inside the format chunk
    EXPECT_TRUE(refused(good.substr(0, good.size() / 2)));  // data runs past the end
    std::string noRiff = good;
    noRiff[0] = 'X';
    EXPECT_TRUE(refused(noRiff));
    std::string eightBit = good;
    eightBit[34] = 8;  // bits per sample
    EXPECT_TRUE(refused(eightBit));
    std::string noChannels = good;
    noChannels[22] = 0;
    EXPECT_TRUE(refused(noChannels));
    Audio a;
    EXPECT_FALSE(wavcheck::ReadWav(dir.File("missing.wav"), a, error));
}

TEST(Clicks, AStepAtAnOnsetIsOneACleanStrikeIsNot)
{
    // The strikes alone: the thump (note 36) at 1 s, the bright one (note
    // 42) at 5 s.
    Audio solo = Silence(6.0);
    AddStrike(solo, size_t(kRate), 0.5, false);
    AddStrike(solo, size_t(5 * kRate), 0.5, true);
    const std::vector<wavcheck::Onset> soloOnsets{{size_t(kRate), 36, 100}, {size_t(5 * kRate), 42, 100}};

    // The mix, over a quiet tone: a clean thump at 1 s; at 2 s a thump as a
    // held level of 0.1 stops dead (a voice cut without a fade); a clean
    // bright strike at 3 s, and one at 3.5 s with a note never heard alone.
    Audio mix = Silence(4.0);
    AddSine(mix, 0, 220.0, 0.05, 0.0, 1.5);
    for (size_t i = size_t(1.5 * kRate); i < size_t(2 * kRate); ++i)
        mix.channels[0][i] = 0.1f;
    AddStrike(mix, size_t(kRate), 0.5, false);
    AddStrike(mix, size_t(2 * kRate), 0.5, false);
    AddStrike(mix, size_t(3 * kRate), 0.5, true);
    AddStrike(mix, size_t(3.5 * kRate), 0.5, true);
    const std::vector<wavcheck::Onset> onsets{{size_t(kRate), 36, 100},
                                              {size_t(2 * kRate), 36, 100},
                                              {size_t(3 * kRate), 42, 100},
                                              {size_t(3.5 * kRate), 42, 100},
                                              {size_t(3.5 * kRate), 99, 100}};

    const auto report = wavcheck::FindClicks(mix, onsets, solo, soloOnsets);
    EXPECT_EQ(report.onsetTimes, 3);  // not the time with a note never heard alone
    EXPECT_EQ(report.clicks, 1);
    ASSERT_EQ(report.clickSeconds.size(), 1u);
    EXPECT_DOUBLE_EQ(report.clickSeconds[0], 2.0);
    EXPECT_EQ(report.strikesByNote.at(36), 2);
    EXPECT_EQ(report.clicksByNote.at(36), 1);
    EXPECT_EQ(report.strikesByNote.at(42), 1);
    EXPECT_EQ(report.clicksByNote.count(42), 0u);
    EXPECT_EQ(report.strikesByNote.count(99), 0u);
    // Each note's loudest sample alone: the thump's sine peaks just under its
    // amplitude of 0.5 (-6 dB), the noise's some dB below it.
    EXPECT_NEAR(report.alonePeakDb.at(36), -6.2, 0.3);
    EXPECT_LT(report.alonePeakDb.at(42), -6.0);
    EXPECT_GT(report.alonePeakDb.at(42), -12.0);
}

TEST(Clicks, SoloMidiStrikesEachNoteAndVelocityOnce)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(wavcheck::WriteSoloMidi(dir.File("solo.mid"), {{36, 100}, {38, 60}}, 4.0, error)) << error;
    const auto onsets = wavcheck::OnsetsOf(dir.File("solo.mid"), kRate, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_EQ(onsets[0].frame, size_t(kRate));
    EXPECT_EQ(onsets[0].note, 36);
    EXPECT_EQ(onsets[0].velocity, 100);
    EXPECT_EQ(onsets[1].frame, size_t(5 * kRate));
    EXPECT_EQ(onsets[1].note, 38);
    EXPECT_EQ(onsets[1].velocity, 60);

    std::ofstream(dir.File("junk.mid"), std::ios::binary) << "not midi";
    EXPECT_TRUE(wavcheck::OnsetsOf(dir.File("junk.mid"), kRate, error).empty());
    EXPECT_FALSE(error.empty());
}

TEST(Picture, PutsTheWaveformAboveTheSpectrogram)
{
    TempDir dir;
    // A stand-in spectrogram: 400 x 100, all green.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 100);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, dir.File("spectrogram.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);

    Audio a = Silence(2.0);
    AddSine(a, 0, 50.0, 0.9, 1.0, 2.0);  // silent first half, loud second half
    std::string error;
    ASSERT_TRUE(wavcheck::DrawPicture(a, "title", dir.File("spectrogram.png"), dir.File("out.png"), error)) << error;

    cairo_surface_t* out = cairo_image_surface_create_from_png(dir.File("out.png").c_str());
    ASSERT_EQ(cairo_surface_status(out), CAIRO_STATUS_SUCCESS);
    const int w = cairo_image_surface_get_width(out);
    const int h = cairo_image_surface_get_height(out);
    EXPECT_EQ(w, 64 + 400 + 16);
    EXPECT_EQ(h, 30 + 200 + 8 + 100 + 28);
    cairo_surface_flush(out);
    const unsigned char* px = cairo_image_surface_get_data(out);
    const int stride = cairo_image_surface_get_stride(out);
    auto pixel = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, px + y * stride + x * 4, 4);
        return v & 0xFFFFFF;
    };
    // Near the top of the waveform: empty in the silent half, drawn in the loud half.
    const int nearTop = 30 + 20;
    EXPECT_EQ(pixel(64 + 100, nearTop), pixel(64 + 10, nearTop));
    EXPECT_NE(pixel(64 + 300, nearTop), pixel(64 + 100, nearTop));
    // The spectrogram below it, as given.
    EXPECT_EQ(pixel(64 + 200, 30 + 200 + 8 + 50), 0x00FF00u);
    cairo_surface_destroy(out);

    EXPECT_FALSE(wavcheck::DrawPicture(a, "title", dir.File("none.png"), dir.File("out2.png"), error));
    EXPECT_FALSE(fs::exists(dir.File("out2.png")));
}

} // namespace
