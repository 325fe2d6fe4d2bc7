// kivhost: renders a standard MIDI file through a VST 2.4 instrument to a
// WAV file, offline, and reports how fast it went.
#include "engine/midi/MidiEventList.h"
#include "tools/kivhost/EditorWindow.h"
#include "tools/kivhost/OfflineHost.h"
#include "tools/kivhost/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

namespace {

// Goes to stderr even for --help, so stdout carries nothing but the report of a run.
void Usage()
{
    std::fprintf(stderr,
                 "usage: kivhost PLUGIN [options]\n"
                 "  PLUGIN               a VST 2 bundle folder (….vst) or shared object\n"
                 "  --midi FILE          standard MIDI file to play\n"
                 "  --out FILE           WAV file to write (needs --midi)\n"
                 "  --rate N             sample rate (default 44100)\n"
                 "  --block N            block size in frames (default 256)\n"
                 "  --float              32-bit float WAV (default 24-bit PCM)\n"
                 "  --tail SECONDS       render this long after the last event (default 2)\n"
                 "  --program N|NAME     select program N, or the program named NAME, before\n"
                 "                       rendering\n"
                 "  --load-state FILE    restore the plug-in's state chunk from FILE\n"
                 "  --save-state FILE    save the plug-in's state chunk to FILE\n"
                 "  --editor SECONDS     open the plug-in's editor in a window of its own on\n"
                 "                       $DISPLAY and give it its idle for that long\n"
                 "  --screenshot FILE    with --editor: save the window as a PNG picture\n"
                 "  --click X,Y          with --editor: click the left button there halfway\n");
}

// Reads a whole decimal number into value. On failure value keeps what it held, so a caller's
// default survives a text that is no number.
bool ParseInt(const char* text, int& value)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The text must be used up to its end: "12x" stops at x and fails, and an empty text fails
    // because nothing was read. The limits of ±1000000000 make the cast to int lossless and also
    // refuse the end values strtol returns on overflow.
    if (!end || *end || end == text || v < -1000000000L || v > 1000000000L)
        return false;
    value = int(v);
    return true;
}

} // namespace

// Parses all arguments first, then runs a fixed sequence: read the MIDI events, load the plug-in,
// restore state, select a program, run the editor, save state, render. Returns 2 for a bad command
// line, 1 when a step fails and 0 otherwise.
int main(int argc, char** argv)
{
    std::string plugin, midi, out, loadState, saveState, programName, screenshot;
    std::optional<kivhost::EditorClick> click;
    // Negative means that no editor was asked for; zero seconds is a valid request and does open
    // it.
    double editorSeconds = -1.0;
    // A program of -1 means no choice was made: the plug-in stays on the one it starts with or the
    // restored state brings.
    int rate = 44100, block = 256, program = -1;
    double tail = 2.0;
    kivhost::WavFormat format = kivhost::WavFormat::Pcm24;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // Steps i onto the option's value, so it must be called exactly once per option, and only
        // after the hasValue test below has ruled out a missing value.
        auto value = [&]() -> const char* { return argv[++i]; };
        if (arg == "--float") {
            format = kivhost::WavFormat::Float32;
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (arg.rfind("--", 0) == 0 && !hasValue) {
            std::fprintf(stderr, "kivhost: %s needs a value\n", arg.c_str());
            return 2;
        } else if (arg == "--midi") {
            midi = value();
        } else if (arg == "--out") {
            out = value();
        } else if (arg == "--load-state") {
            loadState = value();
        } else if (arg == "--save-state") {
            saveState = value();
        } else if (arg == "--screenshot") {
            screenshot = value();
        } else if (arg == "--click") {
            kivhost::EditorClick at;
            char tail = 0;
            // The trailing %c catches leftovers: "10,20" converts two items and passes, "10,20x"
            // converts three and is refused.
            if (std::sscanf(value(), "%d,%d%c", &at.x, &at.y, &tail) != 2 || at.x < 0 || at.y < 0) {
                std::fprintf(stderr, "kivhost: --click needs X,Y\n");
                return 2;
            }
            click = at;
        } else if (arg == "--editor") {
            char* end = nullptr;
            const char* text = value();
            editorSeconds = std::strtod(text, &end);
            if (!end || *end || !std::isfinite(editorSeconds) || editorSeconds < 0.0 ||
                editorSeconds > 3600.0) {
                std::fprintf(stderr, "kivhost: --editor needs seconds from 0 to 3600\n");
                return 2;
            }
        } else if (arg == "--program" && !ParseInt(argv[i + 1], program)) {
            // The test above only peeked at the next argument without stepping i. A text such as
            // "12 Strings" is not wholly a number and so counts as a name; "12" falls through to
            // the next branch, which parses it again and consumes it.
            programName = value();
        } else if (arg == "--rate" || arg == "--block" || arg == "--program") {
            int& target = arg == "--rate" ? rate : (arg == "--block" ? block : program);
            if (!ParseInt(value(), target)) {
                std::fprintf(stderr, "kivhost: %s needs a whole number\n", arg.c_str());
                return 2;
            }
        } else if (arg == "--tail") {
            char* end = nullptr;
            const char* text = value();
            tail = std::strtod(text, &end);
            if (!end || *end || !std::isfinite(tail) || tail < 0.0 || tail > 3600.0) {
                std::fprintf(stderr, "kivhost: --tail needs seconds from 0 to 3600\n");
                return 2;
            }
        } else if (arg.rfind("--", 0) == 0 || !plugin.empty()) {
            std::fprintf(stderr, "kivhost: unexpected argument %s\n", arg.c_str());
            Usage();
            return 2;
        } else {
            plugin = arg;
        }
    }
    // An output file needs events to render, and a picture or a click needs an open editor.
    if (plugin.empty() || (!out.empty() && midi.empty()) ||
        ((!screenshot.empty() || click) && editorSeconds < 0.0)) {
        Usage();
        return 2;
    }

    // Read before the plug-in is loaded, so an unreadable MIDI file ends the run without opening
    // it.
    std::vector<corvane::TimedMidiEvent> events;
    if (!midi.empty()) {
        try {
            events = corvane::ListMidiFileEvents(midi.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kivhost: %s: %s\n", midi.c_str(), e.what());
            return 1;
        }
    }

    kivhost::OfflineHost host;
    std::string error;
    if (!host.Load(plugin, rate, block, error)) {
        std::fprintf(stderr, "kivhost: %s\n", error.c_str());
        return 1;
    }
    std::printf("plug-in: %s (%d programs, %d outputs)\n", host.Name().c_str(),
                host.Effect()->numPrograms, host.Effect()->numOutputs);
    // The state goes in before the program is chosen; the other way round, restoring a bank could
    // undo the choice. It also means that names are looked up in the restored bank.
    if (!loadState.empty() && !host.RestoreChunk(loadState, error)) {
        std::fprintf(stderr, "kivhost: %s\n", error.c_str());
        return 1;
    }
    if (!programName.empty()) {
        program = host.FindProgram(programName);
        // Has to stop here: the -1 of a failed search would read as "no choice" below, and the
        // wrong program would render without a word.
        if (program < 0) {
            std::fprintf(stderr, "kivhost: no program named %s\n", programName.c_str());
            return 1;
        }
    }
    if (program >= 0 && !host.SelectProgram(program, error)) {
        std::fprintf(stderr, "kivhost: %s\n", error.c_str());
        return 1;
    }
    if (host.Effect()->numPrograms > 0)
        std::printf("program: %d\n", host.CurrentProgram());
    // The editor runs before the state is saved and the events are rendered, so what a click
    // changes in the plug-in can reach both.
    if (editorSeconds >= 0.0) {
        if (!kivhost::RunEditor(host.Effect(), editorSeconds, screenshot, error, click)) {
            std::fprintf(stderr, "kivhost: %s\n", error.c_str());
            return 1;
        }
        std::printf("editor: open %.1f s%s%s\n", editorSeconds, screenshot.empty() ? "" : ", picture ",
                    screenshot.c_str());
    }
    if (!saveState.empty()) {
        if (!host.SaveChunk(saveState, error)) {
            std::fprintf(stderr, "kivhost: %s\n", error.c_str());
            return 1;
        }
        std::printf("state saved: %s\n", saveState.c_str());
    }
    // A run may serve just to convert state or show the editor. No requested WAV is lost here,
    // since --out without --midi was refused above.
    if (midi.empty())
        return 0;

    // The WAV is written block by block during the render.
    kivhost::WavStream wav;
    // Opened before rendering, so a path that cannot be written fails at once and not after a long
    // render. The two channels match the left and right the sink receives.
    if (!out.empty() && !wav.Open(out, 2, rate, format)) {
        std::fprintf(stderr, "kivhost: %s\n", wav.Error().c_str());
        return 1;
    }
    // Left empty without --out; Render then collects the audio in its result, and the run only
    // measures speed.
    kivhost::BlockSink sink;
    if (!out.empty())
        sink = [&wav](const float* const* channels, int frames) {
            // A false from Append stops the render, and the reason stays in wav for the message
            // below.
            return wav.Append(channels, std::size_t(frames));
        };
    const kivhost::RenderResult result = host.Render(events, tail, sink);
    if (result.sinkFailed) {
        std::fprintf(stderr, "kivhost: %s\n", wav.Error().c_str());
        return 1;
    }
    std::printf("events: %lld\n", result.eventsSent);
    std::printf("rendered %.3f s of audio at %d Hz, block %d, in %.3f s wall time\n",
                result.audioSeconds, rate, block, result.wallSeconds);
    // The two figures are reciprocals: 60 s of audio in 1.5 s gives a factor of 0.0250, or 40.0x.
    // A wall time of zero would divide by zero.
    if (result.wallSeconds > 0.0)
        std::printf("real-time factor: %.4f (%.1fx faster than real time)\n",
                    result.wallSeconds / result.audioSeconds,
                    result.audioSeconds / result.wallSeconds);
    // A negative time means the system gave no figures, and the line is left out. With 10.0 s
    // elapsed, 9.2 s on a core and 0.3 s queued, 0.5 s remain as blocked; the max keeps small
    // disagreements between the counters from printing a negative time.
    if (result.threadCpuSeconds >= 0.0) {
        // Whatever of the elapsed time was neither work nor a wait for a
        // core, the rendering thread spent blocked.
        const double blocked =
            std::max(0.0, result.threadWallSeconds - result.threadCpuSeconds - result.threadQueuedSeconds);
        std::printf("render thread: %.3f s elapsed, %.3f s on a core, %.3f s waiting for a core, "
                    "%.3f s blocked\n",
                    result.threadWallSeconds, result.threadCpuSeconds, result.threadQueuedSeconds, blocked);
    }
    if (!out.empty()) {
        // Writes out the samples still buffered and puts the final sizes into the header, which
        // has said zero data bytes since Open. Success may be reported only after this, as the
        // last writes can still fail.
        if (!wav.Finish()) {
            std::fprintf(stderr, "kivhost: %s\n", wav.Error().c_str());
            return 1;
        }
        std::printf("wrote %s\n", out.c_str());
    }
    return 0;
}
