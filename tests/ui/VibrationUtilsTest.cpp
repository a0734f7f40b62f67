// Vibration rate limit on the unscaled clock: the strictly-greater test, refused calls that do
// not move the limit, the custom gap, the unlimited strong vibration, and a pattern per type.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Time.h"
#include "engine/Vibration.h"
#include "ui/VibrationUtils.h"

namespace {

// Tests the static VibrationUtils calls on a clock that is moved by hand, reading the result from
// the engine's vibration counter. lastVibration and timeBetweenVibrations outlive a single test,
// so SetUp zeroes the first and the test that changes the second puts it back. Buzzes counts from
// the value taken in SetUp, which keeps vibrations of earlier tests out of the result.
class VibrationUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Time::Reset();
        VibrationUtils::lastVibration = 0.0f;
        base = engine::Vibration::Count();
    }
    // Advances the unscaled clock to t seconds.
    void At(double t) {
        // A time that is not later than the current one leaves the clock where it is, so a test
        // has to name its times in rising order.
        const double now = engine::Time::UnscaledTime();
        if (t > now) engine::Time::Advance(static_cast<float>(t - now));
    }
    int Buzzes() const { return engine::Vibration::Count() - base; }
    int base = 0;
};

TEST_F(VibrationUtilsTest, RateLimitIsStrictAndRefusalsDoNotMoveIt) {
    At(0.1);
    VibrationUtils::Vibrate(VibrationType::Light);
    EXPECT_EQ(Buzzes(), 0) << "within 0.15 s of start-up";
    At(1.0);
    VibrationUtils::Vibrate(VibrationType::Light);
    At(1.1);
    VibrationUtils::Vibrate(VibrationType::Light);
    // 1.2 - 1.0 = 0.2 is over the gap of 0.15. Had the refused call at 1.1 moved the limit, the
    // difference would be 0.1 and this call would be refused too.
    At(1.2);
    VibrationUtils::Vibrate(VibrationType::Light);
    EXPECT_EQ(Buzzes(), 2) << "1.0 and 1.2 vibrate, 1.1 does not";
}

TEST_F(VibrationUtilsTest, ExactlyTheGapApartIsRefused) {
    // Binary-exact times so the difference is exactly the gap as the clock computes it.
    VibrationUtils::timeBetweenVibrations = 0.25f;
    At(2.0);
    VibrationUtils::Vibrate(VibrationType::Medium);
    At(2.25);
    VibrationUtils::Vibrate(VibrationType::Medium);
    // SetUp does not reset the gap, so without this line later tests would run with 0.25.
    VibrationUtils::timeBetweenVibrations = 0.15f;
    EXPECT_EQ(Buzzes(), 1);
}

TEST_F(VibrationUtilsTest, StrongIgnoresTheLimitAndCustomMaxSharesIt) {
    At(1.0);
    VibrationUtils::Vibrate(VibrationType::Strong);
    VibrationUtils::StrongVibrate();
    EXPECT_EQ(Buzzes(), 2);
    At(1.05);
    VibrationUtils::Vibrate(VibrationType::Light);
    EXPECT_EQ(Buzzes(), 2) << "judged against the earlier Vibrate only";
    At(1.5);
    VibrationUtils::VibrateWithCustomMax(1.0f);
    EXPECT_EQ(Buzzes(), 2);
    // Measured from the Vibrate at 1.0 this is 1.5 s, over the custom gap of 1.0. Measured from
    // the refused call at 1.5 it would be exactly 1.0 and fail the strict test.
    At(2.5);
    VibrationUtils::VibrateWithCustomMax(1.0f);
    EXPECT_EQ(Buzzes(), 3);
    At(2.6);
    VibrationUtils::Vibrate(VibrationType::Light);
    EXPECT_EQ(Buzzes(), 3) << "the custom call moved lastVibration";
}

TEST_F(VibrationUtilsTest, EveryTypePlaysItsOwnPattern) {
    double t = 1.0;
    std::vector<engine::VibrationPattern> played;
    for (int type = 0; type <= 6; ++type) {
        At(t);
        const int before = Buzzes();
        VibrationUtils::Vibrate(static_cast<VibrationType>(type));
        EXPECT_EQ(Buzzes(), before + 1) << type;
        const engine::VibrationPattern& p = engine::Vibration::LastPattern();
        EXPECT_GT(p.count, 0) << type;
        EXPECT_EQ(p.count % 2, 1) << "ends on a pulse: " << type;
        for (const engine::VibrationPattern& q : played) EXPECT_FALSE(p == q) << type << " repeats a pattern";
        played.push_back(p);
        // A full second between types keeps the rate limit from refusing any of them.
        t += 1.0;
    }
    // Even entries are pulses and odd ones the pauses between them, so only every second entry is
    // added up.
    auto onTime = [](const engine::VibrationPattern& p) {
        int ms = 0;
        for (int i = 0; i < p.count; i += 2) ms += p.ms[i];
        return ms;
    };
    // Types 0 to 3 must grow in total pulse time; types 4 to 6 only have to differ from the
    // others.
    EXPECT_LT(onTime(played[0]), onTime(played[1]));
    EXPECT_LT(onTime(played[1]), onTime(played[2]));
    EXPECT_LT(onTime(played[2]), onTime(played[3]));
    VibrationUtils::StrongVibrate();
    EXPECT_EQ(engine::Vibration::LastPattern(), played[3]) << "the strong call plays the strong pattern";
}

}  // namespace
