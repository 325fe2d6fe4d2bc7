// The synth's channel state: controllers, RPNs, bend and pressure, programs
// by bank and program, the channel mix, General MIDI mode, instrument
// release, the editor's preview and zone queries, and the load-error
// handlers.
#include "engine/dsp/AudioBuffer.h"
#include "engine/core/EngineErrors.h"
#include "engine/core/ErrorHandler.h"
#include "engine/modulation/FunctionTable.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthChannel.h"
#include "engine/synth/Voice.h"

#include "engine/test_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdint>
#include <vector>

using namespace corvane;
using namespace kivtest;

namespace {

// The returned maker builds a new PlayZone each time it is called, so two instruments registered
// through OneZone() do not share a zone.
SynthFixture::ZoneMaker OneZone()
{
    return [] { return std::vector<Zone*>{new PlayZone()}; };
}

class Channels : public ::testing::Test, public SynthFixture {
protected:
    // Each test starts with two voices and with channel 0 holding a one-zone instrument as program
    // 0 of bank 0. Channels without a program change of their own hold no instrument, which is why
    // their instrumentId reads -1.
    void SetUp() override { Play(2, OneZone()); }
    SynthChannel& Ch(int c = 0) { return synth->channels[size_t(c)]; }
    // The controller comes first and the channel last, unlike ControlChange. The value is narrowed
    // to unsigned char, so tests must pass 0 to 255 to have it arrive unchanged.
    void CC(int controller, int value, int channel = 0)
    {
        synth->ControlChange(channel, controller, static_cast<unsigned char>(value));
    }
    // Controllers 101 and 100 carry the upper and lower seven bits of the parameter number, so (0,
    // 5) selects RPN 5 and (127, 127) selects 16383, the null parameter.
    void SelectRPN(int msb, int lsb)
    {
        CC(101, msb);
        CC(100, lsb);
    }
};

TEST_F(Channels, ControllersStartAtTheirDefaults)
{
    // Channel 3 is untouched by SetUp, so this is the state as constructed. Defaults are raw
    // values over 128 (100 / 128 = 0.78125, 127 / 128 = 0.9921875), while received values are
    // divided by 127.
    const SynthChannel& c = Ch(3);
    EXPECT_DOUBLE_EQ(c.controllers[0], 0.1);
    EXPECT_DOUBLE_EQ(c.controllers[1], 0.01);
    EXPECT_DOUBLE_EQ(c.controllers[7], 0.78125);
    EXPECT_DOUBLE_EQ(c.controllers[10], 0.5);
    EXPECT_DOUBLE_EQ(c.controllers[11], 0.9921875);
    EXPECT_DOUBLE_EQ(c.controllers[91], 0.3125);
    EXPECT_DOUBLE_EQ(c.controllers[100], 0.9921875);
    EXPECT_DOUBLE_EQ(c.controllers[119], 0.1);
    EXPECT_EQ(c.rawControllers[7], 100);
    EXPECT_EQ(c.rawControllers[10], 64);
    EXPECT_EQ(c.rawControllers[11], 127);
    EXPECT_EQ(c.rawControllers[1], 0);
    // 127 * 128 + 127 is the null RPN, so data entry has no target until a parameter is selected.
    EXPECT_EQ(c.rpn, 16383);
    EXPECT_DOUBLE_EQ(c.bendRange, 200.0);
    EXPECT_EQ(c.fineTuneValue, 8192);
    EXPECT_EQ(c.coarseTuneValue, 64);
    EXPECT_EQ(c.modRangeValue, 8192);
    EXPECT_EQ(c.instrumentId, -1);
    ASSERT_NE(c.buffer, nullptr);
    EXPECT_EQ(c.buffer->frames, engine.controlFrames);
    EXPECT_EQ(c.route.destination, engine.mixBuffer);
}

TEST_F(Channels, ControllerValuesAreScaled)
{
    // Dividing by 127 rather than 128 makes a full controller exactly 1.0, as controller 70 shows
    // below.
    CC(1, 64);
    EXPECT_DOUBLE_EQ(Ch().controllers[1], 64 / 127.0);
    // The LSB is joined to the MSB of 64 received just before: 64 * 128 + 32 = 8224, and 8224 /
    // 16384 is about 0.502. The result is stored under the LSB's own index, 33.
    CC(33, 32);  // LSB of controller 1
    EXPECT_DOUBLE_EQ(Ch().controllers[33], (64 * 128 + 32) / 16384.0);
    CC(70, 127);
    EXPECT_DOUBLE_EQ(Ch().controllers[70], 1.0);
    CC(122, 5);  // channel mode messages store nothing
    CC(0, 3);
    CC(32, 4);
    EXPECT_EQ(Ch().bankMSB, 3);
    EXPECT_EQ(Ch().bankLSB, 4);
    // 64 is the lowest value that counts as on for a MIDI switch pedal, so this checks the
    // threshold as well as the full value.
    CC(66, 64);
    CC(67, 127);
    EXPECT_TRUE(Ch().sostenuto);
    EXPECT_TRUE(Ch().soft);

    // Reset: every controller back, the bank kept.
    CC(121, 0);
    EXPECT_DOUBLE_EQ(Ch().controllers[1], 0.01);
    EXPECT_DOUBLE_EQ(Ch().controllers[33], 0.1);
    EXPECT_FALSE(Ch().sostenuto);
    EXPECT_FALSE(Ch().soft);
    EXPECT_EQ(Ch().bankMSB, 3);
}

TEST_F(Channels, PitchBendFollowsTheRange)
{
    // The bend is (value - 8192) / 8192 of the range. The top value gives 8191 / 8192 * 200 =
    // 199.9756 cents, just short of the range, while 0 gives exactly -200.
    synth->SetPitchBend(0, 16383);
    EXPECT_NEAR(Ch().pitchBend, 199.9756, 1e-4);
    synth->SetPitchBend(0, 0);
    EXPECT_DOUBLE_EQ(Ch().pitchBend, -200.0);
    synth->SetPitchBend(0, 8192);
    EXPECT_DOUBLE_EQ(Ch().pitchBend, 0.0);
    synth->SetPitchBend(0, 20000);  // not a 14-bit value
    EXPECT_DOUBLE_EQ(Ch().pitchBend, 0.0);

    // RPN 0 is the bend range, held in cents with the data-entry MSB worth 128. An MSB of 1
    // therefore means 128 cents, and an MSB of 10 passes the limit of 1200 and leaves the old
    // range standing.
    SelectRPN(0, 0);
    CC(6, 1);
    EXPECT_DOUBLE_EQ(Ch().bendRange, 128.0);
    EXPECT_EQ(Ch().bendRangeValue, 128);
    CC(6, 10);  // 1280 cents: refused
    EXPECT_DOUBLE_EQ(Ch().bendRange, 128.0);
    // Sending the MSB again starts a new entry at 128, replacing the refused 1280, so the LSB has
    // a valid base to add to.
    CC(6, 1);
    CC(38, 72);  // 128 + 72
    EXPECT_DOUBLE_EQ(Ch().bendRange, 200.0);
    synth->SetPitchBend(0, 0);
    EXPECT_DOUBLE_EQ(Ch().pitchBend, -200.0);
}

TEST_F(Channels, PressureIsScaled)
{
    // Both kinds of pressure are divided by 127. Key 61 is read to show that poly pressure for key
    // 60 stays with its own key.
    synth->SetChannelPressure(1, 127);
    synth->SetPolyPressure(1, 60, 64);
    EXPECT_DOUBLE_EQ(Ch(1).channelPressure, 1.0);
    EXPECT_DOUBLE_EQ(Ch(1).polyPressure[60], 64 / 127.0);
    EXPECT_DOUBLE_EQ(Ch(1).polyPressure[61], 0.0);
}

// Poly pressure for a key outside 0-127 changes nothing, least of all the
// values stored on either side of the per-key array: the last controller
// and the channel pressure.
TEST_F(Channels, PolyPressureOutsideTheKeysChangesNothingNextToTheArray)
{
    // The neighbours get values that differ from each other and from the 1.0 that a pressure of
    // 127 would store, so a stray write on either side would show.
    CC(SynthChannel::kNumControllers - 1, 32, 1);
    synth->SetChannelPressure(1, 96);
    // Keys 0 and 127 are the ends of the valid range and must still be stored. Their distinct
    // values also make a write that lands on the wrong end visible.
    synth->SetPolyPressure(1, 0, 10);
    synth->SetPolyPressure(1, 127, 20);
    const double lastController = Ch(1).controllers[SynthChannel::kNumControllers - 1];
    const double pressure = Ch(1).channelPressure;
    std::vector<double> keys(Ch(1).polyPressure, Ch(1).polyPressure + SynthChannel::kNumKeys);
    // -1 and 128 sit directly beside the array, and the other keys lie further out. The whole
    // array is compared after each one, so a key wrapped back into range would be noticed too.
    for (int key : {-1, 128, 129, -128, 100000}) {
        SCOPED_TRACE(key);
        synth->SetPolyPressure(1, key, 127);
        EXPECT_EQ(Ch(1).controllers[SynthChannel::kNumControllers - 1], lastController);
        EXPECT_EQ(Ch(1).channelPressure, pressure);
        EXPECT_EQ(std::vector<double>(Ch(1).polyPressure,
                                      Ch(1).polyPressure + SynthChannel::kNumKeys),
                  keys);
    }
    // Checking the saved values themselves shows that the setup calls took effect. Without this
    // the loop could pass by comparing defaults with defaults.
    EXPECT_EQ(lastController, 32 / 127.0);
    EXPECT_EQ(pressure, 96 / 127.0);
}

TEST_F(Channels, RPNSelectionAndDataEntry)
{
    // With the MSB sent alone, the lower half reads 127, giving 128 + 127 = 255. The LSB then
    // replaces that half and gives 130.
    CC(101, 1);
    EXPECT_EQ(Ch().rpn, (1 << 7) + 0x7F);
    CC(100, 2);
    EXPECT_EQ(Ch().rpn, (1 << 7) + 2);

    // Fine tune: centre 8192 is 0 cents.
    SelectRPN(0, 1);
    // 64 * 128 = 8192 is the centre. The LSB adds 100 steps of 1200 / 8192 = 0.146484375 cents,
    // about 14.65 cents, so the full range is roughly an octave either way.
    CC(6, 64);
    EXPECT_EQ(Ch().fineTuneValue, 8192);
    EXPECT_DOUBLE_EQ(Ch().fineTune, 0.0);
    CC(38, 100);
    EXPECT_EQ(Ch().fineTuneValue, 8292);
    EXPECT_DOUBLE_EQ(Ch().fineTune, 100 * 0.146484375);

    // Coarse tune is taken below 127 only.
    SelectRPN(0, 2);
    // The MSB is worth 128 here as well, so it must be 0 for the LSB to give a usable coarse tune.
    // An MSB of 1 makes 128, which is refused, and 126 stays.
    CC(6, 0);
    CC(38, 126);
    EXPECT_EQ(Ch().coarseTuneValue, 126);
    CC(6, 1);
    EXPECT_EQ(Ch().coarseTuneValue, 126);

    // Modulation range below 9728.
    SelectRPN(0, 5);
    // 75 * 128 = 9600 is taken, and 76 * 128 = 9728 is the first MSB step refused. modRange is the
    // distance from the centre of 8192, here 1408.
    CC(6, 75);
    EXPECT_EQ(Ch().modRangeValue, 9600);
    EXPECT_DOUBLE_EQ(Ch().modRange, 9600 - 8192);
    CC(6, 76);
    EXPECT_EQ(Ch().modRangeValue, 9600);

    // No RPN selected: data entry changes nothing.
    SelectRPN(127, 127);
    CC(6, 2);
    EXPECT_EQ(Ch().bendRangeValue, 200);
    EXPECT_EQ(Ch().modRangeValue, 9600);
}

// Controllers 96 and 97 step the selected parameter up and down. Where data entry refuses a value
// beyond the limits, stepping stops at the limit: 0 and 16383 for fine tune, 1200 for the bend
// range, 0 and 127 for coarse tune.
TEST_F(Channels, RPNIncrementAndDecrementClamp)
{
    SelectRPN(0, 1);
    CC(97, 0);  // by 1
    EXPECT_EQ(Ch().fineTuneValue, 8191);
    EXPECT_DOUBLE_EQ(Ch().fineTune, -0.146484375);
    for (int i = 0; i < 70; ++i)
        CC(97, 127);
    EXPECT_EQ(Ch().fineTuneValue, 0);
    EXPECT_DOUBLE_EQ(Ch().fineTune, -8192 * 0.146484375);
    for (int i = 0; i < 140; ++i)
        CC(96, 127);
    EXPECT_EQ(Ch().fineTuneValue, 16383);

    SelectRPN(0, 0);
    // A value of 0 still moves by one, here from the default of 200 cents to 201.
    CC(96, 0);
    EXPECT_DOUBLE_EQ(Ch().bendRange, 201.0);
    for (int i = 0; i < 10; ++i)
        CC(96, 127);
    EXPECT_EQ(Ch().bendRangeValue, 1200);
    EXPECT_DOUBLE_EQ(Ch().bendRange, 1200.0);

    SelectRPN(0, 2);
    CC(96, 100);
    EXPECT_EQ(Ch().coarseTuneValue, 127);
    CC(97, 127);
    CC(97, 127);
    EXPECT_EQ(Ch().coarseTuneValue, 0);

    SelectRPN(0, 5);
    // Stepping ends on 9728 itself, a value that data entry turns down because it takes only
    // values below it.
    for (int i = 0; i < 20; ++i)
        CC(96, 127);
    EXPECT_EQ(Ch().modRangeValue, 9728);
    EXPECT_DOUBLE_EQ(Ch().modRange, 9728 - 8192);
}

// Data-entry LSBs add up: an endless run of them (here the state after
// millions) never overflows and is refused by every RPN.
TEST_F(Channels, AnEndlessRunOfDataEntryLSBsCannotOverflow)
{
    SelectRPN(0, 1);
    const int before = Ch().fineTuneValue;
    // Setting the sum directly stands in for the long run. It is 100 below the largest 32-bit
    // value, so a plain addition of 127 would already overflow on the first LSB.
    Ch().dataEntry = INT32_MAX - 100;
    CC(38, 127);
    CC(38, 127);
    // The sum must stay above 16383, the largest 14-bit value. If it fell back into range, the
    // fine tune would take it.
    EXPECT_GT(Ch().dataEntry, 16383);
    EXPECT_EQ(Ch().fineTuneValue, before);
    CC(6, 64);  // a new MSB starts again
    CC(38, 1);
    EXPECT_EQ(Ch().fineTuneValue, 8193);
}

TEST_F(Channels, TheMixTakesControllerGainAndInstrumentVolume)
{
    // Program 1 gets a volume of 0.5, and both gain controllers are set to full, so that volume
    // alone decides the channel gain.
    Register(1, OneZone(), 0.5);
    synth->ProgramChange(0, 1);
    CC(7, 127);
    CC(11, 127);
    On(60);
    Render();
    EXPECT_DOUBLE_EQ(Ch().route.gain, 0.5);  // (127/127)^4 x volume
    EXPECT_FALSE(Ch().gainChanged);
    Render();  // the ramp has reached its target
    // Centre pan on the voice's route and on the channel's: cos(pi/4) twice.
    const double left = 0.25 * 0.5 * 0.5;
    EXPECT_NEAR(engine.mixBuffer->data[0], left, 1e-6);
    EXPECT_NEAR(engine.mixBuffer->data[1], left, 1e-6);

    // Controllers 7 and 11 each enter the gain squared. With controller 11 at 1.0, this gives (64
    // / 127)^2 * 0.5, about 0.127.
    CC(7, 64);
    Render();
    EXPECT_DOUBLE_EQ(Ch().route.gain, (64 / 127.0) * (64 / 127.0) * 0.5);

    // A changed instrument volume reaches the next mix too.
    Ch().instrument->SetParamValue(Instrument::kParamVolume, 25.0);
    Render();
    EXPECT_DOUBLE_EQ(Ch().route.gain, (64 / 127.0) * (64 / 127.0) * 0.25);
}

// A volume from a damaged file or a wild parameter never makes the mix
// infinite or NaN: no number plays silent, any other is held to +-1000.
TEST_F(Channels, AVolumeThatIsNoNumberOrHugeKeepsTheMixFinite)
{
    Register(1, OneZone(), 1.0);
    synth->ProgramChange(0, 1);
    CC(7, 127);
    CC(11, 127);
    On(60);
    struct Case {
        const char* name;
        double volume, gain;
    };
    // Both gain controllers are at 1.0, so the expected gain is the limited volume itself. The
    // ordinary case comes last to show that the mix recovers after NaN and infinity.
    const Case cases[] = {
        {"NaN", std::nan(""), 0.0},
        {"huge", 1e300, 1000.0},
        {"infinite", std::numeric_limits<double>::infinity(), 1000.0},
        {"hugely negative", -1e300, -1000.0},
        {"ordinary", 2.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the field bypasses SetParamValue, so the changed flag must be set by hand for
        // the mix to pick up the new volume.
        Ch().instrument->volume = c.volume;
        Ch().instrument->changed = true;
        Render(2);
        EXPECT_DOUBLE_EQ(Ch().route.gain, c.gain);
        EXPECT_TRUE(std::isfinite(engine.mixBuffer->data[0]));
        EXPECT_TRUE(std::isfinite(engine.mixBuffer->data[1]));
        // The limit applies to the mix and leaves the stored volume as it was. NaN never equals
        // itself, so for that case the comparison is expected to be false.
        EXPECT_EQ(Ch().instrument->volume.load() == c.volume, !std::isnan(c.volume));
    }
}

// Two channels (as the channels of both synths do) hold one instrument: a
// change of its volume or pan reaches both routes, whichever mixes first.
TEST_F(Channels, EveryChannelHoldingAnInstrumentTakesItsNewVolumeAndPan)
{
    synth->ProgramChange(1, 0);
    ASSERT_EQ(Ch(1).instrument, Ch(0).instrument);
    On(60, 100, 0);
    On(60, 100, 1);
    Render(2);
    // The controllers are still at their defaults: (100 / 128)^2 * (127 / 128)^2 is about 0.601,
    // and the new volume halves it to about 0.300.
    const double controllers = Ch(0).controllers[7] * Ch(0).controllers[7] *
                               Ch(0).controllers[11] * Ch(0).controllers[11];
    Ch().instrument->SetParamValue(Instrument::kParamVolume, 50.0);
    Ch().instrument->SetParamValue(Instrument::kParamPan, 40.0);
    // Both routes must have finished their ramps before leftGain can equal leftTarget. If the
    // first channel to mix used up the change, the other would keep its old gain and pan.
    Render(2);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_DOUBLE_EQ(Ch(c).route.gain, controllers * 0.5);
        EXPECT_DOUBLE_EQ(Ch(c).route.pan, 0.2);
        EXPECT_DOUBLE_EQ(Ch(c).route.leftGain, Ch(c).route.leftTarget);
    }
    EXPECT_DOUBLE_EQ(Ch(0).route.leftTarget, Ch(1).route.leftTarget);
    EXPECT_DOUBLE_EQ(Ch(0).route.rightTarget, Ch(1).route.rightTarget);
}

TEST_F(Channels, AChannelNothingWroteToIsNotMixed)
{
    CC(7, 127, 1);
    On(60);
    Render();
    // The mix clears gainChanged, as channel 0 shows, so a flag still set means channel 1 was
    // skipped. The new gain stays pending until a voice writes to that channel.
    EXPECT_TRUE(Ch(1).gainChanged);  // channel 1 was not mixed
    EXPECT_FALSE(Ch(0).gainChanged);
    EXPECT_NE(engine.mixBuffer->data[0], 0.0);

    synth->AllNotesOff(0, 0);
    Render();  // the silenced voice wrote its last block then
    Render();
    EXPECT_EQ(engine.mixBuffer->data[0], 0.0);
}

TEST_F(Channels, ProgramsAreFoundByBankAndProgram)
{
    // The id packs the bank MSB, bank LSB and program into its lower three bytes, here 1, 2 and 3.
    // The top bit marks a drum instrument, so the two ids differ in that bit alone.
    const int melodic = Register(0x00010203, OneZone());
    const int drums = Register(0x80010203, OneZone());
    CC(0, 1, 9);
    CC(32, 2, 9);
    synth->ProgramChange(9, 3);
    EXPECT_EQ(Ch(9).instrumentId, melodic);
    // Bank and program stay the same. The drum flag alone turns the lookup to the other id, so the
    // repeated program change is not skipped as already loaded.
    Ch(9).isDrumChannel = true;
    synth->ProgramChange(9, 3);
    EXPECT_EQ(Ch(9).instrumentId, drums);
    ASSERT_NE(Ch(9).instrument, nullptr);
    EXPECT_EQ(Ch(9).instrument, manager.FindInstrument(drums)->instrument);
    // The melodic instrument was released on the switch.
    EXPECT_EQ(manager.FindInstrument(melodic)->instrument, nullptr);
}

TEST_F(Channels, AnUnknownProgramThrowsAndChangesNothing)
{
    // Id, instrument and load count are saved first, so the checks at the end cover both failed
    // program changes below.
    const int before = Ch().instrumentId;
    Instrument* held = Ch().instrument;
    const int loads = loader.loads;
    try {
        synth->ProgramChange(0, 5);
        FAIL() << "no exception";
    } catch (const SynthEngineLoadInstrumentException& e) {
        EXPECT_STREQ(e.what(), "Instrument not found");
    }
    // No retry with another bank either.
    CC(0, 7);
    // Program 0 exists in bank 0, where channel 0 found it, but not in bank 7. A fallback to bank
    // 0 would succeed here instead of throwing.
    EXPECT_THROW(synth->ProgramChange(0, 0), SynthEngineLoadInstrumentException);
    EXPECT_EQ(Ch().instrumentId, before);
    EXPECT_EQ(Ch().instrument, held);
    EXPECT_EQ(loader.loads, loads);
}

TEST_F(Channels, TheSameProgramIsNotLoadedAgain)
{
    const int loads = loader.loads;
    synth->ProgramChange(0, 0);
    // LoadProgram takes the full instrument id rather than a program number, and it too skips an
    // instrument the channel already holds.
    synth->LoadProgram(0, Ch().instrumentId);
    EXPECT_EQ(loader.loads, loads);
    // Another channel shares the loaded instrument.
    synth->ProgramChange(1, 0);
    EXPECT_EQ(loader.loads, loads);
    EXPECT_EQ(Ch(1).instrument, Ch(0).instrument);
    // One reference per channel: the instrument stays loaded until both have let it go.
    EXPECT_EQ(Ch(0).instrument->refCount, 2);
}

TEST_F(Channels, AProgramChangeStopsTheChannelsNotesBeforeItsInstrumentGoes)
{
    Register(1, OneZone());
    On(60);
    Render();
    synth->ProgramChange(0, 1);
    // The notes end within ProgramChange itself, with no render in between, and the voice drops
    // its zone pointer. The zones go with the instrument, so a voice that kept its pointer would
    // read freed memory on the next render.
    EXPECT_TRUE(synth->activeVoices.empty());
    EXPECT_EQ(synth->V(0)->zone, nullptr);
    Render();  // nothing plays a zone of the freed instrument
    On(60);
    EXPECT_EQ(synth->V(1)->zone, Zones()[0]);
}

TEST_F(Channels, AFailedLoadChangesNothing)
{
    const int broken = Register(1, OneZone());
    // The id stays registered, so the lookup succeeds and the failure comes from the loader. This
    // is a different path from that of an unknown program.
    loader.makers.erase(broken);
    Instrument* held = Ch().instrument;
    const int heldId = Ch().instrumentId;
    ASSERT_NE(held, nullptr);
    On(60);
    const int unloads = loader.unloads;
    EXPECT_THROW(synth->ProgramChange(0, 1), SynthEngineLoadInstrumentException);
    // The channel keeps its instrument, its reference and its sounding note.
    EXPECT_EQ(Ch().instrument, held);
    EXPECT_EQ(Ch().instrumentId, heldId);
    EXPECT_EQ(held->refCount, 1);
    EXPECT_EQ(loader.unloads, unloads);
    EXPECT_EQ(synth->Active(), (std::vector<int>{0}));
    // The sounding note was not even asked to stop. That requires loading the new instrument
    // before the notes are stopped and the old one is released, an order that ProgramChange must
    // keep.
    EXPECT_EQ(synth->V(0)->stops, 0);
    On(62);
    EXPECT_EQ(synth->Active(), (std::vector<int>{0, 1}));
}

TEST_F(Channels, AProgramChangeReleasesThePreviousInstrumentOnce)
{
    const int second = Register(1, OneZone());
    const int first = Ch().instrumentId;
    const int unloads = loader.unloads;
    synth->ProgramChange(0, 1);
    EXPECT_EQ(Ch().instrumentId, second);
    // Channel 0 was the sole holder, so dropping its reference unloads the instrument. A count of
    // exactly one guards against releasing it twice.
    EXPECT_EQ(loader.unloads, unloads + 1);
    EXPECT_EQ(manager.FindInstrument(first)->instrument, nullptr);
    EXPECT_EQ(Ch().instrument->refCount, 1);
}

TEST_F(Channels, DestroyingTheSynthReleasesItsInstruments)
{
    const int other = Register(1, OneZone());
    synth->ProgramChange(1, 1);
    // Channels 0 and 2 now share the first instrument and channel 1 holds the other. That makes
    // three references but two instruments, hence two unloads below.
    synth->ProgramChange(2, 0);
    // The id is copied now because Ch() reads through the synth, which is gone after the reset.
    // The manager outlives it and can still be asked.
    const int first = Ch(0).instrumentId;
    ASSERT_NE(manager.FindInstrument(first)->instrument, nullptr);
    const int unloads = loader.unloads;
    synth.reset();
    EXPECT_EQ(loader.unloads, unloads + 2);
    EXPECT_EQ(manager.FindInstrument(first)->instrument, nullptr);
    EXPECT_EQ(manager.FindInstrument(other)->instrument, nullptr);
}

TEST_F(Channels, GeneralMIDIModeSelectsTheGeneralMIDIBanks)
{
    // 0x79 is bank MSB 121 for the melodic set, and 0x78 with the top bit set is bank 120 for
    // drums, both at LSB 0 and program 0. Channels count from 0, so index 9 is MIDI channel 10.
    const int melodic = Register(0x00790000, OneZone());
    const int drums = Register(0x80780000, OneZone());
    synth->GeneralMIDIMode();
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Ch(c).bankLSB, 0);
        EXPECT_EQ(Ch(c).bankMSB, c == 9 ? 120 : 121);
        EXPECT_EQ(Ch(c).isDrumChannel, c == 9);
        EXPECT_EQ(Ch(c).instrumentId, c == 9 ? drums : melodic);
    }
}

TEST_F(Channels, GeneralMIDIModeVisitsEveryChannelBeforeReportingAMissingBank)
{
    // Without a drum bank, channel 9 fails in the middle of the run. Channel 15 comes later and
    // must still get its instrument, so the exception is held back until the loop ends. Channel 9
    // keeps its drum flag although it has no instrument.
    const int melodic = Register(0x00790000, OneZone());
    EXPECT_THROW(synth->GeneralMIDIMode(), SynthEngineLoadInstrumentException);
    EXPECT_EQ(Ch(15).instrumentId, melodic);
    EXPECT_EQ(Ch(9).instrumentId, -1);
    EXPECT_TRUE(Ch(9).isDrumChannel);
}

TEST_F(Channels, TempoReachesEveryLoadedInstrument)
{
    Register(1, OneZone());
    // Channels 0 and 3 now hold different instruments. Checking the first LFO of one and the last
    // of the other shows that the tempo is not limited to a single instrument or LFO.
    synth->ProgramChange(3, 1);
    synth->SetTimeInfo(132.0);
    EXPECT_DOUBLE_EQ(Ch(0).instrument->lfoParams[0].tempo, 132.0);
    EXPECT_DOUBLE_EQ(Ch(3).instrument->lfoParams[3].tempo, 132.0);
}

TEST_F(Channels, InstrumentLFOsStartWithTheProgramAndRunWithTheControlUpdate)
{
    // The pointer leads into the instrument itself rather than to a copy, so edits through it
    // reach the running LFO. Indices 4 and -1 lie just outside the instrument's four LFOs and give
    // null.
    LFOParams* params = synth->GetLFOParams(0);
    ASSERT_EQ(params, &Ch().instrument->lfoParams[0]);
    EXPECT_EQ(synth->GetLFOParams(4), nullptr);
    EXPECT_EQ(synth->GetLFOParams(-1), nullptr);
    LFO& lfo = Ch().instrument->lfos[0];
    EXPECT_EQ(lfo.params, params);
    EXPECT_NE(lfo.state, LFO::kOff);

    synth->ControlUpdate();  // no voice: nothing runs
    EXPECT_EQ(lfo.phase, 0.0);
    On(60);
    synth->ControlUpdate();
    synth->ControlUpdate();
    EXPECT_GT(lfo.phase, 0.0);
    synth->RestartLFO(0);
    EXPECT_EQ(lfo.phase, 0.0);
    synth->RestartLFO(7);  // ignored
}

// An instrument on two channels of one synth and on a second synth (as
// with both synth kinds) still advances its LFOs once per control block.
TEST_F(Channels, SharedInstrumentLFOsAdvanceOncePerControlBlock)
{
    PlaySynth other(&engine, &manager, 2, 2);
    other.ProgramChange(0, 0);
    synth->ProgramChange(1, 0);
    Instrument* inst = Ch().instrument;
    ASSERT_EQ(other.channels[0].instrument, inst);
    ASSERT_EQ(Ch(1).instrument, inst);
    On(60, 100, 0);
    On(60, 100, 1);
    other.NoteOn(Note{0, 60}, 100, 0);
    engine.synths = {synth.get(), &other};
    const LFO& lfo = inst->lfos[0];
    // With an increment of zero the final check would hold whatever the number of updates.
    ASSERT_GT(lfo.phaseInc, 0.0);
    std::vector<float> left(size_t(engine.controlFrames) * 3);
    std::vector<float> right(left.size());
    float* outs[2] = {left.data(), right.data()};
    // This renders exactly three control blocks with three users of the instrument: two channels
    // here and one on the other synth. The phase must come to 3 increments; one advance per user
    // would give 9.
    engine.Render(outs, engine.controlFrames * 3, 2);
    // The other synth is a local that is destroyed when the test ends, so the engine must drop its
    // pointer first.
    engine.synths.clear();
    EXPECT_NEAR(lfo.phase, 3.0 * lfo.phaseInc, 1e-12);
}

TEST_F(Channels, PreviewSoundsTheZoneInTheMiddleOfItsRange)
{
    // The preview key is the midpoint rounded down: (36 + 41) / 2 gives 38. The zone belongs to no
    // instrument, so the preview plays exactly the zone it is handed.
    PlayZone zone(36, 41);
    zone.active = false;
    EXPECT_FALSE(synth->PreviewZone(&zone, false));  // nothing plays it
    ASSERT_TRUE(synth->PreviewZone(&zone, true));
    EXPECT_TRUE(zone.active);
    ASSERT_EQ(synth->Active(), (std::vector<int>{0}));
    EXPECT_EQ(synth->V(0)->zone, &zone);
    EXPECT_EQ(synth->V(0)->key, 38);
    EXPECT_EQ(synth->V(0)->velocity, 127);
    Render();

    // Ending the preview sends the voice into its release, with a note-off velocity of 64, instead
    // of cutting it off.
    ASSERT_TRUE(synth->PreviewZone(&zone, false));
    EXPECT_FALSE(zone.active);
    EXPECT_EQ(synth->V(0)->state, Voice::kReleasing);
    EXPECT_EQ(synth->V(0)->noteOffVelocity, 64);

    synth->PreviewZone(&zone, true);
    synth->PreviewZone(&zone, true);
    EXPECT_FALSE(synth->PreviewZone(&zone, true));  // no free voice
}

// Key ranges read from a file can be anything: the preview key is still a
// MIDI key, worked out without overflow.
TEST(SynthPreview, AnyKeyRangePreviewsOnAMidiKey)
{
    struct Case {
        int low, high, key;
    };
    // Each key is the midpoint held to 0-127: -50 to -10 centres on -30 and gives 0, and 100 to
    // 300 centres on 200 and gives 127. The sum of the third pair does not fit in 32 bits.
    const Case cases[] = {
        {36, 40, 38},
        {INT32_MIN, INT32_MAX, 0},
        {INT32_MAX - 1, INT32_MAX, 127},
        {-50, -10, 0},
        {100, 300, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low);
        SynthFixture f;
        f.Play(1, [] { return std::vector<Zone*>{new PlayZone()}; });
        PlayZone zone(c.low, c.high);
        ASSERT_TRUE(f.synth->PreviewZone(&zone, true));
        EXPECT_EQ(f.synth->V(0)->key, c.key);
        EXPECT_EQ(f.synth->V(0)->note.key, c.key);
        // The zone is a local destroyed before the fixture, so the voice is silenced while the
        // zone still exists.
        f.synth->AllNotesOff(0, 0);
    }
}

TEST(SynthZoneQueries, ZonesForANoteStopAtAZoneThatIsNoLoadedSampleZone)
{
    SynthFixture f;
    f.Play(2, [] {
        auto* silent = new PlayZone(36, 36);
        silent->hasData = false;
        auto* resonator = new PlayZone(38, 38);
        resonator->kind = ZoneKind::kResonator;
        return std::vector<Zone*>{new PlayZone(36, 40), new PlayZone(37, 37), silent, resonator};
    });
    const auto zones = f.Zones();
    std::list<Zone*> found;
    EXPECT_TRUE(f.synth->GetZonesForNote(37, &found));
    // Note 37 lies in 36-40 and 37-37, and both are returned in instrument order. Notes 36 and 38
    // also lie in the wide zone, yet one unsuitable match is enough to fail the whole query.
    EXPECT_EQ(found, (std::list<Zone*>{zones[0], zones[1]}));
    found.clear();
    EXPECT_FALSE(f.synth->GetZonesForNote(36, &found));  // the zone without data
    found.clear();
    EXPECT_FALSE(f.synth->GetZonesForNote(38, &found));  // the resonator zone
    found.clear();
    EXPECT_FALSE(f.synth->GetZonesForNote(50, &found));  // nothing there
    EXPECT_TRUE(found.empty());

    Zone* zone = nullptr;
    // The flag starts as true so that the check below proves the call writes it, even for an
    // ordinary zone.
    bool resonator = true;
    ASSERT_TRUE(f.synth->GetZoneForNote(37, &zone, resonator));
    EXPECT_EQ(zone, zones[0]);
    EXPECT_FALSE(resonator);
    f.synth->channels[0].keyOffset = 1;  // 37 is now looked up as 38
    ASSERT_TRUE(f.synth->GetZoneForNote(37, &zone, resonator));
    EXPECT_EQ(zone, zones[0]);
    EXPECT_FALSE(f.synth->GetZoneForNote(45, &zone, resonator));
    // The pointer still held the zone of the previous query, so a failed lookup must set it to
    // null.
    EXPECT_EQ(zone, nullptr);
}

// The zone a note-on finds: a release-trigger zone, or one whose velocity
// range stops short of full velocity, is passed over for the next one in
// the tree.
TEST(SynthZoneQueries, TheZoneForANoteIsOneANoteOnAtFullVelocityFinds)
{
    SynthFixture f;
    f.Play(2, [] {
        auto* release = new PlayZone(40, 42);
        release->releaseTrigger = true;
        auto* soft = new PlayZone(40, 42);
        soft->velocityHigh = 100;
        return std::vector<Zone*>{release, soft, new PlayZone(41, 41), new PlayZone(40, 40)};
    });
    const auto zones = f.Zones();
    struct Case {
        int note;
        Zone* expected;
    };
    // For 41 the first two zones match the key but are passed over, the release zone by its
    // trigger and the soft one because it ends at velocity 100. For 42 nothing else remains, so
    // the answer is null.
    for (const Case& c : {Case{41, zones[2]}, Case{40, zones[3]}, Case{42, nullptr}}) {
        SCOPED_TRACE(c.note);
        Zone* zone = nullptr;
        bool resonator = true;
        EXPECT_EQ(f.synth->GetZoneForNote(c.note, &zone, resonator), c.expected != nullptr);
        EXPECT_EQ(zone, c.expected);
    }
}

TEST(SynthZoneQueries, AResonatorZoneIsFlagged)
{
    SynthFixture f;
    f.Play(2, [] {
        auto* resonator = new PlayZone(38, 38);
        resonator->kind = ZoneKind::kResonator;
        return std::vector<Zone*>{resonator};
    });
    Zone* zone = nullptr;
    bool resonator = false;
    // GetZoneForNote accepts a resonator zone and reports it through the flag, whereas
    // GetZonesForNote refuses one.
    ASSERT_TRUE(f.synth->GetZoneForNote(38, &zone, resonator));
    EXPECT_TRUE(resonator);
}

TEST(SynthSetUp, SampleRateVoiceCountAndHandler)
{
    SynthFixture f;
    f.Play(2, OneZone(), 3);
    // The engine changes first because the channel buffers must match its controlFrames, which the
    // synth's own rate change then follows.
    f.engine.SetSampleRate(96000);
    f.synth->SetSampleRate(96000);
    EXPECT_EQ(f.synth->sampleRate, 96000);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(f.synth->channels[size_t(c)].buffer->frames, f.engine.controlFrames);
    f.synth->SetNumVoices(8);
    EXPECT_EQ(f.synth->numVoices, 8);
    CErrorHandler_CNSL handler;
    EXPECT_EQ(f.synth->GetErrorHandler(), nullptr);
    f.synth->SetErrorHandler(&handler);
    EXPECT_EQ(f.synth->GetErrorHandler(), &handler);
}

TEST(SynthEffects, ForwardToTheEnginesChainAndAnswerNothingWithoutOne)
{
    SynthEngine engine(44100, 0.010);
    Synth withEngine(&engine, nullptr, 1, 1, 44100);
    EXPECT_EQ(withEngine.GetEffectsMixer(), engine.effectsMixer);
    EXPECT_FALSE(withEngine.GetIsEffectEnabled(0));  // empty chain
    Synth alone(nullptr, nullptr, 1, 1, 44100);
    EXPECT_EQ(alone.GetEffectsMixer(), nullptr);
    EXPECT_EQ(alone.GetEffectParameter(0, 0), 0.0);
    EXPECT_FALSE(alone.GetIsEffectEnabled(0));
    // Without an engine the setters have nothing to act on. These calls check only that they
    // return.
    alone.SetEffectParameter(0, 0, 1.0f);
    alone.SetEffectEnable(0, true);
}

TEST(ExclusiveGroupsTable, KeepsOneVoicePerGroupWithinItsRoom)
{
    StubVoice a, b, c;
    ExclusiveGroups groups;
    groups.Reserve(2);
    groups.Set(5, &a);
    groups.Set(2, &b);
    // Setting group 5 again replaces its voice in place and uses no further room, so groups 5 and
    // 2 now both point to b.
    groups.Set(5, &b);
    EXPECT_EQ(groups.Find(5), &b);
    EXPECT_EQ(groups.Find(2), &b);
    groups.Set(9, &c);  // no room left: not kept rather than allocating
    EXPECT_EQ(groups.Find(9), nullptr);
    EXPECT_EQ(groups.size(), 2u);
    // Erase goes by voice, not by group, so it removes b from both groups at once and leaves the
    // table empty.
    groups.Erase(&b);
    EXPECT_TRUE(groups.empty());
}

TEST(ErrorHandlers, TheBaseAsksNothingAndTheConsoleGoesOn)
{
    std::string file = "/kits/missing.wav";
    std::string folder = "/kits/";
    std::string chosen = "/other/found.wav";
    CErrorHandler base;
    EXPECT_FALSE(base.ShouldHandleMissingFiles());
    EXPECT_FALSE(base.HandleMissingFileError(file, folder));
    EXPECT_FALSE(base.HandleMismatchedFiles(file, chosen));
    base.HandleLoadFileError(file);

    CErrorHandler_CNSL console;
    // Calling through the base reference checks that the console versions are reached by virtual
    // dispatch.
    CErrorHandler& handler = console;
    EXPECT_FALSE(handler.ShouldHandleMissingFiles());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(handler.HandleMissingFileError(file, folder));
    EXPECT_TRUE(handler.HandleMismatchedFiles(file, chosen));
    handler.HandleLoadFileError(file);
    const std::string err = testing::internal::GetCapturedStderr();
    // Three calls print two lines. The first comes from HandleMissingFileError, since it precedes
    // the mismatch line, and HandleLoadFileError writes nothing to stderr.
    EXPECT_EQ(err, "Error reading audio file: /kits/missing.wav\n"
                   "Mismatched audio files: /kits/missing.wav-/other/found.wav\n");
    // The handler returned true without picking a replacement, so the path and folder it was given
    // must be unchanged.
    EXPECT_EQ(file, "/kits/missing.wav");
    EXPECT_EQ(folder, "/kits/");
}

} // namespace
