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

#include "app/Options.h"
#include "engine/Prefs.h"
#include "support/WriteLimits.h"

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

// The same under a shell prefix (a limit, a change of privileges) that must apply to the game
// alone. Its stderr comes through the pipe with stdout, as a size limit would also stop it from
// reaching a file; err then holds the whole output.
RunResult CrowdrollUnder(const std::string& shellPrefix, const std::string& args) {
    const std::string cmd =
        "(" + shellPrefix + " " + std::string(CROWD_BINARY_DIR) + "/crowdroll " + args + ") 2>&1";
    RunResult run;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = run.out;
    return run;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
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

// The timing line the browser test compares with the page's: every frame of the run counted, and
// the ones after the warm-up timed on their own, within the whole.
TEST_F(EndToEnd, SimTimeCountsTheRunsFramesAndTimesThoseAfterTheWarmUp) {
    const RunResult run = Crowdroll("--headless --autoplay --seed 11 --sim-time" + DataDir());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const size_t at = run.err.find("sim {");
    ASSERT_NE(at, std::string::npos) << run.err;
    const json sim = json::parse(run.err.substr(at + 4, run.err.find('\n', at) - at - 4));
    const long long frames = Summary(run)["frames"];
    EXPECT_EQ(sim["frames"].get<long long>(), frames);
    EXPECT_EQ(sim["steady_frames"].get<long long>(), frames - Options::SIM_WARMUP_FRAMES);
    EXPECT_GT(sim["steady_ms"].get<double>(), 0.0);
    EXPECT_LT(sim["steady_ms"].get<double>(), sim["ms"].get<double>());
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
// Every mistake on the command line exits 2 with a reason, before any run is played.
TEST_P(BadCommandLine, ExitsWithTheUsageCodeAndAReason) {
    const RunResult run = Crowdroll(GetParam().args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_TRUE(Summary(run).is_null()) << run.out;
}
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, BadCommandLine,
    ::testing::Values(BadArgs{"--headless --frames 0", "--frames"}, BadArgs{"--headless --frames x", "--frames"},
                      BadArgs{"--headless --seed -4", "--seed"}, BadArgs{"--headless --at -1", "--at"},
                      BadArgs{"--headless --tuning /nonexistent.json", "--tuning"},
                      BadArgs{"--headless --replay /nonexistent.trace", "--replay"},
                      BadArgs{"--headless --scene nowhere", "nowhere"},
                      BadArgs{"--headless --autoplay --replay " CROWD_SOURCE_DIR "/README.md", "--replay"},
                      BadArgs{"--headless --bogus", "--bogus"},
                      BadArgs{"--headless --frames", "--frames"},
                      BadArgs{"--headless --frames 99999999999999999999", "--frames"},
                      BadArgs{"--headless --frames 9223372036854775808", "--frames"},
                      BadArgs{"--headless --seed ''", "--seed: must be a whole number from 0 to 4294967295, got ''"},
                      BadArgs{"--headless --seed 4294967296", "--seed"},
                      BadArgs{"--headless --runs 0", "--runs"},
                      BadArgs{"--headless --autoplay --screenshot /nonexistent/shot.png",
                              "--screenshot: cannot write '/nonexistent/shot.png': No such file or directory"},
                      BadArgs{"--headless --autoplay --record " CROWD_BINARY_DIR,
                              "--record: cannot write '" CROWD_BINARY_DIR "': Is a directory"}));

// A headless run always stops: at its game over, at --frames, at the end of its trace plus a
// grace period while nothing can start the run, or at the default cap. The last two are
// failures, told in one line that names the state. The timeout only turns a hang into a failure.
struct HeadlessEnd {
    const char* name;
    const char* trace;  // written to a file and replayed; null for none
    const char* args;
    int exitCode;
    const char* state;
    const char* message;  // the line on stderr; null when the run may end quietly
};
class HeadlessRunEnds : public EndToEnd, public ::testing::WithParamInterface<HeadlessEnd> {};
TEST_P(HeadlessRunEnds, StopsAndSaysWhy) {
    const HeadlessEnd& c = GetParam();
    std::string args = std::string("--headless --seed 3 ") + c.args + DataDir();
    if (c.trace) {
        std::ofstream(dir / "run.trace") << c.trace;
        args += " --replay " + (dir / "run.trace").string();
    }
    const RunResult run = CrowdrollUnder("timeout -k 5 120", args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    EXPECT_EQ(Summary(run)["state"], c.state) << run.out;
    if (c.message) {
        EXPECT_EQ(Count(run.err, "crowdroll: the run did not end"), 1u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(Count(run.err, "did not end"), 0u) << run.err;
    }
}
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, HeadlessRunEnds,
    ::testing::Values(
        HeadlessEnd{"NobodyPlays", nullptr, "", 1, "HOME",
                    "frames, the limit of a headless run without --frames, in state HOME"},
        HeadlessEnd{"EmptyTrace", "", "", 1, "HOME",
                    "the trace ended at frame 1 and the run was still in state HOME 300 frames later"},
        HeadlessEnd{"HeaderOnlyTrace", "# crowdroll pointer trace: <frame> <kind> <x> <y> [<finger>]\n", "", 1, "HOME",
                    "still in state HOME"},
        // Never released, never steered: the crowd runs straight into its end.
        HeadlessEnd{"PressAtFrameZero", "0 down 270 480\n", "--frames 30000", 0, "GAMEOVER", nullptr},
        HeadlessEnd{"FramesAskedFor", nullptr, "--frames 50", 0, "HOME", nullptr}),
    [](const ::testing::TestParamInfo<HeadlessEnd>& info) { return std::string(info.param.name); });

// A data folder that takes no writes, made so for root as for anyone: the stored best score
// still shows, the game plays on with one error line, and nothing in the folder changes.
struct NoWrites {
    const char* name;
    std::string (*prefix)();  // shell prefix the game runs under
    bool readOnlyFolder;
    bool eventsWritten;  // the limit leaves room for event lines (and the folder probe)
};
class DataFolderTakesNoWrites : public EndToEnd, public ::testing::WithParamInterface<NoWrites> {};
TEST_P(DataFolderTakesNoWrites, StoredBestScoreShowsAndTheGamePlays) {
    engine::Prefs::Open(dir.string());
    // Above what any run of the level scores, so the stored best must stay as it is.
    constexpr int kStoredBest = 100000;
    engine::Prefs::SetInt("best_score", kStoredBest);
    engine::Prefs::Close();
    const std::string event = R"({"event":"run_started","level":"","time":"2024-01-01T00:00:00.000Z"})" "\n";
    std::ofstream(dir / "events.jsonl") << event;
    if (GetParam().readOnlyFolder)
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    const RunResult run = CrowdrollUnder(GetParam().prefix(), "--headless --autoplay --seed 3" + DataDir());
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);

    ASSERT_EQ(run.exitCode, 0) << run.out;
    const json s = Summary(run);
    EXPECT_EQ(s["state"], "GAMEOVER") << run.out;
    ASSERT_LT(s["score"].get<int>(), kStoredBest) << "the seed must score below the stored best for this test";
    EXPECT_EQ(s["best_score"], kStoredBest) << run.out;
    EXPECT_EQ(Count(run.err, "[error]"), 1u) << run.err;
    EXPECT_NE(run.err.find("the stored values are read"), std::string::npos) << run.err;
    std::ifstream in(dir / "events.jsonl");
    std::stringstream events;
    events << in.rdbuf();
    if (!GetParam().eventsWritten) {
        EXPECT_EQ(events.str(), event);
        return;
    }
    EXPECT_EQ(events.str().substr(0, event.size()), event);
    size_t lines = 0;
    for (std::string line; std::getline(events, line); ++lines) EXPECT_NO_THROW(json::parse(line)) << line;
    EXPECT_EQ(lines, 3u);
}
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, DataFolderTakesNoWrites,
    ::testing::Values(NoWrites{"ReadOnlyFolder", [] { return test_support::NoFileOverride::ShellPrefix(); }, true,
                               false},
                      // A full disk; past the limit the game gets EFBIG, or SIGXFSZ unless it ignores it.
                      NoWrites{"FileSizeLimit", [] { return std::string("ulimit -f 0;"); }, false, false},
                      // A nearly full disk: 8 or 16 KB (the shell's block size) pass the folder
                      // probe and take event lines, but not SQLite's 32 KB journal index.
                      NoWrites{"SmallFileSizeLimit", [] { return std::string("ulimit -f 16;"); }, false, true}),
    [](const ::testing::TestParamInfo<NoWrites>& info) { return std::string(info.param.name); });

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
