// A headless overlay canvas on a 540 x 960 screen with an event system, and pointer helpers
// that post mouse events and run a frame, so widgets are driven as a player would drive them.
#pragma once
#include "engine/Input.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/UI.h"

class UIFixture {
public:
    UIFixture() {
        engine::Time::Reset();
        engine::Input::Reset();
        engine::Screen::SetSize(540, 960);
        scene.BeginBatch();
        scene.CreateNode("EventSystem").AddComponent<engine::EventSystem>();
        canvas = &scene.CreateNode("Canvas");
        canvas->AddComponent<engine::Canvas>();
    }
    ~UIFixture() { engine::Input::Reset(); }

    // Closes the creation batch opened by the constructor and runs the first frame.
    void Build() {
        scene.EndBatch();
        Frame();
    }
    void Frame() { scene.Step(1.0f / 60.0f); }
    void Post(engine::PointerEvent::Kind kind, glm::vec2 p, int finger = 0) {
        engine::PointerEvent e;
        e.kind = kind;
        e.position = p;
        e.finger = finger;
        engine::Input::Post(e);
        Frame();
    }
    void MouseDown(glm::vec2 p) { Post(engine::PointerEvent::Kind::MOUSE_DOWN, p); }
    void MouseUp(glm::vec2 p) { Post(engine::PointerEvent::Kind::MOUSE_UP, p); }

    engine::Scene scene;
    engine::Node* canvas = nullptr;
    // Centre of the screen, where a rectangle at anchored position (0, 0) sits.
    static constexpr glm::vec2 kCentre{270.0f, 480.0f};
};
