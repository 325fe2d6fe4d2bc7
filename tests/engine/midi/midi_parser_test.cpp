/*
 * Turns MIDI bytes into synth calls and compares the calls with expected text. The path has three
 * stages: MakeMidiMessage splits a status byte into channel and type, MidiParser::ProcessMessage
 * filters a finished message and passes it to the synths in its list, and
 * MidiStreamParser::ProcessEvent reads one event from a stream before dispatching it.
 * RecordingSynth sits at the end and keeps each call it gets as a line such as "NoteOn 0 60 100
 * 5". Stream tests must call Feed before ProcessEvent, and runningStatus carries over from one
 * event to the next.
 */
#include "engine/core/EngineErrors.h"
#include "engine/midi/MidiParser.h"

#include "engine/recording_synth.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace corvane;
using kivtest::RecordingSynth;

namespace {

MidiMessage Msg(uint8_t status, uint8_t data1, uint8_t data2)
{
    return MakeMidiMessage(status, data1, data2);
}

struct DispatchCase {
    const char* what;
    MidiMessage msg;
    // Shows up only as the last number of NoteOn and NoteOff lines; the other operations record no
    // offset, so the 9 in their rows leaves no trace.
    int offset;
    std::vector<std::string> expected;
};

class MidiDispatch : public ::testing::Test {
protected:
    RecordingSynth synth{nullptr};
    MidiParser parser;
    // The parser holds a plain pointer to the synth, which is declared first and therefore
    // outlives it.
    void SetUp() override { parser.synths.push_back(&synth); }
};

TEST_F(MidiDispatch, EveryChannelMessageReachesItsOperation)
{
    // Bend joins two 7-bit halves with data1 as the low one: 0x7F, 0x3F gives 127 + 63 * 128 =
    // 8191, one below the centre. An empty expected list means that no synth call may happen.
    const std::vector<DispatchCase> cases = {
        {"note off keeps velocity and offset", Msg(0x83, 60, 40), 17, {"NoteOff 3 60 40 17"}},
        {"note on", Msg(0x90, 60, 100), 5, {"NoteOn 0 60 100 5"}},
        {"note on velocity 0 is a note off", Msg(0x9F, 61, 0), 33, {"NoteOff 15 61 0 33"}},
        {"poly pressure", Msg(0xA2, 64, 90), 9, {"PolyPressure 2 64 90"}},
        {"control change", Msg(0xB1, 7, 127), 9, {"ControlChange 1 7 127"}},
        {"program change ignores data2", Msg(0xC4, 12, 0xFF), 9, {"ProgramChange 4 12"}},
        {"channel pressure", Msg(0xD5, 77, 0), 9, {"ChannelPressure 5 77"}},
        {"pitch bend centre", Msg(0xE0, 0x00, 0x40), 9, {"PitchBend 0 8192"}},
        {"pitch bend top", Msg(0xE0, 0x7F, 0x7F), 9, {"PitchBend 0 16383"}},
        {"pitch bend bottom", Msg(0xE0, 0x00, 0x00), 9, {"PitchBend 0 0"}},
        {"pitch bend just below centre", Msg(0xE6, 0x7F, 0x3F), 9, {"PitchBend 6 8191"}},
        {"system exclusive ignored", Msg(0xF0, 0xF7, 0), 0, {}},
        {"clock ignored", Msg(0xF8, 0, 0), 0, {}},
        {"song position ignored", Msg(0xF2, 1, 2), 0, {}},
        {"type 0 ignored", Msg(0x00, 60, 64), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One synth serves all rows, so the calls of the previous row have to go first.
        synth.calls.clear();
        parser.ProcessMessage(c.msg, c.offset);
        EXPECT_EQ(synth.calls, c.expected);
    }
}

TEST_F(MidiDispatch, BadChannelsAndDataBytesAreNotDispatched)
{
    struct Case {
        const char* what;
        MidiMessage msg;
    };
    std::vector<Case> cases;
    {
        MidiMessage m = Msg(0x90, 60, 100);
        // The low half of a status byte can only give 0 to 15, so an out-of-range channel has to
        // be written into the finished message. The type stays that of a note on, which leaves the
        // channel as the sole reason for dropping it.
        m.channel = 16;
        cases.push_back({"channel 16", m});
        m.channel = -1;
        cases.push_back({"channel -1", m});
        m.channel = 255;
        cases.push_back({"channel 255 on a channel type", m});
    }
    // Data bytes carry 7 bits, so anything from 0x80 up must drop the whole message rather than be
    // masked. The 200 used further down is 0xC8 and falls under the same rule.
    cases.push_back({"key with top bit", Msg(0x90, 0x80, 100)});
    cases.push_back({"velocity with top bit", Msg(0x90, 60, 0x90)});
    cases.push_back({"controller with top bit", Msg(0xB0, 0xFF, 1)});
    cases.push_back({"controller value with top bit", Msg(0xB0, 1, 0x80)});
    cases.push_back({"bend with top bit", Msg(0xE0, 0xFF, 0xFF)});
    cases.push_back({"program with top bit", Msg(0xC0, 0x80, 0)});
    cases.push_back({"pressure with top bit", Msg(0xD0, 0x81, 0)});
    cases.push_back({"note off key with top bit", Msg(0x80, 200, 0)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        synth.calls.clear();
        parser.ProcessMessage(c.msg, 0);
        EXPECT_TRUE(synth.calls.empty());
    }
}

TEST(MidiParser, DispatchesInListOrderAndSkipsSynthsWithoutTheChannel)
{
    std::vector<std::string> log;
    // The last argument is the channel count: with 2, the narrow synth takes channels 0 and 1, so
    // 0x91 is the highest it accepts. All three synths append to the shared log as well as to
    // their own calls.
    RecordingSynth first(nullptr, &log, 16);
    RecordingSynth narrow(nullptr, &log, 2);
    RecordingSynth last(nullptr, &log, 16);
    MidiParser parser;
    parser.synths = {&first, &narrow, &last};

    parser.ProcessMessage(Msg(0x91, 60, 100), 0);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(narrow.calls.size(), 1u);
    EXPECT_EQ(last.calls.size(), 1u);

    // Only the shared log is emptied. The synths keep their first call, so a count of 1 for the
    // narrow synth below means that it got nothing new.
    log.clear();
    parser.ProcessMessage(Msg(0x95, 60, 100), 0);  // channel 5: the narrow synth has 2
    EXPECT_EQ(log, (std::vector<std::string>{"NoteOn 5 60 100 0", "NoteOn 5 60 100 0"}));
    EXPECT_EQ(narrow.calls.size(), 1u);
}

TEST(MidiParser, SynthExceptionPassesOutAndStopsTheRest)
{
    RecordingSynth first(nullptr);
    RecordingSynth second(nullptr);
    // The exception leaves ProcessMessage uncaught, so synths later in the list never see the
    // message.
    first.throwOnNote = true;
    MidiParser parser;
    parser.synths = {&first, &second};
    EXPECT_THROW(parser.ProcessMessage(Msg(0x90, 60, 100), 0), std::runtime_error);
    EXPECT_TRUE(second.calls.empty());
}

TEST(MidiParser, EmptyListDoesNothing)
{
    MidiParser parser;
    EXPECT_NO_THROW(parser.ProcessMessage(Msg(0x90, 60, 100), 0));
}

// A stream parser over a byte string, with a recording synth attached.
class MidiStream : public ::testing::Test {
protected:
    RecordingSynth synth{nullptr};
    MidiStreamParser parser;
    std::istringstream input;

    // Replaces the synth list rather than adding to it, so repeated calls do not make the synth
    // play twice. It leaves runningStatus alone.
    void Feed(const std::vector<int>& bytes)
    {
        std::string s;
        for (int b : bytes)
            s.push_back(char(uint8_t(b)));
        input.str(s);
        // A read past the end leaves error flags set, and str() does not reset them; without this
        // the next Feed would start on a failed stream.
        input.clear();
        parser.stream = &input;
        parser.synths = {&synth};
    }
    // Equals the number of bytes consumed since Feed, or -1 once the stream has failed.
    long Position() { return long(input.tellg()); }
};

TEST_F(MidiStream, RunningStatusCarriesNoteOnIntoNoteOff)
{
    // The last two bytes have no status of their own, so 0x90 is used again; velocity 0 then turns
    // the note on into a note off.
    Feed({0x90, 0x3C, 0x64, 0x3C, 0x00});
    parser.ProcessEvent();
    EXPECT_EQ(parser.runningStatus, 0x90);
    parser.ProcessEvent();
    EXPECT_EQ(synth.calls, (std::vector<std::string>{"NoteOn 0 60 100 0", "NoteOff 0 60 0 0"}));
    EXPECT_EQ(Position(), 5);
}

TEST_F(MidiStream, SystemExclusiveIsConsumedWholeAndClearsRunningStatus)
{
    Feed({0x90, 0x3C, 0x64, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x3D, 0x40, 0x91, 0x3E, 0x50});
    parser.ProcessEvent();
    parser.ProcessEvent();  // the whole system-exclusive message
    // Three bytes of note on plus six from F0 through F7: the terminator is consumed too.
    EXPECT_EQ(Position(), 9);
    EXPECT_EQ(parser.runningStatus, 0);
    parser.ProcessEvent();  // 3D 40 without status: a type-0 message, ignored
    EXPECT_EQ(Position(), 11);
    parser.ProcessEvent();
    EXPECT_EQ(synth.calls, (std::vector<std::string>{"NoteOn 0 60 100 0", "NoteOn 1 62 80 0"}));
}

TEST_F(MidiStream, RealTimeByteClearsRunningStatus)
{
    Feed({0x90, 0x3C, 0x64, 0xF8, 0x3D, 0x64, 0x92, 0x3F, 0x01});
    parser.ProcessEvent();
    parser.ProcessEvent();  // F8: no data bytes
    EXPECT_EQ(Position(), 4);
    EXPECT_EQ(parser.runningStatus, 0);
    parser.ProcessEvent();  // 3D 64 is not a note any more
    parser.ProcessEvent();
    EXPECT_EQ(synth.calls, (std::vector<std::string>{"NoteOn 0 60 100 0", "NoteOn 2 63 1 0"}));
}

TEST_F(MidiStream, UnterminatedSystemExclusiveLeavesTheNextStatusByte)
{
    // The 0x90 ends the message in place of F7 but stays unread, so the next event starts with it.
    Feed({0xF0, 0x01, 0x02, 0x90, 0x3C, 0x64});
    parser.ProcessEvent();
    EXPECT_EQ(Position(), 3);
    parser.ProcessEvent();
    EXPECT_EQ(synth.calls, (std::vector<std::string>{"NoteOn 0 60 100 0"}));
}

TEST_F(MidiStream, DataByteCountsFollowTheStatus)
{
    struct Case {
        std::vector<int> bytes;
        long consumed;
    };
    // The count includes the status byte. The trailing 0xFE must stay unread, which exposes a
    // parser that takes one byte too many.
    const std::vector<Case> cases = {
        {{0x80, 1, 2, 0xFE}, 3}, {{0xB5, 1, 2, 0xFE}, 3}, {{0xC0, 5, 0xFE}, 2},
        {{0xDF, 5, 0xFE}, 2},    {{0xE0, 1, 2, 0xFE}, 3}, {{0xF1, 5, 0xFE}, 2},
        {{0xF2, 1, 2, 0xFE}, 3}, {{0xF3, 5, 0xFE}, 2},    {{0xF6, 0xFE}, 1},
        {{0xF8, 0xFE}, 1},       {{0xFF, 0xFE}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << std::hex << c.bytes[0]);
        Feed(c.bytes);
        parser.runningStatus = 0;
        parser.ProcessEvent();
        EXPECT_EQ(Position(), c.consumed);
    }
}

TEST_F(MidiStream, ProgramChangeUnderRunningStatusTakesOneByte)
{
    Feed({0xC3, 0x05, 0x06, 0x07});
    parser.ProcessEvent();
    parser.ProcessEvent();
    parser.ProcessEvent();
    EXPECT_EQ(synth.calls, (std::vector<std::string>{"ProgramChange 3 5", "ProgramChange 3 6",
                                                     "ProgramChange 3 7"}));
}

TEST_F(MidiStream, ReadingPastTheEndThrowsReadError)
{
    Feed({});
    try {
        parser.ProcessEvent();
        FAIL() << "no exception";
    } catch (const MidiParserException& e) {
        EXPECT_EQ(std::string(e.what()), "Error reading file");
    }

    // The first half left the stream failed, so this also relies on Feed clearing it. Catching
    // std::runtime_error here shows that handlers for the base type get the read error as well.
    Feed({0x90, 0x3C});  // the velocity is missing
    try {
        parser.ProcessEvent();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Error reading file");
    }
    // The status is stored before the data bytes are read, so it survives the throw although
    // nothing was dispatched.
    EXPECT_EQ(parser.runningStatus, 0x90);
    EXPECT_TRUE(synth.calls.empty());
}

TEST_F(MidiStream, PeekDoesNotConsumeAndSysExStopsAtStatus)
{
    Feed({0x01, 0x02, 0x03, 0xF7, 0x10});
    EXPECT_EQ(parser.Peek(), 0x01);
    EXPECT_EQ(Position(), 0);
    // Called directly, it returns the status byte that stopped it without consuming it, whereas
    // ProcessEvent ends up past the F7.
    EXPECT_EQ(parser.ProcessSysEx(0xF0), 0xF7);
    EXPECT_EQ(Position(), 3);
}

TEST(MidiMessageFromBytes, ChannelAndSystemMessages)
{
    struct Case {
        uint8_t status;
        int channel;
        uint8_t type;
    };
    // Below 0xF0 the low half is the channel and the high half the type, so 0x3C gives 12 and
    // 0x30. From 0xF0 up the whole byte is the type and the channel is 255.
    const Case cases[] = {
        {0x80, 0, 0x80}, {0x9F, 15, 0x90}, {0xA3, 3, 0xA0}, {0xBA, 10, 0xB0}, {0xC1, 1, 0xC0},
        {0xD7, 7, 0xD0}, {0xEE, 14, 0xE0}, {0xEF, 15, 0xE0}, {0xF0, 255, 0xF0}, {0xF2, 255, 0xF2},
        {0xF8, 255, 0xF8}, {0xFF, 255, 0xFF}, {0x3C, 12, 0x30},  // a data byte as status
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        // 0x81 is not a valid data byte, but building a message does no checking; ProcessMessage
        // is where such bytes are refused.
        const MidiMessage m = MakeMidiMessage(c.status, 0x81, 0x7F);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.channel, c.channel);
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.data1, 0x81);  // kept as it came
        EXPECT_EQ(m.data2, 0x7F);
    }
    // Compiles only while MakeMidiMessage can be evaluated at compile time.
    static_assert(MakeMidiMessage(0x92, 60, 100).channel == 2);
}

TEST(MidiMessageText, PrintsThreeHexBytesAndReturnsToDecimal)
{
    std::ostringstream out;
    // The fields run channel, status, type, data1, data2; only status and the two data bytes are
    // printed.
    MidiMessage m{0, 0x90, 0x90, 60, 100};
    out << m;
    EXPECT_EQ(out.str(), "90 3c 64 ");
    // Would print 1a if the operator left the stream in hexadecimal.
    out << 26;
    EXPECT_EQ(out.str(), "90 3c 64 26");
    // The fill character is not put back, so later padded output on the same stream gets zeros.
    EXPECT_EQ(out.fill(), '0');

    std::ostringstream small;
    small << MidiMessage{1, 0x81, 0x80, 5, 0};
    EXPECT_EQ(small.str(), "81 05 00 ");
}

} // namespace
