// Data folder resolution: override, XDG, home, and a folder that cannot exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/DataDir.h"

using engine::DataDir;

// Resolve takes the three values as arguments, so the cases do not depend on the environment of
// the machine. Null and empty both count as unset. The override is used exactly as given, while
// the XDG folder gains /crowdroll and home gains /.local/share/crowdroll.
TEST(DataDir, ResolvesInOrderOverrideXdgHome) {
    struct Case { const char* over; const char* xdg; const char* home; const char* want; };
    const Case cases[] = {
        {"/tmp/mine", "/x/data", "/home/p", "/tmp/mine"},
        {nullptr, "/x/data", "/home/p", "/x/data/crowdroll"},
        {"", "", "/home/p", "/home/p/.local/share/crowdroll"},
        {nullptr, "relative/data", "/home/p", "/home/p/.local/share/crowdroll"},  // must be absolute
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataDir::Resolve(c.over, c.xdg, c.home), c.want) << (c.xdg ? c.xdg : "(null)");
}

TEST(DataDir, OverrideWinsAndClears) {
    DataDir::SetOverride("/tmp/crowd-override");
    EXPECT_EQ(DataDir::Path(), "/tmp/crowd-override");
    // An empty string clears the override. What Path falls back to depends on the environment, so
    // only the old value is ruled out.
    DataDir::SetOverride("");
    EXPECT_NE(DataDir::Path(), "/tmp/crowd-override");
}

TEST(DataDir, EnsureCreatesNestedFoldersAndRefusesAFile) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("crowd-datadir-" + std::to_string(::getpid()));
    std::string error;
    ASSERT_TRUE(DataDir::Ensure((root / "a" / "b").string(), error)) << error;
    EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
    // The temporary stream closes at the end of the statement, so the file exists before Ensure
    // meets it.
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(DataDir::Ensure((root / "file").string(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(DataDir::Ensure("", error));
    fs::remove_all(root);
}
