/*
 * Turns MIDI messages into calls on the attached receivers. A message can be passed in already
 * decoded, or be decoded from the stream by ProcessEvent, which ends in the same ProcessMessage,
 * so both paths share one filter. The running status is carried from one ProcessEvent call to the
 * next, so the calls must take the bytes in order, each starting at a message boundary.
 */
#include "engine/midi/MidiParser.h"

#include "engine/core/EngineErrors.h"
#include "engine/io/Stream.h"

#include <ios>
#include <ostream>

namespace corvane {

namespace {

constexpr int kMidiChannels = 16;

bool IsDataByte(uint8_t byte) { return (byte & 0x80) == 0; }

// Whether a channel message may reach the synths at all: a real MIDI channel
// and data bytes without the top bit.
bool IsDispatchable(const MidiMessage& msg)
{
    if (msg.channel < 0 || msg.channel >= kMidiChannels)
        return false;
    if (!IsDataByte(msg.data1))
        return false;
    // Program change and channel pressure carry no second data byte.
    if (msg.type != 0xC0 && msg.type != 0xD0 && !IsDataByte(msg.data2))
        return false;
    return true;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const MidiMessage& msg)
{
    out << std::hex;
    out.fill('0');
    out.width(2);
    // The width lasts for one insertion only, so it is set again before each number; the int cast
    // prints a number instead of a character.
    out << int(msg.status) << ' ';
    out.width(2);
    out << int(msg.data1) << ' ';
    out.width(2);
    out << int(msg.data2) << ' ';
    out << std::dec;
    return out;
}

void MidiParser::ProcessMessage(const MidiMessage& msg, int offset)
{
    switch (msg.type) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xC0: case 0xD0: case 0xE0:
        break;
    default:
        // Type 0 comes from a data byte with no running status. Its channel is 0 and would pass
        // the checks below, so it has to be dropped here.
        return; // system messages and type 0
    }
    if (!IsDispatchable(msg))
        return;

    const int channel = msg.channel;
    for (MidiReceiver* synth : synths) {
        if (!synth || channel >= synth->GetNumChannels())
            continue;
        switch (msg.type) {
        case 0x80:
            synth->NoteOff(Note{channel, msg.data1}, msg.data2, offset);
            break;
        case 0x90:
            if (msg.data2 > 0)
                synth->NoteOn(Note{channel, msg.data1}, msg.data2, offset);
            else
                synth->NoteOff(Note{channel, msg.data1}, 0, offset);
            break;
        case 0xA0:
            synth->SetPolyPressure(channel, msg.data1, msg.data2);
            break;
        case 0xB0:
            synth->ControlChange(channel, msg.data1, msg.data2);
            break;
        case 0xC0:
            synth->ProgramChange(channel, msg.data1);
            break;
        case 0xD0:
            synth->SetChannelPressure(channel, msg.data1);
            break;
        case 0xE0:
            // Both halves are below 128 by now, so they join without overlap: 0x00 then 0x40 gives
            // 8192, and the largest value is 16383.
            synth->SetPitchBend(channel, static_cast<unsigned short>((msg.data2 << 7) + msg.data1));
            break;
        default:
            break;
        }
    }
}

unsigned char MidiStreamParser::Peek()
{
    if (!stream)
        throw MidiParserException(errorStringFileReadError);
    const auto c = stream->peek();
    if (!stream->good() || c == std::char_traits<char>::eof())
        throw MidiParserException(errorStringFileReadError);
    return static_cast<unsigned char>(c);
}

unsigned char MidiStreamParser::ProcessSysEx(unsigned char)
{
    // Ends only at a byte with the top bit set, or by the exception Peek throws when the stream
    // runs out.
    for (;;) {
        const unsigned char next = Peek();
        if (!IsDataByte(next))
            return next;
        stream->get();
    }
}

void MidiStreamParser::ProcessEvent()
{
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t status;

    // A leading data byte stays unread and becomes data1 below: after 90 3C 40, the bytes 3E 40
    // are another note-on.
    if (!IsDataByte(Peek()))
        ReadStream(stream, status);
    else
        status = runningStatus;

    bool sysExBody = false;
    if (status >= 0xF0) {
        runningStatus = 0;
        if (status == 0xF0) {
            ProcessSysEx(status);
            sysExBody = true;
        }
    } else {
        runningStatus = status;
    }

    if (status < 0xF4) {
        // A system-exclusive body ends at its 0xF7; any other status byte
        // that cuts it short begins the next message and is left unread.
        if (!sysExBody || Peek() == 0xF7)
            ReadStream(stream, data1);
        // DataBytesAfter in MidiFileParser.cpp must give the same counts, since the track player
        // advances its position by them.
        if (status <= 0xBF || (status & 0xF0) == 0xE0 || status == 0xF2)
            ReadStream(stream, data2);
    }

    ProcessMessage(MakeMidiMessage(status, data1, data2), 0);
}

} // namespace corvane
