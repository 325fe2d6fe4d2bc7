// The host-call driver of the fuzz harnesses in its threaded mode: a host's
// UI thread saves and restores the state, switches programs, moves
// parameters and asks for texts while its audio thread sends events and
// renders blocks of every size. Each thread makes a fixed string of calls
// from a fixed generator; both start together at a latch. Every call's own
// checks hold (finite, bounded output, nothing written past a buffer, audio
// calls in bounded time), and ThreadSanitizer sees no race.
#include "fuzz/fuzz_plugin.h"
#include "fuzz/host_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Generated(uint32_t seed, size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

class HostCallsThreaded : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HostCallsThreaded, UiThreadCallsWhileTheAudioThreadPlays)
{
    kivfuzz::PluginWorld world;
    AEffect* effect = world.Make().release()->getAeffect();
    kivfuzz::HostCaller setup(effect);
    setup.Dispatch(effOpen, 0, 0, nullptr, 0.0f);
    setup.Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    setup.Dispatch(effSetBlockSize, 0, 8192, nullptr, 0.0f);
    setup.Dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
    setup.GetChunk(false);

    const std::vector<uint8_t> uiBytes = Generated(GetParam(), 3000);
    const std::vector<uint8_t> audioBytes = Generated(GetParam() * 7919u + 1u, 6000);
    std::latch start(2);
    long renders = 0;
    std::thread audio([&] {
        kivfuzz::HostCaller caller(effect);
        kivfuzz::ByteSource in(audioBytes.data(), audioBytes.size());
        start.arrive_and_wait();
        while (!in.Empty())
            caller.AudioCall(in);
        renders = caller.Renders();
    });
    {
        kivfuzz::HostCaller caller(effect);
        kivfuzz::ByteSource in(uiBytes.data(), uiBytes.size());
        start.arrive_and_wait();
        while (!in.Empty())
            caller.ControlCall(in);
    }
    audio.join();
    EXPECT_GT(renders, 0);

    setup.Dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
    setup.Dispatch(effClose, 0, 0, nullptr, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostCallsThreaded, ::testing::Values(1u, 29u, 4242u));

} // namespace
