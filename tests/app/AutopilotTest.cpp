// The pilot against the authored level, end to end: on a table of seeds it carries the crowd to
// the final ramp, meets the first obstacle with the lead-in gathered, and its summary's crowd
// figures agree with each other. A change of the level or of the pilot that breaks play fails
// here, deterministically (fixed seeds, fixed step).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
json Play(int seed, const fs::path& dataDir) {
    const std::string cmd = std::string(CROWD_BINARY_DIR) + "/crowdroll --headless --autoplay --seed " +
                            std::to_string(seed) + " --data-dir " + dataDir.string() + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    const size_t start = out.rfind("\n{", out.size() > 1 ? out.size() - 2 : 0);
    const std::string line = out.substr(start == std::string::npos ? 0 : start + 1);
    return json::parse(line, nullptr, false);
}
}  // namespace

TEST(Autopilot, CarriesTheCrowdToTheFinalRampOnMostSeeds) {
    const int seeds[] = {1, 5, 9, 14, 18, 25};
    int reached = 0;
    for (int seed : seeds) {
        const fs::path dir = fs::temp_directory_path() / ("crowdroll-pilot-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(seed));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const json s = Play(seed, dir);
        fs::remove_all(dir);
        ASSERT_TRUE(s.is_object()) << "seed " << seed << ": no summary";
        const int atFinal = s.at("crowd_at_final"), maxCrowd = s.at("max_crowd");
        if (atFinal > 0) ++reached;
        // The lead-in lies on the crowd's path: whatever the course, it is gathered first.
        EXPECT_GE(s.at("crowd_at_first_obstacle").get<int>(), 5) << "seed " << seed;
        EXPECT_LE(atFinal, maxCrowd) << "seed " << seed;
        EXPECT_LE(s.at("balls_scored").get<int>(), atFinal) << "seed " << seed << ": only balls that got there score";
        EXPECT_LE(s.at("balls_collected").get<int>(), s.at("course_balls").get<int>()) << "seed " << seed;
        EXPECT_EQ(maxCrowd > 1, s.at("balls_collected").get<int>() > 0) << "seed " << seed;
    }
    EXPECT_GE(reached, 5) << "of " << std::size(seeds) << " seeds";
}
