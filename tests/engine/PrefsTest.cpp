// Preference store: durability across reopen and kill, damaged files moved aside, folders that
// cannot be written, a value that only rises across processes, no disk sync per write, and the
// getters' defaults.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/sqlite/SqlitePrefStore.h"
#include "support/WriteLimits.h"

// Every disk sync of this test binary is counted on its way to the C library (SQLite calls
// fdatasync, or fsync where that is missing).
namespace {
std::atomic<long> g_syncs{0};
template <typename Fn>
Fn Real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace
extern "C" int fdatasync(int fd) {
    static const auto real = Real<int (*)(int)>("fdatasync");
    ++g_syncs;
    return real(fd);
}
extern "C" int fsync(int fd) {
    static const auto real = Real<int (*)(int)>("fsync");
    ++g_syncs;
    return real(fd);
}

namespace fs = std::filesystem;
using engine::LogCapture;
using engine::LogLevel;
using engine::Prefs;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

int CountLevel(const LogCapture& log, LogLevel level) {
    int n = 0;
    for (const auto& line : log.Lines()) n += line.level == level ? 1 : 0;
    return n;
}

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "crowd-prefs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        _dir = pattern;
    }
    void TearDown() override {
        Prefs::Close();
        std::error_code ec;
        fs::permissions(_dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(_dir, ec);
    }
    fs::path DbFile() const { return _dir / engine::SqlitePrefStore::FILE_NAME; }
    std::vector<fs::path> AsideFiles() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(_dir))
            if (e.path().filename().string().find(".damaged-") != std::string::npos) out.push_back(e.path());
        return out;
    }
    fs::path _dir;
};

// Keys and values that would break SQL built from text.
const std::string kHostileKey = "k'ey\"; DROP TABLE prefs; --";
const std::string kHostileValue = "O'Brien \xc3\xa9t\xc3\xa9 \"quoted\"\n\t) --";

TEST_F(PrefsTest, ValuesSurviveReopen) {
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    EXPECT_TRUE(Prefs::IsPersistent());
    EXPECT_EQ(Prefs::FilePath(), DbFile().string());
    Prefs::SetInt("best_score", 41);
    Prefs::SetInt("best_score", 42);
    Prefs::SetInt("negative", -2147483647 - 1);
    Prefs::SetString("0", "Player One");
    Prefs::SetString(kHostileKey, kHostileValue);
    Prefs::SetString("empty", "");
    Prefs::Close();

    ASSERT_TRUE(Prefs::Open(_dir.string()));
    EXPECT_EQ(Prefs::GetInt("best_score"), 42);
    EXPECT_EQ(Prefs::GetInt("negative"), -2147483647 - 1);
    EXPECT_EQ(Prefs::GetString("0"), "Player One");
    EXPECT_EQ(Prefs::GetString(kHostileKey), kHostileValue);
    EXPECT_TRUE(Prefs::HasKey("empty"));
    EXPECT_EQ(Prefs::GetString("empty", "default"), "");
}

TEST_F(PrefsTest, DefaultsHasKeyAndDelete) {
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    EXPECT_FALSE(Prefs::HasKey("best_score"));
    EXPECT_EQ(Prefs::GetInt("best_score"), 0);
    EXPECT_EQ(Prefs::GetInt("best_score", 7), 7);
    EXPECT_EQ(Prefs::GetString("0", "Player"), "Player");

    // A key of the other type reads as absent for that getter, but it exists.
    Prefs::SetString("first_launch", "yes");
    Prefs::SetInt("count", 3);
    EXPECT_EQ(Prefs::GetInt("first_launch", -1), -1);
    EXPECT_EQ(Prefs::GetString("count", "none"), "none");
    EXPECT_TRUE(Prefs::HasKey("first_launch"));

    // A new type replaces the old value.
    Prefs::SetInt("first_launch", 1);
    EXPECT_EQ(Prefs::GetInt("first_launch"), 1);
    EXPECT_EQ(Prefs::GetString("first_launch", "gone"), "gone");

    Prefs::DeleteKey("first_launch");
    Prefs::DeleteKey("never_set");
    EXPECT_FALSE(Prefs::HasKey("first_launch"));
    Prefs::Close();
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    EXPECT_FALSE(Prefs::HasKey("first_launch"));
    EXPECT_EQ(Prefs::GetInt("count"), 3);
}

TEST_F(PrefsTest, WriteIsDurableWhenTheCallReturns) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Prefs::Open(_dir.string());
        Prefs::SetInt("best_score", 12);
        Prefs::SetString("0", "Nick");
        raise(SIGKILL);  // no close, no checkpoint
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    EXPECT_EQ(Prefs::GetInt("best_score"), 12);
    EXPECT_EQ(Prefs::GetString("0"), "Nick");
}

TEST_F(PrefsTest, EmptyFileIsAnEmptyStoreNotDamage) {
    WriteAll(DbFile(), "");
    LogCapture log;
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(AsideFiles().empty());
    Prefs::SetInt("a", 1);
    EXPECT_EQ(Prefs::GetInt("a"), 1);
}

struct DamageCase {
    const char* name;
    // Spoils the file at the path (a store holding key "old" = 5 has just been closed there).
    void (*spoil)(const fs::path&);
};

class PrefsDamage : public PrefsTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(PrefsDamage, FileIsMovedAsideAndStoreStartsEmpty) {
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    Prefs::SetInt("old", 5);
    Prefs::Close();
    GetParam().spoil(DbFile());
    const std::string spoiled = ReadAll(DbFile());

    {
        LogCapture log;
        ASSERT_TRUE(Prefs::Open(_dir.string()));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].level, LogLevel::WARNING);
        EXPECT_NE(log.Lines()[0].text.find(DbFile().string()), std::string::npos) << log.Lines()[0].text;
        EXPECT_NE(log.Lines()[0].text.find("moved"), std::string::npos) << log.Lines()[0].text;
    }
    const auto aside = AsideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(ReadAll(aside[0]) == spoiled);  // kept as it was, for whoever wants to look
    EXPECT_FALSE(Prefs::HasKey("old"));
    EXPECT_TRUE(Prefs::IsPersistent());

    // The fresh file works and is not moved again.
    Prefs::SetInt("new", 6);
    Prefs::Close();
    LogCapture log;
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(Prefs::GetInt("new"), 6);
    EXPECT_EQ(AsideFiles().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Prefs, PrefsDamage, ::testing::Values(
    DamageCase{"NotADatabase", [](const fs::path& p) { WriteAll(p, "best_score=12\nthis is not a database\n"); }},
    DamageCase{"GarbledTablePage", [](const fs::path& p) {
        std::string bytes = ReadAll(p);
        ASSERT_GE(bytes.size(), 8192u);
        for (size_t i = 4096; i < 8192; ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
        WriteAll(p, bytes);
    }},
    DamageCase{"ForeignDatabase", [](const fs::path& p) {
        fs::remove(p);
        // Another program's SQLite file: a valid database with a table of the same name.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(p.string().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE prefs(a, b)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(PrefsTest, UnusableFolderKeepsValuesInMemory) {
    WriteAll(_dir / "file", "x");
    LogCapture log;
    EXPECT_FALSE(Prefs::Open((_dir / "file" / "crowdroll").string()));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, LogLevel::ERROR);
    EXPECT_NE(log.Lines()[0].text.find("memory"), std::string::npos) << log.Lines()[0].text;
    EXPECT_FALSE(Prefs::IsPersistent());
    Prefs::SetInt("best_score", 9);
    Prefs::SetString("0", "Nick");
    EXPECT_EQ(Prefs::GetInt("best_score"), 9);
    EXPECT_EQ(Prefs::GetString("0"), "Nick");
    EXPECT_EQ(log.Lines().size(), 1u);
}

// A folder that takes no writes, in ways that hold for root as for anyone: what is stored is
// still read (the best score must not show as 0), new values live in memory, the file is untouched.
struct NoWritesCase {
    const char* name;
    // Makes writes into dir fail while the returned guard lives.
    std::shared_ptr<void> (*refuse)(const fs::path& dir);
};

class PrefsNoWrites : public PrefsTest, public ::testing::WithParamInterface<NoWritesCase> {};

TEST_P(PrefsNoWrites, StoredValuesAreReadAndNewOnesStayInMemory) {
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    Prefs::SetInt("best_score", 127);
    Prefs::SetString("0", "Nick");
    Prefs::Close();
    const std::string stored = ReadAll(DbFile());
    {
        const auto guard = GetParam().refuse(_dir);
        ASSERT_TRUE(guard);
        LogCapture log;
        EXPECT_FALSE(Prefs::Open(_dir.string()));
        EXPECT_EQ(CountLevel(log, LogLevel::ERROR), 1);
        EXPECT_FALSE(Prefs::IsPersistent());
        EXPECT_EQ(Prefs::GetInt("best_score"), 127);
        EXPECT_EQ(Prefs::GetString("0"), "Nick");
        EXPECT_EQ(Prefs::RaiseInt("best_score", 100), 127);
        EXPECT_EQ(Prefs::RaiseInt("best_score", 200), 200);
        Prefs::SetString("0", "Other");
        EXPECT_EQ(Prefs::GetString("0"), "Other");
        EXPECT_EQ(log.Lines().size(), 1u);

        // What the game opens when its own probe of the folder has failed: the same values, silently.
        EXPECT_TRUE(Prefs::OpenReadOnly(_dir.string()));
        EXPECT_EQ(Prefs::GetInt("best_score"), 127);
        EXPECT_FALSE(Prefs::IsPersistent());
        EXPECT_EQ(log.Lines().size(), 1u);
        Prefs::Close();
    }
    EXPECT_TRUE(ReadAll(DbFile()) == stored);
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    EXPECT_EQ(Prefs::GetInt("best_score"), 127);
}

struct ReadOnlyFolder {
    explicit ReadOnlyFolder(const fs::path& d) : dir(d) {
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    }
    ~ReadOnlyFolder() { fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace); }
    fs::path dir;
    test_support::NoFileOverride asAnyone;
};

INSTANTIATE_TEST_SUITE_P(Prefs, PrefsNoWrites, ::testing::Values(
    NoWritesCase{"ReadOnlyFolder", [](const fs::path& dir) -> std::shared_ptr<void> {
        auto guard = std::make_shared<ReadOnlyFolder>(dir);
        return guard->asAnyone.Ok() ? guard : nullptr;
    }},
    // A full disk: no file may grow.
    NoWritesCase{"FileSizeLimit", [](const fs::path&) -> std::shared_ptr<void> {
        auto guard = std::make_shared<test_support::FileSizeLimit>(0);
        return guard->Ok() ? guard : nullptr;
    }}),
    [](const ::testing::TestParamInfo<NoWritesCase>& info) { return std::string(info.param.name); });

// Two instances on one data folder, each having read the best score at its start: the later
// write must not lower what the other stored.
struct RaiseCase {
    const char* name;
    void (*before)(engine::SqlitePrefStore&);  // what is stored when both instances open
    int first, second;
    int want;
};

class PrefsRaise : public PrefsTest, public ::testing::WithParamInterface<RaiseCase> {};

TEST_P(PrefsRaise, StoredValueOnlyRises) {
    {
        engine::SqlitePrefStore setup;
        ASSERT_TRUE(setup.Open(_dir.string()));
        GetParam().before(setup);
    }
    engine::SqlitePrefStore a, b;
    ASSERT_TRUE(a.Open(_dir.string()));
    ASSERT_TRUE(b.Open(_dir.string()));
    a.RaiseInt("best_score", GetParam().first);
    EXPECT_EQ(b.RaiseInt("best_score", GetParam().second), GetParam().want);
    int v = 0;
    ASSERT_TRUE(b.GetInt("best_score", v));
    EXPECT_EQ(v, GetParam().want);
    engine::SqlitePrefStore later;
    ASSERT_TRUE(later.Open(_dir.string()));
    ASSERT_TRUE(later.GetInt("best_score", v));
    EXPECT_EQ(v, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Prefs, PrefsRaise, ::testing::Values(
    RaiseCase{"HigherFirstOnEmptyStore", [](engine::SqlitePrefStore&) {}, 187, 123, 187},
    RaiseCase{"HigherFirst", [](engine::SqlitePrefStore& s) { s.SetInt("best_score", 100); }, 187, 123, 187},
    RaiseCase{"HigherSecond", [](engine::SqlitePrefStore& s) { s.SetInt("best_score", 100); }, 123, 187, 187},
    RaiseCase{"StoredIsHighest", [](engine::SqlitePrefStore& s) { s.SetInt("best_score", 500); }, 187, 123, 500},
    RaiseCase{"NegativeScores", [](engine::SqlitePrefStore& s) { s.SetInt("best_score", -9); }, -5, -7, -5},
    RaiseCase{"TextIsReplaced", [](engine::SqlitePrefStore& s) { s.SetString("best_score", "zz"); }, 3, 2, 3}),
    [](const ::testing::TestParamInfo<RaiseCase>& info) { return std::string(info.param.name); });

// The same with real processes racing: four children raise the value through rising numbers of
// their own; afterwards it is the highest number any of them wrote.
TEST_F(PrefsTest, ConcurrentRaisesKeepTheHighest) {
    constexpr int kChildren = 4, kWrites = 30;
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            engine::SqlitePrefStore store;
            if (!store.Open(_dir.string())) _exit(2);
            // Child c writes c+1, c+1+k, ...: the children's numbers interleave.
            for (int i = 0; i < kWrites; ++i) store.RaiseInt("best_score", c + 1 + i * kChildren);
            _exit(store.IsPersistent() ? 0 : 3);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a child's writes did not all reach the file";
    }
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    EXPECT_EQ(Prefs::GetInt("best_score"), kChildren + (kWrites - 1) * kChildren);
}

// Writes happen inside frames, so none may wait for the disk; the sync comes when the store
// closes. More writes than SQLite's default checkpoint interval (1,000 pages), which would sync.
TEST_F(PrefsTest, WritesMakeNoDiskSyncUntilClose) {
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    const long before = g_syncs.load();
    for (int i = 1; i <= 1100; ++i) {
        Prefs::RaiseInt("best_score", i);
        Prefs::SetString("0", "n" + std::to_string(i));
    }
    EXPECT_EQ(g_syncs.load() - before, 0);
    Prefs::Close();
    EXPECT_GT(g_syncs.load() - before, 0) << "the checkpoint at close syncs the file";
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    EXPECT_EQ(Prefs::GetInt("best_score"), 1100);
    EXPECT_EQ(Prefs::GetString("0"), "n1100");
}

// The disk filling up in mid-session: one error line, then values live on in memory.
TEST_F(PrefsTest, FailedWriteSwitchesToMemoryWithOneError) {
    engine::SqlitePrefStore store;
    ASSERT_TRUE(store.Open(_dir.string()));
    store.SetInt("best_score", 3);
    store.LimitGrowthForTest();
    const std::string big(20000, 'x');
    LogCapture log;
    store.SetString("big", big);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, LogLevel::ERROR);
    EXPECT_FALSE(store.IsPersistent());
    std::string s;
    ASSERT_TRUE(store.GetString("big", s));
    EXPECT_EQ(s, big);
    store.SetInt("best_score", 4);
    store.DeleteKey("big");
    int v = 0;
    ASSERT_TRUE(store.GetInt("best_score", v));
    EXPECT_EQ(v, 4);
    EXPECT_EQ(log.Lines().size(), 1u);

    engine::SqlitePrefStore again;
    ASSERT_TRUE(again.Open(_dir.string()));
    ASSERT_TRUE(again.GetInt("best_score", v));
    EXPECT_EQ(v, 3);  // the last write that reached the disk
    EXPECT_FALSE(again.HasKey("big"));
}

TEST_F(PrefsTest, UnopenedStoreLivesInMemory) {
    Prefs::Close();
    Prefs::SetInt("best_score", 2);
    EXPECT_EQ(Prefs::GetInt("best_score"), 2);
    EXPECT_FALSE(Prefs::IsPersistent());
    EXPECT_EQ(Prefs::FilePath(), "");
    EXPECT_TRUE(fs::is_empty(_dir));
}

}  // namespace

// The web build copies the file to IndexedDB from this hook: it must follow every write that
// reached the file, after the value is in it, and stay quiet while the store is in memory.
TEST_F(PrefsTest, AfterWriteHookFollowsEachWriteToTheFile) {
    ASSERT_TRUE(Prefs::Open(_dir.string()));
    std::vector<int> seenOnDisk;
    Prefs::SetAfterWrite([&] {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(DbFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM prefs", -1, &st, nullptr);
        seenOnDisk.push_back(sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1);
        sqlite3_finalize(st);
        sqlite3_close(db);
    });
    Prefs::SetInt("best_score", 7);
    Prefs::SetString("0", "nick");
    Prefs::DeleteKey("best_score");
    EXPECT_EQ(seenOnDisk, (std::vector<int>{1, 2, 1}));

    Prefs::OpenInMemory();
    Prefs::SetInt("best_score", 8);
    EXPECT_EQ(seenOnDisk.size(), 3u);
    Prefs::SetAfterWrite(nullptr);
}
