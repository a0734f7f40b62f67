// Renderer components and the render system. The frame walks the enabled renderers once per
// camera into instance arrays kept between frames (cleared, never freed), so a steady scene
// allocates nothing while it draws.
#include "engine/Render.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include "engine/Font.h"
#include "engine/MeshShapes.h"
#include "engine/Particles.h"
#include "engine/Screen.h"
#include "engine/SceneFile.h"
#include "engine/Time.h"
#include "engine/UI.h"

namespace engine {

// ---- Property blocks and materials.

void MaterialPropertyBlock::SetColor(const std::string& name, const Color& color) {
    // An existing entry is overwritten in place, so its index does not change and a slot taken
    // earlier for that name still points at it.
    for (auto& [key, value] : _colors)
        if (key == name) {
            value = color;
            return;
        }
    _colors.emplace_back(name, color);
}

// Works like SetColor and also hands back where the colour sits: its index together with the
// block's current _version. Neither branch changes _version. In a block that already holds two
// names, a third new name gets index 2.
void MaterialPropertyBlock::SetColorAndFind(const std::string& name, const Color& color, Slot& slot) {
    for (size_t i = 0; i < _colors.size(); ++i)
        if (_colors[i].first == name) {
            _colors[i].second = color;
            slot = {static_cast<uint32_t>(i), _version};
            return;
        }
    _colors.emplace_back(name, color);
    slot = {static_cast<uint32_t>(_colors.size() - 1), _version};
}

// The pointer leads into _colors, so it holds only until the next append, which may move the
// storage.
const Color* MaterialPropertyBlock::Find(const std::string& name) const {
    for (const auto& [key, value] : _colors)
        if (key == name) return &value;
    return nullptr;
}

// A missing name gives all zeros, which a caller cannot tell from a stored zero colour;
// TryGetColor makes that difference visible.
Color MaterialPropertyBlock::GetColor(const std::string& name) const {
    const Color* c = Find(name);
    return c ? *c : Color(0.0f);
}

// Compares against a plain C string so that the lookups made while drawing build no temporary
// std::string. On a miss, out keeps its old value.
bool MaterialPropertyBlock::TryGetColor(const char* name, Color& out) const {
    for (const auto& [key, value] : _colors)
        if (key == name) {
            out = value;
            return true;
        }
    return false;
}

Material::Material(std::string name, const Color& color) : _name(std::move(name)), _color(color) {}

namespace {
// A function-local static is built on the first call, so code that runs during static
// initialisation can already use the library.
std::map<std::string, std::shared_ptr<Material>>& Library() {
    static std::map<std::string, std::shared_ptr<Material>> library;
    return library;
}
// Stands in for renderers without a material. It is not entered in Library(), so ClearLibrary does
// not touch it, and Find("Default") does not return it.
const std::shared_ptr<Material>& DefaultMaterial() {
    static const std::shared_ptr<Material> m = std::make_shared<Material>("Default");
    return m;
}
}  // namespace

// Creates on demand: operator[] inserts an empty slot, which is filled at once, so the result is
// never null. A renderer may thus name a material before the "materials" section sets it up, and
// both end up with the same object.
std::shared_ptr<Material> Material::Get(const std::string& name) {
    auto& slot = Library()[name];
    if (!slot) slot = std::make_shared<Material>(name);
    return slot;
}

// Unlike Get, this does not add the name to the library.
std::shared_ptr<Material> Material::Find(const std::string& name) {
    auto it = Library().find(name);
    return it == Library().end() ? nullptr : it->second;
}

// Drops only the library's own references. Renderers still holding a material keep it alive, but a
// later Get with the same name makes a separate object that no longer shares changes with theirs.
void Material::ClearLibrary() { Library().clear(); }

// Both names are aliases for the one main colour that GetColor() and the renderers use; other
// names go to the side block.
void Material::SetColor(const std::string& name, const Color& color) {
    if (name == "_BaseColor" || name == "_Color")
        _color = color;
    else
        _others.SetColor(name, color);
}

Color Material::GetColor(const std::string& name) const {
    if (name == "_BaseColor" || name == "_Color") return _color;
    return _others.GetColor(name);
}

// ---- Renderers.

Color Renderer::EffectiveColor() const {
    // A colour in the renderer's block replaces the material's colour and is not multiplied with
    // it. With both names set, "_BaseColor" wins because the second lookup is then skipped;
    // without block colour or material the result is white.
    Color c;
    if (_block.TryGetColor("_BaseColor", c) || _block.TryGetColor("_Color", c)) return c;
    return _material ? _material->GetColor() : Color(1.0f);
}

void Renderer::OnEnable() { GetScene().Get<RenderSystem>().Add(*this); }
// _system is set by RenderSystem::Add and cleared by Remove, so a renderer that is not registered
// does nothing here.
void Renderer::OnDisable() {
    if (_system) _system->Remove(*this);
}

MeshRenderer::MeshRenderer() : Renderer(Kind::MESH) {}

SpriteRenderer::SpriteRenderer() : Renderer(Kind::SPRITE) {}

// The authored size counts only when both sides are positive: (2, 0) falls through to the sprite's
// own world size, and without a sprite to a 1 by 1 square.
glm::vec2 SpriteRenderer::Size() const {
    if (_size.x > 0.0f && _size.y > 0.0f) return _size;
    if (_sprite) return _sprite->WorldSize();
    return glm::vec2(1.0f);
}

TextMesh::TextMesh() : Renderer(Kind::TEXT) {}

void Light::OnEnable() { GetScene().Get<RenderSystem>().Add(*this); }
void Light::OnDisable() { GetScene().Get<RenderSystem>().Remove(*this); }

// ---- Camera.

Camera* Camera::Main() {
    // Looks in three places, and the order matters: registered cameras on a tagged node, then the
    // tagged node found in the scene tree, then a registered camera flagged _main. The tag
    // therefore beats the flag, and the result is null when none of them matches.
    Scene* scene = Scene::Current();
    if (!scene) return nullptr;
    RenderSystem* rs = scene->Find<RenderSystem>();
    if (rs)
        for (Camera* c : rs->Cameras())
            if (c->GetNode().CompareTag("MainCamera")) return c;
    // Asked while the scene is being built (an Awake that runs before the camera's OnEnable).
    if (Node* tagged = scene->FindWithTag("MainCamera"))
        if (Camera* c = tagged->GetComponent<Camera>(); c && c->Enabled()) return c;
    // Several flagged cameras are possible; the one that registered first wins, since _cameras
    // keeps the order of enabling.
    if (rs)
        for (Camera* c : rs->Cameras())
            if (c->_main) return c;
    return nullptr;
}

// _rect holds fractions of the screen as x, y, width, height. On a 1280 by 720 screen, (0.5, 0,
// 0.5, 1) becomes (640, 0, 640, 720).
glm::vec4 Camera::PixelRect() const {
    const float w = static_cast<float>(Screen::Width()), h = static_cast<float>(Screen::Height());
    return glm::vec4(_rect.x * w, _rect.y * h, _rect.z * w, _rect.w * h);
}

// A positive _aspect overrides the shape of the pixel rectangle. A rectangle without height gives
// 1, which avoids a division by zero.
float Camera::Aspect() const {
    if (_aspect > 0.0f) return _aspect;
    const glm::vec4 r = PixelRect();
    return r.w > 0.0f ? r.z / r.w : 1.0f;
}

glm::mat4 Camera::ViewMatrix() const {
    const Node& n = GetNode();
    // Only position and rotation enter the pose, so a scaled camera node does not stretch the
    // picture.
    const glm::mat4 pose = glm::translate(glm::mat4(1.0f), n.Position()) * glm::mat4_cast(n.Rotation());
    // The engine looks along +Z in camera space while glm's default projections look along -Z,
    // hence the flip after the inverse. A point 5 units ahead has z = 5 after the inverse and z =
    // -5 after the flip.
    return glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f)) * glm::inverse(pose);
}

glm::mat4 Camera::ProjectionMatrix() const {
    const float aspect = Aspect();
    // _orthographicSize is half the visible height: a size of 5 at aspect 2 shows 10 units in
    // height and 20 in width. In the perspective case below, the field of view is the vertical
    // one.
    if (_orthographic)
        return glm::ortho(-_orthographicSize * aspect, _orthographicSize * aspect, -_orthographicSize,
                          _orthographicSize, _near, _far);
    return glm::perspective(glm::radians(_fieldOfView), aspect, _near, _far);
}

glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& world) const {
    const glm::vec4 clip = ViewProjection() * glm::vec4(world, 1.0f);
    // A point in the camera's own plane has w near 0; the tiny substitute yields huge coordinates
    // in place of a division by zero.
    const float w = std::abs(clip.w) > 1e-12f ? clip.w : 1e-12f;
    const glm::vec3 ndc = glm::vec3(clip) / w;
    // The returned z is the distance along the view direction in world units, not the projected
    // depth. It is negative behind the camera, where x and y alone can still look plausible, so
    // callers need to test it.
    const float depth = glm::dot(world - GetNode().Position(), GetNode().Forward());
    return glm::vec3(ndc.x * 0.5f + 0.5f, ndc.y * 0.5f + 0.5f, depth);
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
    const glm::vec3 v = WorldToViewportPoint(world);
    // Viewport 0..1 is stretched over this camera's part of the screen and shifted by its corner;
    // z stays the world distance.
    const glm::vec4 r = PixelRect();
    return glm::vec3(r.x + v.x * r.z, r.y + v.y * r.w, v.z);
}

Ray Camera::ScreenPointToRay(const glm::vec3& screen) const {
    // Undoes WorldToScreenPoint for x and y and ignores screen.z. In a rectangle 1280 wide
    // starting at 0, x = 640 gives 0.5 * 2 - 1 = 0, the middle. A rectangle without width or
    // height falls back to the middle too.
    const glm::vec4 r = PixelRect();
    const float nx = r.z > 0.0f ? (screen.x - r.x) / r.z * 2.0f - 1.0f : 0.0f;
    const float ny = r.w > 0.0f ? (screen.y - r.y) / r.w * 2.0f - 1.0f : 0.0f;
    const glm::mat4 inv = glm::inverse(ViewProjection());
    // The same pixel is unprojected at both ends of the depth range, -1 for the near plane and 1
    // for the far plane. Working from two points serves perspective and orthographic cameras
    // alike.
    glm::vec4 a = inv * glm::vec4(nx, ny, -1.0f, 1.0f);
    glm::vec4 b = inv * glm::vec4(nx, ny, 1.0f, 1.0f);
    // The inverse leaves homogeneous points; each must be divided by its own w before the two can
    // be subtracted.
    a /= a.w;
    b /= b.w;
    Ray ray;
    ray.origin = glm::vec3(a);
    ray.direction = glm::normalize(glm::vec3(b - a));
    return ray;
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& screen) const {
    // Here screen.z is the depth that WorldToScreenPoint returns, measured along the view
    // direction and not along the ray. The ray starts on the near plane, so that part is
    // subtracted first: for depth 10, near plane 0.3 and along = 0.5, the point lies (10 - 0.3) /
    // 0.5 = 19.4 units down the ray.
    const Ray ray = ScreenPointToRay(screen);
    const glm::vec3 fwd = GetNode().Forward();
    const float along = glm::dot(ray.direction, fwd);
    const float originDepth = glm::dot(ray.origin - GetNode().Position(), fwd);
    // A ray at right angles to the view direction never gains depth, so no point on it fits and
    // its origin is returned.
    if (std::abs(along) < 1e-9f) return ray.origin;
    return ray.GetPoint((screen.z - originDepth) / along);
}

void Camera::OnEnable() { GetScene().Get<RenderSystem>().Add(*this); }
void Camera::OnDisable() { GetScene().Get<RenderSystem>().Remove(*this); }

// ---- Render system.

namespace {
template <class T>
void AddOnce(std::vector<T*>& list, T* item) {
    // Registering twice leaves a single entry, and new items go to the end, so the list shows the
    // order of enabling.
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}
// Stable and allocation-free (std::stable_sort takes a temporary buffer); the lists are short.
template <class T, class Less>
void InsertionSort(std::vector<T*>& list, Less less) {
    // Equal items never swap, so they keep their order: for depths 0, 1, 0 the last one moves one
    // place left and stops behind the first 0. A list already in order costs one comparison per
    // item.
    for (size_t i = 1; i < list.size(); ++i)
        for (size_t j = i; j > 0 && less(list[j], list[j - 1]); --j) std::swap(list[j], list[j - 1]);
}
template <class T>
void RemoveItem(std::vector<T*>& list, T* item) {
    // erase closes the gap and keeps the order of the rest; an item that is not in the list is
    // ignored.
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}
}  // namespace

RenderSystem::RenderSystem(Scene& scene) : _scene(scene), _ui(std::make_unique<UIDrawList>()) {}
RenderSystem::~RenderSystem() = default;

void RenderSystem::Add(Renderer& r) {
    // _listIndex is both the sign that a renderer is registered (0 or more) and its place, with
    // _renderers[_listIndex] == &r as the rule that Remove relies on. Holes are not refilled, so
    // later renderers stay behind earlier ones.
    if (r._listIndex >= 0) return;
    r._listIndex = static_cast<int>(_renderers.size());
    r._system = this;
    _renderers.push_back(&r);
}
void RenderSystem::Remove(Renderer& r) {
    // Goes on only when the slot really holds this renderer, so a second removal cannot empty a
    // slot that belongs to another.
    if (r._listIndex < 0 || static_cast<size_t>(r._listIndex) >= _renderers.size() || _renderers[static_cast<size_t>(r._listIndex)] != &r)
        return;
    // A null is left in the slot so that the indices held by the other renderers stay valid; loops
    // over _renderers must skip nulls.
    _renderers[static_cast<size_t>(r._listIndex)] = nullptr;
    r._listIndex = -1;
    r._system = nullptr;
    // Squeezed in order once the holes are half the list: each removal stays O(1) on average.
    if (++_removedRenderers * 2 < _renderers.size()) return;
    // Reached with ten slots at the fifth removal (5 * 2 is no longer below 10), but not at the
    // fourth. The write position never overtakes the read position, so the list can be packed in
    // place, and each survivor must learn its new index.
    size_t kept = 0;
    for (Renderer* rend : _renderers)
        if (rend) {
            rend->_listIndex = static_cast<int>(kept);
            _renderers[kept++] = rend;
        }
    _renderers.resize(kept);
    _removedRenderers = 0;
}
void RenderSystem::Add(Camera& c) { AddOnce(_cameras, &c); }
void RenderSystem::Remove(Camera& c) { RemoveItem(_cameras, &c); }
void RenderSystem::Add(Light& l) { AddOnce(_lights, &l); }
void RenderSystem::Remove(Light& l) { RemoveItem(_lights, &l); }
void RenderSystem::Add(Canvas& c) { AddOnce(_canvases, &c); }
void RenderSystem::Remove(Canvas& c) { RemoveItem(_canvases, &c); }

void RenderSystem::RenderPhase() { Render(); }

void RenderSystem::WarmUp() {
    // Runs once per device; setting a different device makes the next call warm that one up as
    // well.
    if (!_device || _warmDevice == _device) return;
    _warmDevice = _device;
    _device->BeginFrame(Screen::Width(), Screen::Height());
    _device->SetViewport(0, 0, Screen::Width(), Screen::Height());
    _device->Clear(true, Color(0, 0, 0, 1), true);
    // With an identity view matrix, the scale of 0.01 makes the sphere a speck in the middle of
    // clip space.
    const MeshInstance instance{glm::scale(glm::mat4(1.0f), glm::vec3(0.01f)), Color(1.0f)};
    const std::shared_ptr<const Mesh> mesh = MeshShapes::Builtin("sphere");
    // Goes through all four pairings of unlit and blend, and the quads below with and without
    // depth test, so that whatever the device puts off until a first draw of that kind happens
    // here.
    for (bool unlit : {false, true})
        for (bool blend : {false, true}) _device->DrawMeshInstanced(mesh, &instance, 1, glm::mat4(1.0f), _lighting, unlit, blend);
    const QuadVertex quad[4] = {{{0, 0, 0}, {0, 0}, Color(1.0f)}, {{1, 0, 0}, {1, 0}, Color(1.0f)},
                                {{1, 1, 0}, {1, 1}, Color(1.0f)}, {{0, 1, 0}, {0, 1}, Color(1.0f)}};
    for (bool depthTest : {false, true}) _device->DrawQuads(quad, 4, nullptr, glm::mat4(1.0f), depthTest);
    _device->EndFrame();
    Render();  // the scene's own meshes, materials and canvases
    // One more frame, cleared to black, so the test shapes and the early scene picture are not the
    // last thing drawn.
    _device->BeginFrame(Screen::Width(), Screen::Height());
    _device->SetViewport(0, 0, Screen::Width(), Screen::Height());
    _device->Clear(true, Color(0, 0, 0, 1), true);
    _device->EndFrame();
    // Draws made for warming up are not to show in the statistics.
    _stats = Stats{};
}

RenderSystem::Batch& RenderSystem::BatchFor(const std::shared_ptr<const Mesh>& mesh,
                                            const std::shared_ptr<Material>& material) {
    // Batches are matched by pointer, so two equal meshes in separate objects do not share one.
    // The reference returned holds only until the next BatchFor call, because a new batch may move
    // the whole vector.
    for (Batch& b : _batches)
        if (b.mesh == mesh && b.material == material) return b;
    _batches.push_back({mesh, material, {}, {}});
    // The bounds are worked out once, when the batch is made, and then serve the shadows of all
    // its instances.
    if (mesh) MeshShapes::Bounds(*mesh, _batches.back().boundsMin, _batches.back().boundsMax);
    return _batches.back();
}

void RenderSystem::Render() {
    // Counted even without a device. TrackVelocity compares this number with a renderer's last
    // frame to tell continuous movement from a reappearance.
    ++_frame;
    _stats = Stats{};
    if (!_device) return;
    _device->BeginFrame(Screen::Width(), Screen::Height());
    _device->SetViewport(0, 0, Screen::Width(), Screen::Height());
    // Screen areas that no camera covers would otherwise keep old contents.
    _device->Clear(true, Color(0, 0, 0, 1), true);

    // Back to the defaults first; otherwise the values of a light that has since been disabled
    // would stay in _lighting.
    _lighting.toLight = Lighting{}.toLight;
    _lighting.lightColor = Lighting{}.lightColor;
    // Only the first registered light is used, as the break shows. Its Forward is the way the
    // light travels, so the direction towards it is the negative.
    for (Light* l : _lights) {
        _lighting.toLight = -l->GetNode().Forward();
        _lighting.lightColor = glm::vec3(l->color) * l->intensity;
        break;
    }

    // Sorts a copy because Camera::Main depends on the order of enabling in _cameras. Cameras with
    // a higher depth draw later and so over the others.
    _sortedCameras.assign(_cameras.begin(), _cameras.end());
    InsertionSort(_sortedCameras, [](const Camera* a, const Camera* b) { return a->Depth() < b->Depth(); });
    _device->BeginScene();
    for (Camera* c : _sortedCameras) DrawCamera(*c);
    _device->EndScene();

    // Overlay canvases on top of everything, lowest sorting order first.
    InsertionSort(_canvases, [](const Canvas* a, const Canvas* b) { return a->SortingOrder() < b->SortingOrder(); });
    // The last camera left its own viewport behind, while overlay canvases use the whole screen.
    // Canvases tied to a camera were already drawn in DrawCamera and are skipped here.
    _device->SetViewport(0, 0, Screen::Width(), Screen::Height());
    for (Canvas* c : _canvases)
        if (!c->RenderCamera()) DrawCanvas(*c, c->PixelRect());
    _device->EndFrame();
    _stats.drawCalls = _device->DrawCalls();
}

void RenderSystem::DrawCamera(Camera& camera) {
    const glm::vec4 r = camera.PixelRect();
    const int x = static_cast<int>(std::lround(r.x)), y = static_cast<int>(std::lround(r.y));
    const int w = static_cast<int>(std::lround(r.z)), h = static_cast<int>(std::lround(r.w));
    // A camera whose rectangle rounds to nothing is skipped entirely, along with the canvases tied
    // to it.
    if (w <= 0 || h <= 0) return;
    _device->SetViewport(x, y, w, h);
    if (camera.ClearFlags() != CameraClearFlags::NOTHING)
        _device->Clear(camera.ClearFlags() == CameraClearFlags::SOLID_COLOR, camera.BackgroundColor(), true);
    // The alpha of the top colour works only as a switch: above 0 the sky is drawn, and DrawSky
    // then uses full opacity. Without a solid colour clear there would be no horizon colour below
    // it.
    if (camera.ClearFlags() == CameraClearFlags::SOLID_COLOR && camera.SkyTopColor().a > 0.0f) DrawSky(camera);

    const glm::mat4 viewProj = camera.ViewProjection();
    const glm::vec3 camPos = camera.GetNode().Position(), camFwd = camera.GetNode().Forward();
    _lighting.eye = camPos;
    // Fog runs towards the background colour, so distant geometry fades into what the clear left
    // there.
    _lighting.fogColor = glm::vec3(camera.BackgroundColor());
    _lighting.fogStart = camera.FogStart();
    _lighting.fogEnd = camera.FogEnd();
    _lighting.fogDensity = camera.FogDensity();
    // Instances are gathered anew for each camera. The batches themselves stay, which keeps their
    // array capacity and their bounds.
    for (Batch& b : _batches) b.instances.clear(), b.velocities.clear();
    _transparent.clear();

    for (Renderer* rend : _renderers) {
        if (!rend) continue;
        const std::shared_ptr<Material>& material = rend->_material ? rend->_material : DefaultMaterial();
        switch (rend->_kind) {
            case Renderer::Kind::MESH: {
                auto* mr = static_cast<MeshRenderer*>(rend);
                if (!mr->GetMesh()) break;
                Batch& batch = BatchFor(mr->GetMesh(), material);
                const glm::mat4& model = mr->GetNode().LocalToWorld();
                batch.instances.push_back({model, mr->EffectiveColor()});
                // Velocities are stored only for casters of shadows and side by side with the
                // instances, so entry i in one array belongs to entry i in the other.
                // CollectShadows depends on this pairing.
                if (material->CastShadow() != Material::ShadowShape::NONE)
                    batch.velocities.push_back(TrackVelocity(*mr, glm::vec3(model[3])));
                break;
            }
            case Renderer::Kind::PARTICLES: {
                auto* pr = static_cast<ParticleSystemRenderer*>(rend);
                const ParticleSystem* ps = pr->GetComponent<ParticleSystem>();
                if (!ps || !pr->GetMesh() || ps->ParticleCount() == 0) break;
                const Color tint = pr->Tint();
                Batch& batch = BatchFor(pr->GetMesh(), material);
                // Particle positions go straight into the matrix, without the node's transform. No
                // velocity is stored for them, so their shadows are not moved ahead to a landing
                // point.
                for (const ParticleSystem::Particle& p : ps->Particles()) {
                    glm::mat4 m = glm::translate(glm::mat4(1.0f), p.position);
                    m = glm::scale(m, glm::vec3(p.size));
                    batch.instances.push_back({m, p.color * tint});
                }
                break;
            }
            case Renderer::Kind::SPRITE:
            case Renderer::Kind::TEXT:
                // Blended items are only noted here and drawn after the meshes. The last value,
                // the position in the list, settles ties, since std::sort does not keep equal
                // items in order.
                _transparent.push_back({glm::dot(rend->GetNode().Position() - camPos, camFwd),
                                        rend->_kind == Renderer::Kind::SPRITE
                                            ? static_cast<SpriteRenderer*>(rend)->SortingOrder()
                                            : 0,
                                        rend, static_cast<uint32_t>(_transparent.size())});
                break;
        }
    }
    // Pass 0 draws the opaque batches and pass 1 the transparent ones, so that blending finds the
    // solid scene already in place.
    for (int pass = 0; pass < 2; ++pass) {
        for (Batch& b : _batches) {
            if (b.instances.empty() || b.material->Transparent() != (pass == 1)) continue;
            _lighting.pattern = b.material->Pattern();
            _device->DrawMeshInstanced(b.mesh, b.instances.data(), b.instances.size(), viewProj, _lighting,
                                       b.material->Unlit(), pass == 1);
            ++_stats.meshBatches;
            _stats.meshInstances += static_cast<int>(b.instances.size());
        }
        // Without this reset, the shadows would be drawn with the pattern of the last mesh batch.
        _lighting.pattern = glm::vec4(0.0f);
        // Shadows lie on the opaque ground and under everything that blends.
        if (pass == 0) {
            CollectShadows();
            if (!_shadows.empty()) _device->DrawShadows(_shadows.data(), _shadows.size(), viewProj, _lighting);
            _stats.shadows += static_cast<int>(_shadows.size());
        }
    }

    // Sprites and labels by sorting order, then far to near; consecutive ones with one texture in
    // one call. The order wins over depth: a gate's sign stays in front of its own glow.
    std::sort(_transparent.begin(), _transparent.end(), [](const Transparent& a, const Transparent& b) {
        // With order 0 at depths 5 and 9 and order 1 at depth 20, the result is 9, 5, 20: depth
        // counts only within one order.
        if (a.order != b.order) return a.order < b.order;
        if (a.depth != b.depth) return a.depth > b.depth;
        return a.sequence < b.sequence;
    });
    // EmitSprite and EmitText share this state. Everything waiting in _quads uses _quadTexture, so
    // both must flush before they change the texture.
    _quads.clear();
    _quadTexture = nullptr;
    _quadTransform = viewProj;
    for (const Transparent& t : _transparent) {
        if (t.renderer->_kind == Renderer::Kind::SPRITE)
            EmitSprite(*static_cast<SpriteRenderer*>(t.renderer));
        else
            EmitText(*static_cast<TextMesh*>(t.renderer));
    }
    // The loop flushes only on a change of texture, so the last group is still waiting here.
    FlushQuads(_quadTexture, viewProj, true);

    // Drawn as part of this camera, so cameras of higher depth can cover these canvases. They are
    // laid out on the whole screen, hence the change of viewport and back.
    for (Canvas* c : _canvases)
        if (c->RenderCamera() == &camera) {
            _device->SetViewport(0, 0, Screen::Width(), Screen::Height());
            DrawCanvas(*c, c->PixelRect());
            _device->SetViewport(x, y, w, h);
        }
}

// Below the horizon line the clear colour already is the horizon colour; above it one quad in
// clip space shades to the top colour, drawn before any geometry and without depth.
void RenderSystem::DrawSky(const Camera& camera) {
    const Node& n = camera.GetNode();
    // The view direction laid flat. Looking straight up or down leaves nothing of it; the horizon
    // then stays at -1 and the gradient fills the whole view.
    glm::vec3 flat(n.Forward().x, 0.0f, n.Forward().z);
    float horizon = -1.0f;
    if (glm::dot(flat, flat) > 1e-8f) {
        // Projects a point at the camera's own height, straight ahead and half way to the far
        // plane; its height on screen is the horizon. If that lies above the view it is clamped to
        // 1 and the quad is left out; if below, to -1 and the sky covers everything.
        const glm::vec4 clip = camera.ViewProjection() *
                               glm::vec4(n.Position() + glm::normalize(flat) * (camera.FarClipPlane() * 0.5f), 1.0f);
        if (clip.w > 1e-6f) horizon = glm::clamp(clip.y / clip.w, -1.0f, 1.0f);
    }
    const Color low = camera.BackgroundColor(), top = camera.SkyTopColor();
    _quads.clear();
    const auto quad = [this](float y0, float y1, const Color& c0, const Color& c1) {
        if (y1 <= y0) return;
        _quads.push_back({glm::vec3(-1.0f, y0, 0.0f), glm::vec2(0.0f), c0});
        _quads.push_back({glm::vec3(1.0f, y0, 0.0f), glm::vec2(0.0f), c0});
        _quads.push_back({glm::vec3(1.0f, y1, 0.0f), glm::vec2(0.0f), c1});
        _quads.push_back({glm::vec3(-1.0f, y1, 0.0f), glm::vec2(0.0f), c1});
    };
    quad(horizon, 1.0f, Color(glm::vec3(low), 1.0f), Color(glm::vec3(top), 1.0f));
    // The corners are already in clip space, so the transform is the identity. The flush also
    // empties _quads for the sprites that follow.
    FlushQuads(nullptr, glm::mat4(1.0f), false);
}

// A renderer not drawn in the previous frame (just taken from a pool, or moved while hidden) has
// no velocity yet: its jump to a new place is not a flight. A paused frame keeps the last one.
glm::vec3 RenderSystem::TrackVelocity(Renderer& r, const glm::vec3& position) {
    // Only the first call in a frame measures. A second camera would otherwise find the renderer
    // at its stored position and get a velocity of zero.
    if (r._shadowFrame != _frame) {
        const float dt = Time::DeltaTime();
        if (r._shadowFrame != _frame - 1)
            r._shadowVelocity = glm::vec3(0.0f);
        else if (dt > 0.0f)
            r._shadowVelocity = (position - r._shadowLast) / dt;
        // More than 100 units per second counts as a jump: 0.5 units in 0.02 s gives 25 and is
        // kept, 3 units give 150 and become zero. Comparing squares saves the root.
        if (glm::dot(r._shadowVelocity, r._shadowVelocity) > 100.0f * 100.0f) r._shadowVelocity = glm::vec3(0.0f);
        r._shadowLast = position;
        r._shadowFrame = _frame;
    }
    return r._shadowVelocity;
}

bool RenderSystem::ShadowOf(const glm::mat4& model, const glm::vec3& boundsMin, const glm::vec3& boundsMax,
                            Material::ShadowShape shape, ShadowInstance& out, const glm::vec3& velocity) const {
    // A false result means no shadow, and out is then left as it was.
    if (shape == Material::ShadowShape::NONE) return false;
    const glm::vec3 half = (boundsMax - boundsMin) * 0.5f;
    const glm::vec3 centre = glm::vec3(model * glm::vec4((boundsMin + boundsMax) * 0.5f, 1.0f));
    // The box's half edges in world space, with the model's rotation and scale applied; their
    // sideways parts form the footprint below.
    const glm::vec3 ax = glm::vec3(model[0]) * half.x, ay = glm::vec3(model[1]) * half.y,
                    az = glm::vec3(model[2]) * half.z;
    // The lowest point of a turned box is the centre less the upward share of each half edge. A
    // unit cube tilted by 45 degrees about z reaches 0.354 + 0.354 = 0.707 below its centre.
    const float bottom = centre.y - (std::abs(ax.y) + std::abs(ay.y) + std::abs(az.y));
    // An object sunk by more than half casts nothing; one sunk by less counts as standing on the
    // ground, because its height is held at 0.
    if (centre.y < _shadowGround) return false;
    const float height = std::max(0.0f, bottom - _shadowGround);
    // Fades evenly with height: with a fade height of 8, an object 2 units up keeps 0.75. A fade
    // height of 0 leaves shadows only for objects that touch the ground.
    const float fade = _shadowFade > 0.0f ? 1.0f - height / _shadowFade : (height > 0.0f ? 0.0f : 1.0f);
    if (fade <= 0.0f) return false;
    // A higher object casts a wider, fainter blob; the footprint has a margin for the soft edge.
    const float spread = 1.0f + 0.12f * height;
    const bool round = shape == Material::ShadowShape::ROUND;
    // Only the local x and z edges form the footprint, with their vertical part dropped.
    glm::vec3 fx(ax.x, 0.0f, ax.z), fz(az.x, 0.0f, az.z);
    const float margin = round ? 1.4f : 1.0f;
    float hx = glm::length(fx), hz = glm::length(fz);
    // An edge pointing straight up has no footprint, and its length is a divisor just below.
    if (hx < 1e-6f || hz < 1e-6f) return false;
    // A box gets a border of fixed width and a round blob a proportional one. At height 0, a half
    // length of 2 becomes 2 + 0.6 = 2.6 for a box and 2 * 1.4 = 2.8 for a round shape.
    const float soft = round ? 0.0f : 0.6f;
    fx *= (margin * spread + soft / hx);
    fz *= (margin * spread + soft / hz);
    hx = glm::length(fx), hz = glm::length(fz);
    // In flight: where the fall from this height at this velocity meets the ground.
    glm::vec2 at(centre.x, centre.z);
    if (_landingGravity > 0.0f && height > 0.05f) {
        // The positive solution of height + velocity.y * t = gravity * t * t / 2. With gravity 30,
        // height 15 and no vertical speed, t = sqrt(900) / 30 = 1 s, so a sideways speed of 4
        // moves the shadow 4 units. Heights up to 0.05 skip this, and the shadow stays under the
        // object.
        const float t = (velocity.y + std::sqrt(velocity.y * velocity.y + 2.0f * _landingGravity * height)) / _landingGravity;
        at += glm::vec2(velocity.x, velocity.z) * t;
    }
    // The columns are the two footprint edges with a plain up axis between them. The lift of 0.03
    // keeps the shadow from fighting with the ground for the same depth.
    out.model = glm::mat4(glm::vec4(fx, 0.0f), glm::vec4(0.0f, 1.0f, 0.0f, 0.0f), glm::vec4(fz, 0.0f),
                          glm::vec4(at.x, _shadowGround + 0.03f, at.y, 1.0f));
    // Carries the shape, the final half lengths and the strength. Dividing by the squared spread
    // thins the blob as its area grows: at height 2 the spread is 1.24, so 0.75 becomes about
    // 0.49.
    out.shape = glm::vec4(round ? 1.0f : 0.0f, hx, hz, glm::clamp(fade, 0.0f, 1.0f) / (spread * spread));
    return true;
}

void RenderSystem::CollectShadows() {
    _shadows.clear();
    for (const Batch& b : _batches) {
        const Material::ShadowShape shape = b.material->CastShadow();
        if (shape == Material::ShadowShape::NONE || b.instances.empty()) continue;
        ShadowInstance s;
        // Velocities are used only when there is one for each instance. If particles share the
        // batch with meshes, the counts differ and all its shadows stay straight below.
        const bool moving = b.velocities.size() == b.instances.size();
        for (size_t i = 0; i < b.instances.size(); ++i)
            if (ShadowOf(b.instances[i].model, b.boundsMin, b.boundsMax, shape, s,
                         moving ? b.velocities[i] : glm::vec3(0.0f)))
                _shadows.push_back(s);
    }
}

void RenderSystem::FlushQuads(const Texture* texture, const glm::mat4& transform, bool depthTest) {
    // An empty buffer makes no draw call, which lets callers flush without checking first.
    if (_quads.empty()) return;
    _device->DrawQuads(_quads.data(), _quads.size(), texture, transform, depthTest);
    _stats.quads += static_cast<int>(_quads.size() / 4);
    _quads.clear();
}

void RenderSystem::EmitSprite(SpriteRenderer& s) {
    // A renderer without a sprite still draws, as an untextured rectangle in its colour.
    const Texture* tex = s.GetSprite() ? s.GetSprite()->GetTexture().get() : nullptr;
    if (tex != _quadTexture) {
        FlushQuads(_quadTexture, _quadTransform, true);
        _quadTexture = tex;
    }
    const glm::mat4& m = s.GetNode().LocalToWorld();
    const glm::vec2 half = s.Size() * 0.5f;
    Color c = s.GetColor();
    Color block;
    // Here the block colour tints the sprite's own colour, whereas EffectiveColor lets it replace
    // the material's.
    if (s._block.TryGetColor("_BaseColor", block) || s._block.TryGetColor("_Color", block)) c *= block;
    const glm::vec2 corners[4] = {{-half.x, -half.y}, {half.x, -half.y}, {half.x, half.y}, {-half.x, half.y}};
    const glm::vec2 uvs[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};  // rows from the top
    // The corners are moved to world space here, so sprites of different nodes can share one draw
    // call under one transform.
    for (int i = 0; i < 4; ++i)
        _quads.push_back({glm::vec3(m * glm::vec4(corners[i], 0.0f, 1.0f)), uvs[i], c});
}

void RenderSystem::EmitText(TextMesh& t) {
    const Font* font = Font::Default();
    // Leaves before the texture check, so an empty label does not split a run of sprites.
    if (!font || t.GetText().empty()) return;
    const Texture* tex = font->Atlas().get();
    if (tex != _quadTexture) {
        FlushQuads(_quadTexture, _quadTransform, true);
        _quadTexture = tex;
    }
    // The buffer may already hold quads in world space. Only the glyphs added from this index on
    // are still in the label's own space and need its matrix.
    const size_t first = _quads.size();
    font->Append(t.GetText(), t.CharacterSize(), t.Anchor(), glm::vec2(0.0f), glm::vec2(0.0f), t.GetColor(), true,
                 0.0f, _quads);
    const glm::mat4& m = t.GetNode().LocalToWorld();
    for (size_t i = first; i < _quads.size(); ++i) _quads[i].position = glm::vec3(m * glm::vec4(_quads[i].position, 1.0f));
}

// ---- Registration and field readers.

void FieldIO<std::shared_ptr<const Mesh>>::Read(std::shared_ptr<const Mesh>& out, const nlohmann::json& j,
                                                 LoadContext& ctx, const std::string& path) {
    std::string name;
    FieldIO<std::string>::Read(name, j, ctx, path);
    // Built-in shapes come first, so an asset registered under one of their names is not reached.
    out = MeshShapes::Builtin(name);
    if (!out) out = Assets::Get<Mesh>(name);
    if (!out) ctx.Fail(path, "no mesh named '" + name + "' (sphere, box, cylinder, ramp, ring, quad, chevron)");
}

void FieldIO<std::shared_ptr<Material>>::Read(std::shared_ptr<Material>& out, const nlohmann::json& j,
                                              LoadContext& ctx, const std::string& path) {
    std::string name;
    FieldIO<std::string>::Read(name, j, ctx, path);
    // An unknown name is no error here, since Get creates the material and a "materials" section
    // can fill it in.
    out = Material::Get(name);
}

void FieldIO<std::shared_ptr<Sprite>>::Read(std::shared_ptr<Sprite>& out, const nlohmann::json& j, LoadContext& ctx,
                                            const std::string& path) {
    // An explicit null means no sprite.
    if (j.is_null()) {
        out = nullptr;
        return;
    }
    std::string name;
    FieldIO<std::string>::Read(name, j, ctx, path);
    out = Sprite::Builtin(name);
    if (!out) {
        auto asset = Assets::Get<Sprite>(name);
        // The const is cast away but nothing is copied: all users of the name share one sprite,
        // and a change made through one shows in the others.
        if (asset) out = std::const_pointer_cast<Sprite>(asset);
    }
    if (!out) ctx.Fail(path, "no sprite named '" + name + "' (square, circle, glow)");
}

template <class D, class B, class M>
M D::*As(M B::*member) {
    // A member declared in a base has a pointer type naming that base, from which
    // ComponentType::Field cannot deduce its types. The cast restates it as a member of the
    // derived class.
    return static_cast<M D::*>(member);
}

// Constructing this enters the type in the registry. The quoted names are the keys that scene
// files use, so renaming one breaks files that contain it, while the C++ member may be renamed
// freely.
struct MeshRendererRegistration {
    MeshRendererRegistration() {
        ComponentType<MeshRenderer>("MeshRenderer")
            .Field("mesh", &MeshRenderer::_mesh)
            .Field("material", As<MeshRenderer>(&MeshRenderer::_material));
    }
};
struct SpriteRendererRegistration {
    SpriteRendererRegistration() {
        ComponentType<SpriteRenderer>("SpriteRenderer")
            .Field("sprite", &SpriteRenderer::_sprite)
            .Field("color", &SpriteRenderer::_color)
            .Field("size", &SpriteRenderer::_size)
            .Field("sortingOrder", &SpriteRenderer::_sortingOrder)
            .Field("material", As<SpriteRenderer>(&SpriteRenderer::_material));
    }
};
// The type of each member selects its FieldIO reader. "rect" takes the screen fractions used by
// PixelRect, and "main" sets the flag that Camera::Main tries last.
struct CameraRegistration {
    CameraRegistration() {
        ComponentType<Camera>("Camera")
            .Field("orthographic", &Camera::_orthographic)
            .Field("orthographicSize", &Camera::_orthographicSize)
            .Field("fieldOfView", &Camera::_fieldOfView)
            .Field("nearClipPlane", &Camera::_near)
            .Field("farClipPlane", &Camera::_far)
            .Field("rect", &Camera::_rect)
            .Field("backgroundColor", &Camera::_background)
            .Field("skyTopColor", &Camera::_skyTop)
            .Field("fogStart", &Camera::_fogStart)
            .Field("fogEnd", &Camera::_fogEnd)
            .Field("fogDensity", &Camera::_fogDensity)
            .Field("clearFlags", &Camera::_clearFlags)
            .Field("depth", &Camera::_depth)
            .Field("main", &Camera::_main);
    }
};
// Direction is no field of its own, because Render takes it from the node's rotation.
struct LightRegistration {
    LightRegistration() {
        ComponentType<Light>("Light").Field("color", &Light::color).Field("intensity", &Light::intensity);
    }
};
struct TextMeshRegistration {
    TextMeshRegistration() {
        ComponentType<TextMesh>("TextMesh")
            .Field("text", &TextMesh::_text)
            .Field("color", &TextMesh::_color)
            .Field("characterSize", &TextMesh::_characterSize)
            .Field("anchor", &TextMesh::_anchor);
    }
};

namespace {
// These objects exist for their constructors, which register the types during static
// initialisation, ahead of any scene loading in main.
const MeshRendererRegistration s_meshRenderer;
const SpriteRendererRegistration s_spriteRenderer;
const CameraRegistration s_camera;
const LightRegistration s_light;
const TextMeshRegistration s_textMesh;

// "shadows": {"ground": 0, "fadeHeight": 8, "landingGravity": 30}
const bool s_shadowsSection = [] {
    SceneFile::RegisterSection("shadows", [](Scene& scene, const nlohmann::json& j, const std::string& file) {
        if (!j.is_object()) throw AssetError(file, "/shadows", "expected an object");
        // Values for keys the file leaves out, in the same order as keys below. A landing gravity
        // of 0 turns the landing prediction in ShadowOf off.
        float values[3] = {0.0f, 8.0f, 0.0f};
        const char* keys[3] = {"ground", "fadeHeight", "landingGravity"};
        for (auto f = j.begin(); f != j.end(); ++f) {
            int k = 0;
            while (k < 3 && f.key() != keys[k]) ++k;
            // k is the matching position, for example 1 for "fadeHeight"; reaching 3 means that no
            // key matched, and a misspelt one stops the load.
            if (k == 3) throw AssetError(file, "/shadows/" + f.key(), "unknown shadow field");
            if (!f.value().is_number()) throw AssetError(file, "/shadows/" + f.key(), "expected a number");
            values[k] = f.value().get<float>();
        }
        if (values[1] < 0.0f || values[2] < 0.0f)
            throw AssetError(file, "/shadows", "fadeHeight and landingGravity must not be negative");
        // Applied only after all values have passed, so a faulty section leaves the scene's shadow
        // settings as they were.
        scene.Get<RenderSystem>().SetShadowGround(values[0], values[1], values[2]);
    });
    return true;
}();

// "materials": {"Ball": {"color": [r, g, b, a], "unlit": false, "transparent": false}, ...}
const bool s_materialsSection = [] {
    SceneFile::RegisterSection("materials", [](Scene&, const nlohmann::json& j, const std::string& file) {
        if (!j.is_object()) throw AssetError(file, "/materials", "expected an object of materials");
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string where = "/materials/" + it.key();
            if (!it.value().is_object()) throw AssetError(file, where, "expected an object");
            // Changes the shared library object in place, so renderers that already hold it see
            // the new values. Fields left out keep their present value, and those set before an
            // error stay set.
            auto m = Material::Get(it.key());
            for (auto f = it.value().begin(); f != it.value().end(); ++f) {
                const nlohmann::json& v = f.value();
                if (f.key() == "color") {
                    if (!v.is_array() || v.size() != 4)
                        throw AssetError(file, where + "/color", "expected an array of 4 numbers");
                    // Collected in a local first, so the material never receives half a colour.
                    Color c;
                    for (int i = 0; i < 4; ++i) {
                        if (!v[static_cast<size_t>(i)].is_number())
                            throw AssetError(file, where + "/color/" + std::to_string(i), "expected a number");
                        c[i] = v[static_cast<size_t>(i)].get<float>();
                    }
                    m->SetColor(c);
                } else if (f.key() == "pattern") {
                    if (!v.is_array() || v.size() != 4)
                        throw AssetError(file, where + "/pattern", "expected an array of 4 numbers");
                    // Travels with the material and is copied into the lighting data before each
                    // of its batches is drawn.
                    glm::vec4 p;
                    for (int i = 0; i < 4; ++i) {
                        if (!v[static_cast<size_t>(i)].is_number())
                            throw AssetError(file, where + "/pattern/" + std::to_string(i), "expected a number");
                        p[i] = v[static_cast<size_t>(i)].get<float>();
                    }
                    m->SetPattern(p);
                } else if (f.key() == "shadow") {
                    const std::string kind = v.is_string() ? v.get<std::string>() : "";
                    // The kind decides the border in ShadowOf, and "none" also stops DrawCamera
                    // from recording velocities for this material.
                    if (kind == "round")
                        m->SetCastShadow(Material::ShadowShape::ROUND);
                    else if (kind == "box")
                        m->SetCastShadow(Material::ShadowShape::BOX);
                    else if (kind == "none")
                        m->SetCastShadow(Material::ShadowShape::NONE);
                    else
                        throw AssetError(file, where + "/shadow", "expected \"round\", \"box\" or \"none\"");
                } else if (f.key() == "unlit" || f.key() == "transparent") {
                    if (!v.is_boolean()) throw AssetError(file, where + "/" + f.key(), "expected true or false");
                    // "transparent" moves the material's batches to the second pass, after the
                    // shadows, with blending on; "unlit" is simply handed to the device with each
                    // draw.
                    if (f.key() == "unlit")
                        m->SetUnlit(v.get<bool>());
                    else
                        m->SetTransparent(v.get<bool>());
                } else {
                    throw AssetError(file, where + "/" + f.key(), "unknown material field");
                }
            }
        }
    });
    return true;
}();
}  // namespace

}  // namespace engine
