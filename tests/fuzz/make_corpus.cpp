// Writes the seed corpus of every harness with the project's own writers:
// instrument files through QRVFileWriter, each record kind through its own
// Serialize, effect records from a member hosting a state-keeping effect,
// and program files, MIDI streams and MIDI files byte by byte; the
// plug-in's state chunks from its own getChunk, MIDI-map files from their
// writer, configuration files as the plug-in writes them; bitmap files
// through cairo (PNG) and libjpeg (JPEG), and BMP files byte by byte.
//
// Usage: make_corpus OUTPUT-FOLDER (one subfolder per harness).
#include "fuzz_chain.h"
#include "fuzz_kit.h"
#include "fuzz_plugin.h"
#include "fuzz_support.h"

#include "engine/effects/Effect.h"
#include "engine/model/QRVFile.h"
#include "engine/model/Articulation.h"
#include "engine/model/ControlConnection.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/model/PerformanceGroup.h"
#include "engine/modulation/Envelope.h"
#include "engine/modulation/LFO.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/WaveFileReader.h"
#include "plugin/SMLFileIO.h"

#include "gui/toolkit/image_files.h"

#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>


using namespace corvane;
namespace fs = std::filesystem;

namespace {

// Set once by main before a writer runs. Harness subfolders sit below it, and the scratch files
// that need a real path are made directly in it, then removed once their bytes are read.
fs::path root;

// Creates the harness folder on demand, so the writers need no set-up of their own. A file of the
// same name is replaced, which means names must differ within a harness. A stream that failed to
// open or to write ends the program with status 1.
void Put(const std::string& harness, const std::string& name, const std::string& bytes)
{
    const fs::path dir = root / harness;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.good()) {
        std::cerr << "cannot write " << (dir / name).string() << "\n";
        std::exit(1);
    }
}

// Returns an empty string when the file cannot be opened. Callers first close the scope of the
// object that wrote the file, so that anything left to its destructor is on disk.
std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Describes a sample through its fields alone: no audio is loaded or attached here. The caller
// takes over the new zone, as MakeInstrument does through AddZone and Records through a
// unique_ptr.
Zone* MakeSampleZone()
{
    auto* zone = new SamplerZone;
    zone->envelopes[0].attackTime = 100000000;
    zone->envelopes[1].sustainLevel = k100Percent / 2;
    zone->lfos[0].rate = 20000000;
    zone->filterType = 3;
    zone->filterFrequency = 2000.0f;
    zone->coarseTune = 200;
    zone->UpdatePitch();
    ControlConnectionParams wheel;
    wheel.source = 1;
    wheel.destination = 2;
    wheel.amount = 0.5;
    zone->SetConnection(wheel);
    zone->sample.name = "kick";
    // The index of the last frame, one less than the frameCount of 4411 set below.
    zone->sample.end = 4410;
    auto* file = new SampleData(false);
    file->name = "kick";
    file->filePath = "Drums/kick.wav";
    file->frameCount = 4411;
    file->SetSampleRate(44100);
    file->bitsPerSample = 16;
    file->channels = 1;
    zone->sample.SetSampleData(file);
    return zone;
}

// Builds two articulations, each holding one layer with one region of `zones` zones, plus two
// performance groups. The chain pointer is passed on to Instrument and may be null, as it is for
// some of the instruments in Records.
std::unique_ptr<Instrument> MakeInstrument(const std::string& name, EffectsMixer* chain, int zones)
{
    auto inst = std::make_unique<Instrument>(chain);
    inst->name = name;
    inst->volume = 0.7;
    inst->pan = 0.2;
    inst->lfoParams[1].waveform = LFOParams::kTriangle;
    inst->lfoParams[1].tempoSync = 1;
    inst->lfoParams[2].rate = 10000000;
    for (int a = 0; a < 2; ++a) {
        auto* art = new Articulation;
        art->name = "art" + std::to_string(a);
        // The first articulation gets group -1 and the second group 0. Their key ranges overlap
        // without being equal: 0 to 127 and 20 to 117.
        art->groupId = a - 1;
        art->keyLow = a * 20;
        art->keyHigh = 127 - a * 10;
        auto* layer = new Layer;
        layer->name = "layer";
        auto* region = new Region;
        region->name = "region";
        for (int z = 0; z < zones; ++z) {
            // The remainder picks the kind: 0 a plain Zone, 1 a ChunkZone, 2 a sampler zone. A
            // count of 3 therefore covers the three kinds, 2 leaves out the sampler zone, and 1
            // gives a plain zone alone.
            Zone* zone = z % 3 == 1   ? static_cast<Zone*>(new kivfuzz::ChunkZone)
                         : z % 3 == 2 ? MakeSampleZone()
                                      : new Zone;
            zone->name = "zone" + std::to_string(z);
            // Neighbouring zones get adjoining spans of ten keys: zone 0 has 0 to 9 and zone 2 has
            // 20 to 29. A count of 13 or more would run past key 127; the callers here ask for at
            // most 3.
            zone->keyLow = z * 10;
            zone->keyHigh = z * 10 + 9;
            zone->velocityLow = z;
            zone->exclusiveGroup = z % 3;
            region->AddZone(zone);
        }
        layer->regions.push_back(region);
        art->layers.push_back(layer);
        inst->articulations.push_back(art);
    }
    PerformanceGroup* keys = inst->AddPerformanceGroup();
    keys->type = PerformanceGroup::kLatched;
    keys->source = PerformanceGroup::kSourceKey;
    keys->maximum = 11;
    PerformanceGroup* wheel = inst->AddPerformanceGroup();
    wheel->isDefault = false;
    // Makes the second group a child of the first, so the first must already have been added and
    // have its groupID.
    wheel->parentGroupID = keys->groupID;
    wheel->type = PerformanceGroup::kMomentary;
    wheel->source = 1;
    wheel->minimum = 64;
    wheel->maximum = 127;
    return inst;
}

// Makes three files through one scratch path: a single entry, a manager of two entries, and a
// manager of the kit's instruments. The bytes of one file have to be read back before the next
// writer reuses the path.
void InstrumentFiles()
{
    // Declared ahead of the entries and managers that are given the address of its chain, so it is
    // destroyed after them.
    kivfuzz::FuzzChain fx;
    const fs::path scratch = root / "scratch.qrv";
    {
        InstrumentEntry entry(&fx.chain);
        entry.name = "Kit One";
        entry.location = velmora::InstrumentLocation::Make(0, 0, 0, false);
        // release() ends the unique_ptr's ownership and leaves the instrument to the entry's raw
        // pointer; otherwise the temporary would delete it at the end of this statement.
        entry.instrument = MakeInstrument("Kit One", &fx.chain, 3).release();
        QRVFileWriter writer(&entry, scratch.c_str(), nullptr, nullptr, 0);
        writer.WriteToFile();
    }
    // Read after the block above has closed, when both the writer and the entry are gone.
    const std::string single = FileBytes(scratch);
    {
        InstrumentManager manager(&fx.chain);
        for (int i = 0; i < 2; ++i) {
            auto* entry = new InstrumentEntry(&fx.chain);
            entry->name = "Entry " + std::to_string(i);
            // The two entries differ in the third and last arguments: 0 and false for the first, 1
            // and true for the second, so they do not share a location.
            entry->location = velmora::InstrumentLocation::Make(0, 0, uint8_t(i), i == 1);
            entry->instrument = MakeInstrument(entry->name, &fx.chain, 2).release();
            manager.AddInstrument(entry);
        }
        QRVFileWriter writer(&manager, scratch.c_str(), nullptr, nullptr, 2);
        writer.WriteToFile();
    }
    const std::string registry = FileBytes(scratch);
    fs::remove(scratch);
    for (const char* harness : {"fuzz_instrument_file", "fuzz_play", "fuzz_play_synths"}) {
        Put(harness, "entry.qrv", single);
        Put(harness, "registry.qrv", registry);
    }
    // Instruments of the kit's sample and resonator zones, whose samples
    // the playing harnesses write at start-up.
    {
        InstrumentManager manager(&fx.chain);
        auto* mixed = new InstrumentEntry(&fx.chain);
        mixed->name = "Kit";
        mixed->location = velmora::InstrumentLocation::Make(0, 0, 0, false);
        mixed->instrument = kivfuzz::KitMixed("Kit").release();
        manager.AddInstrument(mixed);
        auto* ring = new InstrumentEntry(&fx.chain);
        ring->name = "Ring";
        ring->location = velmora::InstrumentLocation::Make(0, 0, 1, false);
        ring->instrument =
            kivfuzz::KitInstrument("Ring", {kivfuzz::KitResonatorZone(0, 127, 4),
                                            kivfuzz::KitSampleZone(1, 30, 50)})
                .release();
        manager.AddInstrument(ring);
        QRVFileWriter writer(&manager, scratch.c_str(), nullptr, nullptr, 2);
        writer.WriteToFile();
    }
    const std::string kit = FileBytes(scratch);
    fs::remove(scratch);
    Put("fuzz_play_synths", "kit.qrv", kit);
    Put("fuzz_play", "kit.qrv", kit);
}

// Puts the kind in front of the serialized object as a single byte, so kind 10 becomes 0x0A. Two
// records may share a kind, as the two of kind 5 do, but they need different names because Put
// replaces files.
template <typename T> void Record(int kind, const std::string& name, T& object)
{
    Put("fuzz_records", name, std::string(1, char(kind)) + kivfuzz::Written(object));
}

// Takes most of the smaller records out of one built instrument, so parents and parts agree with
// each other, and fills in by hand the objects that MakeInstrument does not give in the wanted
// state.
void Records()
{
    kivfuzz::FuzzChain fx;
    // Three zones are needed: the records below step one and two places past the first zone of the
    // first region, which would run off the end of a shorter list.
    auto inst = MakeInstrument("Solo", &fx.chain, 3);
    Record(0, "inst", *inst);
    Record(1, "artc", *inst->articulations.front());
    Record(2, "layr", *inst->articulations.front()->layers.front());
    Region* region = inst->articulations.front()->layers.front()->regions.front();
    Record(3, "regn", *region);
    Record(4, "zone", *region->zones.front());
    Record(5, "tzne", **std::next(region->zones.begin()));
    Record(5, "szne-region", **std::next(region->zones.begin(), 2));
    Record(6, "perf", *inst->performanceGroups.begin()->second);
    ControlConnection connection;
    connection.source = ConnectionSource::kVelocity;
    connection.destination = 3;
    connection.amount = -0.5;
    connection.invert = true;
    Record(7, "ccon", connection);
    // The same connection is written a second time, so this record keeps the source, the amount of
    // -0.5 and the inversion, and adds a stored curve.
    connection.curveSelector = ControlConnectionParams::kStoredCurve;
    for (int i = 0; i < ControlConnectionParams::kCurvePoints; ++i)
        connection.curve[i] = float(i * i) / (127.0f * 127.0f);
    Record(7, "ccon-curve", connection);
    EnvelopeParams envelope;
    envelope.attackTime = 120000000;
    envelope.decayTime = 200000000;
    envelope.sustainLevel = k100Percent / 2;
    envelope.shape = 4;
    envelope.attackShape = 1;
    envelope.decayMod = -0.5f;
    Record(8, "envl", envelope);
    Record(9, "lfos", inst->lfoParams[1]);
    InstrumentEntry entry;
    entry.name = "Entry";
    entry.location = velmora::InstrumentLocation::Make(1, 2, 3, false);
    entry.instrument = MakeInstrument("Entry", nullptr, 1).release();
    Record(10, "ient", entry);
    // The cast gives the null pointer a definite type, so the constructor taking an EffectsMixer
    // is the one chosen.
    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    for (int i = 0; i < 2; ++i) {
        auto* e = new InstrumentEntry();
        e->name = "E" + std::to_string(i);
        e->instrument = MakeInstrument(e->name, nullptr, 1).release();
        manager.AddInstrument(e);
    }
    Record(11, "mngr", manager);
    Record(12, "effx", *fx.chain.GetEffect(0));
    Sample sample;
    sample.name = "Snare";
    // Last frame index of the 1000 frames given below; the loop from 100 to 900 lies inside it.
    sample.end = 999;
    sample.loopStart = 100;
    sample.loopEnd = 900;
    sample.loopFlag = 1;
    sample.rootKey = 38;
    sample.SetTuneCents(-25.0);
    sample.SetGainLinear(0.5);
    auto* file = new SampleData(false);
    file->name = "snare";
    file->filePath = "Drums/snare.wav";
    file->frameCount = 1000;
    file->SetSampleRate(48000);
    file->bitsPerSample = 24;
    file->channels = 2;
    sample.SetSampleData(file);
    Record(13, "samp", sample);
    Record(14, "sdat", *file);
    std::unique_ptr<Zone> sampleZone(MakeSampleZone());
    Record(15, "szne", *sampleZone);

    // Effect records for the hosted members: a chunk of a gain and a
    // name for the chunk build, five parameters for the other.
    Effect& member = *fx.chain.GetEffect(1);
    const float gain = 0.75f;
    // Eight bytes in the end: the float 0.75 in the machine's own byte order, followed by the four
    // letters of the name without a terminator.
    std::vector<unsigned char> chunk(4);
    std::memcpy(chunk.data(), &gain, 4);
    for (char c : std::string("seed"))
        chunk.push_back(uint8_t(c));
    member.SetState(unsigned(chunk.size()), chunk.data());
    // The leading byte tells the two builds apart, 0 for the chunk build and 1 for the parameter
    // build. It is made with the count-and-character constructor because a "\0" literal would
    // count as an empty string.
    Put("fuzz_effect_record", "chunk", std::string(1, '\0') + kivfuzz::Written(member));
    // Five floats of four bytes each. Parameter i starts at byte 4 * i, so the last, 0.5, fills
    // bytes 16 to 19.
    std::vector<unsigned char> params(20);
    for (int i = 0; i < 5; ++i) {
        const float value = 0.1f * float(i + 1);
        std::memcpy(params.data() + 4 * i, &value, 4);
    }
    // Replaces the state set above on the same member, which is why the chunk record had to be
    // written first. Disabling the member as well lets this record carry a switched-off effect.
    member.SetState(unsigned(params.size()), params.data());
    member.SetEnabled(false);
    Put("fuzz_effect_record", "params", std::string(1, '\1') + kivfuzz::Written(member));
}

// Most significant byte first, as program files and MIDI files store numbers: 0x01020304 becomes
// the bytes 01 02 03 04. The shift binds tighter than the mask, so no inner brackets are needed.
std::string Be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}

std::string Be16(uint16_t v) { return {char(v >> 8), char(v & 0xFF)}; }

// Builds a program file around `body`. The kind and id must have at least four characters, since
// exactly four are copied from each. The caller must make `count` agree with the body.
std::string Fxp(const char* kind, const char* id, const std::string& body, uint32_t count)
{
    // The name field has a fixed width of 28 bytes. Replacing four zeros by four letters keeps
    // that width and leaves the rest as padding.
    std::string name(28, '\0');
    name.replace(0, 4, "Seed");
    const std::string rest = std::string(kind, 4) + Be32(1) + std::string(id, 4) + Be32(1) +
                             Be32(count) + name + body;
    // The size counts what follows it, leaving out the magic and the size field itself. Five
    // parameters give 48 header bytes plus 20, hence 68.
    return "CcnK" + Be32(uint32_t(rest.size())) + rest;
}

void ProgramFiles()
{
    std::string params;
    for (int i = 0; i < 5; ++i) {
        const float value = 0.2f * float(i);
        uint32_t bits;
        // Copies the bit pattern of the float so that Be32 can store it big-endian; a plain
        // conversion to an integer would turn 0.2 into 0.
        std::memcpy(&bits, &value, 4);
        params += Be32(bits);
    }
    Put("fuzz_fxp", "params.fxp", '\1' + Fxp("FxCk", "KtFx", params, 5));
    std::string chunk(4, '\0');
    const float gain = 1.5f;
    // Inside the opaque chunk the gain stays in the machine's byte order, unlike the big-endian
    // parameters above. With "preset" the chunk has 10 bytes, and that number goes in front of it
    // in the file.
    std::memcpy(chunk.data(), &gain, 4);
    chunk += "preset";
    Put("fuzz_fxp", "chunk.fxp", '\0' + Fxp("FPCh", "KtCh", Be32(uint32_t(chunk.size())) + chunk, 2));
    // 0x3F000000 is the bit pattern of the float 0.5, so this file holds the two parameters 0.5
    // and 0 for the same id as the chunk file.
    Put("fuzz_fxp", "chunk-params.fxp", '\0' + Fxp("FxCk", "KtCh", Be32(0x3F000000u) + Be32(0), 2));
}

// Takes ints so that values such as 0x90 can stand in a braced list without casts; they are cut to
// their low eight bits.
std::string B(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
        out.push_back(char(uint8_t(b)));
    return out;
}

void MidiStreams()
{
    // The pair 62, 90 has no status byte of its own: it relies on running status, which repeats
    // the 0x90 before it.
    Put("fuzz_midi_stream", "notes", B({0x90, 60, 100, 62, 90, 0x80, 60, 0, 0x90, 62, 0}));
    Put("fuzz_midi_stream", "programs",
        B({0xC0, 5, 0x90, 40, 100, 0xB0, 0, 0, 0xC0, 0, 0x99, 36, 127, 0x89, 36, 0}));
    // The sustain pedal (controller 64) goes down before the note and comes up after the wheel,
    // pressure and pitch-bend messages. Controllers 120 and 123, all sound off and all notes off,
    // close the stream. The bend bytes 0, 64 are the centre position.
    Put("fuzz_midi_stream", "controls",
        B({0xB0, 64, 127, 0x90, 1, 90, 0xB0, 1, 100, 0xA0, 1, 50, 0xD0, 40, 0xE0, 0, 64, 0xB0, 64,
           0, 0xB0, 120, 0, 0xB0, 123, 0}));
    // Mixes in messages that are not channel messages: a complete system-exclusive message, the
    // one-byte real-time 0xF8 and 0xFE, and 0xF2 and 0xF3 with two and one data bytes. A full
    // note-off follows, with its status byte spelled out.
    Put("fuzz_midi_stream", "sysex",
        B({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xF8, 0x90, 70, 80, 0xFE, 0xF2, 1, 2, 0xF3, 4, 0x80, 70,
           0}));
}

// Writes a MIDI variable-length number, seven bits to a byte with the high bit set on every byte
// but the last. 96 stays the single byte 0x60, while 200 becomes 0x81 0x48. Zero still yields one
// byte, because the last byte is made before the loop.
std::string VarLen(uint32_t v)
{
    std::string out(1, char(v & 0x7F));
    while (v >>= 7)
        out.insert(out.begin(), char(0x80 | (v & 0x7F)));
    return out;
}

std::string Chunk(const char* id, const std::string& body)
{
    return std::string(id, 4) + Be32(uint32_t(body.size())) + body;
}

void MidiFiles()
{
    // A tempo event at delta time 0: 0x07A120 is 500000 microseconds per quarter note, or 120
    // beats a minute.
    const std::string tempo = B({0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20});
    const std::string end = B({0, 0xFF, 0x2F, 0});
    // The closing pair 64, 0 uses running status from the 0x90 before it, and a note-on of
    // velocity 0 ends the note. The delta of 200 takes two bytes, so both lengths of VarLen's
    // output occur.
    const std::string notes = B({0, 0x90, 60, 100}) + VarLen(96) + B({0x80, 60, 0}) +
                              VarLen(48) + B({0x90, 64, 90}) + VarLen(200) + B({64, 0});
    Put("fuzz_midi_file", "format0.mid",
        Chunk("MThd", Be16(0) + Be16(1) + Be16(96)) + Chunk("MTrk", tempo + notes + end));
    // The 5 must match the length of "Drums", and the 3 after 0xF0 counts the bytes 0x7E, 0x09 and
    // 0xF7. A wrong count would shift the reading of the events behind it.
    const std::string meta = B({0, 0xFF, 0x03, 5}) + "Drums" + B({0, 0xF0, 3, 0x7E, 0x09, 0xF7});
    const std::string drums = meta + B({0, 0x99, 36, 120, 10, 0x89, 36, 0, 0, 0xC9, 3}) +
                              B({30, 0xB9, 7, 100, 5, 0xE9, 0, 64}) + end;
    // 0x03D090 is 250000 microseconds per quarter note, twice the speed set in the first track.
    const std::string faster = B({0, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90}) + notes + end;
    // The header's 3 must equal the number of MTrk chunks. With 480 ticks to the quarter note, the
    // 96-tick note lasts a fifth of one, where in the format 0 file it lasts a whole one.
    Put("fuzz_midi_file", "format1.mid",
        Chunk("MThd", Be16(1) + Be16(3) + Be16(480)) + Chunk("MTrk", tempo + end) +
            Chunk("MTrk", drums) + Chunk("MTrk", faster));
}

// Least significant byte first, the order RIFF files use, in contrast to Be32 above.
std::string Le32(uint32_t v)
{
    return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
}

std::string Le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }

// RIFF chunks start on even offsets, so an odd body gets a zero byte behind it that the size field
// does not count: "odd" is stored with size 3 but takes up four bytes.
std::string RiffChunk(const char* id, const std::string& body)
{
    std::string out = std::string(id, 4) + Le32(uint32_t(body.size())) + body;
    if (body.size() % 2)
        out.push_back('\0');
    return out;
}

void WaveFiles()
{
    // 16-bit files through the project's own writer.
    const fs::path scratch = root / "scratch.wav";
    for (int channels : {1, 2}) {
        {
            // The inner scope destroys the WaveFile before FileBytes reads the path, so the file
            // is finished by then.
            corvane::WaveFile wave(44100, 16, channels, scratch.c_str());
            // Holds 37 frames with the channels interleaved, 37 floats for mono and 74 for stereo;
            // WriteAudio is given the 37 in both cases.
            std::vector<float> samples(size_t(37 * channels));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = float(std::sin(double(i) * 0.3)) * 0.9f;
            wave.WriteAudio(samples.data(), 37);
        }
        Put("fuzz_wave", "pcm16-" + std::to_string(channels) + ".wav", FileBytes(scratch));
    }
    fs::remove(scratch);
    // 24-bit stereo with a sampler loop, and an odd-sized chunk before the
    // data, byte by byte (the writer makes 16-bit files only).
    const std::string format = Le16(1) + Le16(2) + Le32(48000) + Le32(48000 * 6) + Le16(6) + Le16(24);
    std::string audio;
    for (int i = 0; i < 19 * 2; ++i) {
        // Runs from -4000000 at i = 0 to 567909 at i = 37, inside the signed 24-bit range, so
        // cutting the value to its three low bytes loses nothing.
        const int32_t v = (i * 123457) % 8388607 - 4000000;
        audio += {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF)};
    }
    std::string smpl;
    // The nine header fields of a smpl chunk: 20833 is the sample period in nanoseconds at 48000
    // Hz, 62 the root note and 1 the number of loops. The six values after them are that one loop,
    // from frame 3 to 15 of the 19.
    for (uint32_t v : {0u, 0u, 20833u, 62u, 0u, 0u, 0u, 1u, 0u})
        smpl += Le32(v);
    for (uint32_t v : {0u, 0u, 3u, 15u, 0u, 0u})
        smpl += Le32(v);
    const std::string body = "WAVE" + RiffChunk("fmt ", format) + RiffChunk("note", "odd") +
                             RiffChunk("data", audio) + RiffChunk("smpl", smpl);
    Put("fuzz_wave", "pcm24-loop.wav", "RIFF" + Le32(uint32_t(body.size())) + body);
}

// Bitmap files of a few pixels: PNG with and without alpha, BMP of 24 bits
// bottom-up and of 32 bits top-down, JPEG in colour and grey, baseline and
// progressive.
void ImageFiles()
{
    auto pixel = [](int x, int y) { return uint8_t((x * 37 + y * 91) & 0xFF); };
    for (cairo_format_t format : {CAIRO_FORMAT_ARGB32, CAIRO_FORMAT_RGB24}) {
        cairo_surface_t* s = cairo_image_surface_create(format, 7, 5);
        cairo_surface_flush(s);
        unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const uint8_t v = pixel(x, y);
                // Rows are found through cairo's stride, which may be larger than seven pixels of
                // four bytes.
                reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x] =
                    0x80000000u | uint32_t(v / 2) << 16 | uint32_t(v / 4) << 8 | uint32_t(v / 3);
            }
        // Direct writes to the pixels have to sit between the flush above and this call, which
        // tells cairo that the surface changed.
        cairo_surface_mark_dirty(s);
        std::string png;
        cairo_surface_write_to_png_stream(
            s,
            [](void* closure, const unsigned char* bytes, unsigned int length) {
                static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes),
                                                           length);
                return CAIRO_STATUS_SUCCESS;
            },
            &png);
        cairo_surface_destroy(s);
        Put("fuzz_image", format == CAIRO_FORMAT_ARGB32 ? "alpha.png" : "opaque.png", png);
    }

    // The same made-up pixels in every file.
    const auto pixels = [&](int w, int h) {
        std::vector<kivtest::Rgba> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.push_back({uint8_t(x * 50), pixel(y, x), pixel(x, y), uint8_t(x * 60)});
        return out;
    };
    // Five pixels of 24 bits make a row of 15 bytes, which BMP pads to 16; at 32 bits the 20-byte
    // rows need no padding.
    for (int bits : {24, 32})
        Put("fuzz_image", std::to_string(bits) + "bits.bmp",
            kivtest::bmpFile(5, 3, bits, bits == 32, pixels(5, 3)));
    // Kind 0 is baseline colour, 1 grey and 2 progressive. Neither 19 nor 11 is a multiple of 8,
    // so the blocks at the right and bottom edges are partly filled.
    for (int kind = 0; kind < 3; ++kind) {
        kivtest::JpegOptions options;
        options.quality = 80;
        options.grey = kind == 1;
        options.progressive = kind == 2;
        options.fullChroma = false;
        Put("fuzz_image", options.grey ? "grey.jpg" : options.progressive ? "progressive.jpg" : "colour.jpg",
            kivtest::jpegFile(19, 11, pixels(19, 11), options));
    }
}

// The plug-in's own chunks in several states: fresh, another program with
// pads edited, host parameters moved and applied, more than 64 pads, and
// the older layout without the program field.
void StateChunks()
{
    kivfuzz::PluginWorld world;
    auto plugin = world.Make();
    // Stops the program on an empty chunk rather than storing an empty seed under a name that
    // promises a state.
    const auto put = [&](const std::string& name, const std::string& bytes) {
        if (bytes.empty()) {
            std::cerr << "no chunk for " << name << "\n";
            std::exit(1);
        }
        Put("fuzz_state_chunk", name, bytes);
    };
    put("fresh", kivfuzz::ChunkOf(*plugin));
    plugin->setProgram(1);
    CPadTrigger* pad = plugin->GetPadTriggerByID(1);
    pad->name = "Kick";
    pad->fixedVelocity = true;
    pad->storedValue2 = 100;
    pad->map.push_back(corvane::MidiMessage{0, 0x90, 0x90, 100, 100});
    plugin->GetPadTriggerByID(7)->map.clear();
    put("program1-pads", kivfuzz::ChunkOf(*plugin));
    plugin->setProgram(2);
    AEffect* effect = plugin->getAeffect();
    // The values cycle through 0, 0.25, 0.5, 0.75 and 1, so both ends of the range are reached.
    for (int i = 0; i < 16; ++i)
        effect->setParameter(effect, i, float(i % 5) / 4.0f);
    std::vector<float> left(64), right(64);
    float* outs[2] = {left.data(), right.data()};
    // Renders one block after the parameter calls and before the chunk is taken, so that the moved
    // parameters are applied; the sound itself is dropped.
    effect->processReplacing(effect, nullptr, outs, 64);
    put("program2-parameters", kivfuzz::ChunkOf(*plugin, true));
    plugin->setProgram(0);
    for (long id = 65; id <= 67; ++id)
        plugin->GetOrCreatePadTrigger(id)->name = "Extra " + std::to_string(id);
    std::string more = kivfuzz::ChunkOf(*plugin);
    put("67-pads", more);
    // Done after put has written the unedited chunk and ruled out an empty one. The first byte
    // becomes 0 and the last four bytes, the program field, are cut off, so the chunk must have at
    // least four bytes.
    more[0] = 0;
    more.resize(more.size() - 4);
    put("version0", more);
}

void MidiMaps()
{
    const fs::path scratch = root / "scratch.sml";
    // An empty map, a single entry, and a map whose keys reach from a negative number to the
    // largest 32-bit signed value, with a different status byte in each of its entries.
    const std::vector<std::map<long, corvane::MidiMessage>> maps = {
        {},
        {{5, corvane::MidiMessage{0, 0x90, 0x90, 60, 100}}},
        {{-2, corvane::MidiMessage{0, 0x80, 0x80, 3, 0}},
         {7, corvane::MidiMessage{0, 0xB0, 0xB0, 1, 2}},
         {64, corvane::MidiMessage{0, 0xF0, 0xF0, 0x7E, 0x7F}},
         {0x7FFFFFFF, corvane::MidiMessage{0, 0xE0, 0xE0, 0, 64}}},
    };
    for (size_t i = 0; i < maps.size(); ++i) {
        // A copy, because the table is const and the writer is given a map of its own.
        auto map = maps[i];
        {
            CSMLFileIO io(scratch.c_str(), map, true);
            if (!io.Ok()) {
                std::cerr << "cannot write " << scratch.string() << "\n";
                std::exit(1);
            }
        }
        Put("fuzz_midi_map", "map" + std::to_string(i) + ".sml", FileBytes(scratch));
    }
    fs::remove(scratch);
}

// Configuration files as the plug-in writes them.
void ConfigFiles()
{
    kivfuzz::PluginWorld world;
    auto plugin = world.Make();
    const std::vector<std::string> lines = {"/home/user/Kiv Content/Samples", "Samples", "", "/"};
    for (size_t i = 0; i < lines.size(); ++i) {
        // The order matters: the line is put on disk, loaded by the plug-in and written out again.
        // The seed is thus the plug-in's own output for that line, not the line itself.
        world.WriteConfig(lines[i] + "\n");
        plugin->loadConfigFile();
        plugin->updateConfigFile();
        Put("fuzz_config", "config" + std::to_string(i) + ".txt", FileBytes(world.ConfigPath()));
    }
}

// Host call strings (host_calls.h): a host playing notes into the plug-in
// block after block, one moving parameters and programs between blocks,
// one saving and restoring its state, and strings of bytes from a fixed
// generator that reach the other calls.
void HostCalls()
{
    // A 512-frame block (the table's eighth size) with `notes` note-ons
    // spread over it, then a render.
    auto block = [](std::string& out, int notes, int first) {
        out += {char(3), char(1), char(7), char(1), char(notes)};
        for (int n = 0; n < notes; ++n) {
            // Notes start 100 frames apart, low byte first: the fourth is at 300, stored as 0x2C
            // 0x01. Six notes would still begin inside the 512 frames; the callers ask for at most
            // four.
            const uint16_t at = uint16_t(n * 100);
            out += {char(2), char(at & 0xFF), char(at >> 8), char(0), char(1),
                    char((first + n * 5) % 64), char(100), char(1), char(1), char(1), char(0),
                    char(0)};
        }
        out += {char(0), char(0)};
    };
    std::string notes;
    for (int i = 0; i < 16; ++i)
        block(notes, 1 + i % 4, i * 3);
    Put("fuzz_host_calls", "notes", notes);

    std::string controls;
    for (int i = 0; i < 12; ++i) {
        // A parameter (case 3 of the control calls), a program (case 2).
        controls += {char(5), char(3), char(1), char(i % 16), char(0), char(i * 20)};
        controls += {char(5), char(2), char(0), char(i % 3)};
        block(controls, 2, i * 7);
    }
    Put("fuzz_host_calls", "controls", controls);

    std::string state;
    block(state, 3, 0);
    state += {char(5), char(0), char(0), char(5), char(1), char(0), char(1)};  // get, set back
    block(state, 3, 10);
    state += {char(5), char(1), char(2), char(4), char(0), char(0), char(0), char(1), char(0)};
    block(state, 3, 20);
    Put("fuzz_host_calls", "state", state);

    // A xorshift generator with a fixed start, so each run writes the same bytes. The start must
    // not be zero, since zero would stay zero. The state carries over from file to file, and the
    // lengths grow from 200 to 1250 bytes.
    uint32_t seed = 0x2545F491u;
    for (int n = 0; n < 8; ++n) {
        std::string bytes;
        for (int i = 0; i < 200 + n * 150; ++i) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            bytes.push_back(char(seed >> 24));
        }
        Put("fuzz_host_calls", "random" + std::to_string(n), bytes);
    }
}

} // namespace

// Returns 2 for a wrong number of arguments, while a failed write exits with 1 from inside the
// writers. The writers pass nothing to one another; what they share is the root folder.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_corpus OUTPUT-FOLDER\n";
        return 2;
    }
    root = argv[1];
    fs::create_directories(root);
    // Both registrations come before the writers, which build and serialize instruments holding
    // the test's and the kit's own zones.
    kivfuzz::RegisterChunkZone();
    corvane::RegisterTavelinZoneKind();
    InstrumentFiles();
    Records();
    ProgramFiles();
    MidiStreams();
    MidiFiles();
    WaveFiles();
    StateChunks();
    MidiMaps();
    ConfigFiles();
    HostCalls();
    ImageFiles();
    return 0;
}
