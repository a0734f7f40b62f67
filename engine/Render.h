// Rendering components: materials and per-renderer property blocks, mesh and sprite renderers,
// lights, cameras, world-space text, and the render system that draws them once a frame in the
// scene's render phase through a GraphicsDevice. No backend types here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/GraphicsDevice.h"
#include "engine/Mesh.h"
#include "engine/Registry.h"
#include "engine/Scene.h"
#include "engine/Texture.h"

namespace engine {

using Color = glm::vec4;

// Named colour overrides of a material's shader properties for one renderer. "_BaseColor" is
// the base colour the game's materials use; "_Color" is the classic main colour; any other
// name is kept and can be read back.
class MaterialPropertyBlock {
public:
    // Room for the few overrides a renderer takes ("_BaseColor", "_Color", ...) from the start, so
    // that a pooled effect's first colour, set mid-run, does not go to the heap.
    MaterialPropertyBlock() { _colors.reserve(kReserved); }
    MaterialPropertyBlock(const MaterialPropertyBlock& other) : _colors(other._colors) {}
    // The colours are replaced: slots into this block go stale.
    MaterialPropertyBlock& operator=(const MaterialPropertyBlock& other) {
        if (this != &other) {
            _colors = other._colors;
            ++_version;
        }
        return *this;
    }
    void SetColor(const std::string& name, const Color& color);
    // Where a colour sits in the block, for a writer that sets the same one frame after frame (a
    // colour fade): a write through it skips the search by name. It stays valid until the block
    // drops or replaces its colours, which the write checks; a stale one is found again by name.
    struct Slot {
        uint32_t index = UINT32_MAX;
        uint32_t version = 0;
    };
    void SetColor(const std::string& name, const Color& color, Slot& slot) {
        if (slot.version == _version && slot.index < _colors.size()) {
            _colors[slot.index].second = color;
            return;
        }
        SetColorAndFind(name, color, slot);
    }
    // Starts loading the slot's colour for writing; reads nothing else. A slot not found yet (a
    // fade's first write) loads the first colour, where its search by name starts.
    void PrefetchSlot(const Slot& slot) const {
        if (slot.index < _colors.size())
            __builtin_prefetch(&_colors[slot.index], 1);
        else if (!_colors.empty())
            __builtin_prefetch(_colors.data(), 1);
    }
    // Transparent black when the block does not hold the property.
    Color GetColor(const std::string& name) const;
    bool HasColor(const std::string& name) const { return Find(name) != nullptr; }
    bool TryGetColor(const char* name, Color& out) const;
    void Clear() {
        _colors.clear();
        ++_version;
    }
    bool IsEmpty() const { return _colors.empty(); }
    size_t Size() const { return _colors.size(); }

private:
    static constexpr size_t kReserved = 2;
    const Color* Find(const std::string& name) const;
    void SetColorAndFind(const std::string& name, const Color& color, Slot& slot);
    std::vector<std::pair<std::string, Color>> _colors;
    uint32_t _version = 0;  // moves on whenever colours leave or are replaced
};

// A shared material. Renderers that share a material and a mesh are drawn in one instanced call.
class Material {
public:
    explicit Material(std::string name = "Default", const Color& color = Color(1.0f));
    // The scene's material library: a material authored under a name, created white on first use.
    static std::shared_ptr<Material> Get(const std::string& name);
    static std::shared_ptr<Material> Find(const std::string& name);
    static void ClearLibrary();

    const std::string& Name() const { return _name; }
    // The "_BaseColor" property.
    const Color& GetColor() const { return _color; }
    void SetColor(const Color& color) { _color = color; }
    // Named colours; "_BaseColor" and "_Color" both read and write the base colour.
    void SetColor(const std::string& name, const Color& color);
    Color GetColor(const std::string& name) const;

    bool Unlit() const { return _unlit; }
    void SetUnlit(bool unlit) { _unlit = unlit; }
    // Alpha-blended, drawn after opaque geometry without writing depth.
    bool Transparent() const { return _transparent; }
    void SetTransparent(bool transparent) { _transparent = transparent; }
    // Renderers of this material cast a blob shadow on the ground: none, a round one (balls,
    // posts) or a soft box (walls, bars).
    enum class ShadowShape { NONE = 0, ROUND = 1, BOX = 2 };
    ShadowShape CastShadow() const { return _castShadow; }
    void SetCastShadow(ShadowShape shape) { _castShadow = shape; }
    // The ground pattern drawn on its upward faces (see Lighting::pattern); all 0: plain.
    const glm::vec4& Pattern() const { return _pattern; }
    void SetPattern(const glm::vec4& pattern) { _pattern = pattern; }

private:
    std::string _name;
    Color _color;
    MaterialPropertyBlock _others;
    bool _unlit = false;
    bool _transparent = false;
    ShadowShape _castShadow = ShadowShape::NONE;
    glm::vec4 _pattern{0.0f};
};

class RenderSystem;

// Base of everything drawn in the world.
class Renderer : public Component {
public:
    // Copies this renderer's overrides into `block` (replacing what it held).
    void GetPropertyBlock(MaterialPropertyBlock& block) const { block = _block; }
    // Replaces this renderer's overrides; an empty block removes them all.
    void SetPropertyBlock(const MaterialPropertyBlock& block) { _block = block; }
    // Sets one override and keeps the others, as Get, change and Set would, without the copy of
    // the block: colour fades call this every frame for every ball they fade.
    void SetPropertyBlockColor(const std::string& name, const Color& color) { _block.SetColor(name, color); }
    void SetPropertyBlockColor(const std::string& name, const Color& color, MaterialPropertyBlock::Slot& slot) {
        _block.SetColor(name, color, slot);
    }
    // For loops that fade thousands of renderers: the line holding the block (no read), then,
    // once that has arrived, the slot's colour.
    void PrefetchPropertyBlock() const { __builtin_prefetch(&_block); }
    void PrefetchPropertyBlockSlot(const MaterialPropertyBlock::Slot& slot) const { _block.PrefetchSlot(slot); }
    bool HasPropertyBlock() const { return !_block.IsEmpty(); }

    const std::shared_ptr<Material>& GetSharedMaterial() const { return _material; }
    void SetSharedMaterial(std::shared_ptr<Material> material) { _material = std::move(material); }

    // The colour drawn: the block's "_BaseColor", else its "_Color", else the material's colour.
    Color EffectiveColor() const;

    void OnEnable() override;
    void OnDisable() override;

protected:
    friend class RenderSystem;
    enum class Kind { MESH, SPRITE, PARTICLES, TEXT };
    explicit Renderer(Kind kind) : _kind(kind) {}
    Kind _kind;
    int _listIndex = -1;  // place in the render system's list, -1 while out of it
    // The system whose list holds it: leaving it (a crowd's mass loss hides a thousand at once)
    // needs no search of the scene's subsystems.
    RenderSystem* _system = nullptr;
    std::shared_ptr<Material> _material;
    MaterialPropertyBlock _block;
    // Followed from frame to frame by the render system, so a body in flight can put its shadow
    // where it will come down.
    glm::vec3 _shadowLast{0.0f};
    glm::vec3 _shadowVelocity{0.0f};
    int64_t _shadowFrame = -2;
};

class MeshRenderer : public Renderer {
public:
    MeshRenderer();
    const std::shared_ptr<const Mesh>& GetMesh() const { return _mesh; }
    void SetMesh(std::shared_ptr<const Mesh> mesh) { _mesh = std::move(mesh); }

private:
    friend struct MeshRendererRegistration;
    std::shared_ptr<const Mesh> _mesh;
};

// A textured quad in the node's xy plane facing -z, sized by the sprite (or 1 x 1 unit).
class SpriteRenderer : public Renderer {
public:
    SpriteRenderer();
    const Color& GetColor() const { return _color; }
    void SetColor(const Color& color) { _color = color; }
    const std::shared_ptr<Sprite>& GetSprite() const { return _sprite; }
    void SetSprite(std::shared_ptr<Sprite> sprite) { _sprite = std::move(sprite); }
    // World size of the quad before the node's scale.
    glm::vec2 Size() const;
    int SortingOrder() const { return _sortingOrder; }

private:
    friend struct SpriteRendererRegistration;
    Color _color{1.0f};
    std::shared_ptr<Sprite> _sprite;
    glm::vec2 _size{0.0f};  // 0: from the sprite
    int _sortingOrder = 0;
};

// A directional light shining along its node's forward axis. The first enabled one lights the scene.
class Light : public Component {
public:
    Color color{1.0f};
    float intensity = 1.0f;
    void OnEnable() override;
    void OnDisable() override;
};

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, 1.0f};
    glm::vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

enum class CameraClearFlags { SOLID_COLOR = 0, DEPTH = 1, NOTHING = 2 };

// Looks along its node's forward axis (+z), y up. Positions on screen are pixels from the
// bottom-left corner of the screen; the viewport rectangle is a fraction of the screen.
class Camera : public Component {
public:
    // The first enabled camera tagged "MainCamera", else the first enabled one marked main.
    static Camera* Main();

    bool Orthographic() const { return _orthographic; }
    void SetOrthographic(bool on) { _orthographic = on; }
    // Half the height of the view in world units.
    float OrthographicSize() const { return _orthographicSize; }
    void SetOrthographicSize(float size) { _orthographicSize = size; }
    // Vertical, in degrees.
    float FieldOfView() const { return _fieldOfView; }
    void SetFieldOfView(float degrees) { _fieldOfView = degrees; }
    float NearClipPlane() const { return _near; }
    float FarClipPlane() const { return _far; }
    void SetClipPlanes(float nearPlane, float farPlane) { _near = nearPlane, _far = farPlane; }
    // x, y, width, height as fractions of the screen.
    const glm::vec4& Rect() const { return _rect; }
    void SetRect(const glm::vec4& rect) { _rect = rect; }
    // x, y, width, height in pixels.
    glm::vec4 PixelRect() const;
    float PixelWidth() const { return PixelRect().z; }
    float PixelHeight() const { return PixelRect().w; }
    // Width over height of the viewport, unless set.
    float Aspect() const;
    void SetAspect(float aspect) { _aspect = aspect; }
    void ResetAspect() { _aspect = 0.0f; }
    const Color& BackgroundColor() const { return _background; }
    void SetBackgroundColor(const Color& c) { _background = c; }
    // A vertical sky gradient behind the world, from the background colour at the horizon to
    // this colour at the top of the view; none while its alpha is 0.
    const Color& SkyTopColor() const { return _skyTop; }
    void SetSkyTopColor(const Color& c) { _skyTop = c; }
    // Distance fog towards the background colour, from fogStart to fogEnd world units away
    // (none while fogEnd <= fogStart); fogDensity is the share of fog at fogEnd and beyond.
    float FogStart() const { return _fogStart; }
    float FogEnd() const { return _fogEnd; }
    float FogDensity() const { return _fogDensity; }
    void SetFog(float start, float end, float density = 1.0f) { _fogStart = start, _fogEnd = end, _fogDensity = density; }
    CameraClearFlags ClearFlags() const { return _clearFlags; }
    void SetClearFlags(CameraClearFlags flags) { _clearFlags = flags; }
    // Cameras draw in increasing depth.
    float Depth() const { return _depth; }
    void SetDepth(float depth) { _depth = depth; }
    bool IsMain() const { return _main; }
    void SetMain(bool main) { _main = main; }

    // World to a right-handed eye space looking down -z (z is flipped, the world is left-handed).
    glm::mat4 ViewMatrix() const;
    glm::mat4 ProjectionMatrix() const;
    glm::mat4 ViewProjection() const { return ProjectionMatrix() * ViewMatrix(); }

    // Screen pixels (z ignored) to a world ray from the near plane.
    Ray ScreenPointToRay(const glm::vec3& screen) const;
    // World to screen pixels; z is the distance in front of the camera along its forward axis.
    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
    // Screen pixels with z the distance in front of the camera, to a world point.
    glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
    glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct CameraRegistration;
    bool _orthographic = false;
    float _orthographicSize = 5.0f;
    float _fieldOfView = 60.0f;
    float _near = 0.3f;
    float _far = 1000.0f;
    glm::vec4 _rect{0.0f, 0.0f, 1.0f, 1.0f};
    float _aspect = 0.0f;
    Color _background{0.19f, 0.3f, 0.47f, 1.0f};
    Color _skyTop{0.0f};
    float _fogStart = 0.0f, _fogEnd = 0.0f, _fogDensity = 1.0f;
    CameraClearFlags _clearFlags = CameraClearFlags::SOLID_COLOR;
    float _depth = 0.0f;
    bool _main = false;
};

enum class TextAnchor {
    UpperLeft = 0, UpperCenter = 1, UpperRight = 2,
    MiddleLeft = 3, MiddleCenter = 4, MiddleRight = 5,
    LowerLeft = 6, LowerCenter = 7, LowerRight = 8,
};

// World-space text in the node's xy plane, readable from a camera looking along +z.
class TextMesh : public Renderer {
public:
    TextMesh();
    const std::string& GetText() const { return _text; }
    void SetText(std::string text) { _text = std::move(text); }
    const Color& GetColor() const { return _color; }
    void SetColor(const Color& color) { _color = color; }
    // Height of a line in world units.
    float CharacterSize() const { return _characterSize; }
    void SetCharacterSize(float size) { _characterSize = size; }
    TextAnchor Anchor() const { return _anchor; }
    void SetAnchor(TextAnchor anchor) { _anchor = anchor; }

private:
    friend struct TextMeshRegistration;
    std::string _text;
    Color _color{1.0f};
    float _characterSize = 1.0f;
    TextAnchor _anchor = TextAnchor::MiddleCenter;
};

class ParticleSystem;
class Canvas;
struct UIDrawList;

// Draws the scene once a frame in the render phase when a device is attached (a window or an
// offscreen display); without one it keeps its lists and draws nothing.
class RenderSystem : public Subsystem {
public:
    explicit RenderSystem(Scene& scene);
    ~RenderSystem() override;

    void SetDevice(GraphicsDevice* device) { _device = device; }
    GraphicsDevice* Device() const { return _device; }
    void RenderPhase() override;
    // Renders one frame now (tests and screenshots of a paused scene).
    void Render();
    // Once per device, while the first scene loads: every pipeline state the frames use (lit and
    // unlit, opaque and blended meshes; quads with and without depth test) drawn once, then the
    // scene itself, and the target cleared again. Drivers compile a shader's variants at their
    // first draw; this puts that before the first frame is shown rather than into it, or into
    // the first frame of a panel that draws in a state nothing drew before.
    void WarmUp();
    void OnSceneLoaded() override { WarmUp(); }

    void SetAmbient(const glm::vec3& ambient) { _lighting.ambient = ambient; }
    // Height of the ground that blob shadows fall on, and the height above it at which a
    // shadow has faded out; objects below the ground (a ball in a hole) cast none. With a
    // landing gravity (the world's, as a positive number) a body in the air casts its shadow
    // where its flight meets the ground; 0 puts every shadow straight under its caster.
    void SetShadowGround(float y, float fadeHeight, float landingGravity = 0.0f) {
        _shadowGround = y, _shadowFade = fadeHeight, _landingGravity = landingGravity;
    }
    float ShadowGround() const { return _shadowGround; }
    float ShadowFadeHeight() const { return _shadowFade; }
    float LandingGravity() const { return _landingGravity; }
    // The blob a renderer of `shape` with world matrix `model`, mesh bounds [min, max] and world
    // velocity casts; false when it casts none (under the ground or faded out).
    bool ShadowOf(const glm::mat4& model, const glm::vec3& boundsMin, const glm::vec3& boundsMax,
                  Material::ShadowShape shape, ShadowInstance& out,
                  const glm::vec3& velocity = glm::vec3(0.0f)) const;

    // Bookkeeping for the components.
    void Add(Renderer& r);
    void Remove(Renderer& r);
    void Add(Camera& c);
    void Remove(Camera& c);
    void Add(Light& l);
    void Remove(Light& l);
    void Add(Canvas& c);
    void Remove(Canvas& c);
    const std::vector<Camera*>& Cameras() const { return _cameras; }
    const std::vector<Canvas*>& Canvases() const { return _canvases; }

    struct Stats {
        int drawCalls = 0;
        int meshBatches = 0;
        int meshInstances = 0;
        int quads = 0;
        int shadows = 0;
    };
    const Stats& LastFrame() const { return _stats; }

private:
    struct Batch {
        std::shared_ptr<const Mesh> mesh;
        std::shared_ptr<Material> material;
        std::vector<MeshInstance> instances;
        std::vector<glm::vec3> velocities;  // beside instances, for materials that cast shadows
        glm::vec3 boundsMin{0.0f}, boundsMax{0.0f};
    };
    struct Transparent {
        float depth;
        int order;
        Renderer* renderer;
        // Position in the draw walk: the last tie-break, so that no order depends on addresses.
        uint32_t sequence;
    };
    Batch& BatchFor(const std::shared_ptr<const Mesh>& mesh, const std::shared_ptr<Material>& material);
    void DrawCamera(Camera& camera);
    void DrawSky(const Camera& camera);
    void CollectShadows();
    glm::vec3 TrackVelocity(Renderer& r, const glm::vec3& position);
    void DrawCanvas(Canvas& canvas, const glm::vec4& pixelRect);
    void EmitSprite(SpriteRenderer& s);
    void EmitText(TextMesh& t);
    void FlushQuads(const Texture* texture, const glm::mat4& transform, bool depthTest);

    Scene& _scene;
    GraphicsDevice* _device = nullptr;
    Lighting _lighting;
    // In the order they were added; a removed one leaves a null (found by its stored index, so a
    // mass loss of balls does not search the list once per ball), squeezed out once they are many.
    std::vector<Renderer*> _renderers;
    size_t _removedRenderers = 0;
    const GraphicsDevice* _warmDevice = nullptr;
    std::vector<Camera*> _cameras;
    std::vector<Light*> _lights;
    std::vector<Canvas*> _canvases;
    std::vector<Batch> _batches;
    std::vector<Transparent> _transparent;
    std::vector<ShadowInstance> _shadows;
    float _shadowGround = 0.0f;
    float _shadowFade = 8.0f;
    float _landingGravity = 0.0f;
    int64_t _frame = 0;
    std::vector<QuadVertex> _quads;
    std::vector<Camera*> _sortedCameras;
    std::unique_ptr<UIDrawList> _ui;
    const Texture* _quadTexture = nullptr;
    glm::mat4 _quadTransform{1.0f};
    Stats _stats;
};

// Field readers: a mesh by built-in name, a material by library name, a sprite by built-in or
// asset name.
template <>
struct FieldIO<std::shared_ptr<const Mesh>> {
    static void Read(std::shared_ptr<const Mesh>&, const nlohmann::json&, LoadContext&, const std::string&);
};
template <>
struct FieldIO<std::shared_ptr<Material>> {
    static void Read(std::shared_ptr<Material>&, const nlohmann::json&, LoadContext&, const std::string&);
};
template <>
struct FieldIO<std::shared_ptr<Sprite>> {
    static void Read(std::shared_ptr<Sprite>&, const nlohmann::json&, LoadContext&, const std::string&);
};

}  // namespace engine
