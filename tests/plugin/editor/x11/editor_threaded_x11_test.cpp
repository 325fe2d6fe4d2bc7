// The editor open in a host's window on a private Xvfb server while a host
// thread that is not its UI thread (Qtractor's MIDI thread) sends programs
// and restores state chunks: the host's UI thread idles the editor through
// the dispatcher all the while. A rebuild under way on the other thread
// leaves the editor as it was (its idles skip their turn, never waiting),
// the thread that rebuilt never touches the editor, and the UI thread's
// next idle shows the new kit's pad names. Run under AddressSanitizer and
// ThreadSanitizer, and pinned to one core.
// The engine's headers come before X11's, whose macros (None) they would
// meet otherwise.
#include "engine/synth/Synth.h"
#include "plugin/editor/instrument_editor_x11.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace kivtest;

// The second kit's pads: the same notes as kFivePads, other samples.
const std::vector<KitZone> kOtherPads = {
    {"Q1.wav", 24, 24, 11}, {"Q2.wav", 25, 25, 12}, {"Q3.wav", 26, 26, 13},
    {"Q4.wav", 27, 27, 14}, {"Q5.wav", 28, 28, 15},
};

// The built-in synths, with a stop inside a rebuild: once armed, the next
// synth made on another thread than the one that armed it waits there
// until the arming thread lets it go on.
class PausingFactory : public SynthFactory {
public:
    corvane::Synth* Create(Kind kind, corvane::InstrumentManager* manager,
                           const SynthConfig& config) override
    {
        corvane::Synth* synth = SynthFactory::Create(kind, manager, config);
        std::unique_lock<std::mutex> lock(mutex_);
        if (armed_ && std::this_thread::get_id() != armedBy_) {
            armed_ = false;
            inside_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return goOn_; });
        }
        return synth;
    }
    // UI thread.
    void Arm()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
        armedBy_ = std::this_thread::get_id();
        inside_ = false;
        goOn_ = false;
    }
    // UI thread: returns once the rebuild has stopped inside.
    void WaitInside()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return inside_; });
    }
    // UI thread.
    void GoOn()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        goOn_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    std::thread::id armedBy_;
    bool inside_ = false;
    bool goOn_ = false;
};

// The editor as a host drives it: opened, sized and idled through the
// instrument's dispatcher on this (the UI) thread.
class EditorThreaded : public InstrumentEditorOnX11<kivx11::X11HostTest>
{
protected:
    void SetUp() override
    {
        synthVST::SetSynthFactory(factory);
        InstrumentEditorOnX11<kivx11::X11HostTest>::SetUp();
    }
    void TearDown() override
    {
        InstrumentEditorOnX11<kivx11::X11HostTest>::TearDown();
        synthVST::SetSynthFactory(nullptr);
    }
    void fillKit(PluginKit& k) override
    {
        k.WriteKit("Kit2", kOtherPads);
        k.plugin->ScanAndAddFilesToList();
    }
    bool openEditor(Window parent) override
    {
        kit = std::make_unique<PluginKit>(kFivePads, true);
        fillKit(*kit);
        ERect* rect = nullptr;
        Dispatch(effEditGetRect, 0, &rect);
        if (!rect || !Dispatch(effEditOpen, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))))
            return false;
        editor = kit->plugin->GetOrCreateEditor();
        return editor && editor->getFrame() && editor->getFrame()->getPlatformView();
    }
    void closeEditor() override
    {
        if (kit)
            Dispatch(effEditClose);
        editor = nullptr;
        kit.reset();
    }
    void editorIdle() override
    {
        if (kit)
            Dispatch(effEditIdle);
    }

    VstIntPtr Dispatch(VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr, VstInt32 index = 0)
    {
        return kit->plugin->dispatcher(opcode, index, value, ptr, 0.0f);
    }
    std::string padName(int pad) const
    {
        auto* label = editor->padView(pad)->getNameLabel();
        return label && label->getText() ? label->getText() : "";
    }
    int program(const std::string& fileName) const
    {
        const auto& list = kit->plugin->GetProgramList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].fileName == fileName)
                return int(i);
        return -1;
    }

    // call runs on a worker thread and stops inside its rebuild while this
    // thread idles the editor; then it finishes. The editor is untouched
    // until this thread's next idle, which shows pad 2 named `expected`.
    void rebuildOnWorker(const std::function<void()>& call, const std::string& expected)
    {
        const std::string before = padName(2);
        factory->Arm();
        std::thread worker(call);
        factory->WaitInside();
        for (int i = 0; i < 3; ++i)
            settle();  // each idle skips its turn at once
        EXPECT_EQ(padName(2), before) << "while the worker rebuilds";
        factory->GoOn();
        worker.join();
        EXPECT_EQ(padName(2), before) << "the worker touched the editor";
        EXPECT_TRUE(waitFor([&] { return padName(2) == expected; }))
            << "pad 2 shows \"" << padName(2) << "\" after the UI thread's idles";
    }

    std::shared_ptr<PausingFactory> factory = std::make_shared<PausingFactory>();
};

TEST_F(EditorThreaded, ProgramsSentFromAnotherThreadShowAtTheEditorsNextIdle)
{
    const int kit1 = program("Kit.qrv");
    const int kit2 = program("Kit2.qrv");
    ASSERT_GE(kit1, 0);
    ASSERT_GE(kit2, 0);
    ASSERT_TRUE(waitFor([&] { return padName(2) == "P2"; }));
    rebuildOnWorker([&] { Dispatch(effSetProgram, kit2); }, "Q2");
    rebuildOnWorker([&] { Dispatch(effSetProgram, kit1); }, "P2");

    // Programs without pause while the UI thread idles without pause; the
    // last one is Kit2.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int k = 0; k < 21; ++k)
            Dispatch(effSetProgram, k % 2 == 0 ? kit2 : kit1);
        done.store(true);
    });
    while (!done.load())
        settle();
    worker.join();
    EXPECT_TRUE(waitFor([&] { return padName(2) == "Q2"; })) << padName(2);
    EXPECT_EQ(kit->plugin->getProgram(), kit2);
}

TEST_F(EditorThreaded, StateRestoredFromAnotherThreadShowsAtTheEditorsNextIdle)
{
    const int kit1 = program("Kit.qrv");
    const int kit2 = program("Kit2.qrv");
    ASSERT_GE(kit2, 0);
    // Kit2's state, then Kit again (on the UI thread, as Ardour does).
    Dispatch(effSetProgram, kit2);
    void* data = nullptr;
    const VstIntPtr size = Dispatch(effGetChunk, 0, &data);
    ASSERT_GT(size, 0);
    std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
    Dispatch(effSetProgram, kit1);
    ASSERT_TRUE(waitFor([&] { return padName(2) == "P2"; }));

    rebuildOnWorker([&] { Dispatch(effSetChunk, VstIntPtr(chunk.size()), chunk.data()); }, "Q2");
    Dispatch(effSetProgram, kit1);
    ASSERT_TRUE(waitFor([&] { return padName(2) == "P2"; }));

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int k = 0; k < 10; ++k)
            Dispatch(effSetChunk, VstIntPtr(chunk.size()), chunk.data());
        done.store(true);
    });
    while (!done.load())
        settle();
    worker.join();
    EXPECT_TRUE(waitFor([&] { return padName(2) == "Q2"; })) << padName(2);
}

// The host closes, sizes and opens the window while another thread's
// program change is under way: none of it waits for that thread, the
// window opens into the host's, and once the change is done the next idle
// shows the new kit.
TEST_F(EditorThreaded, OpensAndClosesWithoutWaitingWhileAnotherThreadRebuilds)
{
    const int kit2 = program("Kit2.qrv");
    ASSERT_GE(kit2, 0);
    ASSERT_TRUE(waitFor([&] { return padName(2) == "P2"; }));
    factory->Arm();
    std::thread worker([&] { Dispatch(effSetProgram, kit2); });
    factory->WaitInside();
    Dispatch(effEditClose);
    EXPECT_FALSE(editor->isOpen());
    ERect* rect = nullptr;
    EXPECT_EQ(Dispatch(effEditGetRect, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 872);
    EXPECT_EQ(Dispatch(effEditOpen, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(host->id()))), 1);
    EXPECT_TRUE(waitFor([&] { return viewable(); }));
    factory->GoOn();
    worker.join();
    EXPECT_TRUE(waitFor([&] { return padName(2) == "Q2"; })) << padName(2);
}

} // namespace
