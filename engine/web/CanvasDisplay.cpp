// Touch comes from emscripten's html5 callbacks (GLFW's browser touch support loses drags).
// Positions arrive in CSS pixels from the canvas's top-left and become framebuffer pixels from
// the bottom-left, as Input expects.
#include "engine/web/CanvasDisplay.h"

#include <emscripten/html5.h>

#include <cmath>

#include "engine/Input.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/gl/GLDevice.h"

namespace engine::web {
namespace {

class CanvasDisplay : public Display {
public:
    CanvasDisplay(std::string selector, EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context)
        : _selector(std::move(selector)), _context(context) {
        emscripten_webgl_make_context_current(_context);
        Resize();
        const char* target = _selector.c_str();
        emscripten_set_touchstart_callback(target, this, true, &CanvasDisplay::OnTouch);
        emscripten_set_touchmove_callback(target, this, true, &CanvasDisplay::OnTouch);
        emscripten_set_touchend_callback(target, this, true, &CanvasDisplay::OnTouch);
        emscripten_set_touchcancel_callback(target, this, true, &CanvasDisplay::OnTouch);
        emscripten_set_mousedown_callback(target, this, true, &CanvasDisplay::OnMouse);
        emscripten_set_mousemove_callback(target, this, true, &CanvasDisplay::OnMouse);
        emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &CanvasDisplay::OnMouse);
        emscripten_set_visibilitychange_callback(this, true, &CanvasDisplay::OnVisibility);
        _device = std::make_unique<gl::GLDevice>([this] { emscripten_webgl_make_context_current(_context); }, true);
        _device->SetTargetFramebuffer(0);
    }
    ~CanvasDisplay() override {
        const char* target = _selector.c_str();
        emscripten_set_touchstart_callback(target, nullptr, true, nullptr);
        emscripten_set_touchmove_callback(target, nullptr, true, nullptr);
        emscripten_set_touchend_callback(target, nullptr, true, nullptr);
        emscripten_set_touchcancel_callback(target, nullptr, true, nullptr);
        emscripten_set_mousedown_callback(target, nullptr, true, nullptr);
        emscripten_set_mousemove_callback(target, nullptr, true, nullptr);
        emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
        emscripten_set_visibilitychange_callback(nullptr, true, nullptr);
        emscripten_webgl_make_context_current(_context);
        _device.reset();
        emscripten_webgl_destroy_context(_context);
    }

    bool IsWindow() const override { return true; }
    int Width() const override { return _width; }
    int Height() const override { return _height; }
    GraphicsDevice& Device() override { return *_device; }
    // The canvas follows its CSS box: a phone turning or a zoom changes it between frames.
    void PollEvents() override { Resize(); }
    // The browser shows the frame when the frame callback returns.
    void Present() override {}
    bool ShouldClose() const override { return false; }
    void ReadPixels(Image& out) override { _device->ReadPixels(_width, _height, out); }

private:
    void Resize() {
        double cssW = 0, cssH = 0;
        emscripten_get_element_css_size(_selector.c_str(), &cssW, &cssH);
        const double ratio = emscripten_get_device_pixel_ratio();
        const int w = std::max(1, static_cast<int>(std::lround(cssW * ratio)));
        const int h = std::max(1, static_cast<int>(std::lround(cssH * ratio)));
        _cssW = cssW > 0 ? cssW : w;
        _cssH = cssH > 0 ? cssH : h;
        if (w == _width && h == _height) return;
        _width = w;
        _height = h;
        emscripten_set_canvas_element_size(_selector.c_str(), w, h);
        Screen::SetSize(w, h);
    }
    glm::vec2 ToPixels(long x, long y) const {
        const double sx = _width / _cssW, sy = _height / _cssH;
        return glm::vec2(static_cast<float>(x * sx), static_cast<float>(_height - y * sy));
    }

    static EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void* user) {
        auto* self = static_cast<CanvasDisplay*>(user);
        PointerEvent::Kind kind = PointerEvent::Kind::TOUCH_MOVE;
        if (type == EMSCRIPTEN_EVENT_TOUCHSTART) kind = PointerEvent::Kind::TOUCH_DOWN;
        if (type == EMSCRIPTEN_EVENT_TOUCHEND) kind = PointerEvent::Kind::TOUCH_UP;
        if (type == EMSCRIPTEN_EVENT_TOUCHCANCEL) kind = PointerEvent::Kind::TOUCH_CANCEL;
        for (int i = 0; i < e->numTouches; ++i) {
            const EmscriptenTouchPoint& t = e->touches[i];
            if (!t.isChanged) continue;
            Input::Post({kind, self->ToPixels(t.targetX, t.targetY), static_cast<int>(t.identifier)});
        }
        return EM_TRUE;  // no emulated mouse events after a touch
    }
    static EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void* user) {
        auto* self = static_cast<CanvasDisplay*>(user);
        if (e->button != 0 && type != EMSCRIPTEN_EVENT_MOUSEMOVE) return EM_FALSE;
        PointerEvent::Kind kind = PointerEvent::Kind::MOUSE_MOVE;
        if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) kind = PointerEvent::Kind::MOUSE_DOWN;
        if (type == EMSCRIPTEN_EVENT_MOUSEUP) kind = PointerEvent::Kind::MOUSE_UP;
        Input::Post({kind, self->ToPixels(e->targetX, e->targetY), 0});
        return EM_TRUE;
    }
    static EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
        // A hidden tab is the phone's "going to the background".
        if (Scene* scene = Scene::Current()) scene->SendApplicationPause(e->hidden != 0);
        return EM_FALSE;
    }

    std::string _selector;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE _context;
    int _width = 0, _height = 0;
    double _cssW = 1, _cssH = 1;
    std::unique_ptr<gl::GLDevice> _device;
};

}  // namespace

std::unique_ptr<Display> OpenCanvas(const std::string& selector, std::string* error) {
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    attrs.alpha = false;
    attrs.depth = true;
    attrs.antialias = true;
    attrs.preserveDrawingBuffer = false;  // ReadPixels runs in the frame that drew
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(selector.c_str(), &attrs);
    if (context <= 0) {
        if (error) *error = "this browser gives no WebGL2 context";
        return nullptr;
    }
    try {
        return std::make_unique<CanvasDisplay>(selector, context);
    } catch (const std::exception& e) {
        emscripten_webgl_destroy_context(context);
        if (error) *error = e.what();
        return nullptr;
    }
}

}  // namespace engine::web
