// Many runs in one process, each restarted from the game-over screen through a full scene
// reload: every run ends in GAMEOVER, nothing of a scene outlives it, memory stays flat.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

TEST(Soak, ThirtyRunsBackToBackLeaveNothingBehind) {
    const fs::path dir = fs::temp_directory_path() / ("crowdroll-soak-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string cmd = std::string(CROWD_BINARY_DIR) + "/crowdroll --headless --autoplay --seed 17 --runs 30 " +
                            "--data-dir " + dir.string() + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << out;
    fs::remove_all(dir);

    std::vector<json> summaries, between;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("soak ", 0) == 0) between.push_back(json::parse(line.substr(5)));
        if (!line.empty() && line[0] == '{') summaries.push_back(json::parse(line));
    }
    ASSERT_EQ(summaries.size(), 30u);
    for (const json& s : summaries) EXPECT_EQ(s["state"], "GAMEOVER");
    // The first report is the initial load; each later one follows a finished run.
    ASSERT_EQ(between.size(), 30u);
    for (const json& b : between)
        for (const char* key : {"nodes", "components", "tweens", "routines", "invokes", "bodies", "colliders"})
            EXPECT_EQ(b[key], 0) << key << " outlived run " << b["run"];
    // Under AddressSanitizer (the executable is built as this test is) freed memory waits in a
    // quarantine, so resident size keeps rising without a leak; LeakSanitizer covers that build.
#ifndef __SANITIZE_ADDRESS__
    const double rss10 = between[10]["rss_kb"], rss29 = between[29]["rss_kb"];
    EXPECT_LE(rss29, rss10 * 1.10) << "resident memory grew from run 10 to run 29";
#endif
}
