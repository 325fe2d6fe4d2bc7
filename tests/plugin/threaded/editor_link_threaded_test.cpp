// The instrument's calls that reach its editor, made on a thread that is
// not the editor's UI thread (a host's MIDI or worker thread): none of them
// touches the editor there. The UI thread's next idle tells the editor of
// the last state, once, and only the UI thread ever reaches it.
#include "plugin/instrument_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace kivtest;

// Records which threads reached it, besides what it was told.
class ThreadEditor : public TestEditor {
public:
    void SetSynths(const std::list<corvane::Synth*>& s) override
    {
        Seen();
        TestEditor::SetSynths(s);
    }
    void BuildZoneList() override
    {
        Seen();
        TestEditor::BuildZoneList();
    }
    void ClearZoneList() override
    {
        Seen();
        TestEditor::ClearZoneList();
    }
    void SetCurFileIndexFromProgram(int program) override
    {
        Seen();
        TestEditor::SetCurFileIndexFromProgram(program);
    }
    void refreshDisplay(int what) override
    {
        Seen();
        TestEditor::refreshDisplay(what);
    }
    void setParameter(int index, float value) override
    {
        Seen();
        TestEditor::setParameter(index, value);
    }
    // Forgets what it was told so far.
    void Forget()
    {
        threads.clear();
        calls = 0;
        synths.clear();
        zoneListBuilt = false;
        fileIndex = -1;
        refreshes = 0;
        log.clear();
    }

    std::set<std::thread::id> threads;
    int calls = 0;

private:
    void Seen()
    {
        threads.insert(std::this_thread::get_id());
        ++calls;
    }
};

VstIntPtr Dispatch(synthVST& plugin, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                   void* ptr = nullptr)
{
    return plugin.dispatcher(opcode, index, value, ptr, 0.0f);
}

// The instrument fixture's world, used by one case of a table.
class EditorDoors : public InstrumentFixture {
public:
    using InstrumentFixture::Make;
    using InstrumentFixture::ProgramIndex;
    using InstrumentFixture::world;
    void TestBody() override {}
};

struct Door {
    const char* name;
    // On the worker thread.
    std::function<void(synthVST&, int programB, std::vector<char>& chunkOfB)> call;
    // What the editor holds after the UI thread's next idle.
    std::function<void(const ThreadEditor&, synthVST&, int programB)> told;
    // On the UI thread after the worker's calls, before its idle.
    std::function<void(synthVST&, int programB)> thenOnUiThread = [](synthVST&, int) {};
};

void ToldOfB(const ThreadEditor& editor, synthVST& plugin, int programB)
{
    EXPECT_EQ(editor.synths, plugin.GetSynths());
    EXPECT_FALSE(editor.synths.empty());
    EXPECT_TRUE(editor.zoneListBuilt);
    EXPECT_EQ(plugin.getProgram(), programB);
    EXPECT_EQ(editor.refreshes, 1) << "one refresh for all the rebuilds";
}

TEST(EditorThreaded, CallsFromAnotherThreadReachTheEditorOnlyAtItsNextIdle)
{
    const std::vector<Door> doors = {
        {"setProgram, three times",
         [](synthVST& plugin, int b, std::vector<char>&) {
             Dispatch(plugin, effSetProgram, 0, b);
             Dispatch(plugin, effSetProgram, 0, 1 - b);
             Dispatch(plugin, effSetProgram, 0, b);
         },
         [](const ThreadEditor& editor, synthVST& plugin, int b) {
             ToldOfB(editor, plugin, b);
             EXPECT_EQ(editor.fileIndex, b) << "the last program";
         }},
        {"setChunk, twice",
         [](synthVST& plugin, int, std::vector<char>& chunk) {
             for (int k = 0; k < 2; ++k)
                 Dispatch(plugin, effSetChunk, 0, VstIntPtr(chunk.size()), chunk.data());
         },
         [](const ThreadEditor& editor, synthVST& plugin, int b) { ToldOfB(editor, plugin, b); }},
        {"a value of the editor's own controls",
         [](synthVST& plugin, int, std::vector<char>&) {
             plugin.setParameterAutomated(40, 0.25f);
             plugin.setParameterAutomated(40, 0.125f);
         },
         [](const ThreadEditor& editor, synthVST&, int) {
             EXPECT_EQ(editor.log, (std::vector<std::string>{"parameter 40 0.125000"}));
         }},
        {"setProgram, then again on the UI thread before its idle",
         [](synthVST& plugin, int b, std::vector<char>&) { Dispatch(plugin, effSetProgram, 0, b); },
         [](const ThreadEditor& editor, synthVST& plugin, int b) {
             // Never the synths the UI thread's own program change freed.
             EXPECT_EQ(editor.synths, plugin.GetSynths());
             EXPECT_TRUE(editor.zoneListBuilt);
             EXPECT_EQ(editor.fileIndex, b);
         },
         [](synthVST& plugin, int b) { Dispatch(plugin, effSetProgram, 0, b); }},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        EditorDoors f;
        f.world.UseContentFolder();
        f.world.Instrument("A.qrv");
        f.world.Instrument("B.qrv");
        synthVST& plugin = *f.Make();
        const int b = f.ProgramIndex("B.qrv");
        ASSERT_GE(b, 0);
        ASSERT_EQ(plugin.getProgram(), 1 - b);
        // The chunk of program B, then A again.
        std::vector<char> chunk;
        Dispatch(plugin, effSetProgram, 0, b);
        void* data = nullptr;
        const VstIntPtr size = Dispatch(plugin, effGetChunk, 0, 0, &data);
        ASSERT_GT(size, 0);
        chunk.assign(static_cast<char*>(data), static_cast<char*>(data) + size);
        Dispatch(plugin, effSetProgram, 0, 1 - b);

        // This thread is the editor's UI thread: it idles the editor.
        ThreadEditor editor;
        plugin.SetShellEditor(&editor);
        Dispatch(plugin, effEditIdle);
        editor.Forget();

        std::thread worker([&] { door.call(plugin, b, chunk); });
        worker.join();
        EXPECT_EQ(editor.calls, 0) << "the worker reached the editor";
        EXPECT_TRUE(editor.threads.empty());

        door.thenOnUiThread(plugin, b);
        Dispatch(plugin, effEditIdle);
        EXPECT_EQ(editor.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        door.told(editor, plugin, b);
        // Told once: the next idle has nothing more.
        const int calls = editor.calls;
        Dispatch(plugin, effEditIdle);
        EXPECT_EQ(editor.calls, calls);
        plugin.SetShellEditor(nullptr);
    }
}

} // namespace
