// Billboard: forward along (node - camera), world up kept, the camera's move of the same frame seen.
#include "course/LookAtCamera.h"

#include "SceneryFixture.h"
#include "engine/Render.h"

namespace {
// Checks which camera LookAtCamera faces, which node it turns and when in the frame it does so.
// Camera makes the tagged main camera, Build adds the component, and Frames runs the turn before
// the directions are read.
class LookAtCameraTest : public SceneryFixture {
protected:
    engine::Node& Camera(const glm::vec3& p) {
        engine::Node& cam = scene.CreateNode("Main Camera");
        cam.SetTag("MainCamera");
        cam.SetPosition(p);
        cam.AddComponent<engine::Camera>();
        return cam;
    }
};

class MoveEachFrame : public engine::Component {
public:
    // Moves one unit per frame whatever the time step, so the camera's position after n frames is
    // known exactly.
    void Update() override { GetNode().SetPosition(GetNode().Position() + glm::vec3(1, 0, 0)); }
};

TEST_F(LookAtCameraTest, StraightAheadOfTheMainCameraKeepsTheIdentity) {
    // A camera without the tag, made first and far to the side: picking it would turn the node
    // away from +z.
    engine::Node& decoy = scene.CreateNode("Other Camera");
    decoy.SetPosition({50, 0, 0});
    decoy.AddComponent<engine::Camera>();
    Camera({0, 0, 0});
    engine::Node* node = nullptr;
    Build<LookAtCamera>({0, 0, 10}, [](LookAtCamera&, engine::Node&) {}, &node);
    node->SetEulerAngles({0, 40, 0});
    Frames(1);
    EXPECT_TRUE(Near(node->Forward(), {0, 0, 1}));
    EXPECT_TRUE(Near(node->Up(), {0, 1, 0}));
}

TEST_F(LookAtCameraTest, TurnsTheGivenNodeAwayFromTheCameraAfterItMoved) {
    engine::Node& cam = Camera({0, 0, 0});
    cam.AddComponent<MoveEachFrame>();
    engine::Node& label = scene.CreateNode("label");
    label.SetPosition({1, 5, 0});
    Build<LookAtCamera>({0, 0, 0}, [&](LookAtCamera& l, engine::Node&) { l.myTransform = &label; });
    Frames(1);  // camera at (1, 0, 0): the label is straight above it
    // Forward is parallel to world up here, which leaves the roll open, so up is checked only
    // after the next move.
    EXPECT_TRUE(Near(label.Forward(), {0, 1, 0}));
    label.SetPosition({1, 0, -4});
    Frames(1);  // camera at (2, 0, 0)
    EXPECT_TRUE(Near(label.Forward(), glm::normalize(glm::vec3(-1, 0, -4))));
    EXPECT_GT(label.Up().y, 0.99f);
}
}  // namespace
