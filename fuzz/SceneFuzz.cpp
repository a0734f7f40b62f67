// Fuzz target for the scene loader: parse, validate and build into a scratch scene, then run
// one frame and tear down. A bad file is refused with AssetError; anything else escaping,
// a crash or a sanitizer report is a fault. The probe component carries one field of every
// reader so that mutations reach them all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Registry.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"

using namespace engine;

namespace {
enum class Mode { A, B };

class FuzzProbe : public Component {
public:
    struct Links {
        Ref<Node> Target;
        Ref<FuzzProbe> Peer;
    };
    bool Flag = false;
    int Count = 0;
    float Speed = 0.0f;
    double Precise = 0.0;
    std::string Label;
    glm::vec2 Size{0.0f};
    glm::vec3 Offset{0.0f};
    glm::vec4 Color{0.0f};
    glm::quat Turn{1.0f, 0.0f, 0.0f, 0.0f};
    Mode Kind = Mode::A;
    std::vector<int> Values;
    std::vector<glm::vec4> Colors;
    std::vector<Ref<Node>> Targets;
    const Template* Prefab = nullptr;
    Links References;

    // Instantiating the authored template exercises the template path after the load.
    void Start() override {
        if (Prefab && Count > 0 && Count < 4) {
            for (int i = 0; i < Count; ++i) Scene::Current()->Instantiate(*Prefab);
        }
    }
};

const bool registered = [] {
    ComponentType<FuzzProbe>("FuzzProbe")
        .Field("Flag", &FuzzProbe::Flag)
        .Field("Count", &FuzzProbe::Count)
        .Field("Speed", &FuzzProbe::Speed)
        .Field("Precise", &FuzzProbe::Precise)
        .Field("Label", &FuzzProbe::Label)
        .Field("Size", &FuzzProbe::Size)
        .Field("Offset", &FuzzProbe::Offset)
        .Field("Color", &FuzzProbe::Color)
        .Field("Turn", &FuzzProbe::Turn)
        .Field("Kind", &FuzzProbe::Kind)
        .Field("Values", &FuzzProbe::Values)
        .Field("Colors", &FuzzProbe::Colors)
        .Field("Targets", &FuzzProbe::Targets)
        .Field("Prefab", &FuzzProbe::Prefab)
        .Field("References.Target", &FuzzProbe::References, &FuzzProbe::Links::Target)
        .Field("References.Peer", &FuzzProbe::References, &FuzzProbe::Links::Peer);
    return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)registered;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Layers::Reset();
    try {
        auto file = SceneFile::Parse(text, "fuzz.json");
        Scene scene;
        file->BuildInto(scene);
        scene.Step(1.0f / 60.0f);
    } catch (const AssetError&) {
    }
    return 0;
}
