/*
 * Tests the registry of instrument entries: loading on demand through a loader, counting holders,
 * looking entries up by id or location, and storing the registry as a chunk. A load goes from the
 * manager to the entry, which asks its loader only when it holds no instrument, and the last
 * release tells the loader before the instrument is freed. Loader, entry and manager point at one
 * another, so the tests also destroy them in different orders. The read tests expect all or
 * nothing: a failed read changes neither the entries nor the shared effect chain.
 */
#include "engine/instrument_fixtures.h"

#include "engine/core/EngineErrors.h"
#include "engine/model/InstrumentManager.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace corvane;
using namespace kivtest;
using velmora::InstrumentLocation;

namespace {

// A loader that behaves as the file loader does towards its registry: it
// hands the instrument to the entry and, when told of an unload, clears the
// entry's pointer, objecting when there is none.
class CountingLoader : public InstrumentLoader {
public:
    // Keeps a plain pointer to the manager and does not own it. The manager must still exist
    // whenever one of the two calls below is made.
    explicit CountingLoader(InstrumentManager* m) : manager(m) {}

    Instrument* LoadInstrument(int id) override
    {
        // Counted before the failure check, so an attempt that gives nothing is counted too.
        ++loads;
        if (fail)
            return nullptr;
        InstrumentEntry* entry = manager->FindInstrument(id);
        auto* inst = new Instrument();
        inst->name = "loaded " + entry->name;
        // The loader sets the entry's pointer but leaves the reference count alone; counting the
        // holder is the registry's part.
        entry->instrument = inst;
        return inst;
    }
    void UnloadInstrument(int id) override
    {
        // Counted before anything can throw, so the tests can tell that an unload was announced
        // even when the loader objected to it.
        ++unloads;
        if (throwOnUnload)
            throw QRVParserException(errorStringInstrumentAlreadyUnloaded);
        InstrumentEntry* entry = manager->FindInstrument(id);
        // A second unload, or one sent after the entry has dropped its pointer, ends here. This is
        // how the tests notice an entry that clears its pointer too early.
        if (!entry->instrument)
            throw QRVParserException(errorStringInstrumentAlreadyUnloaded);
        // Only the pointer is cleared. The instrument is not deleted here, so whoever makes the
        // call must have kept its own pointer to free it.
        entry->instrument = nullptr;
    }

    InstrumentManager* manager;
    bool fail = false;
    bool throwOnUnload = false;
    int loads = 0;
    int unloads = 0;
};

// The entry is created without an effect chain or a loader. The tests hand it to AddInstrument and
// do not delete it themselves.
InstrumentEntry* NewEntry(const std::string& name, uint32_t location)
{
    auto* entry = new InstrumentEntry();
    entry->name = name;
    entry->location = InstrumentLocation(location);
    return entry;
}

// Checks both the exception type and its text. An exception of another type is not caught and
// fails the calling test; a call that returns normally runs into FAIL.
void ExpectNotFound(const std::function<void()>& call)
{
    try {
        call();
        FAIL() << "no error";
    } catch (const SynthEngineLoadInstrumentException& e) {
        EXPECT_STREQ(e.what(), "Instrument not found");
    }
}

} // namespace

TEST(InstrumentRegistry, OnDemandLoadingCountsReferencesAndTellsTheLoaderOnce)
{
    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    CountingLoader loader(&manager);
    const int id = manager.AddInstrument(NewEntry("kit", 0x000105));
    manager.SetInstrumentLoader(&loader);

    Instrument* a = manager.LoadInstrument(id);
    // Looks the same entry up by location this time. It must reach the instrument already loaded,
    // which raises the count to 2 and leaves the loader at one load.
    Instrument* b = manager.LoadInstrument(InstrumentLocation(0x000105));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(loader.loads, 1);
    EXPECT_EQ(a->name, "loaded kit");

    // Takes the count from 2 to 1. Another holder remains, so the pointer stays and the loader
    // hears nothing.
    manager.UnloadInstrument(id);
    EXPECT_EQ(manager.FindInstrument(id)->instrument, a);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(loader.unloads, 0);

    // The last release tells the loader while the entry still holds the
    // instrument, then frees it (ASan checks the free).
    EXPECT_NO_THROW(manager.UnloadInstrument(id));
    EXPECT_EQ(loader.unloads, 1);
    EXPECT_EQ(manager.FindInstrument(id)->instrument, nullptr);
    // Releasing an unloaded entry does nothing.
    EXPECT_NO_THROW(manager.UnloadInstrument(id));
    EXPECT_EQ(loader.unloads, 1);

    // And it loads again on demand.
    Instrument* again = manager.LoadInstrument(id);
    EXPECT_EQ(again->refCount, 1);
    EXPECT_EQ(loader.loads, 2);
    manager.UnloadInstrument(id);
}

TEST(InstrumentRegistry, DestroyingTheRegistryReleasesLoadedInstrumentsWithoutThrowing)
{
    auto manager = std::make_unique<InstrumentManager>(static_cast<EffectsMixer*>(nullptr));
    // The loader lives in the test's scope and is still there when manager.reset() runs, so the
    // teardown can call it.
    CountingLoader loader(manager.get());
    const int id = manager->AddInstrument(NewEntry("kit", 1));
    // This entry is never loaded. The loader throws for an entry without an instrument, so the
    // teardown has to pass it by, and two unloads are expected for three entries.
    manager->AddInstrument(NewEntry("unloaded", 2));
    const int third = manager->AddInstrument(NewEntry("other", 3));
    manager->SetInstrumentLoader(&loader);
    manager->LoadInstrument(id);
    manager->LoadInstrument(third);
    EXPECT_NO_THROW(manager.reset());
    EXPECT_EQ(loader.unloads, 2);

    // A loader that objects during the teardown does not end the program,
    // and the instruments are freed all the same (ASan checks).
    manager = std::make_unique<InstrumentManager>(static_cast<EffectsMixer*>(nullptr));
    // The loader still points at the destroyed registry and must be aimed at the new one before
    // the next load looks up its entry there.
    loader.manager = manager.get();
    loader.unloads = 0;
    const int four = manager->AddInstrument(NewEntry("four", 4));
    const int five = manager->AddInstrument(NewEntry("five", 5));
    manager->SetInstrumentLoader(&loader);
    manager->LoadInstrument(four);
    manager->LoadInstrument(five);
    loader.throwOnUnload = true;
    EXPECT_NO_THROW(manager.reset());
    // Both unloads are counted although the first one threw, so an objection does not cut short
    // the walk over the remaining entries.
    EXPECT_EQ(loader.unloads, 2);
}

TEST(InstrumentRegistry, LookupsOfUnknownEntriesFailAndChangeNothing)
{
    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    manager.AddInstrument(NewEntry("kit", 7));
    // A plain integer is looked up as an id and an InstrumentLocation as a location. The entry
    // added above has location 7, so location 8 misses it by one.
    ExpectNotFound([&] { manager.FindInstrument(12345); });
    ExpectNotFound([&] { manager.FindInstrument(InstrumentLocation(8)); });
    ExpectNotFound([&] { manager.GetInstrumentID(InstrumentLocation(8)); });
    ExpectNotFound([&] { manager.GetLocation(12345); });
    ExpectNotFound([&] { manager.LoadInstrument(12345); });
    ExpectNotFound([&] { manager.UnloadInstrument(12345); });
    ExpectNotFound([&] { manager.RemoveInstrument(12345); });
    EXPECT_EQ(manager.entries.size(), 1u);
}

TEST(InstrumentRegistry, AMissingInstrumentIsNeverHandedOut)
{
    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    const int id = manager.AddInstrument(NewEntry("kit", 1));
    // No loader at all.
    ExpectNotFound([&] { manager.LoadInstrument(id); });
    // A loader that gives nothing.
    CountingLoader loader(&manager);
    loader.fail = true;
    manager.SetInstrumentLoader(&loader);
    ExpectNotFound([&] { manager.LoadInstrument(id); });
    // After the failed load the entry has to look as it did before, with no pointer left in it.
    // The single attempt counted below shows that the registry does not try again by itself.
    EXPECT_EQ(manager.FindInstrument(id)->instrument, nullptr);
    EXPECT_EQ(loader.loads, 1);
}

TEST(InstrumentRegistry, LoaderIsGivenOnlyToEntriesPresent)
{
    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    CountingLoader loader(&manager);
    const int first = manager.AddInstrument(NewEntry("a", 1));
    manager.SetInstrumentLoader(&loader);
    // Added after SetInstrumentLoader, so this entry has no loader and cannot load on demand. The
    // loader has to be set again after entries are added.
    const int later = manager.AddInstrument(NewEntry("b", 2));
    EXPECT_EQ(manager.FindInstrument(first)->GetLoader(), &loader);
    EXPECT_EQ(manager.FindInstrument(later)->GetLoader(), nullptr);
}

TEST(InstrumentRegistry, LocationLookupsTakeTheEarlierEntry)
{
    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    // Two entries may share a location; only their ids differ. A lookup by location finds the one
    // added first, and once that is removed it finds the second.
    const int first = manager.AddInstrument(NewEntry("a", 0x800000));
    const int second = manager.AddInstrument(NewEntry("b", 0x800000));
    EXPECT_NE(first, second);
    EXPECT_EQ(manager.GetInstrumentID(InstrumentLocation(0x800000)), first);
    EXPECT_EQ(manager.GetLocation(second), InstrumentLocation(0x800000));
    manager.RemoveInstrument(first);
    EXPECT_EQ(manager.GetInstrumentID(InstrumentLocation(0x800000)), second);
}

TEST(InstrumentRegistry, EmptyRegistryChunkReadsEmpty)
{
    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    std::stringstream s;
    manager.Serialize(&s, true);
    // The 16 bytes are a 12-byte chunk header and a four-byte entry count of zero.
    EXPECT_EQ(s.str().size(), 16u);
    EXPECT_EQ(s.str().substr(0, 4), "MNGR");
    InstrumentManager back(static_cast<EffectsMixer*>(nullptr));
    std::stringstream in(s.str());
    back.Serialize(&in, false);
    EXPECT_TRUE(back.entries.empty());
}

TEST(InstrumentRegistry, RegistryChunkRoundTripsEntriesWithTheirInstruments)
{
    TestZoneKind kind;
    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    std::vector<std::unique_ptr<Instrument>> originals;
    for (int i = 0; i < 3; ++i) {
        InstrumentEntry* entry = NewEntry("kit" + std::to_string(i), 0x100 + i);
        originals.push_back(MakeInstrument("inst" + std::to_string(i)));
        // The entry borrows the instrument while originals goes on owning it. The count is set to
        // 1 by hand so that the entry looks like one with a loaded instrument, since it has no
        // loader to ask.
        entry->instrument = originals.back().get();
        entry->instrument->refCount = 1;
        manager.AddInstrument(entry);
    }
    std::stringstream s;
    manager.Serialize(&s, true);
    for (InstrumentEntry* e : manager.entries)
        e->instrument = nullptr;  // the originals stay with the test

    InstrumentManager back(static_cast<EffectsMixer*>(nullptr));
    std::stringstream in(s.str());
    back.Serialize(&in, false);
    ASSERT_EQ(back.entries.size(), 3u);
    int i = 0;
    for (InstrumentEntry* e : back.entries) {
        SCOPED_TRACE(e->name);
        EXPECT_EQ(e->name, "kit" + std::to_string(i));
        EXPECT_EQ(e->location, InstrumentLocation(0x100 + i));
        ASSERT_NE(e->instrument, nullptr);
        // Reading brings the instrument in but counts no holder. The count becomes 1 only with the
        // first LoadInstrument below, which needs no loader because the instrument is already
        // there.
        EXPECT_EQ(e->instrument->refCount, 0);
        ExpectSameTree(*originals[size_t(i)], *e->instrument);
        // The first load counts the instrument read with the registry.
        EXPECT_EQ(back.LoadInstrument(int(e->id)), e->instrument);
        EXPECT_EQ(e->instrument->refCount, 1);
        ++i;
    }
}

TEST(InstrumentRegistry, AFailedRegistryReadLeavesTheRegistryAndTheChainAsTheyWere)
{
    TestZoneKind kind;
    StateEffectFactory factory;
    EffectsMixer mixer(2, 44100);
    mixer.InsertEffect(VelmoraEffects::Delay, "delay.vst", "Echo", -1);
    factory.made[0]->state = {1, 2};
    InstrumentManager source(&mixer);
    auto inst = MakeInstrument("kit", &mixer);
    for (int i = 0; i < 2; ++i) {
        InstrumentEntry* entry = NewEntry("e" + std::to_string(i), uint32_t(i));
        // Both entries point at the same instrument. It is written out once for each, so the
        // stream holds two trees of nearly equal size.
        entry->instrument = inst.get();
        inst->refCount = 1;
        source.AddInstrument(entry);
    }
    std::stringstream s;
    source.Serialize(&s, true);
    for (InstrumentEntry* e : source.entries)
        e->instrument = nullptr;
    const std::string bytes = s.str();

    // Differs from the stored {1, 2}, so the checks below can see whether the stored settings
    // reached the chain.
    factory.made[0]->state = {3};
    InstrumentManager target(&mixer);
    const int kept = target.AddInstrument(NewEntry("kept", 99));
    // Cut in the second entry's tree: the first entry, read whole, is not
    // added either, and its effect settings do not reach the chain.
    std::stringstream cut(bytes.substr(0, bytes.size() * 3 / 4));
    EXPECT_ANY_THROW(target.Serialize(&cut, false));
    ASSERT_EQ(target.entries.size(), 1u);
    EXPECT_EQ(int(target.entries.front()->id), kept);
    EXPECT_EQ(factory.made[0]->state, (std::vector<unsigned char>{3}));

    // Whole, the entries come with the chain and the settings reach it.
    std::stringstream whole(bytes);
    target.Serialize(&whole, false);
    // The entry kept from before and the two that were read. Reading adds to the registry and does
    // not replace what it holds.
    ASSERT_EQ(target.entries.size(), 3u);
    EXPECT_EQ(factory.made[0]->state, (std::vector<unsigned char>{1, 2}));
    for (InstrumentEntry* e : target.entries) {
        // The kept entry came from NewEntry and was made without the chain, so the check below
        // does not apply to it.
        if (int(e->id) == kept)
            continue;
        EXPECT_EQ(e->effectsMixer, &mixer);
        if (e->instrument) {
            EXPECT_EQ(e->instrument->effectsMixer, &mixer);
        }
    }
}

TEST(InstrumentRegistry, EntryWrittenUnloadedMatchesEntryWrittenLoaded)
{
    TestZoneKind kind;
    InstrumentManager manager(static_cast<EffectsMixer*>(nullptr));
    CountingLoader loader(&manager);
    const int id = manager.AddInstrument(NewEntry("kit", 3));
    manager.SetInstrumentLoader(&loader);
    InstrumentEntry* entry = manager.FindInstrument(id);

    std::stringstream unloaded;
    // Writing an unloaded entry has to fetch the instrument first and let it go afterwards, which
    // makes one load and one unload and leaves the entry unloaded as before.
    entry->Serialize(&unloaded, true);
    EXPECT_EQ(loader.loads, 1);
    EXPECT_EQ(loader.unloads, 1);
    EXPECT_EQ(entry->instrument, nullptr);

    manager.LoadInstrument(id);
    std::stringstream loaded;
    entry->Serialize(&loaded, true);
    EXPECT_EQ(unloaded.str(), loaded.str());
    // Writing a loaded entry must not change the holder count: the 1 from LoadInstrument above is
    // still 1.
    EXPECT_EQ(entry->instrument->refCount, 1);
    manager.UnloadInstrument(id);

    // A loader that gives nothing: "Error writing file", no count changes.
    loader.fail = true;
    std::stringstream failed;
    try {
        entry->Serialize(&failed, true);
        FAIL() << "no error";
    } catch (const FileIOException& e) {
        EXPECT_STREQ(e.what(), "Error writing file");
    }
    EXPECT_EQ(entry->instrument, nullptr);
}

TEST(InstrumentRegistry, EntryReadBuildsItsInstrumentWithTheEffectChain)
{
    TestZoneKind kind;
    EffectsMixer mixer(2, 44100);
    InstrumentEntry source;
    source.name = "written";
    source.location = InstrumentLocation(0x80000001);
    auto inst = MakeInstrument();
    source.instrument = inst.get();
    inst->refCount = 1;
    std::stringstream s;
    source.Serialize(&s, true);
    // Takes the borrowed instrument back from the entry, so that inst alone frees it.
    source.instrument = nullptr;

    InstrumentEntry entry(&mixer);
    std::stringstream in(s.str());
    entry.Serialize(&in, false);
    EXPECT_EQ(entry.name, "written");
    EXPECT_EQ(entry.location, InstrumentLocation(0x80000001));
    ASSERT_NE(entry.instrument, nullptr);
    EXPECT_EQ(entry.instrument->refCount, 0);
    EXPECT_EQ(entry.instrument->effectsMixer, &mixer);
    ExpectSameTree(*inst, *entry.instrument);

    // While a channel holds the instrument the entry does not read over it.
    entry.LoadInstrument();
    std::stringstream again(s.str());
    EXPECT_THROW(entry.Serialize(&again, false), SynthEngineLoadInstrumentException);
    // The last release. This entry has no loader to tell, yet the instrument is freed and the
    // pointer cleared.
    entry.UnloadInstrument();
    EXPECT_EQ(entry.instrument, nullptr);

    // A damaged tree leaves the entry as it was.
    std::string bytes = s.str();
    bytes.resize(bytes.size() - 5);
    std::stringstream cut(bytes);
    // The stream holds the name "written". Any other name in the entry before the read shows
    // whether the part ahead of the damage was already taken over.
    entry.name = "before";
    EXPECT_ANY_THROW(entry.Serialize(&cut, false));
    EXPECT_EQ(entry.name, "before");
    EXPECT_EQ(entry.instrument, nullptr);
}

// A loader that writes what it is asked into a log that outlives it.
class LoggingLoader : public InstrumentLoader {
public:
    LoggingLoader(InstrumentManager* m, std::vector<std::string>* l) : manager(m), log(l) {}
    // Only logs. The entries are expected to forget the loader without any help from the derived
    // class.
    ~LoggingLoader() override { log->push_back("loader gone"); }
    Instrument* LoadInstrument(int id) override
    {
        InstrumentEntry* entry = manager->FindInstrument(id);
        log->push_back("load " + entry->name);
        entry->instrument = new Instrument();
        return entry->instrument;
    }
    void UnloadInstrument(int id) override
    {
        InstrumentEntry* entry = manager->FindInstrument(id);
        log->push_back("unload " + entry->name);
        entry->instrument = nullptr;
    }
    InstrumentManager* manager;
    std::vector<std::string>* log;
};

// The loader goes first (a file loader closed while its registry still
// holds an instrument): the entries never call it again. Releasing frees
// the instrument without it, loading finds nothing, and the registry goes
// without calling it (ASan checks every call and free).
TEST(InstrumentRegistry, ALoaderDestroyedFirstIsNeverCalledAgain)
{
    // Declared first and so destroyed last: both loaders write to it from their destructors.
    std::vector<std::string> log;
    auto manager = std::make_unique<InstrumentManager>(static_cast<EffectsMixer*>(nullptr));
    auto loader = std::make_unique<LoggingLoader>(manager.get(), &log);
    const int kit = manager->AddInstrument(NewEntry("kit", 1));
    const int other = manager->AddInstrument(NewEntry("other", 2));
    manager->SetInstrumentLoader(loader.get());
    Instrument* held = manager->LoadInstrument(kit);
    // A second holder. The instrument is already there, so this adds no second "load kit" to the
    // log.
    manager->LoadInstrument(kit);
    EXPECT_EQ(manager->FindInstrument(kit)->GetLoader(), loader.get());

    loader.reset();
    EXPECT_EQ(manager->FindInstrument(kit)->GetLoader(), nullptr);
    EXPECT_EQ(manager->LoadInstrument(kit), held);  // still held: no loader needed
    // Two loads while the loader existed and one after it was gone. That is why three releases
    // follow, with the last one freeing the instrument.
    EXPECT_EQ(held->refCount, 3);
    ExpectNotFound([&] { manager->LoadInstrument(other); });
    manager->UnloadInstrument(kit);
    manager->UnloadInstrument(kit);
    manager->UnloadInstrument(kit);  // the last reference: freed without the loader
    EXPECT_EQ(manager->FindInstrument(kit)->instrument, nullptr);
    ExpectNotFound([&] { manager->LoadInstrument(kit); });

    // A registry going while it holds an instrument of a loader that is gone.
    auto second = std::make_unique<LoggingLoader>(manager.get(), &log);
    // Gives the entries a loader again. The earlier one left them with none, so without this call
    // the load of "other" would fail as it did above.
    manager->SetInstrumentLoader(second.get());
    manager->LoadInstrument(other);
    second.reset();
    EXPECT_NO_THROW(manager.reset());
    // No "unload" line appears: both instruments were released after their loader had gone. "load
    // kit" stands there once for three successful loads, and the failed loads left no trace.
    EXPECT_EQ(log, (std::vector<std::string>{"load kit", "loader gone", "load other",
                                             "loader gone"}));
}
