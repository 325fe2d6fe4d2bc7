// A resonator voice played again (stolen, or free after an earlier note):
// the new note sounds as it sounds on a voice that never played, wherever
// the earlier note left the resonators' delay lines.
#include "engine/resonator/resonator_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace corvane;
using namespace kivtest;

double RmsOf(const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        s += double(x[i]) * x[i];
    return to > from ? std::sqrt(s / double(to - from)) : 0.0;
}

TEST(TavelinVoiceAgain, TheNoteThatStealsAVoiceSoundsAsOnAFreshOne)
{
    const int rate = 48000;
    // The earlier note rings out for this long (a different place in the
    // delay line each time) before the next note steals its voice.
    for (int gap : {4800, 12000, 24000, 33333, 48000, 61111}) {
        SCOPED_TRACE(gap);
        ResonatorRig rig(rate, 1);
        SampleFile strike;
        strike.frames = 576;
        rig.Write("strike.wav", strike);
        rig.Load([] {
            TavelinZone* z = MakeResonatorZone("strike.wav", "", 2);
            z->SetPFiltParam(3, 177, 0);
            z->SetPFiltParam(0, 111, 0.3);  // decays to
            z->SetPFiltParam(0, 112, 0.0);  // silence, and sustains there
            z->SetPFiltParam(0, 204, 30.0);  // transient level
            AddTransientNamed(*z, 0, "strike.wav");
            return std::vector<Zone*>{z};
        });
        std::vector<float> left, right;
        rig.On(72);
        rig.Render(gap, left, right);
        const double fresh = RmsOf(left, 0, size_t(rate / 20));
        ASSERT_GT(fresh, 1e-4);
        rig.On(72);  // the one voice still holds the first note: stolen
        const size_t at = left.size();
        rig.Render(rate / 2, left, right);
        // The stolen note starts at the next block.
        EXPECT_NEAR(RmsOf(left, at, at + size_t(rate / 20)), fresh, fresh * 0.15);
    }
}

} // namespace
