// Reading the game's own read-only files (assets, a tuning file given on the command line).
// The player's data goes through Prefs and Analytics instead; nothing here writes.
#pragma once
#include <string>

namespace engine {

class Files {
public:
    // Whole file as bytes. False with a reason (e.g. "No such file or directory") on failure.
    static bool ReadText(const std::string& path, std::string& text, std::string& error);
    // Path of a file shipped in the assets folder, e.g. AssetPath("tuning.json").
    static std::string AssetPath(const std::string& name);
};

}  // namespace engine
