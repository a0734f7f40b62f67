// Loading of the JSON scene format and the readers of the common field types.
#include "engine/SceneFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <type_traits>
#include <sstream>

#include "engine/Node.h"
#include "engine/Scene.h"

using nlohmann::json;

namespace engine {

// ---------------------------------------------------------------- registry and assets

std::vector<std::unique_ptr<ComponentTypeInfo>>& Registry::Types() {
    // A function-local static is built on the first call, so types can be registered during static
    // initialization without depending on the order of source files. The vector holds pointers, so
    // a ComponentTypeInfo keeps its address when the list grows, and the resolved recipes below
    // may keep plain pointers to it.
    static std::vector<std::unique_ptr<ComponentTypeInfo>> types;
    return types;
}

// A linear search by the name used in the JSON. It returns null when nothing matches, and the
// builders turn that into an error naming the JSON path.
const ComponentTypeInfo* Registry::Find(const std::string& name) {
    for (auto& t : Types())
        if (t->name == name) return t.get();
    return nullptr;
}

// Matches the exact type: a class derived from a registered component is not found under its base.
// When one type is registered under two names, the earlier registration is returned.
const ComponentTypeInfo* Registry::Find(std::type_index type) {
    for (auto& t : Types())
        if (t->type == type) return t.get();
    return nullptr;
}

// Sets the name and the type alone, and the rest of the record is left for the caller to fill in
// through the returned reference. That reference stays valid across later calls, because the list
// stores pointers. A second use of a name throws, as Find could never reach the second entry.
ComponentTypeInfo& Registry::Add(const std::string& name, std::type_index type) {
    for (auto& t : Types())
        if (t->name == name) throw std::logic_error("component type registered twice: " + name);
    Types().push_back(std::make_unique<ComponentTypeInfo>());
    ComponentTypeInfo& info = *Types().back();
    info.name = name;
    info.type = type;
    return info;
}

Component& Registry::Create(const ComponentTypeInfo& info, Node& node) {
    std::unique_ptr<Component> c = info.create();
    // The reference is taken before the pointer is moved away. The move hands over ownership
    // without moving the object, so the reference returned still names the attached component.
    Component& ref = *c;
    node.AttachComponent(std::move(c), info.hooks);
    return ref;
}

// Runs a registered method by name on a component. The result is false when the component's type
// is not registered or has no such method, and true once the method has run. An exception thrown
// by the method passes through.
bool Registry::Call(Component& component, const std::string& method) {
    const ComponentTypeInfo* info = Find(std::type_index(typeid(component)));
    if (!info) return false;
    auto it = info->methods.find(method);
    if (it == info->methods.end()) return false;
    it->second(component);
    return true;
}

const FieldInfo* ComponentTypeInfo::FindField(const std::string& field) const {
    for (const FieldInfo& f : fields)
        if (f.name == field) return &f;
    return nullptr;
}

// Tells whether some field name starts with the prefix and a dot. For "offset" the search text is
// "offset.", so "offset.x" matches while "offsetX" and plain "offset" do not. ReadFields uses this
// to tell a nested group of fields from an unknown key.
bool ComponentTypeInfo::HasRecord(const std::string& prefix) const {
    const std::string p = prefix + ".";
    for (const FieldInfo& f : fields)
        if (f.name.compare(0, p.size(), p) == 0) return true;
    return false;
}

std::unordered_map<std::string, std::shared_ptr<const void>>& Assets::Table() {
    // The values have their type erased to const void. A shared_ptr remembers how to delete the
    // object it was made with, so an entry is still destroyed as its real type.
    static std::unordered_map<std::string, std::shared_ptr<const void>> table;
    return table;
}

namespace {
std::string& AssetsDirValue() {
    // The environment is read once, on the first use of the directory, and later changes to the
    // variable have no effect. A variable that is set but empty counts as unset and gives way to
    // the compiled-in directory. SetDir replaces the value after this initializer has run, so it
    // wins over both.
    static std::string dir = [] {
        const char* env = std::getenv("CROWD_ASSETS_DIR");
        return std::string(env && *env ? env : CROWD_ASSETS_DIR);
    }();
    return dir;
}
}  // namespace

const std::string& Assets::Dir() { return AssetsDirValue(); }
void Assets::SetDir(const std::string& dir) { AssetsDirValue() = dir; }

// ---------------------------------------------------------------- layers

namespace {
std::vector<std::string>& LayerNames() {
    // The position in this list is the layer number. Index 0 is "Default" from the start, and
    // Reset returns to that state.
    static std::vector<std::string> names{"Default"};
    return names;
}
}  // namespace

int Layers::NameToLayer(const std::string& name) {
    auto& names = LayerNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

// A number outside the list, negative ones included, gives an empty string. That string is static,
// so a reference can be returned for it too. A reference to a real name points into the list and
// must not be kept across Add or Reset.
const std::string& Layers::LayerToName(int layer) {
    static const std::string none;
    auto& names = LayerNames();
    return layer >= 0 && static_cast<size_t>(layer) < names.size() ? names[static_cast<size_t>(layer)] : none;
}

// Adding a known name returns its existing number, so several files may declare the same layers.
// This check comes before the size limit, so a full table of 32 still accepts names it holds. New
// names get the next free index, up to 31.
int Layers::Add(const std::string& name) {
    const int existing = NameToLayer(name);
    if (existing >= 0) return existing;
    if (LayerNames().size() >= 32) throw std::length_error("at most 32 layers");
    LayerNames().push_back(name);
    return static_cast<int>(LayerNames().size() - 1);
}

void Layers::Reset() { LayerNames().assign(1, "Default"); }

// ---------------------------------------------------------------- readers

namespace {
std::string TypeName(const json& j) { return j.type_name(); }

// Must not return, and relies on Fail throwing: the readers below convert the value straight after
// their type check, with no branch of their own for the failed case.
[[noreturn]] void WrongType(LoadContext& ctx, const std::string& path, const char* expected, const json& j) {
    ctx.Fail(path, std::string("expected ") + expected + ", got " + TypeName(j));
}

float ReadNumber(const json& j, LoadContext& ctx, const std::string& path) {
    if (!j.is_number()) WrongType(ctx, path, "a number", j);
    return j.get<float>();
}

template <int N, class V>
void ReadVector(V& out, const json& j, LoadContext& ctx, const std::string& path) {
    // The length must match exactly, so a vec3 given two or four numbers is refused instead of
    // being padded or cut. The message gives the length for an array and the JSON type for
    // anything else.
    if (!j.is_array() || j.size() != N)
        ctx.Fail(path, "expected an array of " + std::to_string(N) + " numbers, got " +
                           (j.is_array() ? "an array of " + std::to_string(j.size()) : TypeName(j)));
    // The element's path is spelled out for its error only: every restart rebuilds thousands of
    // these, and a string built per number was a tenth of the rebuild.
    for (int i = 0; i < N; ++i) {
        const json& item = j[static_cast<size_t>(i)];
        if (!item.is_number()) WrongType(ctx, path + "/" + std::to_string(i), "a number", item);
        out[i] = item.get<float>();
    }
}
}  // namespace

void FieldIO<bool>::Read(bool& out, const json& j, LoadContext& ctx, const std::string& path) {
    if (!j.is_boolean()) WrongType(ctx, path, "a boolean", j);
    out = j.get<bool>();
}
void FieldIO<int>::Read(int& out, const json& j, LoadContext& ctx, const std::string& path) {
    // A number written as 2.0 is a floating-point value to the parser and is refused here, even
    // though it is whole.
    if (!j.is_number_integer()) WrongType(ctx, path, "an integer", j);
    const auto v = j.get<int64_t>();
    // The value is read into 64 bits first so that it can be compared before narrowing: 3000000000
    // fits there, is above INT32_MAX and fails, where a direct conversion to int would change it
    // silently.
    if (v < INT32_MIN || v > INT32_MAX) ctx.Fail(path, "integer out of range");
    out = static_cast<int>(v);
}
void FieldIO<float>::Read(float& out, const json& j, LoadContext& ctx, const std::string& path) {
    out = ReadNumber(j, ctx, path);
}
void FieldIO<double>::Read(double& out, const json& j, LoadContext& ctx, const std::string& path) {
    if (!j.is_number()) WrongType(ctx, path, "a number", j);
    out = j.get<double>();
}
void FieldIO<std::string>::Read(std::string& out, const json& j, LoadContext& ctx, const std::string& path) {
    if (!j.is_string()) WrongType(ctx, path, "a string", j);
    out = j.get<std::string>();
}
void FieldIO<glm::vec2>::Read(glm::vec2& out, const json& j, LoadContext& ctx, const std::string& path) {
    ReadVector<2>(out, j, ctx, path);
}
void FieldIO<glm::vec3>::Read(glm::vec3& out, const json& j, LoadContext& ctx, const std::string& path) {
    ReadVector<3>(out, j, ctx, path);
}
void FieldIO<glm::vec4>::Read(glm::vec4& out, const json& j, LoadContext& ctx, const std::string& path) {
    ReadVector<4>(out, j, ctx, path);
}
void FieldIO<glm::quat>::Read(glm::quat& out, const json& j, LoadContext& ctx, const std::string& path) {
    // Rotations are authored as three Euler angles, not as four quaternion components, so an array
    // of four numbers is refused by the length check.
    glm::vec3 euler;
    ReadVector<3>(euler, j, ctx, path);
    out = EulerToQuat(euler);
}

namespace detail {
size_t ArraySize(const json& j, LoadContext& ctx, const std::string& path) {
    if (!j.is_array()) WrongType(ctx, path, "an array", j);
    return j.size();
}
// The JSON library does not check the bounds of a const array access, so the index must be below
// the size ArraySize returned for the same value.
const json& ArrayItem(const json& j, size_t i) { return j[i]; }

void ReadNodePath(const json& j, LoadContext& ctx, const std::string& path,
                  std::function<void(Node*, const std::string&)> set) {
    // Null means no node. It is applied at once, since nothing has to be looked up, and it never
    // reaches the deferred part.
    if (j.is_null()) {
        set(nullptr, "");
        return;
    }
    if (!j.is_string()) WrongType(ctx, path, "a node path", j);
    const std::string where = j.get<std::string>();
    LoadContext* context = &ctx;
    // The lookup waits for RunFixups, because the path may name a node that is built later. The
    // strings are copied into the closure, as the caller's may be gone by then. The context is
    // held by pointer and has to live until its fixups have run.
    ctx.Defer([context, where, path, set = std::move(set)] {
        Node* node = context->ResolveNode(where);
        if (!node) {
            // A template validated by itself has no real scene around it, so a path from the scene
            // root may have nothing to find yet. The reference is then left as it was. A relative
            // path is not excused, because it must resolve inside the template.
            if (!where.empty() && where[0] == '/' && context->Validating()) return;
            context->Fail(path, "no node at '" + where + "'");
        }
        set(node, where);
    });
}

void FailMissingComponent(LoadContext& ctx, const std::string& jsonPath, const std::string& nodePath,
                          std::type_index type) {
    // The error uses the registered name of the type, the one an author writes in the JSON, and
    // falls back to the language's own type name when the type is not registered.
    const ComponentTypeInfo* info = Registry::Find(type);
    ctx.Fail(jsonPath, "node '" + nodePath + "' has no " + (info ? info->name : std::string(type.name())));
}
}  // namespace detail

void FieldIO<Ref<Node>>::Read(Ref<Node>& out, const json& j, LoadContext& ctx, const std::string& path) {
    // The closure writes through this address when the fixups run, so the field must not move or
    // be destroyed between reading and RunFixups. Components qualify because they are created on
    // the heap and attached by pointer.
    Ref<Node>* target = &out;
    detail::ReadNodePath(j, ctx, path, [target](Node* node, const std::string&) { *target = Ref<Node>(node); });
}

void FieldIO<const Template*>::Read(const Template*& out, const json& j, LoadContext& ctx, const std::string& path) {
    if (j.is_null()) {
        out = nullptr;
        return;
    }
    if (!j.is_string()) WrongType(ctx, path, "a template name", j);
    std::string name = j.get<std::string>();
    // The leading '@' is optional, so "@enemy" and "enemy" name the same template. Only one is
    // removed. The lookup is immediate, unlike a node reference, because Parse enters all
    // templates in the table before it builds anything.
    if (!name.empty() && name[0] == '@') name.erase(0, 1);
    out = ctx.FindTemplate(name);
    if (!out) ctx.Fail(path, "no template named '" + name + "'");
}

// ---------------------------------------------------------------- building

namespace {
std::unordered_map<std::string, SceneFile::Section>& Sections() {
    static std::unordered_map<std::string, SceneFile::Section> sections;
    return sections;
}

// The unit being built: the scene tree, or one template instance.
class UnitContext : public LoadContext {
public:
    UnitContext(const SceneFile& file, Scene& scene, bool isTemplate, bool validating)
        : _file(file), _scene(scene), _isTemplate(isTemplate), _validating(validating) {}
    const std::string& FileName() const override { return _file.FileName(); }
    void Defer(std::function<void()> fixup) override { _fixups.push_back(std::move(fixup)); }
    // An empty path names nothing. A path starting with '/' is looked up in the whole scene, and
    // so is any path in the scene's own node list. Within a template other paths start at the
    // instance's root, with "." for the root itself, so two clones of one template each refer to
    // their own nodes.
    Node* ResolveNode(const std::string& path) const override {
        if (path.empty()) return nullptr;
        if (path[0] == '/') return _scene.Find(path);
        if (!_isTemplate) return _scene.Find(path);
        if (!root) return nullptr;
        return path == "." ? root : root->Find(path);
    }
    const Template* FindTemplate(const std::string& name) const override { return _file.FindTemplate(name); }
    bool Validating() const override { return _validating; }
    // Runs the fixups in the order they were deferred and then drops them, so a second call does
    // nothing. If one throws, those after it are not run.
    void RunFixups() {
        for (size_t i = 0; i < _fixups.size(); ++i) _fixups[i]();
        _fixups.clear();
    }
    // The first node built for this unit. The builders set it when it is null, so children built
    // with the same context leave it alone, and relative paths in a template start from it.
    Node* root = nullptr;

private:
    const SceneFile& _file;
    Scene& _scene;
    bool _isTemplate;
    bool _validating;
    std::vector<std::function<void()>> _fixups;
};

// Both BuildNode and ResolveNode refuse keys that are not listed here. A new key has to be added
// to this list and handled by both ways of building, or the recipe and the JSON build would give
// different nodes.
const char* const kNodeKeys[] = {"name", "tag", "layer", "active", "position", "rotation", "scale",
                                 "dontDestroyOnLoad", "components", "children", "template", "overrides"};

void ReadFields(Component& c, const ComponentTypeInfo& info, const json& obj, const std::string& prefix,
                const std::string& jsonPath, LoadContext& ctx) {
    // A nested object is flattened into dotted names: {"offset": {"x": 1}} is looked up as the
    // field "offset.x" while its error path reads ".../offset/x". The JSON object keeps its keys
    // sorted, so the readers run in key order and not in the order the author wrote them.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        // "type" is reserved at the top level of a component object, where it selects the
        // component. Inside a nested object it is an ordinary field name.
        if (prefix.empty() && it.key() == "type") continue;
        const std::string field = prefix + it.key();
        const std::string path = jsonPath + "/" + it.key();
        // The full name is tried before the record, so a field whose reader takes a whole object
        // receives that object undivided.
        if (const FieldInfo* f = info.FindField(field)) {
            f->read(c, it.value(), ctx, path);
        } else if (it.value().is_object() && info.HasRecord(field)) {
            ReadFields(c, info, it.value(), field + ".", path, ctx);
        } else {
            ctx.Fail(path, "unknown field '" + field + "' of " + info.name);
        }
    }
}

// Keys that are absent leave the node untouched. This matters for a template instance, which keeps
// the template's tag, layer and transform unless the instance states its own. The name and the
// active flag are handled by BuildNode, because they belong to other moments of the build.
void ApplyNodeHeader(Node& node, const json& obj, const std::string& jsonPath, LoadContext& ctx) {
    if (auto it = obj.find("tag"); it != obj.end()) {
        std::string tag;
        FieldIO<std::string>::Read(tag, *it, ctx, jsonPath + "/tag");
        node.SetTag(tag);
    }
    if (auto it = obj.find("layer"); it != obj.end()) {
        std::string layer;
        FieldIO<std::string>::Read(layer, *it, ctx, jsonPath + "/layer");
        const int index = Layers::NameToLayer(layer);
        if (index < 0) ctx.Fail(jsonPath + "/layer", "unknown layer '" + layer + "'");
        node.SetLayer(index);
    }
    if (auto it = obj.find("position"); it != obj.end()) {
        glm::vec3 p;
        FieldIO<glm::vec3>::Read(p, *it, ctx, jsonPath + "/position");
        node.SetLocalPosition(p);
    }
    if (auto it = obj.find("rotation"); it != obj.end()) {
        glm::quat q;
        FieldIO<glm::quat>::Read(q, *it, ctx, jsonPath + "/rotation");
        node.SetLocalRotation(q);
    }
    if (auto it = obj.find("scale"); it != obj.end()) {
        glm::vec3 s;
        // A single number scales all axes alike: 2 becomes (2, 2, 2).
        if (it->is_number()) {
            s = glm::vec3(it->get<float>());
        } else {
            FieldIO<glm::vec3>::Read(s, *it, ctx, jsonPath + "/scale");
        }
        node.SetLocalScale(s);
    }
    if (auto it = obj.find("dontDestroyOnLoad"); it != obj.end()) {
        bool keep = false;
        FieldIO<bool>::Read(keep, *it, ctx, jsonPath + "/dontDestroyOnLoad");
        node.SetDontDestroyOnLoad(keep);
    }
}
// Deeper JSON than any scene needs is refused before anything copies or walks the document
// recursively (copying a template's description recurses once per level).
constexpr size_t kMaxJsonDepth = 256;

void CheckJsonDepth(const json& doc, const std::string& fileName) {
    struct Frame {
        const json* value;
        json::const_iterator next;
    };
    // The walk keeps its own stack, so checking a very deep document does not itself recurse. Each
    // frame is an array or object still open, together with the child to visit next. Scalars never
    // get a frame and do not count as a level.
    std::vector<Frame> stack;
    if (doc.is_structured()) stack.push_back({&doc, doc.cbegin()});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.value->cend()) {
            stack.pop_back();
            continue;
        }
        const json& child = *top.next;
        // Advanced before the child is pushed, because the push may reallocate the stack and leave
        // the reference to the top frame dangling.
        ++top.next;
        if (!child.is_structured()) continue;
        // The top-level value occupies the first frame, so with 256 containers open the next one
        // inside them would be the 257th level and is refused.
        if (stack.size() >= kMaxJsonDepth) {
            std::string path;
            for (const Frame& f : stack) {
                // Each frame's iterator has already moved past the child being entered, so one
                // step back gives that child. Joining its key or index over all frames gives a
                // path such as "/nodes/0/children/2".
                const auto at = std::prev(f.next);
                path += "/" + (f.value->is_object() ? at.key()
                                                    : std::to_string(std::distance(f.value->cbegin(), at)));
            }
            throw AssetError(fileName, path,
                             "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
        }
        stack.push_back({&child, child.cbegin()});
    }
}
}  // namespace


// ---------------------------------------------------------------- templates

// One field write: the reader, the authored value (inside the template's own JSON, which never
// changes) and the path an error names.
struct FieldStep {
    // Points into the type's registered fields, so those must stay in place while a recipe exists.
    // The value pointer likewise needs its JSON to stay put: a template's recipe points into the
    // template's own copy, and the recipes of the node list point into the file's document.
    const FieldInfo* field;
    const json* value;
    std::string path;
};

struct ComponentStep {
    const ComponentTypeInfo* info;
    std::vector<FieldStep> fields;
    std::string path;
};

// A node description resolved: the same steps BuildNode takes, in the same order.
struct JsonTemplate::Recipe {
    std::string path;
    std::string name = "Node";
    // Separates an authored name from the default. An instance without a name of its own keeps the
    // one its template gave it, instead of being renamed to "Node".
    bool named = false;
    const Template* instanceOf = nullptr;
    std::vector<ComponentStep> overrides;  // fields written into the instance's root components
    // An empty optional here or below means that the key was absent, and the build then leaves
    // that property alone.
    std::optional<std::string> tag;
    // Kept as a name and looked up at each build, since the layer table can be reset or extended
    // between two builds and a stored number could then mean another layer.
    std::optional<std::string> layer;
    std::string layerPath;
    std::optional<glm::vec3> position;
    std::optional<glm::quat> rotation;
    std::optional<glm::vec3> scale;
    std::optional<bool> dontDestroyOnLoad;
    std::vector<ComponentStep> components;
    std::vector<Recipe> children;
    std::optional<bool> active;
};

namespace {
// Resolves the fields of one component object as ReadFields walks them; false for anything it
// would refuse, so that the JSON build reports it.
bool ResolveFields(std::vector<FieldStep>& out, const ComponentTypeInfo& info, const json& obj,
                   const std::string& prefix, const std::string& jsonPath) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (prefix.empty() && it.key() == "type") continue;
        const std::string field = prefix + it.key();
        const std::string path = jsonPath + "/" + it.key();
        if (const FieldInfo* f = info.FindField(field)) {
            // The key is settled here, but the value is not read. Its reader runs at each build
            // and reports a wrong type with the path stored here. Reading early would not work for
            // node references, which differ from clone to clone.
            out.push_back({f, &it.value(), path});
        } else if (it.value().is_object() && info.HasRecord(field)) {
            if (!ResolveFields(out, info, it.value(), field + ".", path)) return false;
        } else {
            return false;
        }
    }
    return true;
}

template <class T>
bool ResolveValue(std::optional<T>& out, const json& obj, const char* key) {
    auto it = obj.find(key);
    // An absent key is a success that leaves the optional empty. False is kept for a value of the
    // wrong kind, which sends the whole description back to the JSON build.
    if (it == obj.end()) return true;
    try {
        T value{};
        if constexpr (std::is_same_v<T, glm::vec3>) {
            if (it->is_number()) {  // a uniform scale
                out = glm::vec3(it->get<float>());
                return true;
            }
        }
        if constexpr (std::is_same_v<T, glm::quat>) {
            glm::vec3 euler;
            if (!it->is_array() || it->size() != 3) return false;
            for (size_t i = 0; i < 3; ++i) {
                if (!(*it)[i].is_number()) return false;
                euler[static_cast<int>(i)] = (*it)[i].get<float>();
            }
            value = EulerToQuat(euler);
        } else if constexpr (std::is_same_v<T, glm::vec3>) {
            if (!it->is_array() || it->size() != 3) return false;
            for (size_t i = 0; i < 3; ++i) {
                if (!(*it)[i].is_number()) return false;
                value[static_cast<int>(i)] = (*it)[i].get<float>();
            }
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!it->is_boolean()) return false;
            value = it->get<bool>();
        } else {
            if (!it->is_string()) return false;
            value = it->get<std::string>();
        }
        out = std::move(value);
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

// Turns a node description into a recipe without touching a scene. On false the recipe may be half
// filled and is to be thrown away, as both callers do. The depth counts nesting within this one
// description; levels added by template instances are known only during a build and are counted
// there.
bool ResolveNode(JsonTemplate::Recipe& r, const SceneFile& file, const json& obj, const std::string& jsonPath,
                 int depth) {
    if (depth >= SceneFile::kMaxNodeDepth || !obj.is_object()) return false;
    r.path = jsonPath;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool known = false;
        for (const char* k : kNodeKeys) known = known || it.key() == k;
        if (!known) return false;
    }
    if (auto it = obj.find("name"); it != obj.end()) {
        if (!it->is_string()) return false;
        r.name = it->get<std::string>();
        r.named = true;
    }
    if (auto it = obj.find("template"); it != obj.end()) {
        if (!it->is_string()) return false;
        std::string tplName = it->get<std::string>();
        if (!tplName.empty() && tplName[0] == '@') tplName.erase(0, 1);
        // The template is referenced, not expanded into this recipe. Building the node calls its
        // Build, so the instance gets its own context and its relative paths keep starting at its
        // own root.
        r.instanceOf = file.FindTemplate(tplName);
        if (!r.instanceOf) return false;
        if (auto ov = obj.find("overrides"); ov != obj.end()) {
            if (!ov->is_object()) return false;
            for (auto o = ov->begin(); o != ov->end(); ++o) {
                const ComponentTypeInfo* info = Registry::Find(o.key());
                if (!info || !o->is_object()) return false;
                ComponentStep& step = r.overrides.emplace_back();
                step.info = info;
                step.path = jsonPath + "/overrides/" + o.key();
                if (!ResolveFields(step.fields, *info, *o, "", step.path)) return false;
            }
        }
    } else if (obj.count("overrides")) {
        return false;
    }
    if (!ResolveValue(r.tag, obj, "tag") || !ResolveValue(r.layer, obj, "layer") ||
        !ResolveValue(r.position, obj, "position") || !ResolveValue(r.rotation, obj, "rotation") ||
        !ResolveValue(r.scale, obj, "scale") || !ResolveValue(r.dontDestroyOnLoad, obj, "dontDestroyOnLoad") ||
        !ResolveValue(r.active, obj, "active"))
        return false;
    r.layerPath = jsonPath + "/layer";
    if (auto it = obj.find("components"); it != obj.end()) {
        if (!it->is_array()) return false;
        for (size_t i = 0; i < it->size(); ++i) {
            const json& c = (*it)[i];
            if (!c.is_object()) return false;
            auto type = c.find("type");
            if (type == c.end() || !type->is_string()) return false;
            const ComponentTypeInfo* info = Registry::Find(type->get<std::string>());
            if (!info) return false;
            ComponentStep& step = r.components.emplace_back();
            step.info = info;
            step.path = jsonPath + "/components/" + std::to_string(i);
            if (!ResolveFields(step.fields, *info, c, "", step.path)) return false;
        }
    }
    if (auto it = obj.find("children"); it != obj.end()) {
        if (!it->is_array()) return false;
        // Sized before any child is resolved, so the reference handed to each recursive call stays
        // valid while its siblings are filled in.
        r.children.resize(it->size());
        for (size_t i = 0; i < it->size(); ++i)
            if (!ResolveNode(r.children[i], file, (*it)[i], jsonPath + "/children/" + std::to_string(i), depth + 1))
                return false;
    }
    return true;
}

void WriteFields(Component& c, const std::vector<FieldStep>& fields, LoadContext& ctx) {
    for (const FieldStep& f : fields) f.field->read(c, *f.value, ctx, f.path);
}
}  // namespace

JsonTemplate::JsonTemplate(const SceneFile& file, std::string name, json node, std::string jsonPath)
    : Template(std::move(name)), _file(file), _node(std::move(node)), _jsonPath(std::move(jsonPath)) {}

// Defined here and not in the class, because destroying the recipe needs the complete Recipe type,
// which this file defines.
JsonTemplate::~JsonTemplate() = default;

Node& JsonTemplate::Build(Scene& scene, Node* parent) const {
    // The flag is still set when a template is reached again from inside its own build, directly
    // or through others: A holding an instance of B that holds an instance of A stops at the
    // second A. The throw comes before the guard exists, so the flag stays set until the outer
    // build unwinds.
    if (_building) throw AssetError(_file.FileName(), _jsonPath, "template '" + Name() + "' contains itself");
    // Clears the flag on an exception as well. Otherwise one failed build would make each later
    // build of this template report that it contains itself.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{_building};
    _building = true;
    // Resolving is tried once, at the first build. If it fails, the recipe stays null and this and
    // later builds go through BuildNode, which raises the error with its path if the description
    // is at fault.
    if (!_recipeTried) {
        _recipeTried = true;
        auto recipe = std::make_unique<Recipe>();
        if (ResolveNode(*recipe, _file, _node, _jsonPath, 0)) _recipe = std::move(recipe);
    }
    UnitContext ctx(_file, scene, true, false);
    Node& root = _recipe ? _file.BuildFromRecipe(*_recipe, scene, parent, ctx)
                         : _file.BuildNode(scene, parent, _node, _jsonPath, ctx);
    // Runs after the whole subtree exists, so a component may refer to a sibling that comes later.
    // It also runs before returning, so an enclosing build receives an instance whose references
    // are already set.
    ctx.RunFixups();
    return root;
}

// BuildNode's steps from the resolved description, with the same checks where they depend on
// the scene at hand (nesting depth, the instance's root components, component rules).
Node& SceneFile::BuildFromRecipe(const JsonTemplate::Recipe& r, Scene& scene, Node* parent, LoadContext& ctx) const {
    // The parameter has the base type, but it must really be a UnitContext, since the root is
    // stored there.
    UnitContext& unit = static_cast<UnitContext&>(ctx);
    // The counter belongs to the file, not to one build. An instance's Build comes back to the
    // same file, so a chain of templates adds up: an instance placed as a child of a root node has
    // its own root at level 3, after the root and the node that instances it.
    int& depthNow = _depth;
    if (depthNow >= SceneFile::kMaxNodeDepth)
        ctx.Fail(r.path, "nodes nested more than " + std::to_string(SceneFile::kMaxNodeDepth) +
                             " deep (each template instance counts as a level)");
    // The increment yields the counter itself, so the struct refers to it and lowers it again on
    // every way out, a throw included. A level left behind would shrink the limit for later
    // builds.
    struct Depth {
        int& depth;
        ~Depth() { --depth; }
    } depth{++depthNow};

    Node* node = nullptr;
    if (r.instanceOf) {
        // The template is built first, and everything else this node states is laid over it: name,
        // overrides, header, then further components and children.
        node = &r.instanceOf->Build(scene, parent);
        if (r.named) node->SetName(r.name);
        for (const ComponentStep& o : r.overrides) {
            Component* target = nullptr;
            // The loop does not stop at a match, so with two components of the same type on the
            // root the override goes to the last one.
            for (Component* c : node->Components())
                if (std::type_index(typeid(*c)) == o.info->type) target = c;
            if (!target) ctx.Fail(o.path, "the template has no " + o.info->name + " on its root");
            WriteFields(*target, o.fields, ctx);
        }
    } else {
        node = &scene.CreateNode(r.name, parent);
    }
    if (!unit.root) unit.root = node;
    if (r.tag) node->SetTag(*r.tag);
    if (r.layer) {
        const int index = Layers::NameToLayer(*r.layer);
        if (index < 0) ctx.Fail(r.layerPath, "unknown layer '" + *r.layer + "'");
        node->SetLayer(index);
    }
    if (r.position) node->SetLocalPosition(*r.position);
    if (r.rotation) node->SetLocalRotation(*r.rotation);
    if (r.scale) node->SetLocalScale(*r.scale);
    if (r.dontDestroyOnLoad) node->SetDontDestroyOnLoad(*r.dontDestroyOnLoad);

    // The components with a rule, kept for their check once the children are built: on the
    // stack for the few a node has, so that a clone takes nothing from the heap for it.
    constexpr size_t kFew = 8;
    // Left uninitialized on purpose of the loops below: an entry is written when its component is
    // created and is not read before that. Up to eight components fit here, and a ninth moves the
    // whole list to the vector.
    Component* few[kFew];
    std::vector<Component*> many;
    if (r.components.size() > kFew) many.resize(r.components.size());
    Component** made = r.components.size() > kFew ? many.data() : few;
    // A clone's list is taken once, not grown a component at a time.
    node->ReserveComponents(node->Components().size() + r.components.size());
    for (size_t i = 0; i < r.components.size(); ++i) {
        const ComponentStep& c = r.components[i];
        made[i] = &Registry::Create(*c.info, *node);
        WriteFields(*made[i], c.fields, ctx);
    }
    for (const JsonTemplate::Recipe& child : r.children) BuildFromRecipe(child, scene, node, ctx);
    for (size_t i = 0; i < r.components.size(); ++i) {
        const ComponentStep& c = r.components[i];
        if (c.info->check) c.info->check(*made[i], ctx, c.path);
    }
    // Comes last, as in BuildNode, so the node is switched with its components and children
    // already in place.
    if (r.active) node->SetActive(*r.active);
    return *node;
}

SceneFile::SceneFile() = default;
SceneFile::~SceneFile() = default;

// Registering a key again replaces the earlier handler. A section has to be registered before a
// file using it is parsed, since Parse refuses keys it does not know.
void SceneFile::RegisterSection(const std::string& key, Section section) { Sections()[key] = std::move(section); }

// Binary mode passes the bytes to the parser unchanged. The path also serves as the file name in
// later errors. An empty file yields empty text, which Parse reports as a syntax error.
std::shared_ptr<SceneFile> SceneFile::Load(const std::string& path, Check check) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AssetError(path, "", "cannot open the file");
    std::stringstream buffer;
    buffer << in.rdbuf();
    return Parse(buffer.str(), path, check);
}

std::shared_ptr<SceneFile> SceneFile::Parse(const std::string& text, const std::string& fileName, Check check) {
    auto file = std::make_shared<SceneFile>();
    file->_fileName = fileName;
    try {
        file->_doc = json::parse(text);
    } catch (const json::parse_error& e) {
        throw AssetError(fileName, "", std::string("syntax error: ") + e.what());
    } catch (const json::out_of_range& e) {
        // A number beyond the range of a double ("1e999") is refused by the parser this way.
        throw AssetError(fileName, "", std::string("number out of range: ") + e.what());
    }
    const json& doc = file->_doc;
    CheckJsonDepth(doc, fileName);
    if (!doc.is_object()) throw AssetError(fileName, "", "expected an object at the top level");
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        if (key == "templates" || key == "nodes" || key == "layers") continue;
        // A misspelled top-level key would otherwise be ignored in silence, and its content would
        // be missing without a message.
        if (Sections().count(key) == 0) throw AssetError(fileName, "/" + key, "unknown section '" + key + "'");
    }
    if (auto it = doc.find("layers"); it != doc.end()) {
        if (!it->is_array()) throw AssetError(fileName, "/layers", "expected an array of layer names");
        for (size_t i = 0; i < it->size(); ++i) {
            if (!(*it)[i].is_string())
                throw AssetError(fileName, "/layers/" + std::to_string(i), "expected a layer name");
            try {
                // Layers are entered before Validate, because building a node looks its layer name
                // up. The table is shared by the whole process, so names from files loaded earlier
                // count towards the 32, while a name already there takes no new slot.
                Layers::Add((*it)[i].get<std::string>());
            } catch (const std::length_error&) {
                throw AssetError(fileName, "/layers/" + std::to_string(i), "at most 32 layers");
            }
        }
    }
    if (auto it = doc.find("templates"); it != doc.end()) {
        if (!it->is_object()) throw AssetError(fileName, "/templates", "expected an object of templates");
        for (auto t = it->begin(); t != it->end(); ++t) {
            if (!t->is_object()) throw AssetError(fileName, "/templates/" + t.key(), "expected a node object");
            // Each template gets its own copy of its JSON and a reference to the file, which is on
            // the heap and does not move. The complete table is filled before anything is built,
            // so templates may name one another in any order.
            file->_templates[t.key()] =
                std::make_unique<JsonTemplate>(*file, t.key(), t.value(), "/templates/" + t.key());
        }
    }
    if (auto it = doc.find("nodes"); it != doc.end() && !it->is_array())
        throw AssetError(fileName, "/nodes", "expected an array of nodes");
    file->Validate(check);
    return file;
}

const Template* SceneFile::FindTemplate(const std::string& name) const {
    auto it = _templates.find(name);
    return it == _templates.end() ? nullptr : it->second.get();
}

// Builds straight from the JSON and names the path of whatever it refuses. Validation uses it, and
// so does any node without a recipe. BuildFromRecipe repeats these steps in the same order, so a
// change to one belongs in the other as well.
Node& SceneFile::BuildNode(Scene& scene, Node* parent, const json& obj, const std::string& jsonPath,
                           LoadContext& ctxBase) const {
    UnitContext& ctx = static_cast<UnitContext&>(ctxBase);
    // Building recurses once per child and once per template instance: a limit far above any
    // authored scene keeps a deep file (or a long chain of templates) from exhausting the stack.
    if (_depth >= kMaxNodeDepth)
        ctx.Fail(jsonPath, "nodes nested more than " + std::to_string(kMaxNodeDepth) +
                               " deep (each template instance counts as a level)");
    struct Depth {
        int& depth;
        ~Depth() { --depth; }
    } depth{++_depth};
    if (!obj.is_object()) ctx.Fail(jsonPath, "expected a node object");
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool known = false;
        for (const char* k : kNodeKeys) known = known || it.key() == k;
        if (!known) ctx.Fail(jsonPath + "/" + it.key(), "unknown node key '" + it.key() + "'");
    }
    std::string name = "Node";
    if (auto it = obj.find("name"); it != obj.end()) FieldIO<std::string>::Read(name, *it, ctx, jsonPath + "/name");

    Node* node = nullptr;
    if (auto it = obj.find("template"); it != obj.end()) {
        std::string tplName;
        FieldIO<std::string>::Read(tplName, *it, ctx, jsonPath + "/template");
        if (!tplName.empty() && tplName[0] == '@') tplName.erase(0, 1);
        const Template* tpl = FindTemplate(tplName);
        if (!tpl) ctx.Fail(jsonPath + "/template", "no template named '" + tplName + "'");
        node = &tpl->Build(scene, parent);
        // The local name holds the default "Node" when none was authored, so the key itself is
        // tested; the instance otherwise keeps its template's name.
        if (obj.count("name")) node->SetName(name);
        if (auto ov = obj.find("overrides"); ov != obj.end()) {
            if (!ov->is_object()) ctx.Fail(jsonPath + "/overrides", "expected an object of component fields");
            for (auto o = ov->begin(); o != ov->end(); ++o) {
                const ComponentTypeInfo* info = Registry::Find(o.key());
                const std::string opath = jsonPath + "/overrides/" + o.key();
                if (!info) ctx.Fail(opath, "unknown component type '" + o.key() + "'");
                Component* target = nullptr;
                for (Component* c : node->Components())
                    if (std::type_index(typeid(*c)) == info->type) target = c;
                if (!target) ctx.Fail(opath, "the template has no " + o.key() + " on its root");
                if (!o->is_object()) ctx.Fail(opath, "expected an object of fields");
                ReadFields(*target, *info, *o, "", opath, ctx);
            }
        }
    } else {
        if (obj.count("overrides")) ctx.Fail(jsonPath + "/overrides", "overrides need a template");
        node = &scene.CreateNode(name, parent);
    }
    if (!ctx.root) ctx.root = node;
    ApplyNodeHeader(*node, obj, jsonPath, ctx);

    std::vector<std::pair<Component*, std::string>> checked;  // with a check, and where they were authored
    if (auto it = obj.find("components"); it != obj.end()) {
        if (!it->is_array()) ctx.Fail(jsonPath + "/components", "expected an array of components");
        for (size_t i = 0; i < it->size(); ++i) {
            const json& c = (*it)[i];
            const std::string cpath = jsonPath + "/components/" + std::to_string(i);
            if (!c.is_object()) ctx.Fail(cpath, "expected a component object");
            auto type = c.find("type");
            if (type == c.end() || !type->is_string()) ctx.Fail(cpath, "a component needs a \"type\" string");
            const ComponentTypeInfo* info = Registry::Find(type->get<std::string>());
            if (!info) ctx.Fail(cpath + "/type", "unknown component type '" + type->get<std::string>() + "'");
            Component& component = Registry::Create(*info, *node);
            ReadFields(component, *info, c, "", cpath, ctx);
            if (info->check) checked.emplace_back(&component, cpath);
        }
    }
    if (auto it = obj.find("children"); it != obj.end()) {
        if (!it->is_array()) ctx.Fail(jsonPath + "/children", "expected an array of nodes");
        for (size_t i = 0; i < it->size(); ++i)
            BuildNode(scene, node, (*it)[i], jsonPath + "/children/" + std::to_string(i), ctx);
    }
    // Checks wait until the children exist, so a rule may depend on the nodes below as well as on
    // the other components. References are still unresolved at this point, as the fixups run after
    // the whole unit.
    for (const auto& [component, cpath] : checked)
        Registry::Find(std::type_index(typeid(*component)))->check(*component, ctx, cpath);
    if (auto it = obj.find("active"); it != obj.end()) {
        bool active = true;
        FieldIO<bool>::Read(active, *it, ctx, jsonPath + "/active");
        node->SetActive(active);
    }
    return *node;
}

// Sections are applied before the batch and outside the error handling: if one throws, no node has
// been built, and if the node list fails, what the sections did remains.
void SceneFile::BuildInto(Scene& scene) const {
    BuildSections(scene);
    // The roots that were there before: on an error in the node list, everything else goes again
    // before the batch ends, so that no component of a half-built list wakes up.
    const std::vector<Node*> before(scene.Roots());
    scene.BeginBatch();
    try {
        // One context serves the whole list, so a reference in the first root may name a node
        // under the last one. The fixups run once, when all roots are there.
        UnitContext ctx(*this, scene, false, false);
        if (auto it = _doc.find("nodes"); it != _doc.end()) {
            // Resolved after a first build that succeeded, so a list checked by its first build
            // reports its faults from the JSON.
            const bool useRecipes = _nodeRecipes.size() == it->size();
            for (size_t i = 0; i < it->size(); ++i) {
                ctx.root = nullptr;
                if (useRecipes && _nodeRecipes[i])
                    BuildFromRecipe(*_nodeRecipes[i], scene, nullptr, ctx);
                else
                    BuildNode(scene, nullptr, (*it)[i], "/nodes/" + std::to_string(i), ctx);
            }
        }
        ctx.RunFixups();
    } catch (...) {
        // Iterates over a copy, because destroying a root may change the scene's own list.
        for (Node* root : std::vector<Node*>(scene.Roots()))
            if (std::find(before.begin(), before.end(), root) == before.end()) scene.Destroy(*root);
        scene.FlushDestroyed();
        scene.EndBatch();
        throw;
    }
    scene.EndBatch();
    // Reached only after a build without errors, and done once. The slots line up with the node
    // list by index, and a root that cannot be resolved leaves its slot null and keeps being built
    // from the JSON.
    if (!_nodeRecipesTried) {
        _nodeRecipesTried = true;
        if (auto it = _doc.find("nodes"); it != _doc.end()) {
            _nodeRecipes.resize(it->size());
            for (size_t i = 0; i < it->size(); ++i) {
                auto recipe = std::make_unique<JsonTemplate::Recipe>();
                if (ResolveNode(*recipe, *this, (*it)[i], "/nodes/" + std::to_string(i), 0))
                    _nodeRecipes[i] = std::move(recipe);
            }
        }
    }
}

namespace {
// The node list built a root a step: what a restart would build in one frame is spread over the
// frames before it. The references are resolved once all roots are there, as in one build.
class StagedFileBuild : public StagedBuild {
public:
    StagedFileBuild(const SceneFile& file, const nlohmann::json* nodes,
                    std::function<void(size_t, Scene&, UnitContext&)> buildRoot)
        : _file(file), _nodes(nodes), _buildRoot(std::move(buildRoot)) {}
    // Builds at most one root per call and returns true when the list is finished. With three
    // roots the calls return false, false and true, the third also running the fixups. A file
    // without nodes finishes on the first call. The context keeps the scene of the first call, so
    // later calls must pass the same one.
    bool Step(Scene& scene) override {
        if (!_ctx) _ctx = std::make_unique<UnitContext>(_file, scene, false, false);
        // The pointer is null when the file has no node list, which is treated as an empty one, so
        // the root builder is never called with it.
        const size_t count = _nodes ? _nodes->size() : 0;
        if (_next < count) {
            _ctx->root = nullptr;
            _buildRoot(_next++, scene, *_ctx);
        }
        if (_next < count) return false;
        _ctx->RunFixups();
        return true;
    }
    // Sections are not part of the steps. The caller applies them through this call, whereas
    // BuildInto applies them before its nodes.
    void Settle(Scene& scene) override { _file.BuildSections(scene); }

private:
    const SceneFile& _file;
    const nlohmann::json* _nodes;
    std::function<void(size_t, Scene&, UnitContext&)> _buildRoot;
    std::unique_ptr<UnitContext> _ctx;
    size_t _next = 0;
};
}  // namespace

void SceneFile::BuildSections(Scene& scene) const {
    // Walks the document, not the registry, so a handler runs only when its key is present. The
    // order is the sorted order of the keys, so no section can rely on its place in the file.
    for (auto it = _doc.begin(); it != _doc.end(); ++it) {
        auto s = Sections().find(it.key());
        if (s != Sections().end()) s->second(scene, it.value(), _fileName);
    }
}

std::unique_ptr<StagedBuild> SceneFile::StageBuild() const {
    auto it = _doc.find("nodes");
    const json* nodes = it == _doc.end() ? nullptr : &*it;
    // The staged build holds plain pointers to this file and its node list, so the file must
    // outlive it. The size comparison is false until BuildInto has made the recipes, and until
    // then each root comes from the JSON.
    return std::make_unique<StagedFileBuild>(*this, nodes, [this, nodes](size_t i, Scene& scene, UnitContext& ctx) {
        // As BuildInto does: from the resolved recipes once a first build made them.
        if (_nodeRecipes.size() == nodes->size() && _nodeRecipes[i])
            BuildFromRecipe(*_nodeRecipes[i], scene, nullptr, ctx);
        else
            BuildNode(scene, nullptr, (*nodes)[i], "/nodes/" + std::to_string(i), ctx);
    });
}

void AddToSceneList(Scene& scene, const std::string& name, std::shared_ptr<const SceneFile> file) {
    // Both closures share ownership of the file, which keeps it alive for as long as the scene
    // list holds them.
    scene.AddSceneToList(
        name, [file](Scene& s) { file->BuildInto(s); }, [file] { return file->StageBuild(); });
}

void SceneFile::Validate(Check check) const {
    // Everything is built once in a scratch scene inside a batch that never closes, so no
    // component wakes up; then it is all thrown away.
    Scene scratch;
    scratch.BeginBatch();
    for (auto& [name, tpl] : _templates) {
        // Each template gets a fresh context, so its relative paths start at its own root. The
        // last argument marks validation, which lets paths from the scene root go unresolved.
        UnitContext ctx(*this, scratch, true, true);
        const json& node = _doc["templates"][name];
        // Builds from the JSON directly instead of through the template's Build, so the validating
        // context is the one in use. A template containing itself is still caught: its inner
        // instance goes through Build, which meets itself one level further down and throws.
        BuildNode(scratch, nullptr, node, "/templates/" + name, ctx);
        ctx.RunFixups();
    }
    // Templates are checked in either mode, the node list only on request. Without that, its
    // faults come to light at the first real build, which also works from the JSON.
    if (auto it = _doc.find("nodes"); it != _doc.end() && check == Check::All) {
        UnitContext ctx(*this, scratch, false, false);
        for (size_t i = 0; i < it->size(); ++i) {
            ctx.root = nullptr;
            BuildNode(scratch, nullptr, (*it)[i], "/nodes/" + std::to_string(i), ctx);
        }
        ctx.RunFixups();
    }
    for (Node* root : std::vector<Node*>(scratch.Roots())) scratch.Destroy(*root);
    scratch.FlushDestroyed();
}

}  // namespace engine
