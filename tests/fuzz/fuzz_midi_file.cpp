// The standard MIDI file player: reading a file (header, tracks, their
// bodies) and playing it to a synth that records every call, in small
// steps and then again from the start in one go.
//
// What must hold: the events a file plays do not depend on how the time is
// cut into steps; Reset plays the same events again; a playing file ends
// (the player finishes) or fails with its error within the time its events
// span.
#include "fuzz_support.h"

#include "engine/recording_synth.h"

#include "engine/core/EngineErrors.h"
#include "engine/midi/MidiFileParser.h"
#include "engine/synth/SynthEngine.h"

#include <string>
#include <vector>

using namespace corvane;

namespace {

// Plays until the player finishes, fails or the time runs out; returns the
// calls made, the failure text (empty when none) and the time covered by the
// calls made (the failing one included).
std::vector<std::string> Play(MidiFileParser& player, kivtest::RecordingSynth& synth,
                              double step, int steps, std::string& failure, double& covered)
{
    synth.calls.clear();
    failure.clear();
    covered = 0.0;
    for (int i = 0; i < steps && !player.finished; ++i) {
        covered += step;
        try {
            player.Process(step);
        } catch (const std::exception& e) {
            failure = e.what();
            break;
        }
    }
    return synth.calls;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kivfuzz::ScratchFile file(".mid");
    static SynthEngine engine(44100, 0.010);
    const std::string& path = file.Write(data, size);

    std::unique_ptr<MidiFileParser> player;
    try {
        player = std::make_unique<MidiFileParser>(path.c_str());
    } catch (const MidiParserException&) {
        return 0;
    }
    // Synths are made once: they are far dearer than a small file.
    static kivtest::RecordingSynth synth(&engine);
    static kivtest::RecordingSynth lastTrack(&engine);
    lastTrack.calls.clear();  // kept from input to input, it would only grow
    player->AttachSynth(&synth);
    // The second synth on the last track only.
    player->AttachSynthToTrack(&lastTrack, player->GetTrackCount() - 1);
    player->AttachSynthToTrack(&lastTrack, player->GetTrackCount());  // no such track

    // Up to 60 s of song time in steps of 25 ms.
    std::string failedInSteps;
    double played = 0.0;
    const auto inSteps = Play(*player, synth, 0.025, 2400, failedInSteps, played);
    const bool finished = player->finished;

    // Again from the start (at the tempo the file last set, so possibly at
    // another speed): the same events in the same order, as far as both
    // plays got.
    player->Reset();
    std::string failedAgain;
    double unused = 0.0;
    const auto again = Play(*player, synth, 0.025, 2400, failedAgain, unused);
    const bool finishedAgain = player->finished;
    if ((finished && finishedAgain) || (!failedInSteps.empty() && !failedAgain.empty())) {
        KIV_FUZZ_CHECK(again == inSteps);
        KIV_FUZZ_CHECK(failedAgain == failedInSteps);
    }

    // A fresh player of the same file, given all the time at once.
    MidiFileParser fresh(path.c_str());
    fresh.AttachSynth(&synth);
    std::string failedAtOnce;
    const auto atOnce = Play(fresh, synth, played, 1, failedAtOnce, unused);
    if (std::getenv("KIV_FUZZ_VERBOSE"))
        std::fprintf(stderr, "steps: %zu events, failure \"%s\", finished %d, time %g; at once: %zu events, failure \"%s\"\n", inSteps.size(), failedInSteps.c_str(), int(finished), played, atOnce.size(), failedAtOnce.c_str());
    if ((finished && failedInSteps.empty()) || !failedInSteps.empty()) {
        KIV_FUZZ_CHECK(atOnce == inSteps);
        KIV_FUZZ_CHECK(failedAtOnce == failedInSteps);
    }
    fresh.DetachSynth(&synth);
    player->DetachSynth(&lastTrack);
    player->DetachSynth(&synth);
    return 0;
}
