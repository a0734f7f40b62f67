// The world's resolution scale against a simulated GPU whose frame cost grows with the pixels
// drawn (the square of the scale), frames landing on 60 Hz vsync: it must find a scale that
// holds 60 fps, not swing between two scales, ignore stalls, and come back up when the load goes.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/DynamicResolution.h"

using engine::DynamicResolution;

namespace {
constexpr double kVsync = 1000.0 / 60.0;

// A frame costing `fixedMs` plus `pixelMs` at full scale, shown on the next vsync.
double Interval(double fixedMs, double pixelMs, float scale) {
    const double cost = fixedMs + pixelMs * scale * scale;
    return std::ceil(cost / kVsync - 1e-9) * kVsync;
}

struct Played {
    int slowFrames = 0;
    int frames = 0;
    int changes = 0;
};

Played Play(DynamicResolution& dr, double seconds, double fixedMs, double pixelMs) {
    Played r;
    double t = 0.0;
    float last = dr.Scale();
    while (t < seconds * 1000.0) {
        const double dt = Interval(fixedMs, pixelMs, dr.Scale());
        r.slowFrames += dt > kVsync * 1.5;
        ++r.frames;
        t += dt;
        dr.OnFrame(dt);
        r.changes += dr.Scale() != last;
        last = dr.Scale();
    }
    return r;
}
}  // namespace

TEST(DynamicResolution, FastFramesKeepFullResolution) {
    DynamicResolution dr;
    const Played r = Play(dr, 10.0, 3.0, 10.0);
    EXPECT_EQ(dr.Scale(), 1.0f);
    EXPECT_EQ(r.changes, 0);
    EXPECT_NEAR(dr.Fps(), 60.0, 0.5);
}

struct LoadCase {
    double fixedMs, pixelMs;
};

class HeavyLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(HeavyLoad, SettlesOnAScaleThatHolds60Fps) {
    const LoadCase c = GetParam();
    DynamicResolution dr;
    Play(dr, 6.0, c.fixedMs, c.pixelMs);  // settling
    const float settled = dr.Scale();
    EXPECT_LT(settled, 1.0f);
    EXPECT_GE(settled, 0.5f);
    const Played later = Play(dr, 60.0, c.fixedMs, c.pixelMs);
    EXPECT_LT(later.slowFrames, later.frames / 20) << "more than 5% of frames missed vsync after settling";
    EXPECT_LE(later.changes, 12) << "the scale keeps swinging";
    EXPECT_GT(dr.Fps(), 55.0);
    // No needless loss: a step up would no longer fit the frame.
    EXPECT_GT(c.fixedMs + c.pixelMs * std::pow(dr.Scale() * 1.3f, 2.0f), kVsync);
}

// Ratio 3 on a software GPU: about three times the budget at full scale; a middling phone GPU;
// one just over the budget.
INSTANTIATE_TEST_SUITE_P(DynamicResolution, HeavyLoad,
                         ::testing::Values(LoadCase{3.0, 45.0}, LoadCase{4.0, 25.0}, LoadCase{2.0, 16.0}));

TEST(DynamicResolution, TooHeavyStopsAtTheFloor) {
    DynamicResolution dr;
    Play(dr, 10.0, 20.0, 200.0);
    EXPECT_EQ(dr.Scale(), 0.5f);
}

TEST(DynamicResolution, StallsSayNothingAndTheScaleComesBackWhenTheLoadGoes) {
    DynamicResolution dr;
    for (int i = 0; i < 20; ++i) dr.OnFrame(2000.0);  // a hidden tab's frames
    EXPECT_EQ(dr.Scale(), 1.0f);
    Play(dr, 6.0, 3.0, 45.0);
    ASSERT_LT(dr.Scale(), 0.8f);
    const Played light = Play(dr, 40.0, 2.0, 8.0);
    EXPECT_EQ(dr.Scale(), 1.0f) << "back to full resolution within 40 s of the load going";
    EXPECT_LT(light.slowFrames, 5);
}
