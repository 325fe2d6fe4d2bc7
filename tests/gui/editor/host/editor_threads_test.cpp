// THE Kiv's editors in a host that runs several UI threads, on a private
// Xvfb server: a copy of the bundle loaded through its entry point (a copy,
// so that unloading it really unloads it), editors opened in host windows.
//
// Xlib's error handler is one per process. Editors of three instances open
// and close hundreds of times on three UI threads, each with a connection
// of its own that cairo draws on; afterwards, and after the library is
// unloaded, an X error of the host's own reaches the host's handler (and
// does not spin: a watchdog fails the test if it does not return).
//
// An instance (or its editor) closed on another thread than the one that
// opened the editor takes its window and its connection along, and leaves
// nothing that the opening thread's next idle would touch.
// gtest first: the X headers define names it uses.
#include <gtest/gtest.h>

#include "gui/editor/host/host_kit.h"
#include "gui/open_fds.h"
#include "gui/toolkit/x11/xvfb.h"
#include "plugin/vst/VstInterface.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The leak checker's switch, when the program has one.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

namespace fs = std::filesystem;

using kivhost::hostCallback;
using kivhost::server;
using kivtest::openFds;

// The host's own X error handler.
std::atomic<int> gHostErrors{0};
int hostXError(Display*, XErrorEvent*)
{
    ++gHostErrors;
    return 0;
}

// The handler installed now (looked at, left as it is): "host" or where
// another one lives.
std::string installedHandler()
{
    const XErrorHandler now = XSetErrorHandler(hostXError);
    XSetErrorHandler(now);
    if (now == hostXError)
        return "host";
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(now), &info) || !info.dli_fname)
        return "a handler in no loaded library";
    return std::string(info.dli_sname ? info.dli_sname : "a handler") + " in " + info.dli_fname;
}

// Runs what may hang on a thread of its own; a hang ends the test program
// (it cannot be stopped otherwise) after saying what hung.
void withWatchdog(const char* what, std::chrono::seconds limit, std::function<void()> work)
{
    struct State
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    std::thread([state, work] {
        work();
        std::lock_guard<std::mutex> hold(state->lock);
        state->finished = true;
        state->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> hold(state->lock);
    if (!state->done.wait_for(hold, limit, [&] { return state->finished; })) {
        std::fprintf(stderr, "HANG: %s did not return within %lld s\n", what,
                     static_cast<long long>(limit.count()));
        // Where every thread stands, when gdb is there to say.
        const std::string stacks = "gdb -p " + std::to_string(getpid()) +
                                   " -batch -ex 'thread apply all bt' 1>&2 2>/dev/null";
        std::fflush(stderr);
        if (std::system(stacks.c_str()) != 0)
            std::fprintf(stderr, "(no stacks: gdb could not attach)\n");
        std::fflush(stderr);
        std::_Exit(3);
    }
}

// An X error of the host's own on a connection of its own: a window that
// does not exist. True when the host's handler got it.
bool hostErrorReachesTheHost()
{
    bool reached = false;
    withWatchdog("the host's X error", std::chrono::seconds(60), [&] {
        Display* d = XOpenDisplay(server().display().c_str());
        if (!d)
            return;
        const int before = gHostErrors.load();
        XMapWindow(d, 0x1F00001);
        XSync(d, False);
        reached = gHostErrors.load() > before;
        XCloseDisplay(d);
    });
    return reached;
}

// A host window of a UI thread on a connection of its own.
struct HostWindow
{
    explicit HostWindow(int x)
        : display(XOpenDisplay(server().display().c_str()))
    {
        if (!display)
            return;
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), x, 10, 900, 500, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~HostWindow()
    {
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    int children() const
    {
        XSync(display, False);
        Window rootWindow = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootWindow, &parent, &list, &count))
            return -1;
        if (list)
            XFree(list);
        return static_cast<int>(count);
    }
    void* parent() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)); }

    Display* display = nullptr;
    Window window = 0;
};

VstIntPtr call(AEffect* e, VstInt32 opcode, void* ptr = nullptr)
{
    return e->dispatcher(e, opcode, 0, 0, ptr, 0);
}

class EditorThreads : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!server().ok())
            GTEST_SKIP() << "no X server for the editor tests: " << server().error();
        // A host that runs UI threads of its own says so to Xlib first.
        XInitThreads();
        setenv("DISPLAY", server().display().c_str(), 1);
        char pattern[] = "/tmp/kiv-editor-threads-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        kivhost::makeDataFolder(root);
        // The bundle, its library copied and its resources linked.
        const fs::path built(KIV_INSTRUMENT_SO);
        const fs::path contents = root / "KivInstrument.vst" / "Contents";
        fs::create_directories(contents / built.parent_path().filename());
        fs::create_directory_symlink(built.parent_path().parent_path() / "Resources",
                                     contents / "Resources");
        library = contents / built.parent_path().filename() / built.filename();
        fs::copy_file(built, library);
        // The toolkit's fonts (made when the library loads) and the
        // engine's function tables (made with the first instance) are kept
        // for the process; unloading the library leaves them behind. Not
        // what these tests are about.
        if (__lsan_disable)
            __lsan_disable();
        handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        entry = handle ? reinterpret_cast<VstPluginEntryProc>(dlsym(handle, "VSTPluginMain")) : nullptr;
        if (AEffect* first = entry ? instance() : nullptr)
            call(first, effClose);
        if (__lsan_enable)
            __lsan_enable();
        ASSERT_NE(handle, nullptr) << dlerror();
        ASSERT_NE(entry, nullptr);
        previousHandler = XSetErrorHandler(hostXError);
    }
    void TearDown() override
    {
        if (handle)
            dlclose(handle);
        if (previousHandler)
            XSetErrorHandler(previousHandler);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    bool unload()
    {
        dlclose(handle);
        handle = nullptr;
        // Gone from the process, not only given up by us.
        void* still = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still)
            dlclose(still);
        return still == nullptr;
    }
    AEffect* instance()
    {
        AEffect* e = entry(&hostCallback);
        if (e)
            call(e, effOpen);
        return e;
    }

    fs::path root;
    fs::path library;
    void* handle = nullptr;
    VstPluginEntryProc entry = nullptr;
    XErrorHandler previousHandler = nullptr;
};

class ManyInstances : public EditorThreads
{
};

TEST_F(ManyInstances, EditorsOnThreeUiThreadsLeaveTheHostItsXErrorHandlerAfterTheLastCloseAndAfterUnloading)
{
    constexpr int kThreads = 3, kRounds = 100;
    int opened[kThreads] = {}, left[kThreads] = {};
    std::latch start(kThreads);
    auto uiThread = [&](int t) {
        HostWindow host(20 + 300 * t);
        AEffect* e = host.display ? instance() : nullptr;
        start.arrive_and_wait();
        if (!e)
            return;
        for (int round = 0; round < kRounds; ++round) {
            ERect* rect = nullptr;
            call(e, effEditGetRect, &rect);
            if (call(e, effEditOpen, host.parent()) != 1)
                continue;
            ++opened[t];
            // The editor paints (cairo on its connection) and follows events.
            for (int i = 0; i < 1 + round % 3; ++i)
                call(e, effEditIdle);
            call(e, effEditClose);
            left[t] += host.children();
        }
        call(e, effClose);
    };
    withWatchdog("the UI threads", std::chrono::seconds(540), [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(uiThread, t);
        for (auto& thread : threads)
            thread.join();
    });
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(opened[t], kRounds) << "thread " << t;
        EXPECT_EQ(left[t], 0) << "thread " << t << ": windows left after closing";
    }

    EXPECT_EQ(installedHandler(), "host") << "after the last editor closed";
    EXPECT_TRUE(hostErrorReachesTheHost()) << "after the last editor closed";
    ASSERT_TRUE(unload()) << "the library stays loaded: unloading it would prove nothing";
    EXPECT_EQ(installedHandler(), "host") << "after the library was unloaded";
    EXPECT_TRUE(hostErrorReachesTheHost()) << "after the library was unloaded";
}

class CrossThread : public EditorThreads
{
protected:
    // The other thread closes the editor first (or the instance with its
    // editor still open).
    void closeElsewhere(bool closeEditorFirst)
    {
        HostWindow host(20);
        ASSERT_NE(host.display, nullptr);
        // Once on this thread, so that what the libraries open for good
        // (fonts, caches) is open before the counting.
        {
            AEffect* warm = instance();
            ASSERT_NE(warm, nullptr);
            ASSERT_EQ(call(warm, effEditOpen, host.parent()), 1);
            call(warm, effEditIdle);
            call(warm, effEditClose);
            call(warm, effClose);
        }
        const int fds = openFds();
        ASSERT_EQ(host.children(), 0);

        AEffect* e = instance();
        ASSERT_NE(e, nullptr);
        const int withInstance = openFds();
        ASSERT_EQ(call(e, effEditOpen, host.parent()), 1);
        call(e, effEditIdle); // the editor's timers run on this thread from here
        call(e, effEditIdle);
        ASSERT_EQ(host.children(), 1);
        EXPECT_EQ(openFds(), withInstance + 1) << "the editor's connection";
        const auto closed = std::chrono::steady_clock::now();
        std::thread([&] {
            if (closeEditorFirst)
                call(e, effEditClose);
            call(e, effClose);
        }).join();

        EXPECT_EQ(host.children(), 0) << "the editor's window went with it";
        EXPECT_EQ(openFds(), fds) << "the editor's connection went with the instance";

        // This thread's idle goes on with another instance's editor, past
        // the moment the closed editor's meter timer (20 ms) would have been
        // due.
        AEffect* next = instance();
        ASSERT_NE(next, nullptr);
        ASSERT_EQ(call(next, effEditOpen, host.parent()), 1);
        int idles = 0;
        while (std::chrono::steady_clock::now() - closed < std::chrono::milliseconds(100) ||
               idles < 5) {
            call(next, effEditIdle);
            ++idles;
        }
        call(next, effEditClose);
        call(next, effClose);
        EXPECT_EQ(host.children(), 0);
        EXPECT_EQ(openFds(), fds);
    }
};

TEST_F(CrossThread, AnInstanceClosedOnAnotherThreadTakesItsWindowAndConnectionAndLeavesTheOpenerNothing)
{
    for (const bool closeEditorFirst : {true, false}) {
        SCOPED_TRACE(closeEditorFirst ? "effEditClose, effClose elsewhere"
                                      : "effClose with the editor open, elsewhere");
        closeElsewhere(closeEditorFirst);
    }
}

} // namespace
