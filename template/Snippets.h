// Plain helper object (not a component) holding UI callbacks that template scenes bind by code.
// It owns no scene state; the scene to reload is always the one currently active.
#pragma once
#include "engine/Ref.h"

namespace engine {
class Node;
}

class Snippets {
public:
    struct EditorReferences {
        engine::Ref<engine::Node> example;
    };

    // Assigned only by Init().
    static inline Snippets* Instance = nullptr;

    EditorReferences references;

    void Init();
    // Reloads the active scene by its name at the end of the frame.
    void CALLBACK_BUTTON_RestartGame();
};
