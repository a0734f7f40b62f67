// GLFW window, its context and its events. epoxy comes before GLFW (GLFW_INCLUDE_NONE is set by
// the build), so GL calls resolve through epoxy on this context too.
#include <epoxy/gl.h>

#include <GLFW/glfw3.h>

#include "engine/glfw/GlfwDisplay.h"

#include <chrono>
#include <thread>

#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/gl/GLDevice.h"

namespace engine::glfw {
namespace {

// Runs a desktop window: GLFW's callbacks turn its events into Input posts, Screen sizes and pause
// messages, while a GLDevice draws into the window's framebuffer. OpenWindow starts GLFW and
// creates the window, then hands both to a GlfwDisplay, whose destructor shuts them down. The
// callbacks are plain functions without captures, so those that need the display find it through
// the window's user pointer. The framebuffer size they keep up to date is what ToPixels and
// ReadPixels work from.
std::string Utf8(unsigned cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

class GlfwDisplay : public Display {
public:
    explicit GlfwDisplay(GLFWwindow* window) : _window(window) {
        // Set before any callback is registered, because the callbacks cast this pointer and use
        // it unchecked.
        glfwSetWindowUserPointer(window, this);
        glfwMakeContextCurrent(window);
        // The size callback reports changes only, so the starting size is fetched here.
        glfwGetFramebufferSize(window, &_width, &_height);
        Screen::SetSize(_width, _height);
        glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
            auto* self = static_cast<GlfwDisplay*>(glfwGetWindowUserPointer(w));
            Input::Post({PointerEvent::Kind::MOUSE_MOVE, self->ToPixels(x, y), 0});
        });
        glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
            if (button != GLFW_MOUSE_BUTTON_LEFT) return;
            auto* self = static_cast<GlfwDisplay*>(glfwGetWindowUserPointer(w));
            double x = 0, y = 0;
            // A button event carries no position, so the cursor is asked for it.
            glfwGetCursorPos(w, &x, &y);
            Input::Post({action == GLFW_PRESS ? PointerEvent::Kind::MOUSE_DOWN : PointerEvent::Kind::MOUSE_UP,
                         self->ToPixels(x, y), 0});
        });
        // This callback delivers printable text only; backspace and enter come from the key
        // callback below.
        glfwSetCharCallback(window, [](GLFWwindow*, unsigned cp) { Input::PostText(Utf8(cp)); });
        glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) {
            // Presses and repeats both pass, so holding backspace keeps deleting.
            if (action == GLFW_RELEASE) return;
            if (key == GLFW_KEY_ESCAPE) glfwSetWindowShouldClose(w, GLFW_TRUE);
            if (key == GLFW_KEY_BACKSPACE) Input::PostText("\b");
            if (key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER) Input::PostText("\n");
        });
        glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int width, int height) {
            auto* self = static_cast<GlfwDisplay*>(glfwGetWindowUserPointer(w));
            self->_width = width;
            self->_height = height;
            Screen::SetSize(width, height);
        });
        // Losing focus or being iconified is the desktop's "going to the background".
        glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
            auto* self = static_cast<GlfwDisplay*>(glfwGetWindowUserPointer(w));
            self->_focused = focused != 0;
            self->UpdatePause();
        });
        glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int iconified) {
            auto* self = static_cast<GlfwDisplay*>(glfwGetWindowUserPointer(w));
            self->_iconified = iconified != 0;
            self->UpdatePause();
        });
        // Needs the context made current above; the callback lets the device make it current again
        // later.
        _device = std::make_unique<gl::GLDevice>([this] { glfwMakeContextCurrent(_window); }, false);
        _device->SetTargetFramebuffer(0);
        _last = std::chrono::steady_clock::now();
    }
    ~GlfwDisplay() override {
        // The device is released while its context is current and the window still exists. Left to
        // member destruction, it would go only after glfwTerminate.
        glfwMakeContextCurrent(_window);
        _device.reset();
        glfwDestroyWindow(_window);
        glfwTerminate();
    }
    // Window coordinates (top-left origin, screen points) to framebuffer pixels from the bottom-left.
    glm::vec2 ToPixels(double x, double y) const {
        // The two sizes differ on scaled displays. With an 800x600 window over a 1600x1200
        // framebuffer, (100, 50) becomes (200, 1100). A window side of zero falls back to a scale
        // of 1 instead of dividing by it.
        int ww = 1, wh = 1;
        glfwGetWindowSize(_window, &ww, &wh);
        const double sx = ww > 0 ? static_cast<double>(_width) / ww : 1.0;
        const double sy = wh > 0 ? static_cast<double>(_height) / wh : 1.0;
        return glm::vec2(static_cast<float>(x * sx), static_cast<float>(_height - y * sy));
    }
    bool IsWindow() const override { return true; }
    int Width() const override { return _width; }
    int Height() const override { return _height; }
    GraphicsDevice& Device() override { return *_device; }
    void PollEvents() override { glfwPollEvents(); }
    void Present() override {
        glfwSwapBuffers(_window);
        // Desktop pacing only; the web build is called once a frame by the browser instead.
        const int fps = Time::TargetFrameRate();
        // Zero or a negative rate turns pacing off, leaving only the swap interval to hold frames
        // back.
        if (fps > 0) {
            const auto frame = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(1.0 / fps));
            const auto next = _last + frame;
            const auto now = std::chrono::steady_clock::now();
            if (next > now) std::this_thread::sleep_until(next);
            // A frame on time counts from its planned moment, so oversleeping does not add up. A
            // late one counts from now, so no burst of short frames follows. At 50 fps with _last
            // at 100 ms, a frame done at 112 waits until 120; one done at 135 does not wait, and
            // the next is due at 155.
            _last = next > now ? next : now;
        }
    }
    bool ShouldClose() const override { return glfwWindowShouldClose(_window) != 0; }
    void ReadPixels(Image& out) override { _device->ReadPixels(_width, _height, out); }

private:
    // One pause per change, whichever of focus and iconify moved first.
    void UpdatePause() {
        // Both flags must clear before the scene resumes: a restored window without focus stays
        // paused.
        const bool paused = !_focused || _iconified;
        if (paused == _paused) return;
        _paused = paused;
        if (Scene* scene = Scene::Current()) scene->SendApplicationPause(paused);
    }

    GLFWwindow* _window;
    bool _focused = true, _iconified = false, _paused = false;
    int _width = 0, _height = 0;
    std::unique_ptr<gl::GLDevice> _device;
    std::chrono::steady_clock::time_point _last;
};
}  // namespace

std::unique_ptr<Display> OpenWindow(const DisplaySettings& settings, std::string* error) {
    // GLFW allows this before glfwInit, so failures during the start are logged too.
    glfwSetErrorCallback([](int, const char* message) { Log::Debug(std::string("GLFW: ") + message); });
    if (!glfwInit()) {
        if (error) *error = "GLFW cannot start (no display?)";
        return nullptr;
    }
    // Hints apply to windows created after them. macOS gives a core context only with the
    // forward-compatible flag.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(settings.width, settings.height, settings.title.c_str(), nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        if (error) *error = "GLFW cannot open a window with a GL 3.3 core context";
        return nullptr;
    }
    // The swap interval belongs to the current context, so the context must be current first.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(settings.vsync ? 1 : 0);
    try {
        return std::make_unique<GlfwDisplay>(window);
    } catch (const std::exception& e) {
        // When the constructor throws, the destructor does not run, so the window and GLFW are
        // released here.
        glfwDestroyWindow(window);
        glfwTerminate();
        if (error) *error = e.what();
        return nullptr;
    }
}

}  // namespace engine::glfw
