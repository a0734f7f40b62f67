// The virtual joystick driven by scripted touches and by the mouse: drag, per-frame clamp,
// release, gain, the press remnant after SetDirection, and the created instance.
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "engine/Input.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "ui/BasicTouchJoystick.h"

using namespace engine;
using Kind = PointerEvent::Kind;

namespace {
// One pointer script, played either as a finger or as the primary mouse button.
class Joystick : public ::testing::TestWithParam<bool> {
protected:
    // The clock and the input queue are shared by every test in the program, so both are cleared
    // before the scene exists. One frame then runs with no pointer event, so a script begins on a
    // joystick that has already been stepped.
    void SetUp() override {
        Time::Reset();
        Input::Reset();
        joystick = &scene.CreateNode("Stick").AddComponent<BasicTouchJoystick>();
        scene.Step(kDt);
    }
    void TearDown() override { Input::Reset(); }
    bool Touch() const { return GetParam(); }
    // Posts exactly one event and then steps one frame, so each scripted position is handled in a
    // frame of its own. The clamp tests depend on this, because the limit is applied once per
    // frame.
    void Send(Kind mouse, Kind touch, glm::vec2 p) {
        PointerEvent e;
        e.kind = Touch() ? touch : mouse;
        e.position = p;
        Input::Post(e);
        scene.Step(kDt);
    }
    void Down(glm::vec2 p) { Send(Kind::MOUSE_DOWN, Kind::TOUCH_DOWN, p); }
    void Move(glm::vec2 p) { Send(Kind::MOUSE_MOVE, Kind::TOUCH_MOVE, p); }
    void Up(glm::vec2 p) { Send(Kind::MOUSE_UP, Kind::TOUCH_UP, p); }
    // GetDirection() is the drag offset divided by maxMagnitude. Multiplying it back gives the
    // offset in screen units, which is easier to compare with the scripted positions.
    glm::vec3 Raw() const { return joystick->GetDirection() * joystick->maxMagnitude; }

    static constexpr float kDt = 1.0f / 60.0f;
    Scene scene;
    BasicTouchJoystick* joystick = nullptr;
};

void ExpectNear(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_TRUE(glm::all(glm::epsilonEqual(a, b, 1e-4f))) << a.x << "," << a.y << "," << a.z << " vs " << b.x
                                                          << "," << b.y << "," << b.z;
}
}  // namespace

TEST_P(Joystick, DragIsScaledAndClampedAtMaxMagnitude) {
    Down({100, 100});
    ExpectNear(joystick->GetDirection(), {0, 0, 0});
    // 35 units of drag over a limit of 70 give 0.5.
    Move({135, 100});
    ExpectNear(joystick->GetDirection(), {0.5f, 0, 0});
    // The drag is now 100 units from the press, cut to 70, so the direction has length 1.
    Move({200, 100});
    ExpectNear(joystick->GetDirection(), {1, 0, 0});
    // A frame without movement adds nothing and must not drop the offset that was already built
    // up.
    Move({200, 100});  // no movement
    ExpectNear(joystick->GetDirection(), {1, 0, 0});
}

TEST_P(Joystick, ClampHappensEachFrameSoTheWayBackStartsFromTheLimit) {
    Down({100, 100});
    Move({200, 100});
    // The frame before cut the offset from 100 to 70, so moving back by 100 gives 70 - 100 = -30.
    // An offset measured from the press point would give 0 here.
    Move({100, 100});
    ExpectNear(Raw(), {-30, 0, 0});
}

TEST_P(Joystick, ReleaseResetsOnThatFrame) {
    Down({100, 100});
    Move({130, 140});
    // The offset (30, 40) has length 50, below the limit of 70, so both components come through
    // unchanged.
    ExpectNear(Raw(), {30, 40, 0});
    Up({130, 140});
    ExpectNear(joystick->GetDirection(), {0, 0, 0});
    // The new press is far from the last release. The jump between the two points must not count
    // as a drag.
    Down({300, 300});
    {
        SCOPED_TRACE("after a release nothing is left to keep");
        ExpectNear(joystick->GetDirection(), {0, 0, 0});
    }
}

TEST_P(Joystick, SensibilityScalesTheDrag) {
    joystick->sensibility = 2.0f;
    Down({50, 50});
    // 20 units of movement times a sensibility of 2 make 40, and the direction is 40 / 70.
    Move({50, 70});
    ExpectNear(Raw(), {0, 40, 0});
    ExpectNear(joystick->GetDirection(), {0, 40.0f / 70.0f, 0});
}

TEST_P(Joystick, PressKeepsHalfAUnitOfASetDirection) {
    joystick->SetDirection({3, 9, 4});
    // Only x and z are used: (3, 4) has length 5, so it becomes (0.6, 0.8), and times 70 that is
    // (42, 56).
    ExpectNear(Raw(), {42, 56, 0});
    Down({10, 10});
    // A press shortens the set offset to length 0.5 in the same direction: (0.6, 0.8) * 0.5 =
    // (0.3, 0.4). The drag below is added on top of this remnant.
    ExpectNear(Raw(), {0.3f, 0.4f, 0});
    Move({20, 10});
    ExpectNear(Raw(), {10.3f, 0.4f, 0});
}

INSTANTIATE_TEST_SUITE_P(BasicTouchJoystick, Joystick, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Touch" : "Mouse"; });

TEST(BasicTouchJoystick, SetDirectionMapsTheGroundPlaneOntoTheScreen) {
    Scene scene;
    BasicTouchJoystick& j = scene.CreateNode("J").AddComponent<BasicTouchJoystick>();
    j.SetDirection({3, 9, 4});
    ExpectNear(j.GetDirection() * 70.0f, {42, 56, 0});
    j.SetDirection({0, 5, 0});
    {
        SCOPED_TRACE("y is ignored; a zero plane direction gives zero");
        ExpectNear(j.GetDirection(), {0, 0, 0});
    }
    // A plane vector this short is treated as zero. Normalising it would give a full push to the
    // left.
    j.SetDirection({-1e-7f, 0, 0});
    ExpectNear(j.GetDirection(), {0, 0, 0});
    // Ground z becomes screen y with its sign kept, and the length 2 is normalised away.
    j.SetDirection({0, 0, -2});
    ExpectNear(j.GetDirection(), {0, -1, 0});
    j.Reset();
    ExpectNear(j.GetDirection(), {0, 0, 0});
}

TEST(BasicTouchJoystick, TouchWinsOverTheMouse) {
    Time::Reset();
    Input::Reset();
    Scene scene;
    BasicTouchJoystick& j = scene.CreateNode("J").AddComponent<BasicTouchJoystick>();
    scene.Step(1.0f / 60.0f);
    Input::Post({Kind::TOUCH_DOWN, {100, 100}, 1});
    scene.Step(1.0f / 60.0f);
    Input::Post({Kind::TOUCH_MOVE, {110, 100}, 1});
    Input::Post({Kind::MOUSE_MOVE, {500, 500}, 0});  // a stray mouse move must not count
    // Both moves are handled in this one frame. If the mouse position had counted, the offset
    // would be at its limit of 70 and not at the finger's 10.
    scene.Step(1.0f / 60.0f);
    ExpectNear(j.GetDirection() * 70.0f, {10, 0, 0});
    Input::Post({Kind::TOUCH_CANCEL, {110, 100}, 1});
    scene.Step(1.0f / 60.0f);
    {
        SCOPED_TRACE("a cancelled touch resets");
        ExpectNear(j.GetDirection(), {0, 0, 0});
    }
    Input::Reset();
}

TEST(BasicTouchJoystick, InstanceFindsOrCreatesOne) {
    Scene scene;
    scene.AddSceneToList("level", [](Scene&) {});
    scene.LoadSceneNow(0);
    BasicTouchJoystick& made = BasicTouchJoystick::Instance();
    EXPECT_EQ(&BasicTouchJoystick::Instance(), &made);
    // Each comparison adds 0 or 1, so the sum is the number of roots with that name. It shows that
    // the second Instance() call found the first object and did not create another.
    int named = 0;
    for (Node* root : scene.Roots()) named += root->Name() == "BasicTouchJoystick";
    EXPECT_EQ(named, 1);
    EXPECT_FLOAT_EQ(made.maxMagnitude, 70.0f);
    // The load removes the created object, so the reference taken above must not be used from here
    // on.
    scene.LoadSceneNow(0);
    EXPECT_EQ(scene.Find("/BasicTouchJoystick"), nullptr) << "the created object does not survive a load";

    BasicTouchJoystick& placed = scene.CreateNode("Placed").AddComponent<BasicTouchJoystick>();
    EXPECT_EQ(&BasicTouchJoystick::Instance(), &placed) << "a scene's own joystick is found first";
}
