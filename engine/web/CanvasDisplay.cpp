// Touch comes from emscripten's html5 callbacks (GLFW's browser touch support loses drags).
// Positions arrive in CSS pixels from the canvas's top-left and become framebuffer pixels from
// the bottom-left, as Input expects. The browser's frame intervals drive the world's resolution;
// the page reads the frame rate and the scale from Module.crowdFps and Module.crowdSceneScale.
#include "engine/web/CanvasDisplay.h"

#include <emscripten/html5.h>

#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "engine/DynamicResolution.h"
#include "engine/Input.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/gl/GLDevice.h"

namespace engine::web {
namespace {

float s_maxPixelRatio = 2.0f;
bool s_dynamicResolution = true;
bool s_hidden = false;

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
        // The canvas has no antialiasing of its own (see OpenCanvas): the world gets it here.
        _device->SetSceneAlwaysMultisampled(true);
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
    void PollEvents() override {
        Resize();
        const double now = emscripten_get_now();
        if (_lastFrame > 0.0) {
            const float before = _device->SceneScale();
            const double fps = _resolution.Fps();
            const float scale = _resolution.OnFrame(now - _lastFrame);
            if (s_dynamicResolution && scale != before) _device->SetSceneScale(scale);
            if (fps != _resolution.Fps() || _device->SceneScale() != before)
                EM_ASM({ Module.crowdFps = $0; Module.crowdSceneScale = $1; }, _resolution.Fps(),
                       static_cast<double>(_device->SceneScale()));
        }
        _lastFrame = now;
    }
    // The browser shows the frame when the frame callback returns.
    void Present() override {}
    bool ShouldClose() const override { return false; }
    void ReadPixels(Image& out) override { _device->ReadPixels(_width, _height, out); }

private:
    void Resize() {
        double cssW = 0, cssH = 0;
        emscripten_get_element_css_size(_selector.c_str(), &cssW, &cssH);
        // Past about 2 the fill costs more than the eye gains; the canvas is scaled up by CSS.
        const double ratio = std::min<double>(emscripten_get_device_pixel_ratio(), s_maxPixelRatio);
        const int w = std::max(1, static_cast<int>(std::lround(cssW * ratio)));
        const int h = std::max(1, static_cast<int>(std::lround(cssH * ratio)));
        _cssW = cssW > 0 ? cssW : w;
        _cssH = cssH > 0 ? cssH : h;
        if (w == _width && h == _height && ++_framesSinceInsets < 60) return;
        _framesSinceInsets = 0;
        ReadSafeArea(ratio);
        if (w == _width && h == _height) return;
        _width = w;
        _height = h;
        emscripten_set_canvas_element_size(_selector.c_str(), w, h);
        Screen::SetSize(w, h);
        // However dense the canvas, the world may fall to half a pixel per CSS pixel, no lower.
        _resolution.SetMinScale(std::max(0.25f, static_cast<float>(0.5 / ratio)));
        EM_ASM({ Module.crowdPixelRatio = $0; }, ratio);
    }
    // The page's safe-area insets (CSS env(), read from an element padded by them) as the parts
    // of the canvas they cover, in canvas pixels.
    void ReadSafeArea(double ratio) {
        double insets[4] = {0, 0, 0, 0};  // left, bottom, right, top
        EM_ASM(
            {
                var out = $0 >> 3;
                var probe = document.getElementById('safe-area');
                var canvas = Module.canvas;
                if (!probe || !canvas) return;
                var st = getComputedStyle(probe);
                var c = canvas.getBoundingClientRect();
                var left = parseFloat(st.paddingLeft) || 0;
                var right = innerWidth - (parseFloat(st.paddingRight) || 0);
                var top = parseFloat(st.paddingTop) || 0;
                var bottom = innerHeight - (parseFloat(st.paddingBottom) || 0);
                HEAPF64[out] = Math.max(0, left - c.left);
                HEAPF64[out + 1] = Math.max(0, c.bottom - bottom);
                HEAPF64[out + 2] = Math.max(0, c.right - right);
                HEAPF64[out + 3] = Math.max(0, top - c.top);
            },
            insets);
        Screen::SetSafeAreaInsets(glm::vec4(insets[0], insets[1], insets[2], insets[3]) * static_cast<float>(ratio));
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
        s_hidden = e->hidden != 0;
        if (Scene* scene = Scene::Current()) scene->SendApplicationPause(s_hidden);
        return EM_FALSE;
    }

    std::string _selector;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE _context;
    int _width = 0, _height = 0;
    double _cssW = 1, _cssH = 1;
    int _framesSinceInsets = 0;
    double _lastFrame = 0.0;
    DynamicResolution _resolution;
    std::unique_ptr<gl::GLDevice> _device;
};

}  // namespace

bool PageHidden() { return s_hidden; }

void SetCanvasOptions(float maxPixelRatio, bool dynamicResolution) {
    s_maxPixelRatio = maxPixelRatio > 0.25f ? maxPixelRatio : 0.25f;
    s_dynamicResolution = dynamicResolution;
}

std::unique_ptr<Display> OpenCanvas(const std::string& selector, std::string* error) {
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    attrs.alpha = false;
    attrs.depth = true;
    // Off: a multisampled canvas takes no blits, and the world is multisampled in its own
    // target at whatever resolution it draws; the UI needs none.
    attrs.antialias = false;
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
