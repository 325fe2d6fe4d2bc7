// The instrument's state chunk: what a host saves with a song and hands back
// on reopening, and what a damaged or cut-short chunk must not do.
#include "plugin/instrument_fixture.h"

#include "engine/model/Instrument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace kivtest;

namespace {

using Bytes = std::vector<unsigned char>;

uint32_t U32At(const Bytes& bytes, std::size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

struct PadState {
    int id;
    std::string name;
    int storedValue;
    int storedValue2;
    bool fixedVelocity;
    bool singleShot;
    std::vector<int> notes;
    bool operator==(const PadState&) const = default;
};

class Chunk : public InstrumentFixture {
protected:
    void SetUp() override
    {
        world.UseContentFolder();
        WriteInstrumentFile((world.content / "B.qrv").string(), 2, 0, "Bee");
        WriteInstrumentFile((world.content / "C.qrv").string(), 0, 0, "Cee");
    }
    Bytes Save()
    {
        void* data = nullptr;
        const VstInt32 size = plugin->getChunk(&data, false);
        if (size <= 0 || !data)
            return {};
        const auto* p = static_cast<const unsigned char*>(data);
        return Bytes(p, p + size);
    }
    VstInt32 Restore(Bytes bytes)
    {
        return plugin->setChunk(bytes.empty() ? nullptr : bytes.data(), VstInt32(bytes.size()),
                                false);
    }
    std::string InstrumentName() const
    {
        // Our test synths never load the instrument: it is loaded for the
        // look and let go again.
        corvane::InstrumentEntry* entry = plugin->getInstrumentEntry(0, 0, 0);
        if (!entry)
            return "";
        const std::string name = entry->LoadInstrument()->name;
        entry->UnloadInstrument();
        return name;
    }
    std::vector<PadState> Pads() const
    {
        std::vector<PadState> pads;
        for (const std::unique_ptr<CPadTrigger>& pad : plugin->GetPads()) {
            PadState state{pad->padID, pad->name, pad->storedValue, pad->storedValue2,
                           pad->fixedVelocity, pad->singleShot, {}};
            for (const corvane::MidiMessage& m : pad->map)
                state.notes.push_back(m.data1);
            pads.push_back(state);
        }
        return pads;
    }
    // Edits pads 1 and 7 so that they differ from a fresh instrument's.
    void EditPads(const std::string& name, int note)
    {
        CPadTrigger* pad = plugin->GetPadTriggerByID(1);
        pad->name = name;
        pad->singleShot = !pad->singleShot;
        pad->fixedVelocity = !pad->fixedVelocity;
        pad->storedValue2 = note;
        pad->map.push_back(corvane::MidiMessage{0, 0x90, 0x90, uint8_t(note), 100});
        plugin->GetPadTriggerByID(7)->map.clear();
    }
};

TEST_F(Chunk, SetChunkOfGetChunkRestoresTheWholeState)
{
    Make();
    ASSERT_EQ(ProgramIndex("B.qrv"), 0);
    EditPads("Kick", 100);
    const Bytes saved = Save();
    ASSERT_FALSE(saved.empty());
    const auto pads = Pads();
    const std::string file = plugin->getFileName();

    plugin->setProgram(ProgramIndex("C.qrv"));
    EditPads("Snare", 101);
    ASSERT_EQ(InstrumentName(), "Cee");
    ASSERT_EQ(plugin->getSynthType(), kSynthSampler);

    EXPECT_EQ(Restore(saved), 1);
    EXPECT_TRUE(plugin->IsReady());
    EXPECT_TRUE(plugin->IsLoaded());
    EXPECT_EQ(InstrumentName(), "Bee");
    EXPECT_EQ(plugin->getSynthType(), kSynthBoth);
    EXPECT_NE(plugin->GetResonatorSynth(), nullptr);
    EXPECT_EQ(Pads(), pads);
    EXPECT_EQ(plugin->getProgramNumber(), 0);
    EXPECT_EQ(plugin->getFileName(), file);
    // Saved again, the restored state gives the same bytes.
    EXPECT_EQ(Save(), saved);
}

// The restored instrument has no file behind it: the synths letting go of
// it on a rebuild must not free it.
TEST_F(Chunk, ARestoredInstrumentOutlivesARebuild)
{
    synthVST::SetSynthFactory(nullptr);  // synths that really load it
    Make();
    const Bytes saved = Save();
    plugin->setProgram(ProgramIndex("C.qrv"));
    ASSERT_EQ(Restore(saved), 1);
    ASSERT_TRUE(plugin->IsReady());
    plugin->setSampleRate(44100.0f);
    EXPECT_TRUE(plugin->IsReady());
    Render();
    EXPECT_EQ(InstrumentName(), "Bee");
    EXPECT_EQ(Save(), saved);
}

// The chunk's entry keeps the place it had in its file (a file may keep its
// instrument at any bank and program); restored, it is the only instrument
// and must be the one the synths play, not an entry they cannot find.
TEST_F(Chunk, AChunksInstrumentPlaysWhereverItsFileKeptIt)
{
    synthVST::SetSynthFactory(nullptr);  // synths that look the program up
    Make();
    const Bytes saved = Save();
    const uint32_t nameLength = U32At(saved, 8);
    const std::size_t locationAt = 12 + nameLength + 12;  // "IENT", size, version
    ASSERT_EQ(std::string(saved.begin() + 12 + long(nameLength),
                          saved.begin() + 16 + long(nameLength)),
              "IENT");
    ASSERT_EQ(U32At(saved, locationAt), 0u);
    const uint32_t elsewhere[] = {velmora::InstrumentLocation::Make(0, 0, 5, false).key,
                                  velmora::InstrumentLocation::Make(3, 1, 0, false).key,
                                  velmora::InstrumentLocation::Make(0, 0, 0, true).key};
    for (uint32_t key : elsewhere) {
        SCOPED_TRACE(key);
        plugin->setProgram(ProgramIndex("C.qrv"));
        ASSERT_EQ(InstrumentName(), "Cee");
        Bytes moved = saved;
        for (int b = 0; b < 4; ++b)
            moved[locationAt + std::size_t(b)] = uint8_t(key >> (8 * b));
        EXPECT_EQ(Restore(moved), 1);
        EXPECT_EQ(InstrumentName(), "Bee");
        EXPECT_TRUE(plugin->IsReady());
        // Saved again it sits where the synths find it.
        EXPECT_EQ(Save(), saved);
    }
}

// A hosted effect that keeps the byte state it is given.
class KeptStateEffect : public TempoEffect {
public:
    KeptStateEffect() : TempoEffect(&tempi_) {}
    unsigned int GetState(std::vector<unsigned char>& out) override
    {
        out = state_;
        return unsigned(out.size());
    }
    bool SetState(unsigned int size, const unsigned char* data) override
    {
        state_.assign(data, data + size);
        return true;
    }

private:
    std::vector<double> tempi_;
    std::vector<unsigned char> state_;
};

// The instrument's effect records reach the chain only when the whole chunk
// has read: one refused after its instrument (its pads cut short) leaves
// every effect's state and switch as they were; one that reads whole gives
// them the stored states.
TEST_F(Chunk, ARefusedChunkLeavesTheEffectChainAsItWas)
{
    velmora::SetHostedEffectFactory(
        [](const std::string&, int, int) { return std::make_unique<KeptStateEffect>(); });
    Make();
    corvane::EffectsMixer& chain = *Engine()->effectsMixer;
    ASSERT_GT(chain.GetNumEffects(), 1);
    const auto set = [&](unsigned char mark) {
        for (int i = 0; i < chain.GetNumEffects(); ++i) {
            const unsigned char state[2] = {mark, uint8_t(i)};
            chain.GetEffect(i)->SetState(2, state);
            chain.GetEffect(i)->SetEnabled((i + mark) % 2 == 0);
        }
    };
    const auto look = [&] {
        std::vector<std::pair<std::vector<unsigned char>, bool>> out;
        for (int i = 0; i < chain.GetNumEffects(); ++i) {
            std::vector<unsigned char> state;
            chain.GetEffect(i)->GetState(state);
            out.emplace_back(state, chain.GetEffect(i)->GetEnabled());
        }
        return out;
    };
    set(1);
    const auto stored = look();
    const Bytes saved = Save();
    set(2);
    const auto now = look();
    ASSERT_NE(now, stored);
    EXPECT_EQ(Restore(Bytes(saved.begin(), saved.end() - 10)), 1);
    EXPECT_EQ(look(), now);
    EXPECT_EQ(Restore(saved), 1);
    const auto restored = look();
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(restored[i].first, stored[i].first) << i;
}

TEST_F(Chunk, AFreshInstrumentsLayout)
{
    Make();
    const Bytes bytes = Save();
    ASSERT_GT(bytes.size(), 12u + 5 + 8 + 64 * 35 + 4);
    EXPECT_EQ(U32At(bytes, 0), 1u);   // version
    EXPECT_EQ(U32At(bytes, 4), 64u);  // learn map entries
    EXPECT_EQ(U32At(bytes, 8), 5u);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 17), "B.qrv");
    EXPECT_EQ(std::string(bytes.begin() + 17, bytes.begin() + 21), "IENT");
    // From the end: the program, 64 default pad records of 35 bytes, the
    // pad count and the synth type.
    const std::size_t program = bytes.size() - 4;
    const std::size_t padsAt = program - 64 * 35;
    EXPECT_EQ(U32At(bytes, program), 0u);
    EXPECT_EQ(U32At(bytes, padsAt - 4), 64u);
    EXPECT_EQ(U32At(bytes, padsAt - 8), 2u);
    for (uint32_t k = 1; k <= 64; ++k) {
        SCOPED_TRACE(k);
        const std::size_t at = padsAt + (k - 1) * 35;
        EXPECT_EQ(U32At(bytes, at), 1u);       // record version
        EXPECT_EQ(U32At(bytes, at + 4), 0u);   // empty name
        EXPECT_EQ(U32At(bytes, at + 8), k);    // pad id
        EXPECT_EQ(U32At(bytes, at + 12), 32u); // stored value
        EXPECT_EQ(U32At(bytes, at + 16), 1u);  // one mapped note
        EXPECT_EQ(bytes[at + 20], 0x90);
        EXPECT_EQ(bytes[at + 21], plugin->GetPadTriggerByID(k)->map.at(0).data1);
        EXPECT_EQ(U32At(bytes, at + 23), 0u);
        EXPECT_EQ(U32At(bytes, at + 27), 0u);  // not single shot
        EXPECT_EQ(U32At(bytes, at + 31), 0u);  // velocity not fixed
    }
}

TEST_F(Chunk, AVersionZeroChunkHasNoProgramField)
{
    Make();
    Bytes saved = Save();
    saved[0] = 0;
    saved.resize(saved.size() - 4);
    plugin->setProgram(ProgramIndex("C.qrv"));
    ASSERT_EQ(InstrumentName(), "Cee");
    EXPECT_EQ(Restore(saved), 1);
    EXPECT_EQ(InstrumentName(), "Bee");
    EXPECT_EQ(plugin->getSynthType(), kSynthBoth);
    EXPECT_EQ(plugin->getProgramNumber(), ProgramIndex("C.qrv"));
    EXPECT_TRUE(plugin->IsReady());
}

TEST_F(Chunk, SeventyPadRecordsMakePadsUpToSeventy)
{
    Make();
    for (long id = 65; id <= 70; ++id)
        plugin->GetOrCreatePadTrigger(id)->name = "Extra " + std::to_string(id);
    const Bytes saved = Save();
    const auto pads = Pads();
    plugin.reset();

    Make();
    ASSERT_EQ(plugin->GetPads().size(), 64u);
    EXPECT_EQ(Restore(saved), 1);
    ASSERT_EQ(plugin->GetPads().size(), 70u);
    EXPECT_EQ(Pads(), pads);
    EXPECT_EQ(plugin->GetPadTriggerByID(70)->name, "Extra 70");
}

TEST_F(Chunk, NoInstrumentGivesNoChunkAndLeavesDataAlone)
{
    fs::remove(world.content / "B.qrv");
    fs::remove(world.content / "C.qrv");
    Make();
    int sentinel = 0;
    void* data = &sentinel;
    EXPECT_EQ(plugin->getChunk(&data, false), 0);
    EXPECT_EQ(data, &sentinel);
    EXPECT_EQ(plugin->getChunk(&data, true), 0);
    EXPECT_EQ(data, &sentinel);
}

TEST_F(Chunk, NullOrEmptyChunksChangeNothing)
{
    Make();
    const Bytes before = Save();
    EXPECT_EQ(plugin->setChunk(nullptr, 100, false), 1);
    unsigned char one = 1;
    EXPECT_EQ(plugin->setChunk(&one, 0, false), 1);
    EXPECT_EQ(plugin->setChunk(&one, -5, false), 1);
    EXPECT_EQ(Save(), before);
}

// Every cut-short chunk is refused whole: the instrument, synth type, pads,
// program and file name stay, and the instrument keeps playing.
TEST_F(Chunk, EveryTruncationLeavesTheOldInstrumentPlaying)
{
    Make();
    EditPads("Kick", 100);
    const Bytes saved = Save();
    plugin->setProgram(ProgramIndex("C.qrv"));
    EditPads("Snare", 101);
    const Bytes before = Save();
    const auto pads = Pads();
    const std::string file = plugin->getFileName();
    for (std::size_t length = 0; length < saved.size(); ++length) {
        SCOPED_TRACE(length);
        ASSERT_EQ(Restore(Bytes(saved.begin(), saved.begin() + long(length))), 1);
        ASSERT_TRUE(plugin->IsReady());
        ASSERT_EQ(InstrumentName(), "Cee");
        ASSERT_EQ(plugin->getSynthType(), kSynthSampler);
        ASSERT_EQ(Pads(), pads);
        ASSERT_EQ(plugin->getFileName(), file);
    }
    EXPECT_EQ(Save(), before);
    Render();
    EXPECT_TRUE(plugin->IsReady());
}

// Damaged lengths and counts are checked before anything is made: no
// allocation of what the bytes claim, no crash, and whatever is accepted is
// a whole state the instrument plays.
TEST_F(Chunk, FlippedBytesReturnCleanly)
{
    Make();
    const Bytes saved = Save();
    plugin->setProgram(ProgramIndex("C.qrv"));
    const Bytes before = Save();
    std::mt19937 random(20261212);
    int refused = 0;
    for (int trial = 0; trial < 400; ++trial) {
        Bytes damaged = saved;
        const int flips = 1 + int(random() % 4);
        for (int f = 0; f < flips; ++f)
            damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
        ASSERT_EQ(Restore(damaged), 1);
        Render(64);
        if (Save() == before) {
            ++refused;
            continue;
        }
        // Accepted: a whole state that plays; back to the old one for the
        // next trial.
        EXPECT_TRUE(plugin->IsReady()) << trial;
        ASSERT_EQ(Restore(before), 1);
        ASSERT_EQ(Save(), before) << trial;
    }
    EXPECT_GT(refused, 0);
}

// Lengths that claim more than the chunk holds are refused before anything
// is allocated.
TEST_F(Chunk, HugeLengthsAreRefused)
{
    Make();
    const Bytes saved = Save();
    plugin->setProgram(ProgramIndex("C.qrv"));
    const Bytes before = Save();
    const std::size_t padCountAt = saved.size() - 4 - 64 * 35 - 4;
    struct Case {
        std::size_t at;
        uint32_t value;
    };
    const Case cases[] = {{8, 0xFFFFFFFFu},          {8, 0x7FFFFFFFu},
                          {padCountAt, 0xFFFFFFFFu}, {padCountAt, 65},
                          {padCountAt + 8, 0xFFFFFFF0u}, {padCountAt - 4, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        Bytes damaged = saved;
        for (int b = 0; b < 4; ++b)
            damaged[c.at + std::size_t(b)] = uint8_t(c.value >> (8 * b));
        EXPECT_EQ(Restore(damaged), 1);
        EXPECT_EQ(Save(), before);
        EXPECT_TRUE(plugin->IsReady());
    }
}

TEST_F(Chunk, BaseNames)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Kit.qrv", "Kit.qrv"},
        {"/a/b/Kit.qrv", "Kit.qrv"},
        {"C:\\Kits\\Kit.qrv", "Kit.qrv"},
        {"/a/b/", ""},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(synthVST::getName(path), name) << path;
}

TEST_F(Chunk, TheReturnedBufferLivesUntilTheNextGetChunk)
{
    Make();
    void* first = nullptr;
    const VstInt32 size = plugin->getChunk(&first, false);
    ASSERT_GT(size, 0);
    const Bytes copy(static_cast<unsigned char*>(first),
                     static_cast<unsigned char*>(first) + size);
    Render();
    plugin->setProgram(plugin->getProgramNumber());
    // Still readable (ASan would see a freed buffer) and unchanged.
    EXPECT_EQ(std::memcmp(first, copy.data(), copy.size()), 0);
}

} // namespace
