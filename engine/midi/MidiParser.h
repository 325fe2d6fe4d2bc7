// MIDI dispatch: MidiParser hands one decoded message to every attached
// synth; MidiStreamParser decodes a byte stream (running status, system
// exclusive skipping) into messages for it.
#pragma once

#include "engine/midi/MidiMessage.h"
#include "engine/midi/MidiReceiver.h"
#include "engine/io/Serializable.h"

#include <cstdint>
#include <istream>
#include <list>

namespace corvane {

class MidiParser : public velmora::Identifier {
public:
    MidiParser() = default;
    ~MidiParser() = default;

    // Audio thread. Dispatches msg to every receiver of `synths`, in list
    // order, by msg.type. offset is the frame offset within the host block; only
    // the note operations receive it. Channel messages whose channel is
    // outside 0-15 (or outside a receiver's channel count) or whose data bytes
    // have the top bit set are not dispatched. Exceptions thrown by a synth
    // pass out unchanged and later synths are not called.
    void ProcessMessage(const MidiMessage& msg, int offset);

    // Not owned. Changed only on the UI thread while rendering is held off.
    std::list<MidiReceiver*> synths;
};

class MidiStreamParser : public MidiParser {
public:
    MidiStreamParser() = default;

    // The next byte of `stream` (0-255) without consuming it. Throws
    // MidiParserException ("Error reading file") at end of stream or on any
    // stream error.
    unsigned char Peek();

    // Consumes data bytes (top bit clear); returns the first byte with the
    // top bit set, left unconsumed. The argument is not used.
    unsigned char ProcessSysEx(unsigned char status);

    // Decodes one message from `stream` and dispatches it with offset 0.
    void ProcessEvent();

    std::istream* stream = nullptr;
    uint8_t runningStatus = 0;
};

} // namespace corvane
