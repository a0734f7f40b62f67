// A headless scene at a fixed 1/60 s with a fixed seed, and a way to build a component with its
// authored fields set before it wakes, as the scene file does.
#pragma once
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "engine/Random.h"
#include "engine/Scene.h"
#include "engine/Time.h"

class SceneryFixture : public ::testing::Test {
protected:
    static constexpr float kDt = 1.0f / 60.0f;
    void SetUp() override {
        engine::Time::Reset();
        engine::Random::Seed(42);
    }
    template <class T, class Setup>
    T& Build(const glm::vec3& position, Setup setup, engine::Node** nodeOut = nullptr) {
        scene.BeginBatch();
        engine::Node& node = scene.CreateNode("n");
        node.SetPosition(position);
        T& c = node.AddComponent<T>();
        setup(c, node);
        scene.EndBatch();
        if (nodeOut) *nodeOut = &node;
        return c;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) scene.Step(kDt);
    }
    engine::Scene scene;
};

inline ::testing::AssertionResult Near(const glm::vec3& a, const glm::vec3& b, float eps = 1e-4f) {
    if (glm::all(glm::epsilonEqual(a, b, eps))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}
