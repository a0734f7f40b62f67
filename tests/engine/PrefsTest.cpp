// Preference store: durability across reopen and kill, damaged files moved aside, folders that
// cannot be written, and the getters' defaults.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/sqlite/SqlitePrefStore.h"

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

TEST_F(PrefsTest, ReadOnlyFolderKeepsValuesInMemory) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes through folder permissions";
    fs::permissions(_dir, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    LogCapture log;
    EXPECT_FALSE(Prefs::Open(_dir.string()));
    EXPECT_EQ(CountLevel(log, LogLevel::ERROR), 1);
    Prefs::SetInt("best_score", 9);
    EXPECT_EQ(Prefs::GetInt("best_score"), 9);
    EXPECT_EQ(log.Lines().size(), 1u);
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
