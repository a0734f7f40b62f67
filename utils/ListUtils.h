// Bulk destruction of the scene nodes behind a list of components; the list object stays in use.
// Destruction is the scene's deferred one. No ownership of the components here.
#pragma once
#include <vector>

#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/Ref.h"
#include "engine/Scene.h"
#include "utils/Errors.h"

class ListUtils {
public:
    // A null (or destroyed) element stops the walk with NullReferenceError: the nodes before it
    // are already marked for destruction and the list keeps its entries.
    template <class C>
    static void ClearAndDestroy(std::vector<C*>& list) {
        for (C* c : list) DestroyNodeOf(c);
        list.clear();
    }
    template <class C>
    static void ClearAndDestroy(std::vector<engine::Ref<C>>& list) {
        for (const engine::Ref<C>& c : list) DestroyNodeOf(c.Get());
        list.clear();
    }

private:
    static void DestroyNodeOf(engine::Component* c) {
        if (!c) throw NullReferenceError("Object reference not set to an instance of an object.");
        engine::Node& node = c->GetNode();
        node.GetScene().Destroy(node);
    }
};
