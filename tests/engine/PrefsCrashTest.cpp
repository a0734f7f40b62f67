// The preference store under SIGKILL: a child process writes a burst of preferences and is killed
// at a random moment, fifty times over. After each kill the store must reopen with every write
// that returned and nothing half-done: the visible writes form a prefix of the burst.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Prefs.h"

namespace fs = std::filesystem;
using engine::Prefs;

namespace {

// Write i of burst b sets key i % kKeys to a value that names both, so a read tells which write
// it came from. Integers are b * kStride + i + 1, hence rising through a burst and across bursts;
// "best_score" is one of them, so the child only ever raises it.
constexpr int kIntKeys = 5;
constexpr int kKeys = 8;
constexpr int kStride = 100000;
constexpr int kMaxWrites = kStride - 1;
constexpr int kKills = 50;

std::string KeyName(int k) {
    if (k == 0) return "best_score";
    return (k < kIntKeys ? "int_" : "text_") + std::to_string(k);
}

// Long enough to span several database pages, so a torn write would show.
std::string TextValue(int k, int burst, int i) {
    std::string s = std::to_string(k) + ":" + std::to_string(burst) + ":" + std::to_string(i) + ":";
    s.append(3000 + static_cast<size_t>(i % 7) * 500, static_cast<char>('a' + (i % 26)));
    return s;
}

// The (burst, write) a stored value came from; nothing for a value no write could produce.
std::optional<std::pair<int, int>> Origin(int k) {
    if (k < kIntKeys) {
        const int v = Prefs::GetInt(KeyName(k), -1);
        if (v <= 0) return std::nullopt;
        const int burst = v / kStride, i = v % kStride - 1;
        if (i < 0 || i % kKeys != k) return std::nullopt;
        return std::make_pair(burst, i);
    }
    const std::string s = Prefs::GetString(KeyName(k));
    int key = -1, burst = -1, i = -1, used = 0;
    if (std::sscanf(s.c_str(), "%d:%d:%d:%n", &key, &burst, &i, &used) != 3 || used == 0) return std::nullopt;
    if (key != k || i < 0 || i % kKeys != k || s != TextValue(k, burst, i)) return std::nullopt;
    return std::make_pair(burst, i);
}

// Reports each write that returned with one byte on the pipe, so the parent can aim its kill
// at a given write whatever the speed of the disk.
[[noreturn]] void WriteBurst(const std::string& dir, int burst, int progressFd) {
    if (!Prefs::Open(dir)) _exit(3);
    const char done = 'w';
    for (int i = 0; i < kMaxWrites; ++i) {
        const int k = i % kKeys;
        if (k < kIntKeys)
            Prefs::SetInt(KeyName(k), burst * kStride + i + 1);
        else
            Prefs::SetString(KeyName(k), TextValue(k, burst, i));
        if (write(progressFd, &done, 1) != 1) _exit(4);
    }
    _exit(0);
}

// Waits for n reports; false if the child stopped reporting.
bool AwaitWrites(int fd, int n) {
    for (int got = 0; got < n;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return false;
        char buffer[64];
        const ssize_t r = read(fd, buffer, std::min<size_t>(sizeof buffer, static_cast<size_t>(n - got)));
        if (r <= 0) return false;
        got += static_cast<int>(r);
    }
    return true;
}

class PrefsCrash : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "crowd-prefs-crash-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        _dir = pattern;
    }
    void TearDown() override {
        Prefs::Close();
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }
    fs::path _dir;
};

}  // namespace

TEST_F(PrefsCrash, EveryKeyKeepsItsOldOrNewValueAndTheBestScoreNeverDrops) {
    // Fixed seed: the kill moments vary with scheduling anyway; the seed keeps the spread.
    std::mt19937 rng(11);
    // The write each key shows, as (burst, write); burst -1 while the key has never been written.
    std::vector<std::pair<int, int>> seen(kKeys, {-1, -1});
    int bestScore = 0, midBurst = 0, writesSeen = 0;

    for (int burst = 0; burst < kKills; ++burst) {
        Prefs::Close();  // no connection crosses the fork
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            WriteBurst(_dir.string(), burst, pipeFds[1]);
        }
        close(pipeFds[1]);
        // The kill comes after a random number of writes have returned (none for one burst in
        // five, so some land while the store is still opening) plus a random part of the next.
        const int acknowledged = burst % 5 == 0 ? 0 : std::uniform_int_distribution<int>(1, 12)(rng);
        ASSERT_TRUE(AwaitWrites(pipeFds[0], acknowledged)) << "burst " << burst << ": the child stopped writing";
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1500)(rng)));
        kill(child, SIGKILL);
        close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;

        ASSERT_TRUE(Prefs::Open(_dir.string()));
        ASSERT_TRUE(Prefs::IsPersistent());
        for (const auto& e : fs::directory_iterator(_dir))
            ASSERT_EQ(e.path().filename().string().find(".damaged-"), std::string::npos)
                << "burst " << burst << ": a killed writer left a file taken for damaged";

        // Each key shows its value from before the burst or one this burst wrote.
        int last = -1;  // the latest write of this burst that is visible
        std::vector<int> index(kKeys, -1);
        for (int k = 0; k < kKeys; ++k) {
            const auto origin = Origin(k);
            if (!origin) {
                ASSERT_EQ(seen[k].first, -1) << "burst " << burst << ": " << KeyName(k) << " lost or mangled";
                ASSERT_FALSE(Prefs::HasKey(KeyName(k))) << "burst " << burst << ": " << KeyName(k) << " mangled";
                continue;
            }
            if (*origin == seen[k]) continue;
            ASSERT_EQ(origin->first, burst) << "burst " << burst << ": " << KeyName(k) << " reads a value it never had";
            index[k] = origin->second;
            last = std::max(last, origin->second);
        }
        // Writes land in order: every write before the latest visible one is visible too.
        for (int k = 0; k < kKeys; ++k) {
            const int expected = last < k ? -1 : last - (last - k) % kKeys;
            EXPECT_EQ(index[k], expected) << "burst " << burst << ": " << KeyName(k) << " out of order, latest write "
                                          << last;
            if (index[k] >= 0) seen[k] = {burst, index[k]};
        }
        // A write that returned before the kill is durable.
        EXPECT_GE(last + 1, acknowledged) << "burst " << burst << ": a write that had returned was lost";
        midBurst += last >= 0 ? 1 : 0;
        writesSeen += last + 1;

        const int best = Prefs::GetInt("best_score", 0);
        ASSERT_GE(best, bestScore) << "burst " << burst << ": the best score went down";
        bestScore = best;
    }
    // The kills must really have interrupted bursts, or the test proved nothing.
    EXPECT_GE(midBurst, kKills * 4 / 5);
    EXPECT_GT(bestScore, 0);
    RecordProperty("kills", kKills);
    RecordProperty("bursts_with_writes", midBurst);
    RecordProperty("writes_seen", writesSeen);
}
