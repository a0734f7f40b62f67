// Where frames go: a desktop window (engine/glfw) or an offscreen target on a machine without a
// display (engine/gl, EGL surfaceless). The app chooses one; the scene's render phase draws into
// it, and any frame can be read back or written to a PNG. No backend types here.
#pragma once
#include <memory>
#include <string>

#include "engine/GraphicsDevice.h"
#include "engine/Image.h"

namespace engine {

class Scene;

struct DisplaySettings {
    int width = 540;
    int height = 960;
    std::string title = "Crowd Roll";
    bool vsync = false;  // the target frame rate paces the window instead
};

class Display {
public:
    virtual ~Display() = default;
    virtual bool IsWindow() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual GraphicsDevice& Device() = 0;

    // Sets the screen size, gives the scene's renderer this device and turns rendering on.
    void Attach(Scene& scene);
    void Detach(Scene& scene);

    // Window events (pointer, text, resize, close) into Input; nothing offscreen.
    virtual void PollEvents() = 0;
    // Shows the frame; a window then waits out the rest of the frame at the target frame rate.
    virtual void Present() = 0;
    virtual bool ShouldClose() const = 0;

    // The last rendered frame, rows from the top.
    virtual void ReadPixels(Image& out) = 0;
    bool WritePng(const std::string& path, std::string* error = nullptr);
    static bool WritePng(const Image& image, const std::string& path, std::string* error = nullptr);
};

}  // namespace engine
