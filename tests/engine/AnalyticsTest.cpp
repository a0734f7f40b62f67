// Analytics events: one JSON object a line, flushed per event, appended across sessions, and
// kept in memory when the folder cannot be used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "engine/Analytics.h"
#include "engine/Log.h"
#include "support/WriteLimits.h"

namespace fs = std::filesystem;
using engine::Analytics;
using nlohmann::json;

namespace {

class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "crowd-analytics-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        _dir = pattern;
        Analytics::ClearRecorded();
    }
    void TearDown() override {
        Analytics::Close();
        fs::remove_all(_dir);
    }
    // Reads the file while the writer still holds it open: what a crash would leave.
    std::vector<json> Lines() const {
        std::vector<json> out;
        std::ifstream in(_dir / "events.jsonl");
        std::string line;
        while (std::getline(in, line)) out.push_back(json::parse(line));
        return out;
    }
    fs::path _dir;
};

TEST_F(AnalyticsTest, EachEventIsOneFlushedLine) {
    ASSERT_TRUE(Analytics::Open(_dir.string()));
    Analytics::RunStarted();
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "run_started");
    EXPECT_EQ(lines[0]["level"], "");

    Analytics::RunFinished(static_cast<float>(16777217));  // not a float: rounds to 16777216
    Analytics::RunFinished(0.1f);
    lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["event"], "run_finished");
    EXPECT_EQ(lines[1]["score"].get<double>(), 16777216.0);
    EXPECT_EQ(static_cast<float>(lines[2]["score"].get<double>()), 0.1f);
    EXPECT_FALSE(lines[0].contains("score"));

    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (const json& l : lines) EXPECT_TRUE(std::regex_match(l["time"].get<std::string>(), iso)) << l.dump();
    EXPECT_LE(lines[0]["time"].get<std::string>(), lines[2]["time"].get<std::string>());
}

TEST_F(AnalyticsTest, SessionsAppendAndLevelTextIsEscaped) {
    ASSERT_TRUE(Analytics::Open(_dir.string()));
    Analytics::RunStarted();
    Analytics::Close();
    ASSERT_TRUE(Analytics::Open(_dir.string()));
    const std::string odd = "lvl \"1\"\n{}";
    Analytics::RunStarted(odd);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["level"], odd);
}

TEST_F(AnalyticsTest, UnusableFolderKeepsEventsInMemory) {
    std::ofstream(_dir / "file") << "x";
    engine::LogCapture log;
    EXPECT_FALSE(Analytics::Open((_dir / "file" / "crowdroll").string()));
    EXPECT_EQ(log.Lines().size(), 1u);
    Analytics::RunStarted();
    Analytics::RunFinished(7.0f);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(Analytics::FilePath(), "");

    const auto events = Analytics::Recorded();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "run_started");
    EXPECT_EQ(events[1].name, "run_finished");
    EXPECT_EQ(events[1].score, 7.0f);
}

// A file that stops taking bytes in the middle of a line (a full disk, here a size limit that
// cuts the second line short): the half line is taken back, one error is logged, and the next
// session's events start on lines of their own.
TEST_F(AnalyticsTest, WriteThatFailsHalfWayIsRolledBack) {
    ASSERT_TRUE(Analytics::Open(_dir.string()));
    Analytics::RunStarted();
    const auto oneLine = fs::file_size(_dir / "events.jsonl");
    {
        test_support::FileSizeLimit limit(oneLine + 10);
        ASSERT_TRUE(limit.Ok());
        engine::LogCapture log;
        Analytics::RunFinished(5.0f);
        Analytics::RunFinished(6.0f);
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(Analytics::FilePath(), "");
    }
    EXPECT_EQ(fs::file_size(_dir / "events.jsonl"), oneLine);
    ASSERT_TRUE(Analytics::Open(_dir.string()));
    Analytics::RunFinished(7.0f);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["score"], 7.0);
    EXPECT_EQ(Analytics::Recorded().size(), 4u) << "events that missed the file are still recorded";
}

// A line left unfinished by a crash (or any other writer) stays as it is; the next event still
// starts a line of its own.
TEST_F(AnalyticsTest, EventAfterATornLineStartsItsOwnLine) {
    const std::string torn = "{\"event\":\"run_started\",\"le";
    std::ofstream(_dir / "events.jsonl", std::ios::binary) << torn;
    ASSERT_TRUE(Analytics::Open(_dir.string()));
    Analytics::RunFinished(3.0f);
    Analytics::RunStarted();
    std::ifstream in(_dir / "events.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], torn);
    EXPECT_EQ(json::parse(lines[1])["score"], 3.0);
    EXPECT_EQ(json::parse(lines[2])["event"], "run_started");
}

TEST_F(AnalyticsTest, MemoryKeepsOnlyRecentEvents) {
    for (int i = 0; i < 300; ++i) Analytics::RunFinished(static_cast<float>(i));
    const auto events = Analytics::Recorded();
    ASSERT_EQ(events.size(), 256u);
    EXPECT_EQ(events.front().score, 44.0f);
    EXPECT_EQ(events.back().score, 299.0f);
}

}  // namespace

// The web build's console and local-storage log: every event line, the same as the file's, and
// also while no file is open.
TEST_F(AnalyticsTest, PlatformSinkGetsEveryLineWithOrWithoutAFile) {
    std::vector<std::string> sunk;
    Analytics::SetPlatformSink([&](const std::string& line) { sunk.push_back(line); });
    Analytics::RunStarted("memory");
    ASSERT_EQ(sunk.size(), 1u);
    EXPECT_EQ(json::parse(sunk[0])["level"], "memory");

    ASSERT_TRUE(Analytics::Open(_dir.string()));
    Analytics::RunFinished(12.0f);
    Analytics::SetPlatformSink(nullptr);
    Analytics::RunStarted();
    ASSERT_EQ(sunk.size(), 2u);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(sunk[1]), lines[0]);
}
