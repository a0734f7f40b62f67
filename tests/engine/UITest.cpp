// UI layout, ray-casts, the canvas scaler and pointer events, all without a graphics device.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "engine/Input.h"
#include "engine/Registry.h"
#include "engine/SceneFile.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/UI.h"

using namespace engine;

namespace {
// Drives small scenes through layout, ray-casts, scaling and pointer input and compares the
// results with fixed numbers. UIFixture builds a canvas and an event system; its tests add panels,
// post input and then call Scene::Step, which is when the input reaches the elements. Time, Input
// and Screen hold static state that outlives a scene, so tests reset what they rely on. The
// event-system test takes one scene through a chain of changes, and the scene-file test builds its
// scene from JSON instead.
constexpr float kDt = 1.0f / 60.0f;

// Plays two parts: on a button it counts the pointer events that arrive, on a manager node the
// Restart calls made through a click binding.
class PressProbe : public Component, public IPointerDownHandler, public IPointerUpHandler {
public:
    int downs = 0, ups = 0, restarts = 0;
    void OnPointerDown(PointerEventData&) override { ++downs; }
    void OnPointerUp(PointerEventData&) override { ++ups; }
    void Restart() { ++restarts; }
};
// Runs during static initialisation, so the type name and its Restart operation are known before a
// test names them in AddBinding or in scene JSON.
const bool s_probeRegistered = [] {
    ComponentType<PressProbe>("UITestPressProbe").Method("Restart", &PressProbe::Restart);
    return true;
}();

class UIFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Time::Reset();
        Input::Reset();
        // The expected pixel values rest on this size; at scale factor 1 a canvas unit is one
        // pixel.
        Screen::SetSize(1080, 1920);
        canvasNode = &scene.CreateNode("Canvas");
        canvas = &canvasNode->AddComponent<Canvas>();
        canvasNode->AddComponent<UIRect>();
        events = &scene.CreateNode("EventSystem").AddComponent<EventSystem>();
    }
    void TearDown() override { Input::Reset(); }
    // A panel of `size` pixels centred on `centre`, under `parent`.
    Node& Panel(const std::string& name, const glm::vec2& centre, const glm::vec2& size, Node* parent = nullptr) {
        Node& n = scene.CreateNode(name, parent ? parent : canvasNode);
        auto& r = n.AddComponent<UIRect>();
        // With both anchors on the parent's (0, 0) corner the position counts from there and the
        // size delta is the whole size. Centre {500, 500} with size {100, 100} covers 450 to 550
        // on both axes.
        r.SetAnchors({0, 0}, {0, 0});
        r.SetAnchoredPosition(centre);
        r.SetSizeDelta(size);
        // The image is what a ray-cast hits; tests switch it off to take a panel out of the
        // results.
        n.AddComponent<UIImage>();
        return n;
    }
    // Keeps the order of RaycastAll, so one comparison checks both which nodes were hit and which
    // is in front.
    std::vector<std::string> HitNames(const glm::vec2& p) {
        std::vector<RaycastResult> hits;
        events->RaycastAll(p, hits);
        std::vector<std::string> names;
        for (const auto& h : hits) names.push_back(h.node->Name());
        return names;
    }
    Scene scene;
    // These point into scene and are set by SetUp before a test body runs.
    Node* canvasNode;
    Canvas* canvas;
    EventSystem* events;
};
}  // namespace

TEST_F(UIFixture, RectanglesFollowAnchorsPivotScaleAndTheCanvasScale) {
    Node& n = scene.CreateNode("stretch", canvasNode);
    auto& r = n.AddComponent<UIRect>();
    // The anchors span x 0 to 1080 and y 960 to 1920. The size is 1080 - 100 = 980 by 960, and the
    // pivot lies at (540, 1920 - 10), giving x 50 to 1030 and y 950 to 1910.
    r.SetAnchors({0, 0.5f}, {1, 1});
    r.SetSizeDelta({-100, 0});
    r.SetPivot({0.5f, 1});
    r.SetAnchoredPosition({0, -10});
    EXPECT_EQ(r.ScreenRect(), glm::vec4(50, 950, 1030, 1910));
    canvas->SetScaleFactor(2.0f);  // canvas units are two pixels now
    // The canvas is now 540 x 960 units: size 440 x 480, pivot at (270, 950), so 50 to 490 by 470
    // to 950 units, doubled into pixels.
    EXPECT_EQ(r.ScreenRect(), glm::vec4(100, 940, 980, 1900));
    EXPECT_EQ(r.Size(), glm::vec2(440, 480));

    canvas->SetScaleFactor(1.0f);
    Node& child = scene.CreateNode("child", &n);
    auto& c = child.AddComponent<UIRect>();
    c.SetSizeDelta({100, 50});  // centred in its parent
    n.SetLocalScale({0.5f, 0.5f, 1});
    // The parent shrinks towards its pivot (top centre); the child shrinks with it.
    EXPECT_EQ(r.ScreenRect(), glm::vec4(295, 1430, 785, 1910));
    // The shrunken parent's centre is (540, 1670), and the child measures 100 x 50 halved, 50 x
    // 25, around it.
    EXPECT_EQ(c.ScreenRect(), glm::vec4(515, 1657.5f, 565, 1682.5f));
}

TEST_F(UIFixture, RaycastAllHitsFrontToBackAndIgnoresInactiveAndNonTargets) {
    Node& back = Panel("back", {500, 500}, {400, 400});
    Panel("front", {500, 500}, {100, 100});
    Node& child = Panel("child", {0, 0}, {50, 50}, &back);  // drawn after back, before front
    // Panel anchors to the parent's corner; with both anchors in the middle, position zero means
    // the centre of back, (500, 500).
    child.GetComponent<UIRect>()->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    EXPECT_EQ(HitNames({500, 500}), (std::vector<std::string>{"front", "child", "back"}));
    // back covers 300 to 700, front 450 to 550 and child 475 to 525, so this point lies in back
    // alone.
    EXPECT_EQ(HitNames({350, 350}), (std::vector<std::string>{"back"}));
    EXPECT_TRUE(HitNames({10, 10}).empty()) << "a miss";
    EXPECT_FALSE(events->IsPointerOverUI({10, 10}));

    back.SetActive(false);
    EXPECT_EQ(HitNames({500, 500}), (std::vector<std::string>{"front"})) << "inactive subtree ignored";
    back.SetActive(true);
    // Unlike switching the node off, this takes out back's own image and leaves its child
    // hittable.
    back.GetComponent<UIImage>()->SetRaycastTarget(false);
    EXPECT_EQ(HitNames({500, 500}), (std::vector<std::string>{"front", "child"}));
    back.GetComponent<UIImage>()->SetEnabled(false);
    EXPECT_EQ(HitNames({500, 500}), (std::vector<std::string>{"front", "child"}));

    // A canvas sorted above takes precedence over one drawn earlier.
    Node& top = scene.CreateNode("TopCanvas");
    top.AddComponent<Canvas>().SetSortingOrder(5);
    top.AddComponent<UIRect>();
    Node& popup = Panel("popup", {500, 500}, {10, 10}, &top);
    (void)popup;
    EXPECT_EQ(HitNames({500, 500}).front(), "popup");
    // Disabling the canvas component removes its panels from the hits although their nodes stay
    // active.
    canvas->SetEnabled(false);
    EXPECT_EQ(HitNames({500, 500}), (std::vector<std::string>{"popup"}));
}

TEST(CanvasScalerFactor, ThreeMatchModes) {
    struct Case {
        glm::vec2 size;
        int mode;
        float match;
        float factor;
    };
    // The first mode blends the width and height ratios in log space: 2160 x 1920 against this
    // reference gives ratios 2 and 1. For 2160 x 960 they are 2 and 0.5, which tells expand from
    // shrink.
    const glm::vec2 ref(1080, 1920);
    const Case cases[] = {
        {{2160, 3840}, 0, 0.5f, 2.0f},
        {{2160, 1920}, 0, 0.5f, std::sqrt(2.0f)},  // 2^(0.5 * log2 2 + 0.5 * log2 1)
        {{2160, 1920}, 0, 0.0f, 2.0f},               // width only
        {{2160, 1920}, 0, 1.0f, 1.0f},               // height only
        {{2160, 1920}, 0, 7.0f, 1.0f},               // weight clamped to 1
        {{2160, 960}, 1, 0.0f, 0.5f},                // expand: the smaller ratio
        {{2160, 960}, 2, 0.0f, 2.0f},                // shrink: the larger ratio
        {{2160, 960}, 3, 0.0f, 0.0f},                // not a mode
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CanvasScaler::ScreenSizeFactor(c.size, ref, c.mode, c.match), c.factor, 1e-5f)
            << c.size.x << "x" << c.size.y << " mode " << c.mode;
}

namespace {
// A scaler measuring only the camera's viewport, as a derived class may.
class ViewportScaler : public CanvasScaler {
protected:
    // Overrides just the measuring step: on a 2160 x 3840 screen it uses 2160 x 1920, so the
    // ratios are 2 and 1 instead of 2 and 2.
    void HandleScaleWithScreenSize() override {
        const glm::vec2 size(Screen::Width() * 1.0f, Screen::Height() * 0.5f);
        SetScaleFactor(ScreenSizeFactor(size, ReferenceResolution(), GetScreenMatchMode(), MatchWidthOrHeight()));
    }
};
}  // namespace

TEST_F(UIFixture, ScalerAppliesItsFactorAndADerivedStepReplacesIt) {
    Screen::SetSize(2160, 3840);
    auto& scaler = canvasNode->AddComponent<CanvasScaler>();
    scaler.SetReferenceResolution({1080, 1920});
    scaler.SetMatchWidthOrHeight(0.5f);
    // Called directly, so no frame has to pass. Both ratios are 2, and the match weight cannot
    // change the result.
    scaler.Handle();
    EXPECT_NEAR(canvas->ScaleFactor(), 2.0f, 1e-5f);
    scaler.SetEnabled(false);

    Node& other = scene.CreateNode("Other");
    auto& c2 = other.AddComponent<Canvas>();
    auto& derived = other.AddComponent<ViewportScaler>();
    derived.SetReferenceResolution({1080, 1920});
    derived.SetMatchWidthOrHeight(0.5f);
    scene.Step(kDt);  // applied every frame
    // Half of log2 2 plus half of log2 1 is 0.5, and 2^0.5 is the square root of 2; the inherited
    // measuring would give 2.
    EXPECT_NEAR(c2.ScaleFactor(), std::sqrt(2.0f), 1e-5f);
}

TEST_F(UIFixture, PointerDownAndUpGoToTheElementUnderThePointerAndClickRunsBindings) {
    Node& button = Panel("button", {200, 200}, {100, 100});
    auto& probe = button.AddComponent<PressProbe>();
    auto& b = button.AddComponent<Button>();
    Node& manager = scene.CreateNode("Manager");
    auto& target = manager.AddComponent<PressProbe>();
    // The binding finds its target by registered type and operation name, while the listener below
    // is a plain callback; a click has to run both.
    b.OnClick().AddBinding(manager, "UITestPressProbe", "Restart");
    int listened = 0;
    b.OnClick().AddListener([&listened] { ++listened; });
    // A label on the button is hit first but the button's node handles the events.
    Node& label = scene.CreateNode("label", &button);
    label.AddComponent<UIRect>().SetSizeDelta({50, 20});
    label.AddComponent<Text>().SetText("Go");

    // Press and release are posted in separate frames, so the press has been handled before the
    // release arrives.
    auto tap = [this](glm::vec2 down, glm::vec2 up) {
        Input::Post({PointerEvent::Kind::MOUSE_DOWN, down, 0});
        scene.Step(kDt);
        Input::Post({PointerEvent::Kind::MOUSE_UP, up, 0});
        scene.Step(kDt);
    };
    // The button covers 150 to 250, so a pointer that moves 10 pixels between press and release
    // still clicks.
    tap({200, 200}, {210, 200});
    EXPECT_EQ(probe.downs, 1);
    EXPECT_EQ(probe.ups, 1);
    EXPECT_EQ(target.restarts, 1);
    EXPECT_EQ(listened, 1);

    tap({200, 200}, {900, 900});  // released elsewhere: up still goes to the pressed element, no click
    EXPECT_EQ(probe.ups, 2);
    EXPECT_EQ(target.restarts, 1);

    b.SetInteractable(false);
    tap({200, 200}, {200, 200});
    EXPECT_EQ(probe.downs, 3) << "pointer events still arrive";
    EXPECT_EQ(target.restarts, 1) << "a non-interactable button does not click";

    // The release lands on the button, but with no pressed element there is nobody to send it to,
    // so both counts stay at 3.
    tap({900, 900}, {200, 200});  // pressed on nothing
    EXPECT_EQ(probe.downs, 3);
    EXPECT_EQ(probe.ups, 3);
}

TEST_F(UIFixture, InputFieldEditsTypedTextAndEndsOnReturn) {
    Node& n = Panel("field", {300, 300}, {200, 40});
    auto& field = n.AddComponent<InputField>();
    field.SetCharacterLimit(5);
    std::vector<std::string> changes, ends;
    field.OnValueChanged().AddListener([&](const std::string& t) { changes.push_back(t); });
    field.OnEndEdit().AddListener([&](const std::string& t) { ends.push_back(t); });
    // Text typed without focus is dropped, not kept: it does not show up once the field is focused
    // below.
    Input::PostText("ignored");
    scene.Step(kDt);
    EXPECT_EQ(field.GetText(), "") << "not focused";

    Input::Post({PointerEvent::Kind::MOUSE_DOWN, {300, 300}, 0});
    scene.Step(kDt);
    Input::Post({PointerEvent::Kind::MOUSE_UP, {300, 300}, 0});
    scene.Step(kDt);
    EXPECT_TRUE(field.IsFocused());
    // The accented letter takes two bytes, so h, it and two l's make 1 + 2 + 1 + 1 = 5, and "o!"
    // no longer fits.
    Input::PostText("h\xC3\xA9llo!");
    scene.Step(kDt);
    EXPECT_EQ(field.GetText(), "h\xC3\xA9ll") << "limited to five bytes, never half a character";
    // The backspace removes the last l and the newline ends the edit, both within one frame.
    Input::PostText("\b\n");
    scene.Step(kDt);
    EXPECT_EQ(field.GetText(), "h\xC3\xA9l");
    EXPECT_FALSE(field.IsFocused());
    // One change per frame of typing, not one per character.
    EXPECT_EQ(changes, (std::vector<std::string>{"h\xC3\xA9ll", "h\xC3\xA9l"}));
    EXPECT_EQ(ends, (std::vector<std::string>{"h\xC3\xA9l"}));
}

namespace {
// The next content's event system, built a frame ahead of its load.
class EventSystemAhead : public StagedBuild {
public:
    // Returning true reports the build as finished after a single step.
    bool Step(Scene& s) override {
        s.CreateNode("events").AddComponent<EventSystem>();
        return true;
    }
    void Settle(Scene&) override {}
};
}  // namespace

// The current event system is what the running scene's look-up over its components would find,
// through switched-off nodes, disabled and destroyed ones, one built aside for the next load, the
// load itself and a second scene.
TEST(EventSystemCurrent, IsTheFirstOnAnActiveNodeThatTheSceneHolds) {
    Time::Reset();
    Scene scene;
    // The entry has two ways to make the content: a builder for a direct load and a maker of the
    // staged build that PrebuildScene runs.
    scene.AddSceneToList(
        "main", [](Scene& s) { s.CreateNode("events").AddComponent<EventSystem>(); },
        [] { return std::make_unique<EventSystemAhead>(); });
    scene.LoadSceneNow(0);
    Node* loaded = scene.Find("/events");
    Node& holder = scene.CreateNode("holder");
    Node& a = scene.CreateNode("a", &holder);
    EventSystem& ea = a.AddComponent<EventSystem>();
    Node& b = scene.CreateNode("b");
    b.AddComponent<EventSystem>();
    Node& c = scene.CreateNode("c");
    c.AddComponent<EventSystem>();
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* expected;  // the node's name, or null for none
    };
    // The cases build on each other and must stay in this order: "a" returns in the seventh
    // because its parent comes back on, with its component still disabled since the third.
    const Case cases[] = {
        {"the loaded one comes first", [] {}, "events"},
        {"its node switched off", [&] { loaded->SetActive(false); }, "a"},
        {"a disabled one still counts", [&] { ea.SetEnabled(false); }, "a"},
        {"a's parent switched off", [&] { holder.SetActive(false); }, "b"},
        {"b destroyed, not yet freed", [&] { scene.Destroy(b); }, "c"},
        {"b freed at the frame's end", [&] { scene.Step(kDt); }, "c"},
        {"a's parent back on", [&] { holder.SetActive(true); }, "a"},
        {"the next content's built aside", [&] { scene.PrebuildScene(0), scene.Step(kDt), scene.Step(kDt); }, "a"},
        {"the loaded one back on", [&] { loaded->SetActive(true); }, "events"},
        {"all three later ones gone", [&] { scene.Destroy(holder), scene.Destroy(c), loaded->SetActive(false); }, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.change();
        EventSystem* current = EventSystem::Current();
        // The look-up over the scene's components is the reference; the name check then guards
        // against both being wrong alike.
        EXPECT_EQ(current, scene.FindObjectOfType<EventSystem>());
        if (k.expected) {
            ASSERT_NE(current, nullptr);
            EXPECT_EQ(current->GetNode().Name(), k.expected);
        } else {
            EXPECT_EQ(current, nullptr);
        }
    }
    ASSERT_TRUE(scene.PrebuiltReady(0));
    // A Ref turns false once its node is gone, which shows that the load replaced the old content.
    const Ref<Node> old(loaded);
    scene.LoadScene(0);
    scene.Step(kDt);
    EXPECT_FALSE(old);
    ASSERT_NE(EventSystem::Current(), nullptr) << "the one built aside, once adopted";
    EXPECT_EQ(EventSystem::Current(), scene.FindObjectOfType<EventSystem>());
    {
        Scene other;  // the running scene now: the first scene's event system is not its own
        EXPECT_EQ(EventSystem::Current(), nullptr);
        EventSystem& own = other.CreateNode("events").AddComponent<EventSystem>();
        EXPECT_EQ(EventSystem::Current(), &own);
    }
    // Leaving the block destroyed the second scene, and the first is the running one again.
    EXPECT_EQ(EventSystem::Current(), scene.FindObjectOfType<EventSystem>());
}

TEST(UISceneFile, ButtonBindingsLoadAndBadOnesAreRefused) {
    Time::Reset();
    Input::Reset();
    Screen::SetSize(1080, 1920);
    const std::string good = R"({"nodes": [
        {"name": "Manager", "components": [{"type": "UITestPressProbe"}]},
        {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "UIRect"}], "children": [
            {"name": "Restart", "components": [
                {"type": "UIRect", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                {"type": "Image", "color": [1, 0, 0, 1]},
                {"type": "Button", "onClick": [{"node": "/Manager", "component": "UITestPressProbe", "method": "Restart"}]}
            ]}]},
        {"name": "EventSystem", "components": [{"type": "EventSystem"}]}
    ]})";
    Scene scene;
    auto file = SceneFile::Parse(good, "ui.json");
    file->BuildInto(scene);
    Node* restart = scene.Find("Canvas/Restart");
    ASSERT_TRUE(restart);
    ASSERT_EQ(restart->GetComponent<Button>()->OnClick().Bindings().size(), 1u);
    restart->GetComponent<Button>()->OnClick().Invoke();
    EXPECT_EQ(scene.Find("Manager")->GetComponent<PressProbe>()->restarts, 1);

    struct Bad {
        const char* binding;
        const char* reason;
    };
    const Bad bad[] = {
        {R"({"node": "/Manager", "component": "Nope", "method": "Restart"})", "unknown component type 'Nope'"},
        {R"({"node": "/Manager", "component": "UITestPressProbe", "method": "Fly"})", "no operation 'Fly'"},
        {R"({"node": "/Manager", "component": "UITestPressProbe"})", "method"},
    };
    for (const Bad& b : bad) {
        std::string text = good;
        // Must match the text in good character for character; otherwise find returns npos and
        // replace throws std::out_of_range.
        const std::string from = R"({"node": "/Manager", "component": "UITestPressProbe", "method": "Restart"})";
        text.replace(text.find(from), from.size(), b.binding);
        try {
            // The error may come from parsing or from building, so both are in the try; the
            // temporary scene lives to the end of the statement.
            SceneFile::Parse(text, "ui.json")->BuildInto(*std::make_unique<Scene>());
            ADD_FAILURE() << "accepted " << b.binding;
        } catch (const AssetError& e) {
            EXPECT_NE(std::string(e.what()).find(b.reason), std::string::npos) << e.what();
            // The path has to lead to the first onClick entry, so an author can find the faulty
            // binding.
            EXPECT_NE(e.JsonPath().find("onClick/0"), std::string::npos) << e.JsonPath();
        }
    }
}
