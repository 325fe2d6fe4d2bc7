// The MIDI byte-stream parser driving a synth: running status, system
// exclusive, system messages, bad data bytes and channels, program changes
// that load and unload instruments, rendering between events.
//
// What must hold: every voice stays either free or active; a byte stream
// never makes the parser stop making progress; after all sound off every
// voice ends.
#include "fuzz_synth.h"

#include "engine/core/EngineErrors.h"
#include "engine/midi/MidiParser.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kivfuzz::SynthRig rig;
    std::istringstream in(kivfuzz::AsString(data, size), std::ios::in | std::ios::binary);
    corvane::MidiStreamParser parser;
    parser.stream = &in;
    parser.synths.push_back(rig.synth.get());

    int events = 0;
    while (in.good() && in.peek() != std::char_traits<char>::eof()) {
        const std::streampos before = in.tellg();
        try {
            parser.ProcessEvent();
        } catch (const corvane::MidiParserException&) {
            break;  // the stream ended inside a message
        } catch (const std::exception&) {
            // The synth's own refusals (an instrument not found, ...): the
            // shell reports them; the stream goes on.
            in.clear();
        }
        const std::streampos after = in.tellg();
        KIV_FUZZ_CHECK(after == std::streampos(-1) || after > before);
        if (after == std::streampos(-1))
            break;
        rig.CheckVoices();
        if (++events % 4 == 0)
            rig.Render(1);
    }
    rig.CheckSilences();
    return 0;
}
