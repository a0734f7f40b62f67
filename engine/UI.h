// The retained UI toolkit: canvases, the canvas scaler, UI rectangles, images, texts, buttons,
// drop shadows, input fields, and the event system that ray-casts the pointer onto them and
// sends pointer-down, pointer-up and click. Panels are nodes switched on and off.
// Works without a graphics device (layout, ray-casts and events are plain arithmetic).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Registry.h"
#include "engine/Render.h"

namespace engine {

// A list of calls made when something happens (a click, an edit). Bindings authored in a scene
// file name {node path, component type, method name} and call a registered method through the
// registry; code adds listeners.
class UIEvent {
public:
    struct Binding {
        Ref<Node> node;
        std::string component;
        std::string method;
    };
    void AddListener(std::function<void()> listener) { _listeners.push_back(std::move(listener)); }
    void RemoveAllListeners() { _listeners.clear(); }
    void AddBinding(Node& node, const std::string& component, const std::string& method);
    const std::vector<Binding>& Bindings() const { return _bindings; }
    size_t ListenerCount() const { return _listeners.size(); }
    // Bindings first, in order, then listeners. A binding whose node is gone is skipped.
    void Invoke() const;

private:
    friend struct FieldIO<UIEvent>;
    std::vector<Binding> _bindings;
    std::vector<std::function<void()>> _listeners;
};

// As UIEvent, and listeners also receive the text.
class UIStringEvent {
public:
    void AddListener(std::function<void(const std::string&)> listener) { _listeners.push_back(std::move(listener)); }
    void RemoveAllListeners() { _listeners.clear(); }
    UIEvent& Persistent() { return _persistent; }
    void Invoke(const std::string& text) const;

private:
    friend struct FieldIO<UIStringEvent>;
    UIEvent _persistent;
    std::vector<std::function<void(const std::string&)>> _listeners;
};

// [{"node": "/HUD/Manager", "component": "UIManager", "method": "Restart"}, ...]
template <>
struct FieldIO<UIEvent> {
    static void Read(UIEvent&, const nlohmann::json&, LoadContext&, const std::string&);
};
template <>
struct FieldIO<UIStringEvent> {
    static void Read(UIStringEvent&, const nlohmann::json&, LoadContext&, const std::string&);
};

enum class RenderMode { SCREEN_SPACE_OVERLAY = 0, SCREEN_SPACE_CAMERA = 1 };

// The root of a UI tree. Overlay canvases cover the screen and draw after every camera; a camera
// canvas covers that camera's viewport and draws with it. Units are pixels over the scale factor.
class Canvas : public Component {
public:
    RenderMode GetRenderMode() const { return _renderMode; }
    void SetRenderMode(RenderMode mode) { _renderMode = mode; }
    Camera* WorldCamera() const { return _camera.Get(); }
    void SetWorldCamera(Camera* camera) { _camera = camera; }
    float ScaleFactor() const { return _scaleFactor; }
    void SetScaleFactor(float f) { _scaleFactor = f > 0.0f ? f : 0.0001f; }
    float ReferencePixelsPerUnit() const { return _referencePixelsPerUnit; }
    void SetReferencePixelsPerUnit(float v) { _referencePixelsPerUnit = v; }
    // Higher draws on top and is hit first.
    int SortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }
    // The camera it is drawn by, when it renders in camera mode and has one.
    Camera* RenderCamera() const;
    // x, y, width, height in screen pixels.
    glm::vec4 PixelRect() const;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct CanvasRegistration;
    RenderMode _renderMode = RenderMode::SCREEN_SPACE_OVERLAY;
    Ref<Camera> _camera;
    float _scaleFactor = 1.0f;
    float _referencePixelsPerUnit = 100.0f;
    int _sortingOrder = 0;
};

enum class ScaleMode { CONSTANT_PIXEL_SIZE = 0, SCALE_WITH_SCREEN_SIZE = 1 };
enum class ScreenMatchMode { MATCH_WIDTH_OR_HEIGHT = 0, EXPAND = 1, SHRINK = 2 };

// Sets the scale factor of the canvas on its node when enabled and every frame. Derived classes
// may replace the screen-size step (HandleScaleWithScreenSize).
class CanvasScaler : public Component {
public:
    ScaleMode UiScaleMode() const { return _scaleMode; }
    void SetUiScaleMode(ScaleMode m) { _scaleMode = m; }
    const glm::vec2& ReferenceResolution() const { return _referenceResolution; }
    void SetReferenceResolution(const glm::vec2& r) { _referenceResolution = r; }
    // An int so that authored values outside the three modes give factor 0, as documented.
    int GetScreenMatchMode() const { return _screenMatchMode; }
    void SetScreenMatchMode(ScreenMatchMode m) { _screenMatchMode = static_cast<int>(m); }
    void SetScreenMatchMode(int m) { _screenMatchMode = m; }
    float MatchWidthOrHeight() const { return _match; }
    void SetMatchWidthOrHeight(float w) { _match = w; }
    float ReferencePixelsPerUnit() const { return _referencePixelsPerUnit; }
    void SetReferencePixelsPerUnit(float v) { _referencePixelsPerUnit = v; }
    float ConstantScaleFactor() const { return _scaleFactor; }
    void SetConstantScaleFactor(float f) { _scaleFactor = f; }

    // The factor of the three match modes for a drawing area of `size` pixels.
    static float ScreenSizeFactor(const glm::vec2& size, const glm::vec2& reference, int matchMode, float match);

    void OnEnable() override;
    void Update() override;
    // Applies the scale now.
    void Handle();

protected:
    virtual void HandleConstantPixelSize();
    // Base step: the whole screen measured against the reference resolution.
    virtual void HandleScaleWithScreenSize();
    void SetScaleFactor(float factor);
    void SetReferencePixelsPerUnitOnCanvas(float ppu);
    Canvas* GetCanvas() const { return GetComponent<Canvas>(); }

private:
    friend struct CanvasScalerRegistration;
    ScaleMode _scaleMode = ScaleMode::SCALE_WITH_SCREEN_SIZE;
    glm::vec2 _referenceResolution{800.0f, 600.0f};
    int _screenMatchMode = 0;
    float _match = 0.0f;
    float _referencePixelsPerUnit = 100.0f;
    float _scaleFactor = 1.0f;
};

// A UI rectangle laid out inside its parent's (or its canvas's) rectangle. The node's local
// scale scales it around its pivot.
class UIRect : public Component {
public:
    const glm::vec2& AnchorMin() const { return _anchorMin; }
    const glm::vec2& AnchorMax() const { return _anchorMax; }
    const glm::vec2& Pivot() const { return _pivot; }
    const glm::vec2& AnchoredPosition() const { return _anchoredPosition; }
    const glm::vec2& SizeDelta() const { return _sizeDelta; }
    void SetAnchorMin(const glm::vec2& v) { _anchorMin = v; }
    void SetAnchorMax(const glm::vec2& v) { _anchorMax = v; }
    void SetAnchors(const glm::vec2& min, const glm::vec2& max) { _anchorMin = min, _anchorMax = max; }
    void SetPivot(const glm::vec2& v) { _pivot = v; }
    void SetAnchoredPosition(const glm::vec2& v) { _anchoredPosition = v; }
    void SetSizeDelta(const glm::vec2& v) { _sizeDelta = v; }

    // min.x, min.y, max.x, max.y in screen pixels (bottom-left origin).
    glm::vec4 ScreenRect() const;
    // Width and height in its own units.
    glm::vec2 Size() const;
    bool Contains(const glm::vec2& screen) const;
    Canvas* GetCanvas() const { return GetComponentInParent<Canvas>(); }

    // Screen rectangle and pixels per unit of the frame a child is laid out in.
    struct Frame {
        glm::vec2 min, max, scale;
    };
    Frame ComputeFrame() const;

private:
    friend struct UIRectRegistration;
    glm::vec2 _anchorMin{0.5f};
    glm::vec2 _anchorMax{0.5f};
    glm::vec2 _pivot{0.5f};
    glm::vec2 _anchoredPosition{0.0f};
    glm::vec2 _sizeDelta{100.0f};
};

// Quads of one canvas in screen pixels, grouped by texture in drawing order.
struct UIDrawList {
    struct Run {
        const Texture* texture;
        size_t first, count;  // vertices
    };
    std::vector<QuadVertex> vertices;
    std::vector<Run> runs;
    void Clear() { vertices.clear(), runs.clear(); }
    void AddQuad(const Texture* texture, const glm::vec2& min, const glm::vec2& max, const glm::vec4& color,
                 const glm::vec4& uv = glm::vec4(0, 0, 1, 1));
    // Marks vertices appended since `first` as drawn with `texture`.
    void CloseRun(const Texture* texture, size_t first);
};

// Something drawn on a canvas and hit by ray-casts.
class Graphic : public Component {
public:
    const Color& GetColor() const { return _color; }
    void SetColor(const Color& color) { _color = color; }
    bool RaycastTarget() const { return _raycastTarget; }
    void SetRaycastTarget(bool on) { _raycastTarget = on; }
    // Appends its quads with `color` in place of its own, moved by `offset` pixels.
    virtual void Populate(UIDrawList& list, const glm::vec4& screenRect, const Color& color,
                          const glm::vec2& offset) const = 0;

protected:
    Color _color{1.0f};
    bool _raycastTarget = true;
};

// A UI image (engine::Image is a decoded raster); scene files name it "Image".
class UIImage : public Graphic {
public:
    const std::shared_ptr<Sprite>& GetSprite() const { return _sprite; }
    void SetSprite(std::shared_ptr<Sprite> sprite) { _sprite = std::move(sprite); }
    void Populate(UIDrawList& list, const glm::vec4& screenRect, const Color& color,
                  const glm::vec2& offset) const override;

private:
    friend struct ImageRegistration;
    std::shared_ptr<Sprite> _sprite;
};

class Text : public Graphic {
public:
    const std::string& GetText() const { return _text; }
    void SetText(std::string text) { _text = std::move(text); }
    // Line height in canvas units.
    float FontSize() const { return _fontSize; }
    void SetFontSize(float size) { _fontSize = size; }
    TextAnchor Alignment() const { return _alignment; }
    void SetAlignment(TextAnchor a) { _alignment = a; }
    bool RichText() const { return _richText; }
    void SetRichText(bool on) { _richText = on; }
    void Populate(UIDrawList& list, const glm::vec4& screenRect, const Color& color,
                  const glm::vec2& offset) const override;

private:
    friend struct TextRegistration;
    std::string _text;
    float _fontSize = 14.0f;
    TextAnchor _alignment = TextAnchor::UpperLeft;
    bool _richText = true;
};

// Draws the graphic on its node once more, offset and in the effect colour, beneath it.
class Shadow : public Component {
public:
    const glm::vec2& EffectDistance() const { return _effectDistance; }
    void SetEffectDistance(const glm::vec2& d) { _effectDistance = d; }
    const Color& EffectColor() const { return _effectColor; }
    void SetEffectColor(const Color& c) { _effectColor = c; }

private:
    friend struct ShadowRegistration;
    glm::vec2 _effectDistance{1.0f, -1.0f};
    Color _effectColor{0.0f, 0.0f, 0.0f, 0.5f};
};

struct PointerEventData {
    glm::vec2 position{0.0f};
    glm::vec2 pressPosition{0.0f};
    int pointerId = -1;  // -1 for the mouse, else the finger
    Node* pointerPress = nullptr;     // the object that received the pointer-down
    Node* pointerCurrent = nullptr;   // the object hit now
};

class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& data) = 0;
};
class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& data) = 0;
};
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& data) = 0;
};
class IDeselectHandler {
public:
    virtual ~IDeselectHandler() = default;
    virtual void OnDeselect() = 0;
};

class Button : public Component, public IPointerClickHandler {
public:
    bool Interactable() const { return _interactable; }
    void SetInteractable(bool on) { _interactable = on; }
    UIEvent& OnClick() { return _onClick; }
    // Clicks only while interactable and active.
    void OnPointerClick(PointerEventData& data) override;

private:
    friend struct ButtonRegistration;
    bool _interactable = true;
    UIEvent _onClick;
};

// Single-line text entry: a click focuses it; typed text (Input::InputString) edits it until a
// return or a click elsewhere ends the edit.
class InputField : public Component, public IPointerClickHandler, public IDeselectHandler {
public:
    const std::string& GetText() const { return _text; }
    // Sends onValueChanged when the text changes.
    void SetText(const std::string& text);
    void SetTextWithoutNotify(const std::string& text);
    int CharacterLimit() const { return _characterLimit; }
    void SetCharacterLimit(int limit) { _characterLimit = limit; }
    bool IsFocused() const { return _focused; }
    void ActivateInputField();
    // Ends the edit and sends onEndEdit.
    void DeactivateInputField();
    UIStringEvent& OnValueChanged() { return _onValueChanged; }
    UIStringEvent& OnEndEdit() { return _onEndEdit; }
    bool Interactable() const { return _interactable; }
    void SetInteractable(bool on) { _interactable = on; }

    void Start() override;
    void Update() override;
    void OnDisable() override;
    void OnPointerClick(PointerEventData& data) override;
    void OnDeselect() override;

private:
    friend struct InputFieldRegistration;
    void ShowText();
    std::string _text;
    int _characterLimit = 0;  // 0: none
    bool _interactable = true;
    bool _focused = false;
    Ref<Text> _textComponent;
    Ref<Node> _placeholder;
    UIStringEvent _onValueChanged;
    UIStringEvent _onEndEdit;
};

struct RaycastResult {
    Node* node;
    Graphic* graphic;
    Canvas* canvas;
    int depth;  // drawing order within its canvas
};

// Turns the primary pointer into UI events once a frame (in Update): pointer-down to the object
// under the pointer, pointer-up to the object that got the down, click when both are the same.
class EventSystem : public Component {
public:
    EventSystem();
    ~EventSystem() override;
    // The running scene's first event system (in creation order) on an active node, or null.
    static EventSystem* Current();
    // Every UI element under the screen position, front to back: canvases by sorting order
    // (overlay above camera canvases), then elements drawn later before earlier ones.
    void RaycastAll(const glm::vec2& screen, std::vector<RaycastResult>& results) const;
    bool IsPointerOverUI(const glm::vec2& screen) const;
    // True when the front-most element under the position takes clicks (a button, an input
    // field): a press there belongs to the UI, not to the game under it.
    bool IsPointerOverControl(const glm::vec2& screen) const;
    Node* Selected() const { return _selected.Get(); }
    void SetSelected(Node* node);

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    // Processes one pointer transition (used by Update; tests may call it directly).
    void PointerDown(const glm::vec2& screen);
    void PointerUp(const glm::vec2& screen);

private:
    Ref<Node> _press;
    Ref<Node> _clickTarget;
    Ref<Node> _selected;
    PointerEventData _data;
    mutable std::vector<RaycastResult> _hits;
    // Every event system alive, in any scene or none: Current is asked on presses, and a walk
    // of a scene's thousands of components with a cast each was a tenth of a frame's update.
    static std::vector<EventSystem*>& Live();
};

}  // namespace engine
