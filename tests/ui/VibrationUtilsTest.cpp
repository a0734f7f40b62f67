// Vibration rate limit on the unscaled clock: the strictly-greater test, refused calls that do
// not move the limit, the custom gap, and the unlimited strong vibration.
#include <gtest/gtest.h>

#include "engine/Time.h"
#include "engine/Vibration.h"
#include "ui/VibrationUtils.h"

namespace {

class VibrationUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Time::Reset();
        VibrationUtils::lastVibration = 0.0f;
        base = engine::Vibration::Count();
    }
    // Advances the unscaled clock to t seconds.
    void At(double t) {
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
    At(2.5);
    VibrationUtils::VibrateWithCustomMax(1.0f);
    EXPECT_EQ(Buzzes(), 3);
    At(2.6);
    VibrationUtils::Vibrate(VibrationType::Light);
    EXPECT_EQ(Buzzes(), 3) << "the custom call moved lastVibration";
}

TEST_F(VibrationUtilsTest, EveryTypeGivesTheSameSingleBuzz) {
    double t = 1.0;
    for (int type = 0; type <= 6; ++type) {
        At(t);
        const int before = Buzzes();
        VibrationUtils::Vibrate(static_cast<VibrationType>(type));
        EXPECT_EQ(Buzzes(), before + 1) << type;
        t += 1.0;
    }
}

}  // namespace
