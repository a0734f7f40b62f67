// Reading the game's own read-only files (assets, a tuning file given on the command line).
// The player's data goes through Prefs and Analytics instead; nothing here writes.
#pragma once
#include <cstddef>
#include <string>

namespace engine {

class Files {
public:
    // Whole file as bytes. False with a reason (e.g. "No such file or directory") on failure,
    // or when the file holds more than maxBytes (nothing beyond that is read).
    static bool ReadText(const std::string& path, std::string& text, std::string& error,
                         size_t maxBytes = static_cast<size_t>(-1));
    // Bytes of a file quoted in a message, with everything but printable ASCII written as \xNN,
    // so a broken or binary file cannot write control bytes to the terminal.
    static std::string Printable(const std::string& bytes);
    // Path of a file shipped in the assets folder, e.g. AssetPath("tuning.json").
    static std::string AssetPath(const std::string& name);
};

}  // namespace engine
