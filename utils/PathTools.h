// Joining "/"-separated paths and cutting the folder out of one. Pure text work: nothing here
// touches the file system or resolves "." and "..".
#pragma once
#include <optional>
#include <string>
#include <vector>

class PathTools {
public:
    using Part = std::optional<std::u16string>;

    // Joins left to right; an absolute part restarts the path. A missing part throws
    // ArgumentNullError ("path1"/"path2"), a part holding U+0000 throws InvalidPathError.
    // A single part comes back unchecked (a missing one as the empty string).
    static std::u16string Combine(const std::vector<Part>& paths);
    // No array at all gives the empty string.
    static std::u16string Combine(const std::vector<Part>* paths);
    // Everything up to and including the last "/"; a path without "/" comes back whole.
    static std::u16string ExtractFolder(const std::u16string& path);
};
