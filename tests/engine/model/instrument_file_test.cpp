/*
 * Saves instruments to QRVF files, loads them back and checks the bytes, the trees, the reference
 * counts and the errors. SaveEntry and SaveRegistry lend instruments owned by the test to entries,
 * run the writer, then take the pointers back. Constructing a loader reads the header and
 * registers the entries in a manager; for a single-entry file the tree is read later, when the
 * manager is asked for the instrument. Further tests patch, cut or flip bytes of a good file, and
 * a failed load must leave the registry and the effect chain as they were.
 */
#include "engine/instrument_fixtures.h"

#include "engine/core/EngineErrors.h"
#include "engine/model/InstrumentManager.h"
#include "engine/model/QRVFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

using namespace corvane;
using namespace kivtest;
using velmora::InstrumentLocation;

namespace {

// Appends tail to b by resize and copy (GCC 12 warns falsely about vector::insert here).
void Append(std::vector<unsigned char>& b, const std::vector<unsigned char>& tail)
{
    const size_t old = b.size();
    b.resize(old + tail.size());
    std::copy(tail.begin(), tail.end(), b.begin() + static_cast<std::ptrdiff_t>(old));
}

// Reads a fixed-size text field of n bytes and cuts it at the first zero. A field with no zero
// comes back whole, because find then gives npos.
std::string Text(const std::vector<unsigned char>& b, size_t at, size_t n)
{
    std::string s(reinterpret_cast<const char*>(b.data()) + at, n);
    return s.substr(0, s.find('\0'));
}

// Saves one entry holding inst to file through the writer.
void SaveEntry(const std::string& file, Instrument* inst, const std::string& name,
               uint32_t location, int synthType = 2, std::string* company = nullptr,
               std::string* date = nullptr)
{
    InstrumentEntry entry;
    entry.name = name;
    entry.location = InstrumentLocation(location);
    entry.instrument = inst;
    // The entry counts as a holder of inst during the save. The count is restored afterwards and
    // the pointer cleared, so the entry no longer refers to the caller's instrument when it is
    // destroyed.
    ++inst->refCount;
    QRVFileWriter writer(&entry, file.c_str(), date, company, synthType);
    writer.WriteToFile();
    --inst->refCount;
    entry.instrument = nullptr;
}

// Saves a registry whose entries hold instruments that belong to the caller,
// then lets go of them.
void SaveRegistry(const std::string& file, InstrumentManager& registry)
{
    {
        // The inner scope ends the writer before the entries lose their instruments, so whatever
        // its destructor does still sees them.
        QRVFileWriter writer(&registry, file.c_str(), nullptr, nullptr, 0);
        writer.WriteToFile();
    }
    // Only the pointers are cleared; reference counts stay as the caller raised them, and a caller
    // that goes on using the instrument has to reset its count.
    for (InstrumentEntry* e : registry.entries)
        e->instrument = nullptr;
}

// Passes only if call throws E, or a type derived from it, with exactly this text. The handler for
// E has to come first, since the std::exception one would otherwise catch it too. FAIL returns
// from the function, which is why this returns void.
template <typename E> void ExpectError(const std::function<void()>& call, const char* text)
{
    try {
        call();
        FAIL() << "no error, expected " << text;
    } catch (const E& e) {
        EXPECT_STREQ(e.what(), text);
    } catch (const std::exception& e) {
        FAIL() << "other error: " << e.what();
    }
}

// Counts what lies directly in the folder, so a temporary file left behind by a save shows up as
// an extra item.
size_t FilesIn(const TempFolder& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder.path))
        ++n;
    return n;
}

// The tree holds test zones, plain zones and sample zones.
std::unique_ptr<Instrument> MakeKit(const std::string& name)
{
    auto inst = MakeInstrument(name);
    AddSamplerZones(*inst);
    return inst;
}

class InstrumentFile : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so kind exists before MakeKit
    // builds the tree and until after the tree is gone.
    TestZoneKind kind;
    TempFolder folder;
    std::unique_ptr<Instrument> inst = MakeKit("Studio Kit");
};

} // namespace

TEST_F(InstrumentFile, SavedEntryHasTheHeaderAtItsOffsets)
{
    const std::string file = folder.File("kit.qrv");
    SaveEntry(file, inst.get(), "Studio Kit", 0x000203, 2);
    const auto b = ReadBytes(file);
    ASSERT_GT(b.size(), 232u);
    EXPECT_EQ(Text(b, 0, 4), "QRVF");
    // The size field counts what follows it, so it leaves out the 4-byte id and its own 4 bytes.
    EXPECT_EQ(U32At(b, 4), b.size() - 8);
    EXPECT_EQ(Text(b, 8, 4), "INFO");
    // The information block runs from 16 to 16 + 200 = 216, which is where "DATA" has to start.
    EXPECT_EQ(U32At(b, 12), 200u);
    EXPECT_EQ(U16At(b, 16), 1);
    EXPECT_EQ(U16At(b, 18), 9);
    // SaveEntry passed null for company and date, so this text and the date at 116 are the
    // writer's defaults.
    EXPECT_EQ(Text(b, 20, 32), "Pellworth Inc");
    EXPECT_EQ(Text(b, 52, 32), QRVFileWriter::kNotice1);
    EXPECT_EQ(Text(b, 84, 32), QRVFileWriter::kNotice2);
    EXPECT_EQ(Text(b, 116, 32), "Jan 00, 0000");
    EXPECT_EQ(Text(b, 148, 64), "Studio Kit");
    EXPECT_EQ(b[148 + 10], 0);  // padded with zero bytes
    EXPECT_EQ(U16At(b, 212), 1);
    // The synth type is the last field of the information block: two bytes at 214, the 2 given to
    // SaveEntry.
    EXPECT_EQ(U16At(b, 214), 2);
    EXPECT_EQ(Text(b, 216, 4), "DATA");
    EXPECT_EQ(Text(b, 220, 4), "IENT");
    // The IENT chunk: size, version 0, location, name.
    EXPECT_EQ(U32At(b, 228), 0u);
    EXPECT_EQ(U32At(b, 232), 0x000203u);
    // The IENT size counts from the version at 228 onwards, so 228 plus that size is the first
    // byte after the chunk, where the instrument's own chunk begins.
    EXPECT_EQ(Text(b, 224 + 4 + U32At(b, 224), 4), "INST");
    // Nothing but the file is left in the folder.
    EXPECT_EQ(FilesIn(folder), 1u);
}

TEST_F(InstrumentFile, SavedEntryLoadsBackEqual)
{
    const std::string file = folder.File("kit.qrv");
    std::string company = "Brennick";
    std::string date = "Dec 12, 2026";
    SaveEntry(file, inst.get(), "Studio Kit", 0x000203, 1, &company, &date);

    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    // Constructing the loader is what fills the registry. It is declared after the manager and so
    // destroyed before it, while its pointer to the manager still holds.
    QRVInstrumentLoader loader(&manager, file.c_str(), nullptr);
    EXPECT_EQ(loader.GetSynthType(), 1);
    EXPECT_EQ(loader.GetDataPosition(), 216);
    EXPECT_EQ(std::string(loader.GetHeader().company), "Brennick");
    EXPECT_EQ(std::string(loader.GetHeader().date), "Dec 12, 2026");
    EXPECT_EQ(loader.GetHeader().marker, 1);
    ASSERT_EQ(manager.entries.size(), 1u);
    InstrumentEntry* entry = manager.entries.front();
    EXPECT_EQ(entry->name, "Studio Kit");
    EXPECT_EQ(entry->location, InstrumentLocation(0x000203));
    EXPECT_EQ(entry->GetLoader(), &loader);
    EXPECT_EQ(entry->instrument, nullptr);  // read again on demand

    // The registry has no instrument yet, so this call makes the entry's loader read the tree from
    // the file.
    Instrument* loaded = manager.LoadInstrument(InstrumentLocation(0x000203));
    ASSERT_NE(loaded, nullptr);
    ExpectSameTree(*inst, *loaded);
    manager.UnloadInstrument(int(entry->id));
}

TEST_F(InstrumentFile, ATreeOfSampleZonesRoundTripsByteForByte)
{
    const std::string file = folder.File("kit.qrv");
    SaveEntry(file, inst.get(), "Studio Kit", 7, 1);
    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    QRVInstrumentLoader loader(&manager, file.c_str(), nullptr);
    Instrument* loaded = manager.LoadInstrument(InstrumentLocation(7));
    ASSERT_NE(loaded, nullptr);
    int samplerZones = 0;
    for (Zone* z : Zones(*loaded))
        samplerZones += z->GetKind() == ZoneKind::kSample ? 1 : 0;
    // Without this count the comparison could pass on a tree that held no sample zones at all.
    EXPECT_EQ(samplerZones, 8);
    ExpectSameTree(*inst, *loaded);

    const std::string again = folder.File("again.qrv");
    // Name, location and synth type are repeated exactly because they are stored in the file too;
    // with them equal, a byte that differs can only come from the tree.
    SaveEntry(again, loaded, "Studio Kit", 7, 1);
    EXPECT_EQ(ReadBytes(again), ReadBytes(file));
    manager.UnloadInstrument(int(manager.entries.front()->id));
}

TEST_F(InstrumentFile, LongTextsAreCutToTheirFields)
{
    const std::string file = folder.File("long.qrv");
    const std::string name64(64, 'N');
    std::string company(40, 'C');
    SaveEntry(file, inst.get(), name64, 1, 0, &company);
    const auto b = ReadBytes(file);
    // A 64-letter name fills its field with no zero at the end, so the length is given explicitly.
    // The next two checks look for overflow: the marker at 212 must still be 1, and 40 letters of
    // company must stop after 32.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[148]), 64), name64);
    EXPECT_EQ(U16At(b, 212), 1);  // no terminator spilled into the marker
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[20]), 32), std::string(32, 'C'));
    // Byte 52 starts the field after the company; a 33rd letter would have replaced it.
    EXPECT_EQ(b[52], QRVFileWriter::kNotice1[0]);

    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    QRVInstrumentLoader loader(&manager, file.c_str(), nullptr);
    // The header copy has no terminator at this length either, so building a string without the 64
    // would read on into the next field.
    EXPECT_EQ(std::string(loader.GetHeader().instrumentName, 64), name64);
    EXPECT_EQ(manager.entries.front()->name, name64);
}

TEST_F(InstrumentFile, WriterCompletesTheFileWhenDeletedAndWritesDataOnce)
{
    InstrumentEntry entry;
    entry.name = "kit";
    entry.instrument = inst.get();
    inst->refCount = 1;
    const std::string a = folder.File("a.qrv");
    const std::string b = folder.File("b.qrv");
    {
        // WriteToFile is not called here, so the destructor at the end of the scope has to
        // complete the save.
        QRVFileWriter writer(&entry, a.c_str(), nullptr, nullptr, 0);
        // Until the save completes the target does not exist.
        EXPECT_FALSE(std::filesystem::exists(a));
    }
    {
        QRVFileWriter writer(&entry, b.c_str(), nullptr, nullptr, 0);
        writer.WriteToFile();
        // The second call must add nothing. Comparing a with b then covers both cases at once: a
        // was finished by the destructor, b by explicit calls.
        writer.WriteToFile();
    }
    entry.instrument = nullptr;
    EXPECT_EQ(ReadBytes(a), ReadBytes(b));
    EXPECT_EQ(U32At(ReadBytes(a), 4), ReadBytes(a).size() - 8);
    // Just the two targets may remain, with no temporary file beside them.
    EXPECT_EQ(FilesIn(folder), 2u);
}

TEST_F(InstrumentFile, AFailedSaveKeepsThePreviousFileAndReportsIt)
{
    const std::string file = folder.File("kit.qrv");
    SaveEntry(file, inst.get(), "old", 1);
    const auto before = ReadBytes(file);

    // An entry whose instrument cannot be had: "Error writing file".
    InstrumentEntry unloadable;
    // This entry has neither an instrument nor a loader to get one from, so the save fails after
    // the writer has been constructed.
    unloadable.name = "new";
    {
        QRVFileWriter writer(&unloadable, file.c_str(), nullptr, nullptr, 0);
        ExpectError<FileIOException>([&] { writer.WriteToFile(); }, "Error writing file");
    }
    EXPECT_EQ(ReadBytes(file), before);
    // The writer's destructor does not retry or leave anything behind.
    {
        // With no call to WriteToFile the save is left to the destructor. Its failure must stay
        // inside, since an exception leaving a destructor ends the program, and the old file must
        // survive.
        QRVFileWriter writer(&unloadable, file.c_str(), nullptr, nullptr, 0);
    }
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(FilesIn(folder), 1u);

    // A folder that does not exist: the writer cannot even start.
    const std::string nowhere = folder.File("missing/kit.qrv");
    // The error comes from the constructor, before there is a writer whose destructor could run.
    ExpectError<FileIOException>(
        [&] { QRVFileWriter writer(&unloadable, nowhere.c_str(), nullptr, nullptr, 0); },
        "File open failed");
}

TEST_F(InstrumentFile, RegistryFileRegistersEveryEntryWithItsInstrument)
{
    InstrumentManager source(static_cast<EffectsMixer*>(nullptr));
    std::vector<std::unique_ptr<Instrument>> kits;
    for (int i = 0; i < 3; ++i) {
        auto* entry = new InstrumentEntry();
        entry->name = "kit" + std::to_string(i);
        entry->location = InstrumentLocation(uint32_t(i));
        // The kits stay owned by the vector, and the entries only borrow them. SaveRegistry clears
        // those pointers, which matters because kits is declared after source and so is destroyed
        // first.
        kits.push_back(MakeKit("inst" + std::to_string(i)));
        entry->instrument = kits.back().get();
        entry->instrument->refCount = 1;
        source.AddInstrument(entry);
    }
    const std::string file = folder.File("bank.qrv");
    SaveRegistry(file, source);
    const auto bytes = ReadBytes(file);
    // A whole registry is stored as a MNGR chunk in the place where a single entry has IENT.
    EXPECT_EQ(Text(bytes, 220, 4), "MNGR");

    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    QRVInstrumentLoader loader(&manager, file.c_str(), nullptr);
    ASSERT_EQ(manager.entries.size(), 3u);
    int i = 0;
    for (InstrumentEntry* e : manager.entries) {
        EXPECT_EQ(e->name, "kit" + std::to_string(i));
        EXPECT_EQ(e->location, InstrumentLocation(uint32_t(i)));
        // Unlike a single-entry file, a registry file delivers its instruments at once, so these
        // entries have no loader to read them on demand.
        EXPECT_EQ(e->GetLoader(), nullptr);
        ASSERT_NE(e->instrument, nullptr);
        ExpectSameTree(*kits[size_t(i)], *e->instrument);
        ++i;
    }
}

TEST_F(InstrumentFile, OnDemandLoadingKeepsCountsAndTheLoaderObjectsToMisuse)
{
    const std::string file = folder.File("kit.qrv");
    SaveEntry(file, inst.get(), "kit", 5);
    // Both objects are held by pointer so that the test can destroy the manager while the loader
    // still exists.
    auto manager = std::make_unique<InstrumentManager>(static_cast<EffectsMixer*>(nullptr));
    auto loader = std::make_unique<QRVInstrumentLoader>(manager.get(), file.c_str(), nullptr);
    const int id = int(manager->entries.front()->id);

    Instrument* a = manager->LoadInstrument(id);
    Instrument* b = manager->LoadInstrument(id);
    EXPECT_EQ(a, b);
    // The second load hands out the same object and raises its count to 2, so two releases are
    // needed before it goes.
    EXPECT_EQ(a->refCount, 2);
    // Calling the loader directly goes round the manager's counting, so it refuses an entry that
    // already holds an instrument, and later one that holds none.
    ExpectError<QRVParserException>([&] { loader->LoadInstrument(id); },
                                    "Instrument already loaded");
    // The count falls from 2 to 1, so the instrument has to stay in the entry.
    manager->UnloadInstrument(id);
    EXPECT_EQ(manager->entries.front()->instrument, a);
    // The last release goes through the loader without complaint.
    EXPECT_NO_THROW(manager->UnloadInstrument(id));
    EXPECT_EQ(manager->entries.front()->instrument, nullptr);
    ExpectError<QRVParserException>([&] { loader->UnloadInstrument(id); },
                                    "Instrument already unloaded");
    ExpectError<SynthEngineLoadInstrumentException>([&] { loader->LoadInstrument(id + 1000); },
                                                    "Instrument not found");

    // Loaded again, and the registry goes away while it is held.
    manager->LoadInstrument(id);
    // One reference is still out and the loader is alive; destroying the registry in that state
    // must not throw.
    EXPECT_NO_THROW(manager.reset());
}

TEST_F(InstrumentFile, AFailedLoadDoesNotSpoilLaterLoads)
{
    const std::string file = folder.File("kit.qrv");
    SaveEntry(file, inst.get(), "kit", 5);
    const auto good = ReadBytes(file);
    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    QRVInstrumentLoader loader(&manager, file.c_str(), nullptr);
    const int id = int(manager.entries.front()->id);

    // The file is cut behind the loader's back: the tree no longer reads.
    std::filesystem::resize_file(file, 300);
    // At 300 bytes "DATA" and the start of the entry are still there but the tree is incomplete.
    // The loader answers null, and the manager turns that into an exception.
    EXPECT_EQ(loader.LoadInstrument(id), nullptr);
    EXPECT_EQ(manager.entries.front()->instrument, nullptr);
    ExpectError<SynthEngineLoadInstrumentException>([&] { manager.LoadInstrument(id); },
                                                    "Instrument not found");
    // At 100 bytes even "DATA" at 216 lies past the end, so this is a read error and not an
    // unreadable tree.
    std::filesystem::resize_file(file, 100);
    ExpectError<FileIOException>([&] { loader.LoadInstrument(id); }, "Error reading file");

    // Whole again (same file, rewritten in place): it loads.
    {
        // Opening with both in and out keeps the existing file and writes from its start; out
        // alone would truncate it.
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
    }
    Instrument* loaded = manager.LoadInstrument(id);
    ASSERT_NE(loaded, nullptr);
    ExpectSameTree(*inst, *loaded);
    manager.UnloadInstrument(id);

    // "DATA" no longer where it was.
    auto moved = good;
    // Byte 216 is the "D" of "DATA". The loader accepted the file when constructed, so the error
    // shows that the mark is checked again at each load.
    moved[216] = 'X';
    {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.write(reinterpret_cast<const char*>(moved.data()), std::streamsize(moved.size()));
    }
    ExpectError<QRVParserException>([&] { loader.LoadInstrument(id); }, "Error in file format");
}

TEST_F(InstrumentFile, OlderAndLongerHeadersAreRead)
{
    const std::string file = folder.File("kit.qrv");
    SaveEntry(file, inst.get(), "kit", 5, 2);
    const auto good = ReadBytes(file);
    const std::vector<unsigned char> tree(good.begin() + 216, good.end());  // from "DATA"

    // Both helpers store the low byte first: 198 becomes C6 00 as 16 bits and C6 00 00 00 as 32.
    auto put16 = [](std::vector<unsigned char>& b, size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [](std::vector<unsigned char>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };

    // One header variant with what the loader should report for it; the tree behind the header is
    // the same in all cases.
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int synthType;
        int64_t dataPosition;
        std::string company;
    };
    std::vector<Case> cases;
    {   // Sub-version 8: no synth type field; "DATA" at 214.
        // Dropping the two bytes of synth type at 214 makes the block 198 long, and 16 + 198 = 214
        // is the new data position. A missing synth type reads as 0.
        std::vector<unsigned char> b(good.begin(), good.begin() + 214);
        put16(b, 18, 8);
        put32(b, 12, 198);
        Append(b, tree);
        cases.push_back({"sub-version 8", b, 0, 214, "Pellworth Inc"});
    }
    {   // Version 0: no text fields; a four-byte information block.
        // Only the two version numbers remain, so the block is 4 bytes, the tree starts at 20 and
        // the company is empty.
        std::vector<unsigned char> b(good.begin(), good.begin() + 20);
        put16(b, 16, 0);
        put16(b, 18, 8);
        put32(b, 12, 4);
        Append(b, tree);
        cases.push_back({"version 0", b, 0, 20, ""});
    }
    {   // A longer information block is skipped whole.
        std::vector<unsigned char> b(good.begin(), good.begin() + 216);
        // 260 is the usual 200 plus the 60 filler bytes, which puts "DATA" at 16 + 260 = 276. The
        // loader must go by the stated size, not by the fields it knows.
        put32(b, 12, 260);
        b.insert(b.end(), 60, 0xAB);
        Append(b, tree);
        cases.push_back({"long information block", b, 2, 276, "Pellworth Inc"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case adjusts the size at byte 4, so these loads also require the loader to accept a
        // file whose length differs from it.
        WriteBytes(file, c.bytes);
        InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
        QRVInstrumentLoader loader(&manager, file.c_str(), nullptr);
        EXPECT_EQ(loader.GetSynthType(), c.synthType);
        EXPECT_EQ(loader.GetDataPosition(), c.dataPosition);
        // A company of 32 letters has no terminator, so the length is bounded by the field.
        EXPECT_EQ(std::string(loader.GetHeader().company, strnlen(loader.GetHeader().company, 32)),
                  c.company);
        ASSERT_EQ(manager.entries.size(), 1u);
        Instrument* loaded = manager.LoadInstrument(int(manager.entries.front()->id));
        ASSERT_NE(loaded, nullptr);
        ExpectSameTree(*inst, *loaded);
        manager.UnloadInstrument(int(manager.entries.front()->id));
    }
}

TEST_F(InstrumentFile, EachErrorArrivesForItsCause)
{
    const std::string file = folder.File("kit.qrv");
    SaveEntry(file, inst.get(), "kit", 5);
    const auto good = ReadBytes(file);

    // Returns a call that writes the bytes and constructs a loader, so that the exception is
    // thrown inside ExpectError and not while its arguments are built.
    auto load = [&](const std::vector<unsigned char>& bytes) {
        return [&, bytes] {
            WriteBytes(file, bytes);
            InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
            QRVInstrumentLoader loader(&manager, file.c_str(), nullptr);
        };
    };
    // Changes one byte in a copy; good stays intact for the cases that follow.
    auto with = [&](size_t at, char c) {
        auto b = good;
        b[at] = uint8_t(c);
        return b;
    };
    InstrumentManager none(static_cast<EffectsMixer*>(nullptr));
    const std::string missing = folder.File("nothing.qrv");
    // The loader reports a missing file as a QRVParserException, whereas the writer uses
    // FileIOException for the same text.
    ExpectError<QRVParserException>(
        [&] { QRVInstrumentLoader loader(&none, missing.c_str(), nullptr); }, "File open failed");
    ExpectError<QRVParserException>(load(with(0, 'X')), "Error in file format");
    ExpectError<QRVParserException>(load(with(8, 'X')), "Error in file format");
    // A block of size 0 cannot even hold the two version numbers.
    auto zeroInfo = good;
    std::memset(&zeroInfo[12], 0, 4);
    ExpectError<QRVParserException>(load(zeroInfo), "Error in file format");
    ExpectError<QRVParserException>(load(with(216, 'X')), "Error in file format");
    ExpectError<QRVParserException>(load(with(220, 'X')), "Error in file format");
    auto damaged = good;
    // One byte less at the end damages only the tree, which counts as a format error. The cuts at
    // 100 and 218 end inside the header and inside "DATA", and those are read errors.
    damaged.resize(good.size() - 1);
    ExpectError<QRVParserException>(load(damaged), "Error in file format");
    ExpectError<FileIOException>(load({good.begin(), good.begin() + 100}), "Error reading file");
    ExpectError<FileIOException>(load({good.begin(), good.begin() + 218}), "Error reading file");
    // An information size that points far beyond the file.
    auto farInfo = good;
    // The block would end at 16 + 0xFFFFFFFF. Summed in 32 bits that wraps to 15, inside the file,
    // while the expected result is a read past the end.
    farInfo[12] = farInfo[13] = farInfo[14] = farInfo[15] = 0xFF;
    ExpectError<FileIOException>(load(farInfo), "Error reading file");
}

namespace {

// Loads bytes into a registry that already holds one entry and an effect
// chain with a known state; whatever happens, nothing may crash and a failed
// load must leave both as they were. Returns whether the file loaded.
bool LoadHostile(const std::string& file, const std::vector<unsigned char>& bytes,
                 EffectsMixer& mixer, StateEffect& effect)
{
    WriteBytes(file, bytes);
    InstrumentManager manager(&mixer);
    auto* kept = new InstrumentEntry();
    kept->name = "kept";
    manager.AddInstrument(kept);
    // The saved chain stores other bytes, {7, 8}, so a failed load that had already applied its
    // effect state would show up against 42.
    effect.state = {42};
    mixer.GetEffect(0)->SetEnabled(true);
    std::unique_ptr<QRVInstrumentLoader> loader;
    try {
        // Just the two documented error types are caught below; another exception, such as a
        // failed huge allocation, escapes and fails the test.
        loader = std::make_unique<QRVInstrumentLoader>(&manager, file.c_str(), &mixer);
    } catch (const QRVParserException&) {
    } catch (const FileIOException&) {
    }
    if (!loader) {
        EXPECT_EQ(manager.entries.size(), 1u);
        EXPECT_EQ(manager.entries.front(), kept);
        EXPECT_EQ(effect.state, (std::vector<unsigned char>{42}));
        EXPECT_TRUE(mixer.GetEffect(0)->GetEnabled());
        return false;
    }
    manager.SetInstrumentLoader(loader.get());
    for (InstrumentEntry* e : manager.entries) {
        if (e == kept)
            continue;
        // A file that got through the constructor may still hold a damaged tree, which shows when
        // the instrument is asked for. An exception is then acceptable, a null result is not.
        try {
            if (manager.LoadInstrument(int(e->id)) != nullptr)
                manager.UnloadInstrument(int(e->id));
            else
                ADD_FAILURE() << "null instrument handed out";
        } catch (const std::runtime_error&) {
        }
    }
    // The entry is taken off the list before it is deleted, so the registry is not left with a
    // dangling pointer.
    manager.entries.remove(kept);
    delete kept;
    // The loader is declared after the manager and destroyed before it, so the manager is given
    // null first.
    manager.SetInstrumentLoader(nullptr);
    return true;
}

} // namespace

// Files saved from an instrument whose effect chain has a stored state. Two
// sample zones and a resonator zone (with transients) keep the file short
// enough to cut at every length.
class HostileFile : public InstrumentFile {
protected:
    HostileFile()
    {
        // Replaces the larger kit made by the base fixture; cutting at every length loads the file
        // once per byte, so its size sets the running time.
        inst = MakeInstrument("Studio Kit");
        Region* first = inst->articulations.front()->layers.front()->regions.front();
        Region* last = inst->articulations.back()->layers.back()->regions.back();
        first->AddZone(MakeSamplerZone(0));
        last->AddZone(MakeSamplerZone(2));
        first->AddZone(MakeTavelinZone(1));
        mixer.InsertEffect(VelmoraEffects::Reverb, "reverb.vst", "Hall", -1);
        inst->effectsMixer = &mixer;
        factory.made[0]->state = {7, 8};
    }
    // The factory is declared before the mixer, so it is destroyed after it.
    StateEffectFactory factory;
    EffectsMixer mixer{2, 44100};
};

TEST_F(HostileFile, EveryTruncationFailsCleanly)
{
    const std::string file = folder.File("kit.qrv");
    SaveEntry(file, inst.get(), "kit", 5);
    const auto good = ReadBytes(file);
    const std::string cut = folder.File("cut.qrv");
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE("length " + std::to_string(n));
        std::vector<unsigned char> bytes(good.begin(), good.begin() + std::ptrdiff_t(n));
        EXPECT_FALSE(LoadHostile(cut, bytes, mixer, *factory.made[0]));
        // Stops at the first bad length; the trace names it, and the remaining lengths would only
        // repeat the report.
        if (::testing::Test::HasFailure())
            return;
    }
    // The complete file must load, or the refusals above could come from something other than the
    // cut.
    EXPECT_TRUE(LoadHostile(cut, good, mixer, *factory.made[0]));
}

TEST_F(HostileFile, RandomByteFlipsNeverCrash)
{
    const std::string single = folder.File("kit.qrv");
    SaveEntry(single, inst.get(), "kit", 5);
    InstrumentManager bank(&mixer);
    for (int i = 0; i < 2; ++i) {
        auto* e = new InstrumentEntry();
        // Both entries share one instrument, each with its own reference.
        e->instrument = inst.get();
        ++inst->refCount;
        bank.AddInstrument(e);
    }
    const std::string bankFile = folder.File("bank.qrv");
    SaveRegistry(bankFile, bank);
    // SaveRegistry cleared the pointers without lowering the count, so the two references are
    // dropped here by hand.
    inst->refCount = 0;

    // The fixed seed makes the sequence of flips the same in each run, so a failing round can be
    // repeated.
    std::mt19937 random(20261212);
    int loaded = 0;
    const std::string flipped = folder.File("flipped.qrv");
    for (const std::string& source : {single, bankFile}) {
        const auto good = ReadBytes(source);
        for (int round = 0; round < 400; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            auto bytes = good;
            // Gives one to four flips. Two may hit the same bit and cancel out, which leaves a
            // good file and is harmless here.
            const int flips = 1 + int(random() % 4);
            for (int f = 0; f < flips; ++f) {
                // Most flips land in the tree, some in the header.
                const size_t at = random() % 8 == 0 ? random() % 220 : random() % bytes.size();
                bytes[at] ^= uint8_t(1u << (random() % 8));
            }
            loaded += LoadHostile(flipped, bytes, mixer, *factory.made[0]) ? 1 : 0;
            if (::testing::Test::HasFailure())
                return;
        }
    }
    // Both outcomes were exercised.
    EXPECT_GT(loaded, 0);
    // Two sources with 400 rounds each make 800 loads, so at least one must have been refused.
    EXPECT_LT(loaded, 800);
}
