// The JSON scene format: templates, a node tree with components created by type name from the
// registry, references as paths inside the same file, and named sections that engine services
// read (physics layers...). Errors name the file, the JSON path and the reason.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Registry.h"
#include "engine/Template.h"

namespace engine {

class Scene;
class SceneFile;
class StagedBuild;

// Physics layers by name; index 0 is "Default". A scene file may list more in "layers".
class Layers {
public:
    static int NameToLayer(const std::string& name);  // -1 when unknown
    static const std::string& LayerToName(int layer);
    static int Add(const std::string& name);
    static void Reset();
};

class JsonTemplate : public Template {
public:
    JsonTemplate(const SceneFile& file, std::string name, nlohmann::json node, std::string jsonPath);
    ~JsonTemplate() override;
    Node& Build(Scene& scene, Node* parent) const override;

    // The description resolved once into what building it does: component types, fields and
    // values looked up and every JSON path spelled out a single time, so that filling a pool
    // builds each clone without walking the JSON or composing strings. Built on the first
    // instantiation; a description it cannot resolve is built from the JSON as before.
    struct Recipe;

private:
    const SceneFile& _file;
    nlohmann::json _node;
    std::string _jsonPath;
    mutable std::unique_ptr<const Recipe> _recipe;
    mutable bool _recipeTried = false;
    // Set while this template's subtree is being built: a template that holds itself, directly
    // or through others, is refused instead of recursing until the stack runs out.
    mutable bool _building = false;
};

class SceneFile {
    friend class JsonTemplate;

public:
    SceneFile();
    ~SceneFile();

    using Section = std::function<void(Scene&, const nlohmann::json&, const std::string& fileName)>;
    // A top-level key that a service reads (called before any node is built).
    static void RegisterSection(const std::string& key, Section section);

    // How much of the file Parse checks by building it on a scratch batch. A file whose node list
    // is built into a scene right after loading need not build it twice: with NodesOnFirstBuild
    // the templates are checked at load and the node list by the first BuildInto, which throws the
    // same errors and leaves nothing of a half-built list behind.
    enum class Check { All, NodesOnFirstBuild };

    // Parses and checks the file; templates are built once on a scratch batch to validate them.
    static std::shared_ptr<SceneFile> Load(const std::string& path, Check check = Check::All);
    static std::shared_ptr<SceneFile> Parse(const std::string& text, const std::string& fileName,
                                            Check check = Check::All);

    // Builds the node tree into the scene (sections first). Keeps this file alive while the
    // scene's templates may still be instantiated.
    void BuildInto(Scene& scene) const;
    // The same build in steps, into content a scene holds aside until a load adopts it.
    std::unique_ptr<StagedBuild> StageBuild() const;
    // What the file sets in the scene's services (its sections), the first thing a build does.
    void BuildSections(Scene& scene) const;
    // Checks the file against a scratch scene: every component, field and reference (of the
    // templates alone with Check::NodesOnFirstBuild).
    void Validate(Check check = Check::All) const;

    const std::string& FileName() const { return _fileName; }
    const Template* FindTemplate(const std::string& name) const;

    // Builds one node description (used by templates and the tree).
    Node& BuildNode(Scene& scene, Node* parent, const nlohmann::json& node, const std::string& jsonPath,
                    LoadContext& ctx) const;

private:
    Node& BuildFromRecipe(const JsonTemplate::Recipe& recipe, Scene& scene, Node* parent, LoadContext& ctx) const;

    std::string _fileName;
    nlohmann::json _doc;
    std::unordered_map<std::string, std::unique_ptr<JsonTemplate>> _templates;
    // The node list resolved like a template (null for an entry built from the JSON), once it
    // has been built: a scene reloaded on restart builds it again from these.
    mutable std::vector<std::unique_ptr<const JsonTemplate::Recipe>> _nodeRecipes;
    mutable bool _nodeRecipesTried = false;
    // Nodes being built right now, one per level of children and of template instances.
    mutable int _depth = 0;

public:
    static constexpr int kMaxNodeDepth = 64;
};

// Adds the file to the scene's list, built at the load or ahead of it (Scene::PrebuildScene).
void AddToSceneList(Scene& scene, const std::string& name, std::shared_ptr<const SceneFile> file);

}  // namespace engine
