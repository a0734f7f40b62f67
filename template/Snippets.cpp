// UI callbacks of the app template (see the header).
#include "template/Snippets.h"

#include <string>

#include "engine/Scene.h"

void Snippets::Init() { Instance = this; }

void Snippets::CALLBACK_BUTTON_RestartGame() {
    engine::Scene* scene = engine::Scene::Current();
    if (!scene) return;
    const std::string name = scene->ActiveSceneName();
    scene->LoadScene(name);
}
