// The preference store on SQLite: one key-value table in WAL mode with synchronous=NORMAL, so a
// write survives a crash of the program as soon as the call returns and makes no disk sync inside a
// frame (a power loss may take back the last writes, never the file). Values are mirrored in
// memory, which is also where they stay when the folder cannot be written. Only engine/Prefs.cpp
// and tests include this.
#pragma once
#include <cstdint>
#include <map>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class SqlitePrefStore {
public:
    static constexpr const char* FILE_NAME = "prefs.db";

    SqlitePrefStore() = default;  // in memory until Open succeeds
    ~SqlitePrefStore();
    SqlitePrefStore(const SqlitePrefStore&) = delete;
    SqlitePrefStore& operator=(const SqlitePrefStore&) = delete;

    // See Prefs::Open.
    bool Open(const std::string& dir);
    // See Prefs::OpenReadOnly.
    bool OpenReadOnly(const std::string& dir);
    bool IsPersistent() const { return _db != nullptr; }
    const std::string& FilePath() const { return _path; }

    bool GetInt(const std::string& key, int& value) const;
    bool GetString(const std::string& key, std::string& value) const;
    bool HasKey(const std::string& key) const { return _values.count(key) != 0; }
    void SetInt(const std::string& key, int value);
    void SetString(const std::string& key, const std::string& value);
    // See Prefs::RaiseInt.
    int RaiseInt(const std::string& key, int value);
    void DeleteKey(const std::string& key);

    // Caps the file at its present size, so the next write needing a new page fails the way it
    // does on a full disk.
    void LimitGrowthForTest();

private:
    struct Value {
        bool isInt = false;
        int64_t i = 0;
        std::string s;
        bool operator==(const Value& o) const { return isInt == o.isInt && i == o.i && s == o.s; }
    };
    enum class OpenResult { OK, DAMAGED, UNUSABLE };

    OpenResult TryOpen(std::string& error);
    // Loads the values without writing a byte; the connection is closed again.
    bool ReadValues(std::string& error);
    // Reads the table into the mirror; SQLITE_DONE or the failing code (the mirror is empty then).
    int LoadTable();
    // Runs a statement to its end; the first column of its first row goes to first.
    int FirstRow(const char* sql, std::string& first);
    bool MoveAside(std::string& aside, std::string& error);
    void Store(const std::string& key, const Value& value);
    // One error line, then memory only: a half-working file would make later reads lie.
    void FailWrites(const std::string& what);
    void CloseDb();

    std::map<std::string, Value> _values;
    std::string _path;
    sqlite3* _db = nullptr;
    sqlite3_stmt* _upsert = nullptr;
    sqlite3_stmt* _delete = nullptr;
    sqlite3_stmt* _raise = nullptr;
};

}  // namespace engine
