// EGL surfaceless context and FBO. epoxy comes first: it provides both EGL and GL entry points
// and resolves them on an EGL context (GLEW does not).
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "engine/gl/OffscreenDisplay.h"

#include <stdexcept>

#include "engine/gl/GLDevice.h"

namespace engine::gl {
namespace {

// One EGL display for the process; Mesa keeps it alive to the end anyway.
EGLDisplay SharedDisplay(std::string& error) {
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string initError;
    static bool tried = false;
    // The first call does the probing and its outcome is kept, good or bad: a failed attempt is
    // not retried, and later calls get EGL_NO_DISPLAY with the same message.
    if (!tried) {
        tried = true;
        // Asking with EGL_NO_DISPLAY queries the client extensions, which can be read before a
        // display exists.
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
            initError = "EGL has no surfaceless platform";
        } else {
            EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            EGLint major = 0, minor = 0;
            if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor))
                initError = "cannot initialise the surfaceless EGL display";
            else
                display = d;
        }
    }
    error = initError;
    return display;
}

// Owns the context from the moment its constructor completes, along with the framebuffer and
// device made in it. The EGL display is shared by the process, so it is never terminated here.
class OffscreenDisplay : public Display {
public:
    OffscreenDisplay(EGLDisplay display, EGLContext context, int width, int height)
        : _display(display), _context(context), _width(width), _height(height) {
        MakeCurrent();
        glGenFramebuffers(1, &_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
        glGenRenderbuffers(2, _rb);
        glBindRenderbuffer(GL_RENDERBUFFER, _rb[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _rb[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, _rb[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _rb[1]);
        // A throw here or from GLDevice skips this class's destructor, so the context still
        // belongs to OpenOffscreen, which destroys it.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("the offscreen framebuffer is incomplete");
        // The callback captures this, so the object must stay at one address while the device
        // lives.
        _device = std::make_unique<GLDevice>([this] { MakeCurrent(); }, false);
        _device->SetTargetFramebuffer(_fbo);
    }
    ~OffscreenDisplay() override {
        MakeCurrent();
        // The device must go while the context is current; left to member destruction, it would
        // outlive the context destroyed below.
        _device.reset();
        glDeleteRenderbuffers(2, _rb);
        glDeleteFramebuffers(1, &_fbo);
        // EGL defers destroying a context that is still current, so it is released first.
        eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(_display, _context);
    }
    void MakeCurrent() {
        if (eglGetCurrentContext() != _context) eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, _context);
    }
    bool IsWindow() const override { return false; }
    int Width() const override { return _width; }
    int Height() const override { return _height; }
    GraphicsDevice& Device() override { return *_device; }
    void PollEvents() override {}
    void Present() override {}
    bool ShouldClose() const override { return false; }
    void ReadPixels(Image& out) override { _device->ReadPixels(_width, _height, out); }

private:
    EGLDisplay _display;
    EGLContext _context;
    int _width, _height;
    GLuint _fbo = 0;
    GLuint _rb[2] = {0, 0};
    std::unique_ptr<GLDevice> _device;
};
}  // namespace

// Returns null on failure, with the reason in error if one was passed; on success error is left
// untouched.
std::unique_ptr<Display> OpenOffscreen(int width, int height, std::string* error) {
    std::string why;
    auto fail = [&](const std::string& reason) -> std::unique_ptr<Display> {
        if (error) *error = reason;
        return nullptr;
    };
    if (width <= 0 || height <= 0) return fail("offscreen size must be positive");
    EGLDisplay display = SharedDisplay(why);
    if (display == EGL_NO_DISPLAY) return fail(why);
    // The bound API is per-thread state that decides which kind of context eglCreateContext makes,
    // and EGL's default is OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("EGL cannot bind desktop OpenGL");
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                    EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig can succeed with zero matches, hence the count check. Going on without a
    // config is workable because drawing goes to a framebuffer object, not an EGL surface.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) config = EGL_NO_CONFIG_KHR;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) return fail("EGL cannot create a GL 3.3 core context");
    // Checked here because MakeCurrent ignores the result; the constructor then finds this context
    // already current and skips the call.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(display, context);
        return fail("EGL cannot make the context current without a surface");
    }
    try {
        return std::make_unique<OffscreenDisplay>(display, context, width, height);
    } catch (const std::exception& e) {
        // Reached only when construction failed, so no destructor has run and the context is
        // destroyed just once.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        return fail(e.what());
    }
}

}  // namespace engine::gl
