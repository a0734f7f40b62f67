// stdio rather than streams: errno gives the reason a file could not be read.
#include "engine/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace engine {

bool Files::ReadText(const std::string& path, std::string& text, std::string& error, size_t maxBytes) {
    text.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    char buf[8192];
    size_t n;
    bool tooLarge = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // text never exceeds maxBytes, so the subtraction cannot wrap, while adding n to the size
        // could. With maxBytes 10000, a first chunk of 8192 leaves 1808: a file of exactly 10000
        // bytes passes and one more byte fails.
        if (n > maxBytes - text.size()) {
            tooLarge = true;
            break;
        }
        text.append(buf, n);
    }
    // The reason is taken before fclose, which may change errno. After a read error text keeps the
    // chunks already read; only the too-large case clears it.
    const bool failed = !tooLarge && std::ferror(f) != 0;
    if (failed) error = std::strerror(errno);
    if (tooLarge) {
        error = "larger than " + std::to_string(maxBytes) + " bytes";
        text.clear();
    }
    std::fclose(f);
    return !failed && !tooLarge;
}

std::string Files::Printable(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f) {
            out += ch;
        } else {
            // Four characters and the terminator: a newline becomes \x0a. The unsigned copy keeps
            // 0xe9 from being sign-extended into more digits.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

std::string Files::AssetPath(const std::string& name) {
#ifdef CROWD_ASSETS_DIR
    return std::string(CROWD_ASSETS_DIR) + "/" + name;
#else
    return "assets/" + name;
#endif
}

}  // namespace engine
