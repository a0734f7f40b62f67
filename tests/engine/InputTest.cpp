// Scripted pointer input through the scene's frame start, and the trace text format.
#include <gtest/gtest.h>

#include "engine/Input.h"
#include "engine/Scene.h"
#include "engine/Time.h"

using namespace engine;

namespace {
constexpr float kDt = 1.0f / 60.0f;

// The fields are filled by position in StepAndRead() and in the expected tables, so their order
// matters: three bools swapped among themselves would still compile.
struct FrameState {
    bool down, held, up;
    float x;
};

class InputFixture : public ::testing::Test {
protected:
    // Time and Input are static and shared by all tests. Starting the frame count at zero makes
    // the first Step() frame 1, which the frame numbers in the traces rely on.
    void SetUp() override {
        Time::Reset();
        Input::Reset();
    }
    // Input outlives the fixture, so what a test leaves in it is cleared before other tests run.
    void TearDown() override { Input::Reset(); }
    // Reads after the step, because events are taken in at the frame's start. The down and up
    // edges hold for that one frame, so a second Step() before reading would lose them.
    FrameState StepAndRead() {
        scene.Step(kDt);
        return {Input::GetMouseButtonDown(), Input::GetMouseButton(), Input::GetMouseButtonUp(), Input::MousePosition().x};
    }
    Scene scene;
};
}  // namespace

TEST_F(InputFixture, TraceGivesDownHeldUpOnTheirFrames) {
    auto trace = std::make_shared<PointerTrace>(PointerTrace::Parse(
        "# press on frame 2, drag on 3, release on 5\n"
        "2 down 100 200\n"
        "3 move 130 200\n"
        "5 up 140 210\n"));
    Input::Play(trace);
    // Entry f belongs to frame f + 1. Frame 4 has no event and keeps the button held at x 130;
    // after the release on frame 5 the pointer stays at 140.
    const FrameState want[] = {
        {false, false, false, 0}, {true, true, false, 100}, {false, true, false, 130},
        {false, true, false, 130}, {false, false, true, 140}, {false, false, false, 140},
    };
    for (int f = 0; f < 6; ++f) {
        const FrameState got = StepAndRead();
        EXPECT_EQ(Time::FrameCount(), f + 1);
        EXPECT_EQ(got.down, want[f].down) << "frame " << f + 1;
        EXPECT_EQ(got.held, want[f].held) << "frame " << f + 1;
        EXPECT_EQ(got.up, want[f].up) << "frame " << f + 1;
        EXPECT_FLOAT_EQ(got.x, want[f].x) << "frame " << f + 1;
    }
    EXPECT_EQ(Input::MousePosition().y, 210.0f);
}

// No frame 0 is ever run; a trace that presses there must still press, on the first frame.
TEST_F(InputFixture, TraceEventsOfFrameZeroComeWithTheFirstFrame) {
    // All three events fall into the first frame: the press from frame 0 counts, the last move
    // leaves x at 120, and with no entry remaining the trace is no longer playing.
    Input::Play(std::make_shared<PointerTrace>(PointerTrace::Parse("0 down 100 200\n0 move 110 200\n1 move 120 200\n")));
    const FrameState first = StepAndRead();
    EXPECT_TRUE(first.down);
    EXPECT_TRUE(first.held);
    EXPECT_FLOAT_EQ(first.x, 120.0f);
    EXPECT_FALSE(Input::Playing());
}

TEST_F(InputFixture, PressAndReleaseInOneFrameReportBothEdgesAndEndUp) {
    // Both events wait for the next step and are applied together. The edges record that something
    // happened during the frame, while held describes its end, so a click shorter than a frame is
    // not lost.
    Input::Post({PointerEvent::Kind::MOUSE_DOWN, {5, 5}, 0});
    Input::Post({PointerEvent::Kind::MOUSE_UP, {6, 5}, 0});
    const FrameState got = StepAndRead();
    EXPECT_TRUE(got.down);
    EXPECT_TRUE(got.up);
    EXPECT_FALSE(got.held);
}

TEST_F(InputFixture, MouseGivesNoTouchesButTouchesDriveThePointer) {
    Input::Post({PointerEvent::Kind::MOUSE_DOWN, {5, 5}, 0});
    scene.Step(kDt);
    EXPECT_EQ(Input::TouchCount(), 0);
    Input::Post({PointerEvent::Kind::MOUSE_UP, {5, 5}, 0});
    scene.Step(kDt);

    // The last field is the finger's id, which GetTouch() reports. Its argument is a position in
    // the list instead, here in the order the fingers came down.
    Input::Post({PointerEvent::Kind::TOUCH_DOWN, {10, 20}, 3});
    Input::Post({PointerEvent::Kind::TOUCH_DOWN, {50, 60}, 4});
    scene.Step(kDt);
    ASSERT_EQ(Input::TouchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_TRUE(Input::GetMouseButtonDown());
    EXPECT_EQ(Input::MousePosition().x, 10.0f) << "the first finger is the primary pointer";

    Input::Post({PointerEvent::Kind::TOUCH_MOVE, {15, 20}, 3});
    scene.Step(kDt);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // Finger 3 went from x 10 to 15, which gives 5. Finger 4 had no event this frame and is
    // therefore Stationary.
    EXPECT_EQ(Input::GetTouch(0).deltaPosition.x, 5.0f);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);

    Input::Post({PointerEvent::Kind::TOUCH_UP, {15, 20}, 3});
    scene.Step(kDt);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    // Lifting the primary finger releases the button even though finger 4 is still down.
    EXPECT_TRUE(Input::GetMouseButtonUp());
    scene.Step(kDt);
    EXPECT_EQ(Input::TouchCount(), 1) << "an ended touch is gone the frame after";
}

TEST_F(InputFixture, MultiTouchOffReportsOnlyTheFirstFinger) {
    Input::SetMultiTouchEnabled(false);
    Input::Post({PointerEvent::Kind::TOUCH_DOWN, {10, 20}, 0});
    Input::Post({PointerEvent::Kind::TOUCH_DOWN, {50, 60}, 1});
    // The ignored finger also moves, so the checks cover its later events as well as its press.
    Input::Post({PointerEvent::Kind::TOUCH_MOVE, {70, 60}, 1});
    scene.Step(kDt);
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
    EXPECT_EQ(Input::MousePosition().x, 10.0f) << "a second finger does not move the pointer";
}

TEST_F(InputFixture, RecordedTraceReplaysTheSameFrames) {
    PointerTrace recorded;
    // Input is handed the address of a local trace, so recording is switched off below before that
    // trace goes away.
    Input::Record(&recorded);
    // An empty first frame, so that the press is recorded on frame 2 and a recorder that numbered
    // from its first event would be caught.
    scene.Step(kDt);
    Input::Post({PointerEvent::Kind::MOUSE_DOWN, {1.25f, 2.5f}, 0});
    scene.Step(kDt);
    Input::Post({PointerEvent::Kind::MOUSE_MOVE, {333.333344f, 2.5f}, 0});
    Input::Post({PointerEvent::Kind::TOUCH_DOWN, {7, 8}, 2});
    scene.Step(kDt);
    Input::Record(nullptr);

    // Goes through the text form and back. The position is compared for exact equality, so the
    // text must carry enough digits to restore the same float; nine significant ones suffice.
    const PointerTrace back = PointerTrace::Parse(recorded.ToText());
    ASSERT_EQ(back.Entries().size(), 3u);
    EXPECT_EQ(back.Entries()[0].frame, 2);
    EXPECT_EQ(back.Entries()[1].frame, 3);
    EXPECT_EQ(back.Entries()[1].event.position.x, 333.333344f) << "positions survive the text exactly";
    EXPECT_EQ(back.Entries()[2].event.kind, PointerEvent::Kind::TOUCH_DOWN);
    EXPECT_EQ(back.Entries()[2].event.finger, 2);
}

TEST(PointerTraceParse, RefusesBrokenLinesWithTheirLineNumber) {
    struct Case {
        // A std::string, because two cases contain NUL bytes. They pass their lengths, 26 and 22,
        // since construction from a plain literal would stop at the first NUL.
        std::string text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"1 down 1 2\nx down 1 2\n", 2, "frame 'x'"},
        {"\n\n-3 down 1 2\n", 3, "non-negative"},
        {"5 down 1 2\n4 up 1 2\n", 2, "comes after frame 5"},
        {"1 jump 1 2\n", 1, "unknown event kind 'jump'"},
        {"1 down 1\n", 1, "takes 2 values, found 1"},
        {"1 down 1 2 0\n", 1, "takes 2 values, found 3"},
        {"1 touch-down 1 2\n", 1, "takes 3 values"},
        {"1 move abc 2\n", 1, "x 'abc'"},
        {"1 move 1 nan\n", 1, "y 'nan'"},
        // Found by the trace fuzz target: a finite double beyond float range became infinite.
        {"0 touch-down 1e39 0 0\r\n", 1, "x '1e39'"},
        {"0 move 0 -3.5e38\n", 1, "y '-3.5e38'"},
        // Found by the trace fuzz target: a NUL byte ended the number early, and a lone NUL read as 0.
        {std::string("1 touch-cancel 51 5\0p0u\t\0\n", 26), 1, "y '5"},
        {std::string("1 touch-cancel 51 5\t\0\n", 22), 1, "finger '"},
        {"# c\n1 touch-up 1 2 -1\n", 2, "finger '-1'"},
        {"1 down\n", 1, "takes 2 values, found 0"},
        {"7\n", 1, "missing event kind"},
    };
    for (const Case& c : cases) {
        try {
            PointerTrace::Parse(c.text, "t.trace");
            // Reached when Parse() did not throw. The failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const TraceError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.text;
            const std::string what = e.what();
            // Searching backwards from position 0 can match at the start alone, so this checks
            // that the message begins with the name and line, such as "t.trace:2: ".
            EXPECT_EQ(what.rfind("t.trace:" + std::to_string(c.line) + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
}

TEST(PointerTraceParse, AcceptsCommentsBlankLinesAndEqualFrames) {
    // Two events may share frame 3, since frame numbers must not fall but may repeat. A carriage
    // return before the line end, leading or repeated spaces and a negative coordinate are
    // accepted too.
    const PointerTrace t = PointerTrace::Parse("# header\n\n3 down 1 2\r\n3 up 1 2\n  4   touch-cancel  0.5 -2  9\n");
    ASSERT_EQ(t.Entries().size(), 3u);
    EXPECT_EQ(t.Entries()[2].event.kind, PointerEvent::Kind::TOUCH_CANCEL);
    EXPECT_EQ(t.Entries()[2].event.position.y, -2.0f);
    EXPECT_EQ(t.Entries()[2].event.finger, 9);
}
