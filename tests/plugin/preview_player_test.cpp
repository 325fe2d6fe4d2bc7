// The preview player: what it hands the audio thread block by block, its
// 10-second limit, rate conversion and answers, and the instrument mixing it
// into its output.
#include "plugin/AudioPlayer.h"
#include "plugin/instrument_fixture.h"

#include "engine/sampler/WaveFileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace kivtest;

namespace {

void Put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A 16-bit PCM file whose samples are a recognisable pattern: channel c of
// frame i is ((i * 37 + c * 1000) % 20000) - 10000.
std::string WriteWav(const fs::path& path, int channels, int rate, int frames)
{
    std::string data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            Put16(data, uint16_t(int16_t((i * 37 + c * 1000) % 20000 - 10000)));
    std::string file = "RIFF";
    Put32(file, uint32_t(36 + data.size()));
    file += "WAVEfmt ";
    Put32(file, 16);
    Put16(file, 1);
    Put16(file, uint16_t(channels));
    Put32(file, uint32_t(rate));
    Put32(file, uint32_t(rate * channels * 2));
    Put16(file, uint16_t(channels * 2));
    Put16(file, 16);
    file += "data";
    Put32(file, uint32_t(data.size()));
    file += data;
    std::ofstream(path, std::ios::binary) << file;
    return path.string();
}

// The file's own samples as the reader gives them.
std::vector<float> FileSamples(const std::string& path, long long frames)
{
    corvane::WaveFileReader reader(path.c_str());
    float* samples = nullptr;
    reader.ReadAudioAtOffset(&samples, frames, 0);
    std::vector<float> out(samples, samples + frames * reader.GetNumChannels());
    delete[] samples;
    return out;
}

class Preview : public InstrumentFixture {
protected:
    // Blocks of the given size until the player answers 2; returns the
    // number of blocks that delivered.
    int Drain(CAudioPlayer& player, long frames, std::vector<float>* left = nullptr,
              std::vector<float>* right = nullptr)
    {
        StereoOut out{int(frames)};
        int delivered = 0;
        while (player.GetData(out.Pointers(), frames, false) == CAudioPlayer::kDelivered) {
            ++delivered;
            if (left)
                left->insert(left->end(), out.Pointers()[0], out.Pointers()[0] + frames);
            if (right)
                right->insert(right->end(), out.Pointers()[1], out.Pointers()[1] + frames);
        }
        return delivered;
    }
    fs::path Dir() const { return world.scratch.root; }
};

TEST_F(Preview, AStereoFilePlaysItsLengthThenAnswersTwo)
{
    const std::string path = WriteWav(Dir() / "three.wav", 2, 8000, 3 * 8000);
    CAudioPlayer player;
    ASSERT_EQ(player.Play(path, 8000), 1);
    EXPECT_EQ(player.GetState(), CAudioPlayer::kPlaying);
    std::vector<float> left, right;
    EXPECT_EQ(Drain(player, 800, &left, &right), 30);  // 3 s in blocks of 0.1 s
    const std::vector<float> file = FileSamples(path, 3 * 8000);
    ASSERT_EQ(left.size(), 24000u);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], file[2 * i]) << i;
        ASSERT_EQ(right[i], file[2 * i + 1]) << i;
    }
    // The end leaves it playing; the next blocks answer 2.
    EXPECT_EQ(player.GetState(), CAudioPlayer::kPlaying);
    StereoOut out(800);
    EXPECT_EQ(player.GetData(out.Pointers(), 800, true), 2);
}

TEST_F(Preview, ALongFilePlaysItsFirstTenSecondsAndMonoFillsBoth)
{
    const std::string path = WriteWav(Dir() / "long.wav", 1, 4000, 20 * 4000);
    CAudioPlayer player;
    ASSERT_EQ(player.Play(path, 4000), 1);
    EXPECT_EQ(player.GetFileFrames(), 80000);
    EXPECT_EQ(player.GetFramesToPlay(), 40000);
    std::vector<float> left, right;
    EXPECT_EQ(Drain(player, 400, &left, &right), 100);
    EXPECT_EQ(left, right);
    const std::vector<float> file = FileSamples(path, 40000);
    EXPECT_EQ(left, file);
}

TEST_F(Preview, TheBlockWhereTheAudioEndsIsPaddedOnlyWhenNotAdding)
{
    const std::string path = WriteWav(Dir() / "short.wav", 1, 8000, 100);
    for (bool add : {false, true}) {
        SCOPED_TRACE(add);
        CAudioPlayer player;
        ASSERT_EQ(player.Play(path, 8000), 1);
        StereoOut out(256);
        for (int ch = 0; ch < 2; ++ch)
            std::fill(out.Pointers()[ch], out.Pointers()[ch] + 256, 0.5f);
        EXPECT_EQ(player.GetData(out.Pointers(), 256, add), 1);
        const float beyond = add ? 0.5f : 0.0f;
        EXPECT_EQ(out.Pointers()[0][99], add ? 0.5f + FileSamples(path, 100)[99]
                                              : FileSamples(path, 100)[99]);
        for (int i = 100; i < 256; ++i)
            ASSERT_EQ(out.Pointers()[1][i], beyond) << i;
        EXPECT_EQ(player.GetData(out.Pointers(), 256, add), 2);
    }
}

TEST_F(Preview, RatesAreConvertedByTheLargestCommonStep)
{
    struct Case {
        int fileRate;
        int hostRate;
        int up;
        int down;
    };
    const Case cases[] = {{44100, 48000, 160, 147}, {22050, 44100, 4, 2}, {48000, 48000, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileRate);
        const std::string path = WriteWav(Dir() / "rate.wav", 2, c.fileRate, c.fileRate / 10);
        CAudioPlayer player;
        ASSERT_EQ(player.Play(path, c.hostRate), 1);
        EXPECT_EQ(player.GetUpFactor(), c.up);
        EXPECT_EQ(player.GetDownFactor(), c.down);
        // A tenth of a second in, a tenth of a second out at the host rate.
        EXPECT_NEAR(double(player.GetFramesToPlay()), c.hostRate / 10.0, 2.0);
        fs::remove(path);
    }
}

TEST_F(Preview, Answers)
{
    const std::string good = WriteWav(Dir() / "good.wav", 1, 8000, 800);
    const std::string upper = WriteWav(Dir() / "upper.WAV", 1, 8000, 800);
    const std::string bare = WriteWav(Dir() / "bare", 1, 8000, 800);
    // A rate the converter cannot take: 44101 and 48000 share no factor, so
    // the conversion would need 48000 steps.
    const std::string odd = WriteWav(Dir() / "odd.wav", 1, 44101, 441);
    struct Case {
        std::string path;
        int answer;
        int state;
    };
    const Case cases[] = {{"", 0, CAudioPlayer::kStopped},
                          {upper, 6, CAudioPlayer::kLoading},
                          {bare, 6, CAudioPlayer::kLoading},
                          {(Dir() / "missing.wav").string(), 6, CAudioPlayer::kLoading},
                          {odd, 6, CAudioPlayer::kLoading},
                          {good, 1, CAudioPlayer::kPlaying}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CAudioPlayer player;
        EXPECT_EQ(player.Play(c.path, 48000), c.answer);
        EXPECT_EQ(player.GetState(), c.state);
        StereoOut out(64);
        EXPECT_EQ(player.GetData(out.Pointers(), 64, false), c.answer == 1 ? 1 : 2);
    }

    CAudioPlayer player;
    EXPECT_EQ(player.Stop(), 2);   // no path
    EXPECT_EQ(player.Pause(), 2);  // no path
    ASSERT_EQ(player.Play(upper, 8000), 6);
    EXPECT_EQ(player.Stop(), 3);   // loading: nothing done
    ASSERT_EQ(player.Play(good, 8000), 1);
    StereoOut out(100);
    ASSERT_EQ(player.GetData(out.Pointers(), 100, false), 1);
    EXPECT_EQ(player.Pause(), 1);
    EXPECT_EQ(player.GetState(), CAudioPlayer::kPaused);
    EXPECT_EQ(player.GetData(out.Pointers(), 100, false), 2);
    EXPECT_EQ(player.Stop(), 1);
    EXPECT_EQ(player.GetState(), CAudioPlayer::kStopped);
    EXPECT_EQ(player.Stop(), 3);
    // Played twice without a stop: the first audio is released (the leak
    // checker sees it otherwise) and the second starts from its beginning.
    ASSERT_EQ(player.Play(good, 8000), 1);
    ASSERT_EQ(player.Play(good, 8000), 1);
    EXPECT_EQ(Drain(player, 100), 8);
}

// The instrument mixes the preview in: alone while it has no instrument,
// added to the engine's output otherwise, and lets go of it at its end.
TEST_F(Preview, TheInstrumentPlaysThePreviewUntilItEnds)
{
    Make();  // no instrument: not ready
    ASSERT_FALSE(plugin->IsReady());
    plugin->setSampleRate(8000.0f);
    const std::string path = WriteWav(Dir() / "hit.wav", 2, 8000, 300);
    ASSERT_EQ(plugin->PlayPreview(path), 1);
    EXPECT_TRUE(plugin->IsPreviewing());
    Render(256);
    const std::vector<float> file = FileSamples(path, 300);
    EXPECT_EQ(last.Pointers()[0][10], file[20]);
    EXPECT_EQ(last.Pointers()[1][10], file[21]);
    Render(256);
    EXPECT_EQ(last.Pointers()[0][43], file[2 * 299]);
    EXPECT_EQ(last.Pointers()[0][44], 0.0f);
    Render(256);
    EXPECT_TRUE(last.Silent());
    EXPECT_FALSE(plugin->IsPreviewing());
    EXPECT_EQ(plugin->StopPreview(), 1);
    EXPECT_EQ(plugin->PlayPreview((Dir() / "none.wav").string()), 6);
    EXPECT_FALSE(plugin->IsPreviewing());
    Render(256);
    EXPECT_TRUE(last.Silent());
}

// The meters read the output with the preview in it: a silent instrument
// previewing a file shows the file's peak.
TEST_F(Preview, TheMetersShowThePreviewOverTheInstrument)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    Make();
    ASSERT_TRUE(plugin->IsReady());
    Sampler()->writePattern = false;
    plugin->setSampleRate(8000.0f);
    Render(64);
    ASSERT_TRUE(last.Silent());
    plugin->GetVUMeterValue(synthVST::kVuLeft);
    plugin->GetVUMeterValue(synthVST::kVuRight);
    ASSERT_EQ(plugin->PlayPreview(WriteWav(Dir() / "hit.wav", 2, 8000, 600)), 1);
    Render(512);
    const float left = *std::max_element(last.left.begin(), last.left.end());
    const float right = *std::max_element(last.right.begin(), last.right.end());
    ASSERT_GT(left, 0.1f);
    EXPECT_EQ(plugin->GetVUMeterValue(synthVST::kVuLeft), left);
    EXPECT_EQ(plugin->GetVUMeterValue(synthVST::kVuRight), right);
}

} // namespace
