// End-to-end runs of the crowdroll executable, headless with fixed seeds: the pilot plays whole
// runs, a recorded trace replays to the same summary, the best score and the analytics events
// land in the data folder, and screenshots are written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/Prefs.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

RunResult Crowdroll(const std::string& args) {
    static int counter = 0;
    const fs::path errFile = fs::temp_directory_path() / ("crowdroll-e2e-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(counter++) + ".err");
    const std::string cmd = std::string(CROWD_BINARY_DIR) + "/crowdroll " + args + " 2>" + errFile.string();
    RunResult run;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile);
    std::stringstream ss;
    ss << err.rdbuf();
    run.err = ss.str();
    fs::remove(errFile);
    return run;
}

json Summary(const RunResult& run) {
    std::istringstream lines(run.out);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] == '{') last = line;
    return last.empty() ? json() : json::parse(last);
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("crowdroll-e2e-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string DataDir() const { return " --data-dir " + dir.string(); }
    fs::path dir;
};
}  // namespace

TEST_F(EndToEnd, AutoplayReachesGameOverAndScoresOnMostSeeds) {
    int scored = 0;
    const int seeds = 8;
    for (int seed = 1; seed <= seeds; ++seed) {
        const RunResult run = Crowdroll("--headless --autoplay --seed " + std::to_string(seed) + DataDir());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const json s = Summary(run);
        ASSERT_FALSE(s.is_null()) << run.out;
        EXPECT_EQ(s["state"], "GAMEOVER") << "seed " << seed;
        EXPECT_EQ(s["seed"], seed);
        for (const char* key : {"frames", "score", "best_score", "balls_collected", "balls_lost", "balls_scored",
                                "formation_switches", "jumps"})
            EXPECT_TRUE(s.contains(key)) << key;
        if (s["score"].get<int>() > 0) ++scored;
    }
    EXPECT_GE(scored, seeds * 3 / 4);
}

TEST_F(EndToEnd, RecordedTraceReplaysToTheSameSummary) {
    const std::string trace = (dir / "run.trace").string();
    const RunResult recorded = Crowdroll("--headless --autoplay --seed 11 --record " + trace + DataDir() + "/a");
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    ASSERT_TRUE(fs::exists(trace));
    const RunResult replayed = Crowdroll("--headless --seed 11 --replay " + trace + DataDir() + "/b");
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    EXPECT_EQ(Summary(recorded), Summary(replayed));
    EXPECT_GT(Summary(recorded)["frames"].get<int>(), 100);
}

TEST_F(EndToEnd, BestScoreAndEventsStayInTheDataFolder) {
    int best = 0;
    std::vector<json> summaries;
    for (int seed : {3, 8}) {
        const RunResult run = Crowdroll("--headless --autoplay --seed " + std::to_string(seed) + DataDir());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        summaries.push_back(Summary(run));
        EXPECT_GE(summaries.back()["best_score"].get<int>(), best) << "the best score never goes down";
        best = summaries.back()["best_score"];
    }
    engine::Prefs::Open(dir.string());
    EXPECT_EQ(engine::Prefs::GetInt("best_score", -1), best);
    engine::Prefs::Close();

    // One run-started and one run-finished per run, in that order.
    std::ifstream events(dir / "events.jsonl");
    std::vector<json> lines;
    for (std::string line; std::getline(events, line);)
        if (!line.empty()) lines.push_back(json::parse(line));
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i]["event"], i % 2 == 0 ? "run_started" : "run_finished") << i;
    // The run's points are settled before it is recorded: the event, the summary and (on a fresh
    // folder) the best score all carry the score the player saw.
    EXPECT_EQ(summaries[0]["best_score"], summaries[0]["score"]);
    for (size_t run = 0; run < 2; ++run) {
        const float reported = lines[2 * run + 1]["score"];
        EXPECT_EQ(reported, summaries[run]["score"].get<float>());
        EXPECT_LE(reported, static_cast<float>(best));
    }
}

TEST_F(EndToEnd, ScreenshotsOfHomeMidRunAndEnd) {
    // Written under the build folder, where CI keeps them for people to look at.
    struct Shot {
        const char* name;
        const char* at;
    } shots[] = {{"home.png", "10"}, {"mid-run.png", "900"}, {"end.png", "3000"}};
    for (const Shot& shot : shots) {
        const fs::path png = fs::path(CROWD_BINARY_DIR) / "screenshots" / shot.name;
        fs::create_directories(png.parent_path());
        fs::remove(png);
        const RunResult run = Crowdroll("--headless --autoplay --seed 3 --screenshot " + png.string() + " --at " + shot.at +
                                  DataDir());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_TRUE(fs::exists(png)) << shot.name;
        EXPECT_GT(fs::file_size(png), 20000u) << shot.name << " looks empty";
    }
}

struct BadArgs {
    const char* args;
    const char* message;
};
class BadCommandLine : public ::testing::TestWithParam<BadArgs> {};
TEST_P(BadCommandLine, ExitsNonZeroWithAReason) {
    const RunResult run = Crowdroll(GetParam().args);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, BadCommandLine,
    ::testing::Values(BadArgs{"--headless --frames 0", "--frames"}, BadArgs{"--headless --frames x", "--frames"},
                      BadArgs{"--headless --seed -4", "--seed"}, BadArgs{"--headless --at -1", "--at"},
                      BadArgs{"--headless --tuning /nonexistent.json", "--tuning"},
                      BadArgs{"--headless --replay /nonexistent.trace", "--replay"},
                      BadArgs{"--headless --scene nowhere", "nowhere"},
                      BadArgs{"--headless --autoplay --replay " CROWD_SOURCE_DIR "/README.md", "--replay"}));

TEST_F(EndToEnd, UnusableDataFolderGivesOneErrorLineAndTheGamePlays) {
    // A folder path below a plain file can be neither created nor written, whoever runs the test.
    const fs::path file = dir / "not-a-folder";
    std::ofstream(file) << "x";
    const RunResult run = Crowdroll("--headless --autoplay --seed 3 --data-dir " + (file / "data").string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Summary(run)["state"], "GAMEOVER");
    size_t errors = 0;
    for (size_t at = run.err.find("[error]"); at != std::string::npos; at = run.err.find("[error]", at + 1)) ++errors;
    EXPECT_EQ(errors, 1u) << run.err;
    EXPECT_NE(run.err.find("kept in memory"), std::string::npos) << run.err;
}
