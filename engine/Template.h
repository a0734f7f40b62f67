// A template (prefab): a description of a subtree that the scene can build any number of times.
// The scene file's templates implement it; tests may implement it in code.
#pragma once
#include <string>

namespace engine {

class Node;
class Scene;

class Template {
public:
    explicit Template(std::string name) : _name(std::move(name)) {}
    virtual ~Template() = default;
    const std::string& Name() const { return _name; }
    // Builds a fresh subtree under parent (a root when null). Called inside a creation batch.
    virtual Node& Build(Scene& scene, Node* parent) const = 0;

private:
    std::string _name;
};

}  // namespace engine
