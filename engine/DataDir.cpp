// Resolution of the data folder from the override and the environment.
#include "engine/DataDir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace engine {
namespace {
// A local static is built on first use, so an override can be set whatever the order of static
// initialisation.
std::string& OverrideDir() {
    static std::string dir;
    return dir;
}
bool Set(const char* s) { return s != nullptr && s[0] != '\0'; }
}  // namespace

std::string DataDir::Resolve(const char* overrideDir, const char* xdgDataHome, const char* home) {
    // An override is taken as it stands, with no crowdroll suffix. With XDG_DATA_HOME "data" and
    // HOME "/home/u", the relative path is passed over and the result is
    // "/home/u/.local/share/crowdroll".
    if (Set(overrideDir)) return overrideDir;
    if (Set(xdgDataHome) && xdgDataHome[0] == '/') return std::string(xdgDataHome) + "/crowdroll";
    if (Set(home)) return std::string(home) + "/.local/share/crowdroll";
    return "";
}

std::string DataDir::Path() {
    const std::string& o = OverrideDir();
    // An override that was never set arrives as an empty string, not null; Set counts both as
    // unset.
    return Resolve(o.c_str(), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

void DataDir::SetOverride(const std::string& dir) { OverrideDir() = dir; }

bool DataDir::Ensure(const std::string& dir, std::string& error) {
    namespace fs = std::filesystem;
    if (dir.empty()) {
        error = "no data folder (neither XDG_DATA_HOME nor HOME is set)";
        return false;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // Asked separately, so success depends on a folder being there; taking ec keeps a failed query
    // from throwing.
    if (!fs::is_directory(dir, ec)) {
        error = "not a folder";
        return false;
    }
    return true;
}

bool DataDir::Usable(const std::string& dir, std::string& error) {
    if (!Ensure(dir, error)) return false;
    // The name is fixed, so a leftover probe is truncated by the open and removed below.
    const std::string probe = dir + "/.write-probe";
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    // The byte reaches the file at the flush in fclose; errno then says why it could not (a full
    // disk, a file-size limit).
    errno = 0;
    const bool written = std::fputc('x', f) != EOF;
    const bool closed = std::fclose(f) == 0;
    // Copied before std::remove, which may change errno.
    const int reason = errno;
    std::remove(probe.c_str());
    if (!written || !closed) {
        error = reason != 0 ? std::strerror(reason) : "the folder takes no writes";
        return false;
    }
    return true;
}

}  // namespace engine
