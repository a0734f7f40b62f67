// SQLite preference store. Every statement is prepared with bound parameters; keys and values
// never become SQL text.
#include "engine/sqlite/SqlitePrefStore.h"

#include <sqlite3.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "engine/DataDir.h"
#include "engine/Log.h"

namespace engine {
namespace {

bool IsDamage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::string Reason(sqlite3* db, int rc) {
    std::string s = sqlite3_errstr(rc);
    if (db != nullptr) {
        const char* m = sqlite3_errmsg(db);
        if (m != nullptr && s != m) s += std::string(" (") + m + ")";
    }
    return s;
}

// A file: URI of the path; '?', '#' and '%' in a folder name would otherwise end or bend it.
std::string FileUri(const std::string& path, const char* query) {
    std::string uri = "file:";
    char buf[4];
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            uri += buf;
        }
    }
    return uri + "?" + query;
}

std::string UtcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

}  // namespace

int SqlitePrefStore::FirstRow(const char* sql, std::string& first) {
    first.clear();
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(_db, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        first = t ? reinterpret_cast<const char*>(t) : "";
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
    }
    sqlite3_finalize(st);
    return rc;
}

SqlitePrefStore::~SqlitePrefStore() { CloseDb(); }

void SqlitePrefStore::CloseDb() {
    sqlite3_finalize(_upsert);
    sqlite3_finalize(_delete);
    sqlite3_finalize(_raise);
    _upsert = _delete = _raise = nullptr;
    if (_db != nullptr) sqlite3_close(_db);
    _db = nullptr;
}

bool SqlitePrefStore::Open(const std::string& dir) {
    CloseDb();
    _values.clear();
    _path = dir.empty() ? std::string() : dir + "/" + FILE_NAME;

    std::string error;
    if (!DataDir::Ensure(dir, error)) {
        Log::Error("Preferences: cannot use the data folder '" + dir + "': " + error +
                   "; values are kept in memory until the game quits");
        _path.clear();
        return false;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const OpenResult result = TryOpen(error);
        if (result == OpenResult::OK) return true;
        if (result == OpenResult::DAMAGED && attempt == 0) {
            std::string aside, moveError;
            if (MoveAside(aside, moveError)) {
                Log::Warning("Preferences: " + _path + " is damaged or not a database (" + error +
                             "); moved it to " + aside + " and started empty");
                continue;
            }
            error += "; cannot move it aside: " + moveError;
        }
        break;
    }
    // What is stored still counts: a folder that takes no writes must not show a best score of 0.
    const std::string path = _path;
    std::string readError;
    const bool read = ReadValues(readError);
    Log::Error("Preferences: cannot use " + path + ": " + error +
               (read ? "; the stored values are read, and new values are kept in memory until the game quits"
                     : "; values are kept in memory until the game quits"));
    _path.clear();
    return false;
}

bool SqlitePrefStore::OpenReadOnly(const std::string& dir) {
    CloseDb();
    _values.clear();
    _path = dir.empty() ? std::string() : dir + "/" + FILE_NAME;
    std::string error;
    const bool read = !_path.empty() && ReadValues(error);
    _path.clear();
    return read;
}

bool SqlitePrefStore::ReadValues(std::string& error) {
    _values.clear();
    std::error_code ec;
    if (!std::filesystem::exists(_path, ec)) {
        error = "no stored values";
        return false;
    }
    // A plain read-only open still needs the WAL index beside the file, which a folder that takes
    // no writes cannot hold; immutable then reads the main file alone (writes of a session that
    // crashed, still in the journal, are missed).
    for (const char* query : {"mode=ro", "immutable=1"}) {
        int rc = sqlite3_open_v2(FileUri(_path, query).c_str(), &_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(_db, 1);
            std::string tables;
            rc = FirstRow("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'prefs'", tables);
            if (rc == SQLITE_DONE && tables != "0") rc = LoadTable();
            if (rc == SQLITE_DONE) {
                CloseDb();
                return true;
            }
        }
        if (rc != SQLITE_DONE) error = Reason(_db, rc);
        CloseDb();
        _values.clear();
    }
    return false;
}

int SqlitePrefStore::LoadTable() {
    _values.clear();
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(_db, "SELECT key, value FROM prefs", -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const unsigned char* k = sqlite3_column_text(st, 0);
        if (k == nullptr) continue;
        Value v;
        const int type = sqlite3_column_type(st, 1);
        if (type == SQLITE_INTEGER) {
            v.isInt = true;
            v.i = sqlite3_column_int64(st, 1);
        } else if (type == SQLITE_TEXT) {
            const unsigned char* t = sqlite3_column_text(st, 1);
            v.s.assign(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, 1)));
        } else {
            continue;  // not written by this store
        }
        _values[std::string(reinterpret_cast<const char*>(k), static_cast<size_t>(sqlite3_column_bytes(st, 0)))] =
            std::move(v);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) _values.clear();
    return rc;
}

SqlitePrefStore::OpenResult SqlitePrefStore::TryOpen(std::string& error) {
    _values.clear();
    int rc = sqlite3_open_v2(_path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto fail = [&](int code) {
        error = Reason(_db, code);
        CloseDb();
        return IsDamage(code) ? OpenResult::DAMAGED : OpenResult::UNUSABLE;
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(_db, 1);
    sqlite3_busy_timeout(_db, 500);

    // Checks come first and only read: a file that is moved aside must stay as it was found.
    std::string first;
    rc = FirstRow("PRAGMA quick_check", first);
    if (rc != SQLITE_DONE) return fail(rc);
    if (first != "ok") {
        error = "integrity check: " + first;
        CloseDb();
        return OpenResult::DAMAGED;
    }
    rc = FirstRow("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'prefs'", first);
    if (rc != SQLITE_DONE) return fail(rc);
    if (first != "0") {
        sqlite3_stmt* probe = nullptr;
        rc = sqlite3_prepare_v2(_db, "SELECT key, value FROM prefs", -1, &probe, nullptr);
        sqlite3_finalize(probe);
        if (rc != SQLITE_OK) {
            // A table of that name with other columns: some other program's database.
            error = "not a preference database: " + Reason(_db, rc);
            CloseDb();
            return OpenResult::DAMAGED;
        }
    }
    // NORMAL syncs only at checkpoints, and automatic checkpoints are off: the one here, while the
    // game loads, and the one SQLite runs when the last connection closes. So no write of a frame
    // waits for the disk; a crash of the program loses nothing that returned.
    // Turning a new file to WAL needs it to itself and does not wait for the busy timeout: two
    // instances starting together on an empty folder would have one of them give up.
    for (int attempt = 0; attempt < 50; ++attempt) {
        rc = FirstRow("PRAGMA journal_mode=WAL", first);
        if ((rc & 0xff) != SQLITE_BUSY) break;
        sqlite3_sleep(10);
    }
    if (rc != SQLITE_DONE) return fail(rc);
    for (const char* sql : {"PRAGMA synchronous=NORMAL", "PRAGMA wal_autocheckpoint=0"}) {
        rc = FirstRow(sql, first);
        if (rc != SQLITE_DONE) return fail(rc);
    }
    rc = sqlite3_exec(_db,
                      "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value NOT NULL)",
                      nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    // Another instance checkpointing at the same moment makes this one busy without waiting; its
    // checkpoint does the same work, so the result is not an error.
    FirstRow("PRAGMA wal_checkpoint(PASSIVE)", first);
    // The first write into an emptied journal syncs the journal's header; a write of the header
    // field as it stands pays for that now, while the game loads, not in the frame of a best score.
    rc = FirstRow("PRAGMA user_version", first);
    const std::string keep = "PRAGMA user_version = " + std::to_string(std::atoll(first.c_str()));
    if (rc == SQLITE_DONE) rc = FirstRow(keep.c_str(), first);
    if (rc != SQLITE_DONE) return fail(rc);

    rc = LoadTable();
    if (rc != SQLITE_DONE) return fail(rc);

    rc = sqlite3_prepare_v2(_db,
                            "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
                            "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                            -1, &_upsert, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(_db, "DELETE FROM prefs WHERE key = ?1", -1, &_delete, nullptr);
    // The comparison happens inside the write, so another instance's higher value, written since
    // this one read the store, is kept whatever the interleaving.
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(_db,
                                "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
                                "ON CONFLICT(key) DO UPDATE SET value = CASE "
                                "WHEN typeof(value) = 'integer' AND value > excluded.value THEN value "
                                "ELSE excluded.value END RETURNING value",
                                -1, &_raise, nullptr);
    if (rc != SQLITE_OK) {
        _values.clear();
        return fail(rc);
    }
    return OpenResult::OK;
}

bool SqlitePrefStore::MoveAside(std::string& aside, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string base = _path + ".damaged-" + UtcStamp();
    aside = base;
    for (int n = 2; fs::exists(aside, ec) || fs::exists(aside + "-wal", ec); ++n) aside = base + "-" + std::to_string(n);
    fs::rename(_path, aside, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // A journal left beside the old file would be replayed into the new one.
    for (const char* suffix : {"-wal", "-shm"}) {
        if (fs::exists(_path + suffix, ec)) fs::rename(_path + suffix, aside + suffix, ec);
        if (ec) {
            error = "moved the file but not its journal " + _path + suffix + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool SqlitePrefStore::GetInt(const std::string& key, int& value) const {
    auto it = _values.find(key);
    if (it == _values.end() || !it->second.isInt) return false;
    if (it->second.i < INT_MIN || it->second.i > INT_MAX) return false;
    value = static_cast<int>(it->second.i);
    return true;
}

bool SqlitePrefStore::GetString(const std::string& key, std::string& value) const {
    auto it = _values.find(key);
    if (it == _values.end() || it->second.isInt) return false;
    value = it->second.s;
    return true;
}

void SqlitePrefStore::SetInt(const std::string& key, int value) {
    Value v;
    v.isInt = true;
    v.i = value;
    Store(key, v);
}

void SqlitePrefStore::SetString(const std::string& key, const std::string& value) {
    Value v;
    v.s = value;
    Store(key, v);
}

void SqlitePrefStore::Store(const std::string& key, const Value& value) {
    auto it = _values.find(key);
    if (it != _values.end() && it->second == value) return;  // spares a disk sync
    _values[key] = value;
    if (_db == nullptr) return;
    sqlite3_bind_text(_upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (value.isInt)
        sqlite3_bind_int64(_upsert, 2, value.i);
    else
        sqlite3_bind_text(_upsert, 2, value.s.data(), static_cast<int>(value.s.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(_upsert);
    if (rc != SQLITE_DONE) {
        FailWrites("cannot write to " + _path + ": " + Reason(_db, rc));
        return;
    }
    sqlite3_reset(_upsert);
    sqlite3_clear_bindings(_upsert);
}

int SqlitePrefStore::RaiseInt(const std::string& key, int value) {
    auto it = _values.find(key);
    const bool higher = it != _values.end() && it->second.isInt && it->second.i > value;
    if (_db == nullptr) {
        if (!higher) SetInt(key, value);
        int stored = value;
        GetInt(key, stored);
        return stored;
    }
    sqlite3_bind_text(_raise, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(_raise, 2, value);
    int rc = sqlite3_step(_raise);
    Value stored;
    stored.isInt = true;
    stored.i = value;
    if (rc == SQLITE_ROW) {
        if (sqlite3_column_type(_raise, 0) == SQLITE_INTEGER) stored.i = sqlite3_column_int64(_raise, 0);
        rc = sqlite3_step(_raise);
    }
    if (rc != SQLITE_DONE) {
        sqlite3_reset(_raise);
        if (higher) stored = it->second;
        _values[key] = stored;
        FailWrites("cannot write to " + _path + ": " + Reason(_db, rc));
        return stored.i > INT_MAX ? INT_MAX : static_cast<int>(stored.i);
    }
    sqlite3_reset(_raise);
    sqlite3_clear_bindings(_raise);
    _values[key] = stored;
    return stored.i > INT_MAX ? INT_MAX : static_cast<int>(stored.i);
}

void SqlitePrefStore::DeleteKey(const std::string& key) {
    if (_values.erase(key) == 0 || _db == nullptr) return;
    sqlite3_bind_text(_delete, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(_delete);
    if (rc != SQLITE_DONE) {
        FailWrites("cannot delete from " + _path + ": " + Reason(_db, rc));
        return;
    }
    sqlite3_reset(_delete);
    sqlite3_clear_bindings(_delete);
}

void SqlitePrefStore::FailWrites(const std::string& what) {
    Log::Error("Preferences: " + what + "; values are kept in memory until the game quits");
    CloseDb();
    _path.clear();
}

void SqlitePrefStore::LimitGrowthForTest() {
    if (_db == nullptr) return;
    sqlite3_exec(_db, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);  // clamps to the present size
}

}  // namespace engine
