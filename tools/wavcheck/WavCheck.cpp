/*
 * Decodes a WAV file into one float vector per channel and derives levels, loudness, click counts
 * and a picture from it. ReadWav fills an Audio that the measuring functions then take unchanged;
 * they share no state beyond their arguments, and filter memory lives in local Biquads made afresh
 * for a channel. The click check is a chain: WriteSoloMidi lays out the strikes to be rendered
 * alone, OnsetsOf turns MIDI times into frames, and FindClicks compares the mix with that solo
 * render. Failures come back as text in error, together with false or, from OnsetsOf, an empty
 * list.
 */
#include "tools/wavcheck/WavCheck.h"

#include "engine/midi/MidiEventList.h"
#include "tools/MidiFileBytes.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

namespace wavcheck {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Assembles a little-endian number from its highest byte down: 44 AC gives 0xAC, then 0xAC44,
// which is 44100. There is no bounds check here, so the caller must know that at + bytes lies
// within b.
uint32_t Le(const std::string& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

// A biquad in direct form I over doubles.
struct Biquad {
    // Coefficients are already divided by a0, and the defaults pass the input through unchanged.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The last two inputs and outputs. They belong to one signal, so a filter reused for a second
    // channel would carry the first one's tail into it.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator()(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value moves first; the other order would overwrite x1 before x2 had taken it.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two K-weighting stages of BS.1770 for any rate (the published
// 48 kHz coefficients come out of these).
Biquad KShelf(int rate)
{
    const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
    // The tangent warps the corner so that it lands on f0 in spite of the bilinear transform's
    // bend of the frequency axis.
    const double k = std::tan(kPi * f0 / rate);
    // The shelf's gain as a plain factor, about 1.585 for 4 dB. With these coefficients the gain
    // is 1 at 0 Hz and vh at half the rate.
    const double vh = std::pow(10.0, gain / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    Biquad f;
    f.b0 = (vh + vb * k / q + k * k) / a0;
    f.b1 = 2.0 * (k * k - vh) / a0;
    f.b2 = (vh - vb * k / q + k * k) / a0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k / q + k * k) / a0;
    return f;
}

Biquad KHighPass(int rate)
{
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(kPi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    Biquad f;
    // The numerator is not divided by a0, unlike in KShelf and HighPass, so the gain at half the
    // rate is a0, about 1.005 at 48 kHz. Normalising it would shift the loudness figures slightly.
    f.b0 = 1.0;
    f.b1 = -2.0;
    f.b2 = 1.0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k / q + k * k) / a0;
    return f;
}

// A second-order high-pass (cookbook form) at f0 with quality q.
Biquad HighPass(int rate, double f0, double q)
{
    const double w = 2.0 * kPi * f0 / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    Biquad f;
    // The three b terms add up to zero, which blocks a constant offset, and the gain reaches 1 at
    // half the rate.
    f.b0 = (1.0 + c) / 2.0 / a0;
    f.b1 = -(1.0 + c) / a0;
    f.b2 = (1.0 + c) / 2.0 / a0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

// Energy above 8 kHz per frame, summed over the channels (fourth-order
// Butterworth high-pass). Below 16.5 kHz of rate there is nothing above
// 8 kHz to look at: all zeros.
std::vector<double> HighEnergy(const Audio& audio)
{
    // Sized from the first channel but indexed by each channel's own length, so the channels must
    // be equally long.
    std::vector<double> e(audio.Frames(), 0.0);
    // The corner must stay below half the rate, which is 8250 Hz at this limit. The zeros returned
    // still hold one entry per frame, so windows can be summed as usual.
    if (audio.rate < 16500)
        return e;
    for (const auto& channel : audio.channels) {
        // Two second-order sections with these differing Q values make one fourth-order
        // Butterworth response; equal Qs would sag at the corner.
        Biquad a = HighPass(audio.rate, 8000.0, 0.5411961001461970);
        Biquad b = HighPass(audio.rate, 8000.0, 1.3065629648763766);
        for (size_t i = 0; i < channel.size(); ++i) {
            const double y = b(a(channel[i]));
            e[i] += y * y;
        }
    }
    return e;
}

double Sum(const std::vector<double>& e, long long from, long long to)
{
    // A window that reaches over either end is cut to the frames that exist: from -94 to 50 sums
    // frames 0 to 49. An empty range gives 0.
    from = std::max<long long>(from, 0);
    to = std::min<long long>(to, (long long)e.size());
    double s = 0.0;
    for (long long i = from; i < to; ++i)
        s += e[size_t(i)];
    return s;
}

// MIDI files store their lengths high byte first, the reverse of what Le reads: 6 becomes 00 00 00
// 06.
std::string Be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}

} // namespace

bool ReadWav(const std::string& path, Audio& audio, std::string& error)
{
    // Clears what an earlier read left. After a failure the rate may already be set while channels
    // is still empty.
    audio = Audio{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::string b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        error = path + " is not a RIFF WAVE file";
        return false;
    }
    int format = 0, channels = 0, bits = 0;
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        // Held in 64 bits and compared with the bytes left by subtraction, so a huge size cannot
        // wrap round. The loop condition guarantees that body is not past the end.
        const uint64_t size = Le(b, at + 4, 4);
        const size_t body = at + 8;
        if (size > b.size() - body) {
            error = path + ": chunk \"" + id + "\" runs past the end of the file";
            return false;
        }
        if (id == "fmt ") {
            if (size < 16) {
                error = path + ": format chunk too short";
                return false;
            }
            format = int(Le(b, body, 2));
            channels = int(Le(b, body + 2, 2));
            // A rate above the int range turns negative here and is refused by the range check in
            // the data branch.
            audio.rate = int(Le(b, body + 4, 4));
            bits = int(Le(b, body + 14, 2));
            if (format == 0xFFFE && size >= 26)
                format = int(Le(b, body + 24, 2));  // the extensible form's sub-format
            haveFormat = true;
        } else if (id == "data") {
            // Width, channel count and rate come from the format chunk, so the samples cannot be
            // interpreted without it.
            if (!haveFormat) {
                error = path + ": data before the format";
                return false;
            }
            const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
            const bool real = format == 3 && bits == 32;
            if (!pcm && !real) {
                error = path + ": format " + std::to_string(format) + " with " +
                        std::to_string(bits) + " bits is not read";
                return false;
            }
            // Checked before the division and the allocation below, which need at least one
            // channel.
            if (channels < 1 || channels > 8 || audio.rate < 1 || audio.rate > 768000) {
                error = path + ": " + std::to_string(channels) + " channels at " +
                        std::to_string(audio.rate) + " Hz is not read";
                return false;
            }
            const size_t width = size_t(bits / 8);
            // Whole frames only: 1001 bytes of 16-bit stereo give 250 frames, and the odd byte is
            // dropped.
            const size_t frames = size_t(size) / (width * size_t(channels));
            audio.channels.assign(size_t(channels), std::vector<float>(frames));
            for (size_t f = 0; f < frames; ++f) {
                for (size_t c = 0; c < size_t(channels); ++c) {
                    // Samples are interleaved, so frame f of channel c lies f * channels + c
                    // samples into the chunk.
                    const size_t p = body + (f * size_t(channels) + c) * width;
                    float s;
                    if (real) {
                        const uint32_t u = Le(b, p, 4);
                        std::memcpy(&s, &u, 4);
                    } else if (bits == 16) {
                        // The cast to int16_t restores the sign: 0x8000 becomes -32768 and so
                        // -1.0.
                        s = float(int16_t(Le(b, p, 2)) / 32768.0);
                    } else if (bits == 24) {
                        // Shifting up puts the sample's sign bit at the top of the word, and
                        // shifting back spreads it: 0xFFFFFF becomes -1, not 16777215.
                        s = float((int32_t(Le(b, p, 3) << 8) >> 8) / 8388608.0);
                    } else {
                        // A float keeps 24 significant bits, so the low bits are rounded away and
                        // the largest positive sample becomes exactly 1.0.
                        s = float(int32_t(Le(b, p, 4)) / 2147483648.0);
                    }
                    audio.channels[c][f] = s;
                }
            }
            // The first data chunk ends the read; chunks after it are not looked at.
            return true;
        }
        // Chunks start at even offsets, so an odd size is followed by a pad byte: a body at 20
        // with 5 bytes puts the next header at 26.
        at = body + size_t(size) + (size & 1);
    }
    error = path + " has no data chunk";
    return false;
}

double PeakDb(const Audio& audio)
{
    double peak = 0.0;
    for (const auto& channel : audio.channels)
        for (float s : channel)
            peak = std::max(peak, double(std::fabs(s)));
    // The logarithm of zero is avoided by naming silence's result outright. A peak of 0.5 gives
    // about -6.02 dB.
    return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

bool SumResidualDb(const Audio& mix, const std::vector<Audio>& parts, double& db, std::string& error)
{
    db = -std::numeric_limits<double>::infinity();
    // Done before the summing, which indexes every part by the mix's channel numbers.
    for (const Audio& part : parts) {
        if (part.rate != mix.rate || part.channels.size() != mix.channels.size()) {
            error = "a part's rate or channel count differs from the mix's";
            return false;
        }
    }
    double signal = 0.0, residual = 0.0;
    std::vector<double> sum;
    for (size_t c = 0; c < mix.channels.size(); ++c) {
        const std::vector<float>& m = mix.channels[c];
        sum.assign(m.size(), 0.0);
        for (const Audio& part : parts) {
            const std::vector<float>& p = part.channels[c];
            // A shorter part adds nothing past its end, and a longer one is cut at the mix's.
            const size_t n = std::min(p.size(), sum.size());
            for (size_t i = 0; i < n; ++i)
                sum[i] += double(p[i]);
        }
        for (size_t i = 0; i < m.size(); ++i) {
            const double d = double(m[i]) - sum[i];
            signal += double(m[i]) * double(m[i]);
            residual += d * d;
        }
    }
    // Guards the division below. With no parts at all, the residual equals the signal and the
    // result is 0 dB.
    if (signal <= 0.0) {
        error = "the mix is silent";
        return false;
    }
    // An exact match keeps the -inf set at the top. These are sums of squares, hence 10 and not
    // 20: a residual of a ten-thousandth of the signal gives -40 dB.
    if (residual > 0.0)
        db = 10.0 * std::log10(residual / signal);
    return true;
}

double IntegratedLoudness(const Audio& audio)
{
    const double none = -std::numeric_limits<double>::infinity();
    // At 48 kHz a block is 19200 frames and a step 4800. At a rate of a few hertz the step would
    // be 0 and the block loop would not end, so that case returns early.
    const size_t block = size_t(std::llround(0.4 * audio.rate));
    const size_t step = block / 4;
    if (audio.channels.empty() || block == 0 || step == 0 || audio.Frames() < block)
        return none;
    // K-weighted squares, summed over the channels.
    std::vector<double> z(audio.Frames(), 0.0);
    for (const auto& channel : audio.channels) {
        Biquad shelf = KShelf(audio.rate);
        Biquad high = KHighPass(audio.rate);
        for (size_t i = 0; i < channel.size(); ++i) {
            const double y = high(shelf(channel[i]));
            z[i] += y * y;
        }
    }
    // Running totals make a block's energy one subtraction instead of 400 ms of additions for each
    // overlapping block.
    std::vector<double> prefix(z.size() + 1, 0.0);
    for (size_t i = 0; i < z.size(); ++i)
        prefix[i + 1] = prefix[i] + z[i];
    std::vector<double> blocks;  // mean square of each 400 ms block, 75 % overlap
    // A remainder shorter than a block is left out: one second at 48 kHz gives starts 0 to 28800,
    // seven blocks.
    for (size_t start = 0; start + block <= z.size(); start += step)
        blocks.push_back((prefix[start + block] - prefix[start]) / double(block));
    auto lufs = [](double meanSquare) { return -0.691 + 10.0 * std::log10(meanSquare); };
    // Averages energies rather than decibels. The test for m > 0 comes first because lufs needs a
    // positive argument.
    auto gatedMean = [&](double gate) {
        double sum = 0.0;
        int n = 0;
        for (double m : blocks)
            if (m > 0.0 && lufs(m) > gate) {
                sum += m;
                ++n;
            }
        return n ? sum / n : 0.0;
    };
    const double absolute = gatedMean(-70.0);
    if (absolute <= 0.0)
        return none;
    // The second gate sits 10 below the loudness of the blocks that passed the first: a mean of
    // -20 LUFS drops blocks at or under -30, so pauses do not pull the result down.
    const double relative = gatedMean(lufs(absolute) - 10.0);
    return relative > 0.0 ? lufs(relative) : none;
}

std::vector<Onset> OnsetsOf(const std::string& midiPath, int rate, std::string& error)
{
    std::vector<Onset> onsets;
    try {
        // The channel bits are masked off, so notes on different channels are treated alike. A
        // note-on with velocity 0 means note-off in MIDI and is skipped.
        for (const auto& e : corvane::ListMidiFileEvents(midiPath.c_str()))
            if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
                // Negative or non-finite times become 0, since they cannot be turned into a frame
                // index. 1.5 s at 48 kHz is frame 72000.
                const double t = std::isfinite(e.seconds) && e.seconds > 0.0 ? e.seconds : 0.0;
                onsets.push_back({size_t(std::llround(t * rate)), e.data1, e.data2});
            }
    } catch (const std::exception& e) {
        // On success error is left untouched, so a caller who tests it must pass it in empty.
        error = midiPath + ": " + e.what();
        onsets.clear();
    } catch (...) {
        error = midiPath + ": cannot be read";
        onsets.clear();
    }
    return onsets;
}

bool WriteSoloMidi(const std::string& path, const std::vector<std::pair<int, int>>& pairs,
                   double spacingSeconds, std::string& error)
{
    // 480 ticks a beat at the default 120 beats a minute: 960 ticks a second.
    const uint32_t spacing = uint32_t(std::llround(std::clamp(spacingSeconds, 0.01, 60.0) * 960.0));
    std::string track;
    uint32_t now = 0, next = 960;
    // MIDI stores the time since the previous event, so ticks must not go backwards or the
    // unsigned difference wraps.
    auto event = [&](uint32_t tick, int status, int a, int b) {
        kivtools::AppendVariableLength(track, tick - now);
        now = tick;
        track += {char(status), char(a & 0x7F), char(b & 0x7F)};
    };
    for (const auto& [note, velocity] : pairs) {
        event(next, 0x90, note, std::clamp(velocity, 1, 127));
        // Released 10 ticks, about 10 ms, after the strike. The least spacing allowed is also 10
        // ticks, so the next strike cannot come before this release.
        event(next + 10, 0x80, note, 0);
        next += spacing;
    }
    // The length is given because the string starts with a zero byte, which would otherwise end it
    // at once. This is the end-of-track event.
    track += std::string("\x00\xFF\x2F\x00", 4);
    // The six header bytes say format 0, one track and 0x01E0 = 480 ticks a beat, on which the
    // spacing above depends.
    const std::string bytes = std::string("MThd") + Be32(6) + std::string("\x00\x00\x00\x01\x01\xE0", 6) +
                              "MTrk" + Be32(uint32_t(track.size())) + track;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // One test covers opening, writing and closing, because a stream's failure state persists;
    // testing after close also catches a failed flush.
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

ClickReport FindClicks(const Audio& mix, const std::vector<Onset>& onsets, const Audio& solo,
                       const std::vector<Onset>& soloOnsets)
{
    ClickReport report;
    // Frames of the two files are comparable only at one rate; otherwise the report stays empty,
    // with nothing said of why.
    if (mix.rate <= 0 || solo.rate != mix.rate)
        return report;
    const std::vector<double> mixHigh = HighEnergy(mix);
    const std::vector<double> soloHigh = HighEnergy(solo);
    // 3 ms is 144 frames at 48 kHz.
    const long long window = std::max<long long>(1, std::llround(0.003 * mix.rate));
    // A floor of -80 dB full scale over the window: silence never clicks.
    const double floor = double(window) * 1e-8;
    constexpr double kClickRatio = 4.0;  // 6 dB more than the sounds give

    std::map<std::pair<int, int>, double> alone;  // (note, velocity) -> energy just after its onset
    for (size_t i = 0; i < soloOnsets.size(); ++i) {
        const Onset& o = soloOnsets[i];
        // emplace keeps the first strike of a pair, so a repeat in solo does not change its
        // reference energy.
        alone.emplace(std::make_pair(o.note, o.velocity),
                      Sum(soloHigh, (long long)o.frame, (long long)o.frame + window));
        // Its loudest sample, up to the next strike alone.
        const size_t end = i + 1 < soloOnsets.size() ? soloOnsets[i + 1].frame : solo.Frames();
        double peak = 0.0;
        for (const auto& channel : solo.channels)
            for (size_t f = o.frame; f < end && f < channel.size(); ++f)
                peak = std::max(peak, double(std::fabs(channel[f])));
        const double db = peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
        // Kept per note, not per velocity: the loudest of its strikes wins.
        auto [it, added] = report.alonePeakDb.emplace(o.note, db);
        if (!added)
            it->second = std::max(it->second, db);
    }

    // Sorting brings strikes at the same frame next to each other, which the grouping below
    // depends on.
    std::vector<Onset> sorted = onsets;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Onset& a, const Onset& b) { return a.frame < b.frame; });
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        double expected = 0.0;
        bool known = true;
        while (j < sorted.size() && sorted[j].frame == sorted[i].frame) {
            // One strike without a reference leaves out the whole group, since its missing energy
            // would make the others look like a click.
            const auto it = alone.find({sorted[j].note, sorted[j].velocity});
            if (it == alone.end())
                known = false;
            else
                expected += it->second;
            ++j;
        }
        const long long f = (long long)sorted[i].frame;
        if (known && f < (long long)mixHigh.size()) {
            // What sounded just before is expected to go on. With 0.002 from the strikes alone,
            // 0.001 before and 0.015 found, the ratio is about 5, over the limit of 4, so it
            // counts.
            expected += Sum(mixHigh, f - window, f);
            const double got = Sum(mixHigh, f, f + window);
            const double ratio = got / (expected + floor);
            report.worstRatio = std::max(report.worstRatio, ratio);
            const bool click = ratio > kClickRatio;
            ++report.onsetTimes;
            if (click) {
                ++report.clicks;
                report.clickSeconds.push_back(double(f) / mix.rate);
            }
            // A click cannot be pinned on one strike of a chord, so each of its notes is charged;
            // the counts by note may add up to more than clicks.
            for (size_t k = i; k < j; ++k) {
                ++report.strikesByNote[sorted[k].note];
                if (click)
                    ++report.clicksByNote[sorted[k].note];
            }
        }
        i = j;
    }
    return report;
}

bool DrawPicture(const Audio& audio, const std::string& title, const std::string& spectrogramPng,
                 const std::string& outPng, std::string& error)
{
    using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
    Surface spectrum(cairo_image_surface_create_from_png(spectrogramPng.c_str()), cairo_surface_destroy);
    // Cairo hands back a surface in an error state rather than null, so the status has to be
    // asked.
    if (cairo_surface_status(spectrum.get()) != CAIRO_STATUS_SUCCESS) {
        error = "cannot read the spectrogram " + spectrogramPng;
        return false;
    }
    const int plotW = cairo_image_surface_get_width(spectrum.get());
    const int specH = cairo_image_surface_get_height(spectrum.get());
    // The spectrogram sets the size of the whole picture, so these bounds also limit the surface
    // allocated below.
    if (plotW < 16 || specH < 16 || plotW > 16384 || specH > 16384) {
        error = "the spectrogram's size is unusable";
        return false;
    }
    const int left = 64, right = 16, top = 30, waveH = 200, gap = 8, axisH = 28;
    const int width = left + plotW + right;
    const int height = top + waveH + gap + specH + axisH;
    Surface picture(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> owner(cairo_create(picture.get()), cairo_destroy);
    cairo_t* cr = owner.get();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    // alignRight is the share of the text's width that lies left of x: 0 starts there, 0.5
    // centres, 1 ends there.
    auto text = [&](double x, double y, const std::string& s, double size, double alignRight) {
        cairo_set_font_size(cr, size);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, s.c_str(), &ext);
        cairo_move_to(cr, x - alignRight * ext.x_advance, y);
        cairo_show_text(cr, s.c_str());
    };
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(left, 20, title, 14, 0.0);

    // The waveform: each channel's min and max per column, channels drawn
    // over each other, a scale at 0 and +-1.
    cairo_set_source_rgb(cr, 0.96, 0.96, 0.96);
    cairo_rectangle(cr, left, top, plotW, waveH);
    cairo_fill(cr);
    const double mid = top + waveH / 2.0, half = waveH / 2.0 - 2.0;
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
    for (double level : {-1.0, 0.0, 1.0}) {
        // The half pixel centres a line one unit wide on a pixel row; on a whole coordinate it
        // would blur over two.
        cairo_move_to(cr, left, std::round(mid - level * half) + 0.5);
        cairo_line_to(cr, left + plotW, std::round(mid - level * half) + 0.5);
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(left - 6, top + 12, "+1", 11, 1.0);
    text(left - 6, mid + 4, "0", 11, 1.0);
    text(left - 6, top + waveH, "-1", 11, 1.0);
    const size_t frames = audio.Frames();
    const double colours[2][3] = {{0.1, 0.3, 0.8}, {0.85, 0.35, 0.1}};
    for (size_t c = 0; c < audio.channels.size() && frames > 0; ++c) {
        const double* rgb = colours[c % 2];
        cairo_set_source_rgba(cr, rgb[0], rgb[1], rgb[2], 0.6);
        for (int x = 0; x < plotW; ++x) {
            // Column x takes its proportional share of the frames: with 48000 frames over 1000
            // columns, column 10 covers 480 to 527. When there are fewer frames than columns, the
            // next line still gives it one.
            const size_t from = size_t(double(x) * frames / plotW);
            const size_t to = std::max(from + 1, size_t(double(x + 1) * frames / plotW));
            // Starting from zero ties each bar to the centre line, even where the samples all lie
            // on one side.
            float lo = 0.0f, hi = 0.0f;
            for (size_t i = from; i < to && i < frames; ++i) {
                lo = std::min(lo, audio.channels[c][i]);
                hi = std::max(hi, audio.channels[c][i]);
            }
            const double y0 = mid - std::clamp(double(hi), -1.0, 1.0) * half;
            const double y1 = mid - std::clamp(double(lo), -1.0, 1.0) * half;
            cairo_rectangle(cr, left + x, y0, 1.0, std::max(1.0, y1 - y0));
        }
        // Filling a channel's bars as one path applies the transparency once, so the channel drawn
        // beneath shows through evenly.
        cairo_fill(cr);
    }

    // The spectrogram with its frequency marks.
    const int specTop = top + waveH + gap;
    cairo_set_source_surface(cr, spectrum.get(), left, specTop);
    cairo_paint(cr);
    const double nyquist = audio.rate / 2.0;
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (double khz = 0.0; nyquist > 0.0 && khz * 1000.0 <= nyquist; khz += 5.0) {
        // The scale is linear from the bottom: at 48 kHz, 5 kHz lies 5/24 of the way up.
        const double y = specTop + specH - khz * 1000.0 / nyquist * specH;
        cairo_move_to(cr, left - 4, std::round(y) + 0.5);
        cairo_line_to(cr, left, std::round(y) + 0.5);
        cairo_stroke(cr);
        text(left - 6, y + 4, std::to_string(int(khz)) + "k", 11, 1.0);
    }

    // The time axis: a mark every second, labelled every five.
    const double seconds = audio.rate > 0 ? double(frames) / audio.rate : 0.0;
    const int axisY = specTop + specH;
    // Stops at the last whole second: 12.3 s gives marks 0 to 12, labelled at 0, 5 and 10.
    for (int s = 0; seconds > 0.0 && s <= int(seconds); ++s) {
        const double x = left + s / seconds * plotW;
        cairo_move_to(cr, std::round(x) + 0.5, axisY);
        cairo_line_to(cr, std::round(x) + 0.5, axisY + (s % 5 ? 4 : 8));
        cairo_stroke(cr);
        if (s % 5 == 0)
            text(x, axisY + 20, std::to_string(s) + " s", 11, 0.5);
    }
    cairo_surface_flush(picture.get());
    if (cairo_surface_write_to_png(picture.get(), outPng.c_str()) != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + outPng;
        return false;
    }
    return true;
}

} // namespace wavcheck
