// Display pieces shared by the window and the offscreen target: attaching to a scene and PNGs.
#include "engine/Display.h"

#include <stb/stb_image_write.h>

#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/Screen.h"

namespace engine {

void Display::Attach(Scene& scene) {
    Screen::SetSize(Width(), Height());
    scene.Get<RenderSystem>().SetDevice(&Device());
    scene.SetRenderEnabled(true);
}

void Display::Detach(Scene& scene) {
    if (RenderSystem* rs = scene.Find<RenderSystem>())
        if (rs->Device() == &Device()) rs->SetDevice(nullptr);
    scene.SetRenderEnabled(false);
}

bool Display::WritePng(const std::string& path, std::string* error) {
    Image image;
    ReadPixels(image);
    return WritePng(image, path, error);
}

bool Display::WritePng(const Image& image, const std::string& path, std::string* error) {
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() < static_cast<size_t>(image.width) * image.height * 4) {
        if (error) *error = "no frame to write";
        return false;
    }
    // Rows are already top first here; the flag is for callers writing GL's bottom-up rows.
    stbi_flip_vertically_on_write(0);
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4)) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace engine
