// Where the player's own files live (preferences, analytics events). The one place that turns the
// environment into a folder path; game code asks the engine for stores, never for paths.
// No file I/O beyond creating the folder.
#pragma once
#include <string>

namespace engine {

class DataDir {
public:
    // The folder in use: the override when set, else $XDG_DATA_HOME/crowdroll, else
    // $HOME/.local/share/crowdroll. Empty when none of these can be formed.
    static std::string Path();
    // Set by the executable from --data-dir; an empty string restores the default.
    static void SetOverride(const std::string& dir);

    // The rule behind Path(), on explicit inputs (null or empty = unset). A relative
    // XDG_DATA_HOME is ignored, as the XDG base directory rules require.
    static std::string Resolve(const char* overrideDir, const char* xdgDataHome, const char* home);

    // Creates the folder and its parents. False with a reason when it cannot exist as a folder.
    static bool Ensure(const std::string& dir, std::string& error);
    // Ensure, then a probe file written and removed: a folder that exists but takes no writes
    // (read-only, full) is not usable either.
    static bool Usable(const std::string& dir, std::string& error);
};

}  // namespace engine
