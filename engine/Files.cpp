// stdio rather than streams: errno gives the reason a file could not be read.
#include "engine/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace engine {

bool Files::ReadText(const std::string& path, std::string& text, std::string& error) {
    text.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    if (failed) error = std::strerror(errno);
    std::fclose(f);
    return !failed;
}

std::string Files::AssetPath(const std::string& name) {
#ifdef CROWD_ASSETS_DIR
    return std::string(CROWD_ASSETS_DIR) + "/" + name;
#else
    return "assets/" + name;
#endif
}

}  // namespace engine
