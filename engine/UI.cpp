// UI layout, drawing into quad lists, ray-casts and pointer events. Layout is recomputed from the
// rectangles whenever asked, so a moved or re-scaled panel needs no invalidation.
#include "engine/UI.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include "engine/Font.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Screen.h"

namespace engine {

// ---- Events.

void UIEvent::AddBinding(Node& node, const std::string& component, const std::string& method) {
    // Nothing is checked against the registry here, unlike a binding read from content; a wrong
    // component or method name shows up only as a warning when Invoke runs.
    _bindings.push_back({Ref<Node>(node), component, method});
}

// Bindings run first, in their stored order, then the listeners. A binding whose node is gone is
// passed over silently, while a live node that lacks the component or the method logs a warning.
void UIEvent::Invoke() const {
    for (const Binding& b : _bindings) {
        Node* node = b.node.Get();
        if (!node || node->IsDestroyed()) continue;
        const ComponentTypeInfo* info = Registry::Find(b.component);
        bool called = false;
        // The type comparison is exact, so a component derived from the named type does not match.
        // The first live match alone is called, even when the node carries several of that type.
        if (info)
            for (Component* c : node->Components())
                if (!c->IsDestroyed() && std::type_index(typeid(*c)) == info->type) {
                    called = Registry::Call(*c, b.method);
                    break;
                }
        if (!called) Log::Warning("UI event: no " + b.component + "." + b.method + " on " + node->Path());
    }
    // By index: a listener may add listeners.
    for (size_t i = 0; i < _listeners.size(); ++i) _listeners[i]();
}

// The text reaches the listeners only; persistent bindings name a method without arguments, so
// they are invoked plainly and must fetch the text themselves.
void UIStringEvent::Invoke(const std::string& text) const {
    _persistent.Invoke();
    for (size_t i = 0; i < _listeners.size(); ++i) _listeners[i](text);
}

void FieldIO<UIEvent>::Read(UIEvent& out, const nlohmann::json& j, LoadContext& ctx, const std::string& path) {
    out._bindings.clear();
    const size_t n = detail::ArraySize(j, ctx, path);
    // All bindings are made before any node path is read, so that index i is already valid
    // whenever the callback below stores its node.
    out._bindings.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const nlohmann::json& item = detail::ArrayItem(j, i);
        const std::string where = path + "/" + std::to_string(i);
        if (!item.is_object()) ctx.Fail(where, "expected {\"node\", \"component\", \"method\"}");
        for (const char* key : {"node", "component", "method"})
            if (!item.contains(key) || !item[key].is_string())
                ctx.Fail(where + "/" + key, std::string("expected a string ") + key);
        const std::string component = item["component"].get<std::string>();
        const std::string method = item["method"].get<std::string>();
        const ComponentTypeInfo* info = Registry::Find(component);
        // The next line dereferences info, so this relies on Fail not returning. The same holds
        // for the checks above, after which the item's strings are read without another test.
        if (!info) ctx.Fail(where + "/component", "unknown component type '" + component + "'");
        if (!info->methods.count(method)) ctx.Fail(where + "/method", component + " has no operation '" + method + "'");
        out._bindings[i].component = component;
        out._bindings[i].method = method;
        // The callback keeps the event's address and an index, not a reference to the binding, so
        // a later resize of the list cannot leave it dangling. The bounds test covers a list that
        // has become shorter by then. The event itself must stay at this address until the
        // callback has run.
        UIEvent* event = &out;
        detail::ReadNodePath(item["node"], ctx, where + "/node", [event, i](Node* node, const std::string&) {
            if (i < event->_bindings.size()) event->_bindings[i].node = Ref<Node>(node);
        });
    }
}

void FieldIO<UIStringEvent>::Read(UIStringEvent& out, const nlohmann::json& j, LoadContext& ctx,
                                  const std::string& path) {
    FieldIO<UIEvent>::Read(out._persistent, j, ctx, path);
}

// ---- Canvas and scaler.

Camera* Canvas::RenderCamera() const {
    // Null means overlay. A canvas in camera mode whose camera is not set also gives null, so it
    // is laid out in the safe area and ranks as an overlay in ray-casts.
    return _renderMode == RenderMode::SCREEN_SPACE_CAMERA ? _camera.Get() : nullptr;
}

// The result is x, y, width, height, whereas UIRect::ScreenRect gives minimum and maximum corners;
// ComputeFrame converts between the two.
glm::vec4 Canvas::PixelRect() const {
    if (Camera* c = RenderCamera()) return c->PixelRect();
    // An overlay keeps its layout clear of notches; the world behind it fills the screen.
    return Screen::SafeArea();
}

// The render system's canvas list is also what RaycastAll walks, so a canvas that is not enabled
// neither draws nor takes pointer hits.
void Canvas::OnEnable() { GetScene().Get<RenderSystem>().Add(*this); }
void Canvas::OnDisable() { GetScene().Get<RenderSystem>().Remove(*this); }

// Pixels per canvas unit for a screen of this size. A reference with a side of zero or less, or an
// unknown mode, gives 0.
float CanvasScaler::ScreenSizeFactor(const glm::vec2& size, const glm::vec2& reference, int matchMode, float match) {
    if (reference.x <= 0.0f || reference.y <= 0.0f) return 0.0f;
    switch (matchMode) {
        case 0: {
            // Blending the logarithms makes the mix geometric, so twice as wide and half as high
            // cancel out at the middle. For 1920x1080 against 960x1080, a is 1 and b is 0; a match
            // of 0.5 gives 2^0.5, about 1.41, where a plain average would give 1.5.
            const float a = std::log2(size.x / reference.x), b = std::log2(size.y / reference.y);
            const float w = std::clamp(match, 0.0f, 1.0f);
            return std::pow(2.0f, a + (b - a) * w);
        }
        // The smaller ratio keeps the whole reference area on screen, and the larger one in mode 2
        // lets one side of it run off. For 1920x1080 against 960x1080 the ratios are 2 and 1, so
        // this mode gives 1 and mode 2 gives 2.
        case 1: return std::min(size.x / reference.x, size.y / reference.y);
        case 2: return std::max(size.x / reference.x, size.y / reference.y);
        default: return 0.0f;
    }
}

// The factor is set on enabling, so layout asked for before the first Update already uses it;
// Update then repeats the work to follow changes of screen size and of the scaler's fields.
void CanvasScaler::OnEnable() { Handle(); }
void CanvasScaler::Update() { Handle(); }

// Any mode other than SCALE_WITH_SCREEN_SIZE is treated as constant pixel size.
void CanvasScaler::Handle() {
    if (!GetCanvas()) return;
    if (_scaleMode == ScaleMode::SCALE_WITH_SCREEN_SIZE)
        HandleScaleWithScreenSize();
    else
        HandleConstantPixelSize();
}

void CanvasScaler::HandleConstantPixelSize() {
    SetScaleFactor(_scaleFactor);
    SetReferencePixelsPerUnitOnCanvas(_referencePixelsPerUnit);
}

void CanvasScaler::HandleScaleWithScreenSize() {
    const glm::vec2 size(static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height()));
    SetScaleFactor(ScreenSizeFactor(size, _referenceResolution, _screenMatchMode, _match));
    SetReferencePixelsPerUnitOnCanvas(_referencePixelsPerUnit);
}

void CanvasScaler::SetScaleFactor(float factor) {
    if (Canvas* c = GetCanvas()) c->SetScaleFactor(factor);
}

void CanvasScaler::SetReferencePixelsPerUnitOnCanvas(float ppu) {
    if (Canvas* c = GetCanvas()) c->SetReferencePixelsPerUnit(ppu);
}

// ---- Rectangles.

UIRect::Frame UIRect::ComputeFrame() const {
    const Node& node = GetNode();
    Frame parent;
    const Canvas* own = node.GetComponent<Canvas>();
    const UIRect* parentRect = nullptr;
    if (!own && node.Parent()) parentRect = node.Parent()->GetComponentInParent<UIRect>();
    if (own || !parentRect) {
        // The canvas (or a rectangle without a parent rectangle) fills the canvas area.
        const Canvas* canvas = own ? own : node.GetComponentInParent<Canvas>();
        const glm::vec4 r = canvas ? canvas->PixelRect()
                                   : glm::vec4(0, 0, static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height()));
        const float s = canvas ? canvas->ScaleFactor() : 1.0f;
        // A rectangle on the canvas node itself ignores its own anchors, size and local scale: it
        // is the canvas area.
        if (own) return {glm::vec2(r.x, r.y), glm::vec2(r.x + r.z, r.y + r.w), glm::vec2(s)};
        parent = {glm::vec2(r.x, r.y), glm::vec2(r.x + r.z, r.y + r.w), glm::vec2(s)};
    } else {
        parent = parentRect->ComputeFrame();
    }
    const glm::vec2 extent = parent.max - parent.min;
    // Anchors are fractions of the parent's area. Take a parent from (0,0) to (800,600) at scale
    // 2, with both anchors and the pivot at 0.5, a size delta of (100,50) and an anchored position
    // of (10,0). Both anchor points are (400,300), the size is (100,50) units and the pivot lands
    // at (420,300). With a local scale of 1 the frame runs from (320,250) to (520,350).
    const glm::vec2 a0 = parent.min + _anchorMin * extent, a1 = parent.min + _anchorMax * extent;
    // The anchor span is in pixels and the size delta in units, so the span is divided by the
    // parent's scale first. With anchors apart, the delta is thus added to the stretched size;
    // with anchors together, it is the size.
    const glm::vec2 size = (a1 - a0) / parent.scale + _sizeDelta;
    const glm::vec2 pivotAt = glm::mix(a0, a1, _pivot) + _anchoredPosition * parent.scale;
    const glm::vec2 scale = parent.scale * glm::vec2(node.LocalScale());
    Frame f;
    f.min = pivotAt - size * _pivot * scale;
    f.max = f.min + size * scale;
    // A negative local scale mirrors the rectangle and turns its corners round. They are put back
    // in order because Contains expects minimum before maximum; the scale keeps its sign.
    if (f.min.x > f.max.x) std::swap(f.min.x, f.max.x);
    if (f.min.y > f.max.y) std::swap(f.min.y, f.max.y);
    f.scale = scale;
    return f;
}

glm::vec4 UIRect::ScreenRect() const {
    const Frame f = ComputeFrame();
    return glm::vec4(f.min, f.max);
}

// Gives the size in local units, undoing the scale. The lower bound on the scale avoids a division
// by zero for a panel shrunk to nothing.
glm::vec2 UIRect::Size() const {
    const Frame f = ComputeFrame();
    const glm::vec2 s = glm::max(glm::abs(f.scale), glm::vec2(1e-9f));
    return (f.max - f.min) / s;
}

bool UIRect::Contains(const glm::vec2& p) const {
    const glm::vec4 r = ScreenRect();
    return p.x >= r.x && p.x <= r.z && p.y >= r.y && p.y <= r.w;
}

// ---- Drawing.

void UIDrawList::AddQuad(const Texture* texture, const glm::vec2& min, const glm::vec2& max, const glm::vec4& color,
                         const glm::vec4& uv) {
    // Four corners, counter-clockwise from the lower left, as y grows upward on screen. The v
    // coordinate is flipped against it: uv.w belongs to the bottom edge and uv.y to the top.
    const size_t first = vertices.size();
    vertices.push_back({{min.x, min.y, 0.0f}, {uv.x, uv.w}, color});
    vertices.push_back({{max.x, min.y, 0.0f}, {uv.z, uv.w}, color});
    vertices.push_back({{max.x, max.y, 0.0f}, {uv.z, uv.y}, color});
    vertices.push_back({{min.x, max.y, 0.0f}, {uv.x, uv.y}, color});
    CloseRun(texture, first);
}

// Whoever appends vertices straight to the list must call this afterwards with the count from
// before. The new vertices join the last run when the texture is the same and they follow it
// directly: two images in a row without sprites make one run of 8 vertices. Drawing order is kept,
// since runs further back are not considered.
void UIDrawList::CloseRun(const Texture* texture, size_t first) {
    const size_t count = vertices.size() - first;
    if (count == 0) return;
    if (!runs.empty() && runs.back().texture == texture && runs.back().first + runs.back().count == first) {
        runs.back().count += count;
        return;
    }
    runs.push_back({texture, first, count});
}

void UIImage::Populate(UIDrawList& list, const glm::vec4& r, const Color& color, const glm::vec2& offset) const {
    const Texture* tex = _sprite ? _sprite->GetTexture().get() : nullptr;
    list.AddQuad(tex, glm::vec2(r.x, r.y) + offset, glm::vec2(r.z, r.w) + offset, color);
}

void Text::Populate(UIDrawList& list, const glm::vec4& r, const Color& color, const glm::vec2& offset) const {
    const Font* font = Font::Default();
    if (!font || _text.empty()) return;
    const UIRect* rect = GetComponent<UIRect>();
    // Glyphs take the vertical scale alone, so a panel stretched sideways does not widen its
    // letters.
    const float scale = rect ? rect->ComputeFrame().scale.y : 1.0f;
    const size_t first = list.vertices.size();
    // DrawCanvas passes a zero offset for the graphic itself, so an offset marks the shadow pass;
    // the font is told through its last argument.
    const bool shadow = offset != glm::vec2(0.0f);
    font->Append(_text, _fontSize * scale, _alignment, glm::vec2(r.x, r.y) + offset, glm::vec2(r.z, r.w) + offset,
                 color, _richText, 0.0f, list.vertices, !shadow);
    list.CloseRun(font->Atlas().get(), first);
}

namespace {
// Depth-first in drawing order; a nested canvas draws itself.
template <class F>
void VisitCanvas(Node& node, const Canvas& canvas, int& depth, F&& f) {
    if (!node.ActiveInHierarchy() || node.IsDestroyed()) return;
    const Canvas* own = node.GetComponent<Canvas>();
    if (own && own != &canvas) return;
    if (Graphic* g = node.GetComponent<Graphic>())
        if (g->IsActiveAndEnabled()) f(*g, depth++);
    for (Node* child : node.Children()) VisitCanvas(*child, canvas, depth, f);
}
}  // namespace

void RenderSystem::DrawCanvas(Canvas& canvas, const glm::vec4&) {
    if (!canvas.IsActiveAndEnabled()) return;
    UIDrawList& list = *_ui;
    list.Clear();
    int depth = 0;
    VisitCanvas(canvas.GetNode(), canvas, depth, [&list](Graphic& g, int) {
        const UIRect* rect = g.GetComponent<UIRect>();
        if (!rect) return;
        const UIRect::Frame f = rect->ComputeFrame();
        const glm::vec4 r(f.min, f.max);
        const Shadow* shadow = g.GetComponent<Shadow>();
        if (shadow && shadow->IsActiveAndEnabled()) {
            // The shadow fades with its graphic: a shadow alpha of 0.5 under a graphic alpha of
            // 0.4 draws at 0.2. It is populated before the graphic so that it lies beneath, and
            // its distance is in local units, hence the scale.
            Color c = shadow->EffectColor();
            c.a *= g.GetColor().a;
            g.Populate(list, r, c, shadow->EffectDistance() * f.scale);
        }
        g.Populate(list, r, g.GetColor(), glm::vec2(0.0f));
    });
    const glm::mat4 pixels = glm::ortho(0.0f, static_cast<float>(Screen::Width()), 0.0f,
                                        static_cast<float>(Screen::Height()), -1.0f, 1.0f);
    // Runs hold indices into the vertex array, which may move while it grows, so pointers are
    // taken only after the walk has finished.
    for (const UIDrawList::Run& run : list.runs) {
        _device->DrawQuads(list.vertices.data() + run.first, run.count, run.texture, pixels, false);
        _stats.quads += static_cast<int>(run.count / 4);
    }
}

// ---- Buttons and input fields.

void Button::OnPointerClick(PointerEventData&) {
    if (_interactable && IsActiveAndEnabled()) _onClick.Invoke();
}

void InputField::SetTextWithoutNotify(const std::string& text) {
    _text = text;
    // A limit of zero or less means no limit.
    if (_characterLimit > 0 && static_cast<int>(_text.size()) > _characterLimit) _text.resize(static_cast<size_t>(_characterLimit));
    ShowText();
}

// The comparison comes after the limit has been applied. With a limit of 3 and the text "abc",
// setting "abcd" leaves "abc" and notifies nobody.
void InputField::SetText(const std::string& text) {
    const std::string before = _text;
    SetTextWithoutNotify(text);
    if (_text != before) _onValueChanged.Invoke(_text);
}

void InputField::ShowText() {
    if (Text* t = _textComponent.Get()) t->SetText(_text);
    if (Node* p = _placeholder.Get()) p->SetActive(_text.empty());
}

void InputField::Start() { ShowText(); }

void InputField::ActivateInputField() {
    if (!_interactable) return;
    _focused = true;
    // Selecting this node deselects the previous one, which ends the edit of another field.
    // Without a current event system the field still takes the focus.
    if (EventSystem* es = EventSystem::Current()) es->SetSelected(&GetNode());
}

void InputField::DeactivateInputField() {
    if (!_focused) return;
    // Cleared before the event goes out, so a listener that disables or deselects the field comes
    // back here and returns at once instead of ending the edit twice.
    _focused = false;
    _onEndEdit.Invoke(_text);
}

void InputField::OnPointerClick(PointerEventData&) { ActivateInputField(); }
void InputField::OnDeselect() { DeactivateInputField(); }
void InputField::OnDisable() { DeactivateInputField(); }

void InputField::Update() {
    if (!_focused) return;
    const std::string& typed = Input::InputString();
    if (typed.empty()) return;
    // Edits gather in a copy and are set once, so a frame with several typed characters raises at
    // most one change event.
    std::string next = _text;
    bool done = false;
    for (char ch : typed) {
        if (ch == '\b') {
            // Remove one UTF-8 character.
            while (!next.empty() && (static_cast<unsigned char>(next.back()) & 0xC0) == 0x80) next.pop_back();
            // The loop above has removed the continuation bytes; this removes the lead byte, or a
            // plain ASCII character. For "é", stored as C3 A9, the loop takes A9 and this takes
            // C3.
            if (!next.empty()) next.pop_back();
        } else if (ch == '\n' || ch == '\r') {
            // Enter ends the edit, and whatever was typed after it in the same frame is dropped.
            done = true;
            break;
        } else if (_characterLimit <= 0 || static_cast<int>(next.size()) < _characterLimit ||
                   (static_cast<unsigned char>(ch) & 0xC0) == 0x80) {
            next += ch;
        }
    }
    // Set before the edit ends, so the end-edit event carries the final text and follows the
    // change event.
    SetText(next);
    if (done) DeactivateInputField();
}

// ---- Event system.

std::vector<EventSystem*>& EventSystem::Live() {
    static std::vector<EventSystem*> live;
    return live;
}

EventSystem::EventSystem() { Live().push_back(this); }

EventSystem::~EventSystem() {
    std::vector<EventSystem*>& live = Live();
    // The constructor is what puts the pointer in the list, so the search finds it. The order left
    // behind does not matter, as Current compares creation indices.
    live.erase(std::find(live.begin(), live.end(), this));
}

EventSystem* EventSystem::Current() {
    Scene* scene = Scene::Current();
    if (!scene) return nullptr;
    // What the scene's look-up over its component list finds: its list is in creation order, so
    // the first there is the lowest index among those it holds (content built aside has none yet).
    EventSystem* first = nullptr;
    for (EventSystem* es : Live()) {
        if (es->CreationIndex() == 0 || es->IsDestroyed() || &es->GetScene() != scene) continue;
        if (!es->GetNode().ActiveInHierarchy()) continue;
        if (!first || es->CreationIndex() < first->CreationIndex()) first = es;
    }
    return first;
}

void EventSystem::OnEnable() {}
// Forgets a press in progress: a release after the system is enabled again then triggers no up or
// click handler. The selection is kept.
void EventSystem::OnDisable() {
    _press.Reset();
    _clickTarget.Reset();
}

// Fills results with the hit graphics, front-most first. Each hit keeps its drawing depth, which
// is larger further to the front of its canvas. A graphic without a UIRect cannot be hit.
void EventSystem::RaycastAll(const glm::vec2& screen, std::vector<RaycastResult>& results) const {
    results.clear();
    RenderSystem* rs = GetScene().Find<RenderSystem>();
    if (!rs) return;
    const size_t start = results.size();
    for (Canvas* canvas : rs->Canvases()) {
        if (!canvas->IsActiveAndEnabled()) continue;
        const size_t first = results.size();
        int depth = 0;
        VisitCanvas(canvas->GetNode(), *canvas, depth, [&](Graphic& g, int d) {
            if (!g.RaycastTarget()) return;
            const UIRect* rect = g.GetComponent<UIRect>();
            if (rect && rect->Contains(screen)) results.push_back({&g.GetNode(), &g, canvas, d});
        });
        // The walk yields back to front, so each canvas's own stretch is reversed before the
        // canvases are ordered against each other.
        std::reverse(results.begin() + static_cast<std::ptrdiff_t>(first), results.end());
    }
    // Front to back: overlay canvases above camera ones, higher sorting order above lower;
    // within one canvas the reversed drawing order already holds.
    // Insertion sort: stable without the temporary buffer std::stable_sort would allocate.
    auto before = [](const RaycastResult& a, const RaycastResult& b) {
        const bool ao = a.canvas->RenderCamera() == nullptr, bo = b.canvas->RenderCamera() == nullptr;
        if (ao != bo) return ao;
        return a.canvas->SortingOrder() > b.canvas->SortingOrder();
    };
    // Only a strictly earlier result moves forward, so equal canvases keep the order they were
    // visited in and hits within one canvas are not mixed. An overlay with sorting order 0 still
    // comes before a camera canvas with order 5.
    for (size_t i = start + 1; i < results.size(); ++i)
        for (size_t j = i; j > start && before(results[j], results[j - 1]); --j) std::swap(results[j], results[j - 1]);
}

bool EventSystem::IsPointerOverUI(const glm::vec2& screen) const {
    // _hits is scratch space shared with the pointer handling, so a call from within a handler
    // overwrites it. PointerDown and PointerUp therefore take their hit node out before running
    // any handler.
    RaycastAll(screen, _hits);
    return !_hits.empty();
}

namespace {
// The node itself or its nearest ancestor carrying a component of the handler type.
template <class H>
Node* HandlerObject(Node* node) {
    for (Node* n = node; n; n = n->Parent())
        for (Component* c : n->Components())
            if (!c->IsDestroyed() && c->IsActiveAndEnabled() && dynamic_cast<H*>(c)) return n;
    return nullptr;
}
}  // namespace

bool EventSystem::IsPointerOverControl(const glm::vec2& screen) const {
    RaycastAll(screen, _hits);
    // Only the front-most hit counts. A label inside a button leads up to the button, but an
    // unrelated image lying over it hides it.
    return !_hits.empty() && HandlerObject<IPointerClickHandler>(_hits.front().node) != nullptr;
}

namespace {

template <class H, class F>
void Execute(Node* node, F&& f) {
    if (!node) return;
    // The size is read again at each step, because a handler may add components to the node while
    // this runs.
    for (size_t i = 0; i < node->Components().size(); ++i) {
        Component* c = node->Components()[i];
        if (c->IsDestroyed() || !c->IsActiveAndEnabled()) continue;
        if (H* h = dynamic_cast<H*>(c)) f(*h);
    }
}
}  // namespace

void EventSystem::SetSelected(Node* node) {
    Node* old = _selected.Get();
    if (old == node) return;
    // The new selection is stored before the old node is told, so a handler that asks for the same
    // selection again returns at once.
    _selected = node;
    Execute<IDeselectHandler>(old, [](IDeselectHandler& h) { h.OnDeselect(); });
}

void EventSystem::PointerDown(const glm::vec2& screen) {
    RaycastAll(screen, _hits);
    Node* hit = _hits.empty() ? nullptr : _hits.front().node;
    _data = PointerEventData{};
    _data.position = _data.pressPosition = screen;
    _data.pointerCurrent = hit;
    Node* down = HandlerObject<IPointerDownHandler>(hit);
    Node* click = HandlerObject<IPointerClickHandler>(hit);
    // Without a down handler the press is credited to the click handler, so pointerPress still
    // names the control, a button for instance.
    if (!down) down = click;
    _data.pointerPress = down;
    _press = down;
    _clickTarget = click;
    // Pressing anywhere but on the selected control clears the selection. An input field thus ends
    // its edit before the down handlers run.
    if (_selected.Get() && _selected.Get() != click) SetSelected(nullptr);
    Execute<IPointerDownHandler>(down, [this](IPointerDownHandler& h) { h.OnPointerDown(_data); });
}

void EventSystem::PointerUp(const glm::vec2& screen) {
    RaycastAll(screen, _hits);
    Node* hit = _hits.empty() ? nullptr : _hits.front().node;
    _data.position = screen;
    _data.pointerCurrent = hit;
    Node* press = _press.Get();
    _data.pointerPress = press;
    // The release goes to the node that was pressed, even if the pointer has left it. _data is
    // carried over from the press, so pressPosition still tells where it began.
    Execute<IPointerUpHandler>(press, [this](IPointerUpHandler& h) { h.OnPointerUp(_data); });
    // Read only after the up handlers: one of them may have disabled this event system, which
    // resets the target and so cancels the click.
    Node* click = _clickTarget.Get();
    // A click needs press and release to lead to the same handler node, not to the same graphic:
    // pressing a button's label and releasing on its background still counts.
    if (click && HandlerObject<IPointerClickHandler>(hit) == click)
        Execute<IPointerClickHandler>(click, [this](IPointerClickHandler& h) { h.OnPointerClick(_data); });
    _press.Reset();
    _clickTarget.Reset();
}

void EventSystem::Update() {
    const glm::vec2 p(Input::MousePosition());
    // Down is handled before up, so a press and release within one frame still make a click.
    if (Input::GetMouseButtonDown(0)) PointerDown(p);
    if (Input::GetMouseButtonUp(0)) PointerUp(p);
}

// ---- Registration.

struct CanvasRegistration {
    CanvasRegistration() {
        ComponentType<Canvas>("Canvas")
            .Field("renderMode", &Canvas::_renderMode)
            .Field("worldCamera", &Canvas::_camera)
            .Field("scaleFactor", &Canvas::_scaleFactor)
            .Field("referencePixelsPerUnit", &Canvas::_referencePixelsPerUnit)
            .Field("sortingOrder", &Canvas::_sortingOrder);
    }
};
struct CanvasScalerRegistration {
    CanvasScalerRegistration() {
        ComponentType<CanvasScaler>("CanvasScaler")
            .Field("uiScaleMode", &CanvasScaler::_scaleMode)
            .Field("referenceResolution", &CanvasScaler::_referenceResolution)
            .Field("screenMatchMode", &CanvasScaler::_screenMatchMode)
            .Field("matchWidthOrHeight", &CanvasScaler::_match)
            .Field("referencePixelsPerUnit", &CanvasScaler::_referencePixelsPerUnit)
            .Field("scaleFactor", &CanvasScaler::_scaleFactor);
    }
};
struct UIRectRegistration {
    UIRectRegistration() {
        ComponentType<UIRect>("UIRect")
            .Field("anchorMin", &UIRect::_anchorMin)
            .Field("anchorMax", &UIRect::_anchorMax)
            .Field("pivot", &UIRect::_pivot)
            .Field("anchoredPosition", &UIRect::_anchoredPosition)
            .Field("sizeDelta", &UIRect::_sizeDelta);
    }
};
// Naming an inherited member through the derived class still gives a pointer typed on the base.
// The cast ties it to the derived class, which is the type being registered.
template <class D, class B, class M>
static M D::*Member(M B::*member) {
    return static_cast<M D::*>(member);
}
// The registered name is "Image", not the class name, and event bindings look components up by the
// registered name.
struct ImageRegistration {
    ImageRegistration() {
        ComponentType<UIImage>("Image")
            .Field("color", Member<UIImage>(&UIImage::_color))
            .Field("raycastTarget", Member<UIImage>(&UIImage::_raycastTarget))
            .Field("sprite", &UIImage::_sprite);
    }
};
struct TextRegistration {
    TextRegistration() {
        ComponentType<Text>("Text")
            .Field("text", &Text::_text)
            .Field("color", Member<Text>(&Text::_color))
            .Field("raycastTarget", Member<Text>(&Text::_raycastTarget))
            .Field("fontSize", &Text::_fontSize)
            .Field("alignment", &Text::_alignment)
            .Field("richText", &Text::_richText);
    }
};
struct ShadowRegistration {
    ShadowRegistration() {
        ComponentType<Shadow>("Shadow")
            .Field("effectDistance", &Shadow::_effectDistance)
            .Field("effectColor", &Shadow::_effectColor);
    }
};
struct ButtonRegistration {
    ButtonRegistration() {
        ComponentType<Button>("Button").Field("interactable", &Button::_interactable).Field("onClick", &Button::_onClick);
    }
};
// The two methods registered here are what a UIEvent binding read from content may call on an
// input field; any other name fails the load.
struct InputFieldRegistration {
    InputFieldRegistration() {
        ComponentType<InputField>("InputField")
            .Field("text", &InputField::_text)
            .Field("characterLimit", &InputField::_characterLimit)
            .Field("interactable", &InputField::_interactable)
            .Field("textComponent", &InputField::_textComponent)
            .Field("placeholder", &InputField::_placeholder)
            .Field("onValueChanged", &InputField::_onValueChanged)
            .Field("onEndEdit", &InputField::_onEndEdit)
            .Method("ActivateInputField", &InputField::ActivateInputField)
            .Method("DeactivateInputField", &InputField::DeactivateInputField);
    }
};

namespace {
// These constants exist for their constructors, which register the component types during static
// initialisation.
const CanvasRegistration s_canvas;
const CanvasScalerRegistration s_scaler;
const UIRectRegistration s_rect;
const ImageRegistration s_image;
const TextRegistration s_text;
const ShadowRegistration s_shadow;
const ButtonRegistration s_button;
const InputFieldRegistration s_inputField;
// An event system has no fields to register, so a lambda does the work and the flag merely gives
// it an initialiser to run in.
const bool s_eventSystem = [] {
    ComponentType<EventSystem>("EventSystem");
    return true;
}();
}  // namespace

}  // namespace engine
