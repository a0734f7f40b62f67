// The component registry: every component type that a scene file may name registers here once,
// listing its authored fields (name and member) and its named operations. That one list serves
// loading, validation, error messages, timed calls by name and UI bindings.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json_fwd.hpp>

#include "engine/Component.h"
#include "engine/Files.h"
#include "engine/Ref.h"

namespace engine {

class Node;
class Scene;
class Template;

// A load error: "<file>: <json path>: <reason>". The message escapes any byte of the path or
// the reason that is not printable ASCII (they may quote a broken or binary file).
class AssetError : public std::runtime_error {
public:
    AssetError(const std::string& file, const std::string& path, const std::string& reason)
        : std::runtime_error(file + ": " + (path.empty() ? std::string("/") : Files::Printable(path)) + ": " +
                             Files::Printable(reason)),
          _file(file), _path(path), _reason(reason) {}
    const std::string& File() const { return _file; }
    const std::string& JsonPath() const { return _path; }
    const std::string& Reason() const { return _reason; }

private:
    std::string _file, _path, _reason;
};

// What a field reader may ask of the file being loaded.
class LoadContext {
public:
    virtual ~LoadContext() = default;
    virtual const std::string& FileName() const = 0;
    // Resolved once the whole unit (scene or template instance) is built.
    virtual void Defer(std::function<void()> fixup) = 0;
    // "/A/B" from the scene roots; "A/B" or "." from the root of the unit being built.
    virtual Node* ResolveNode(const std::string& path) const = 0;
    virtual const Template* FindTemplate(const std::string& name) const = 0;
    // True while a file is only being checked: references into the scene tree are not resolved.
    virtual bool Validating() const { return false; }
    [[noreturn]] void Fail(const std::string& jsonPath, const std::string& reason) const {
        throw AssetError(FileName(), jsonPath, reason);
    }
};

// Named shared assets (the tuning record...) that scene fields refer to by name.
class Assets {
public:
    template <class T>
    static void Set(const std::string& name, std::shared_ptr<const T> asset) {
        Table()[Key<T>(name)] = std::static_pointer_cast<const void>(asset);
    }
    template <class T>
    static std::shared_ptr<const T> Get(const std::string& name) {
        auto it = Table().find(Key<T>(name));
        return it == Table().end() ? nullptr : std::static_pointer_cast<const T>(it->second);
    }
    static void Clear() { Table().clear(); }
    // Folder of the authored assets (overridable for tests and installs).
    static const std::string& Dir();
    static void SetDir(const std::string& dir);
    static std::string Path(const std::string& file) { return Dir() + "/" + file; }

private:
    template <class T>
    static std::string Key(const std::string& name) { return std::string(typeid(T).name()) + "|" + name; }
    static std::unordered_map<std::string, std::shared_ptr<const void>>& Table();
};

// Reads one authored value. Specialise for types of your own.
template <class T, class Enable = void>
struct FieldIO;

struct FieldInfo {
    std::string name;
    std::function<void(Component&, const nlohmann::json&, LoadContext&, const std::string&)> read;
};

struct ComponentTypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> create;
    unsigned hooks = 0;
    std::vector<FieldInfo> fields;
    std::unordered_map<std::string, std::function<void(Component&)>> methods;
    // A rule no single field shows (a list that must not be empty, a number of children), checked
    // once the component's node and its children are built; it fails through the context.
    std::function<void(Component&, LoadContext&, const std::string& jsonPath)> check;

    const FieldInfo* FindField(const std::string& field) const;
    // True when some field starts with "prefix.".
    bool HasRecord(const std::string& prefix) const;
};

class Registry {
public:
    static const ComponentTypeInfo* Find(const std::string& name);
    static const ComponentTypeInfo* Find(std::type_index type);
    static ComponentTypeInfo& Add(const std::string& name, std::type_index type);
    // Adds a component of the named type to the node (inside the current creation batch).
    static Component& Create(const ComponentTypeInfo& info, Node& node);
    // Runs a registered operation; false when the component has none of that name.
    static bool Call(Component& component, const std::string& method);

private:
    static std::vector<std::unique_ptr<ComponentTypeInfo>>& Types();
};

template <class T>
class ComponentType {
public:
    explicit ComponentType(const std::string& name) : _info(Registry::Add(name, typeid(T))) {
        _info.create = [] { return std::unique_ptr<Component>(new T()); };
        _info.hooks = ComponentHooks<T>();
    }

    template <class M>
    ComponentType& Field(const std::string& name, M T::*member) {
        _info.fields.push_back({name, [member](Component& c, const nlohmann::json& j, LoadContext& ctx,
                                               const std::string& path) {
                                    FieldIO<M>::Read(static_cast<T&>(c).*member, j, ctx, path);
                                }});
        return *this;
    }
    template <class R, class M>
    ComponentType& Field(const std::string& name, R T::*record, M R::*member) {
        _info.fields.push_back({name, [record, member](Component& c, const nlohmann::json& j, LoadContext& ctx,
                                                       const std::string& path) {
                                    FieldIO<M>::Read((static_cast<T&>(c).*record).*member, j, ctx, path);
                                }});
        return *this;
    }
    ComponentType& Method(const std::string& name, void (T::*fn)()) {
        _info.methods[name] = [fn](Component& c) { (static_cast<T&>(c).*fn)(); };
        return *this;
    }
    ComponentType& Check(std::function<void(T&, LoadContext&, const std::string& jsonPath)> check) {
        _info.check = [check = std::move(check)](Component& c, LoadContext& ctx, const std::string& path) {
            check(static_cast<T&>(c), ctx, path);
        };
        return *this;
    }

private:
    ComponentTypeInfo& _info;
};

// ---- Readers for the common types (defined in SceneFile.cpp where nlohmann/json is complete).

template <>
struct FieldIO<bool> { static void Read(bool&, const nlohmann::json&, LoadContext&, const std::string&); };
template <>
struct FieldIO<int> { static void Read(int&, const nlohmann::json&, LoadContext&, const std::string&); };
template <>
struct FieldIO<float> { static void Read(float&, const nlohmann::json&, LoadContext&, const std::string&); };
template <>
struct FieldIO<double> { static void Read(double&, const nlohmann::json&, LoadContext&, const std::string&); };
template <>
struct FieldIO<std::string> { static void Read(std::string&, const nlohmann::json&, LoadContext&, const std::string&); };
template <>
struct FieldIO<glm::vec2> { static void Read(glm::vec2&, const nlohmann::json&, LoadContext&, const std::string&); };
template <>
struct FieldIO<glm::vec3> { static void Read(glm::vec3&, const nlohmann::json&, LoadContext&, const std::string&); };
template <>
struct FieldIO<glm::vec4> { static void Read(glm::vec4&, const nlohmann::json&, LoadContext&, const std::string&); };
// Quaternions are authored as Euler angles in degrees.
template <>
struct FieldIO<glm::quat> { static void Read(glm::quat&, const nlohmann::json&, LoadContext&, const std::string&); };

template <class E>
struct FieldIO<E, std::enable_if_t<std::is_enum_v<E>>> {
    static void Read(E& out, const nlohmann::json& j, LoadContext& ctx, const std::string& path) {
        int v = 0;
        FieldIO<int>::Read(v, j, ctx, path);
        out = static_cast<E>(v);
    }
};

// A node reference: a path string (see LoadContext::ResolveNode) or null.
template <>
struct FieldIO<Ref<Node>> { static void Read(Ref<Node>&, const nlohmann::json&, LoadContext&, const std::string&); };

namespace detail {
// Reads a path and, once the unit is built, hands the node found there to the setter.
void ReadNodePath(const nlohmann::json& j, LoadContext& ctx, const std::string& path,
                  std::function<void(Node*, const std::string& where)> set);
[[noreturn]] void FailMissingComponent(LoadContext& ctx, const std::string& jsonPath, const std::string& nodePath,
                                       std::type_index type);
}  // namespace detail

// A component reference: the component of that type on the node at the path.
template <class T>
struct FieldIO<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static void Read(Ref<T>& out, const nlohmann::json& j, LoadContext& ctx, const std::string& path) {
        Ref<T>* target = &out;
        LoadContext* context = &ctx;
        detail::ReadNodePath(j, ctx, path, [target, context, path](Node* node, const std::string& where) {
            if (!node) {
                *target = nullptr;
                return;
            }
            T* c = node->GetComponent<T>();
            if (!c) detail::FailMissingComponent(*context, path, where, typeid(T));
            *target = Ref<T>(c);
        });
    }
};

// A template reference: "@Name" or "Name" of a template in the same file.
template <>
struct FieldIO<const Template*> {
    static void Read(const Template*&, const nlohmann::json&, LoadContext&, const std::string&);
};

// A named asset registered with Assets::Set.
template <class T>
struct FieldIO<std::shared_ptr<const T>> {
    static void Read(std::shared_ptr<const T>& out, const nlohmann::json& j, LoadContext& ctx, const std::string& path) {
        std::string name;
        FieldIO<std::string>::Read(name, j, ctx, path);
        out = Assets::Get<T>(name);
        if (!out) ctx.Fail(path, "no asset named '" + name + "'");
    }
};

namespace detail {
size_t ArraySize(const nlohmann::json& j, LoadContext& ctx, const std::string& path);
const nlohmann::json& ArrayItem(const nlohmann::json& j, size_t i);
}  // namespace detail

template <class T>
struct FieldIO<std::vector<T>> {
    static void Read(std::vector<T>& out, const nlohmann::json& j, LoadContext& ctx, const std::string& path) {
        const size_t n = detail::ArraySize(j, ctx, path);
        out.clear();
        out.resize(n);
        for (size_t i = 0; i < n; ++i)
            FieldIO<T>::Read(out[i], detail::ArrayItem(j, i), ctx, path + "/" + std::to_string(i));
    }
};

}  // namespace engine
