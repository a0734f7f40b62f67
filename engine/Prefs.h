// The key-value preference store: integers and strings by key, each write safe from a crash of the
// program when the call returns (a power loss may take back the last ones). A static facade over
// one store opened on the data folder. No backend types here; the SQLite store lives in
// engine/sqlite.
#pragma once
#include <functional>
#include <string>

namespace engine {

class Prefs {
public:
    // Opens the store in dir (created if needed), closing the one in use. A damaged file is moved
    // aside and the store starts empty. When the folder cannot be used, one error line is logged
    // and the store lives in memory for the rest of the process, starting from what the file
    // holds if it can still be read; returns false then.
    static bool Open(const std::string& dir);
    // The values stored in dir, read without writing anything there (a folder that takes no
    // writes); later writes stay in memory. Logs nothing; false when nothing could be read.
    static bool OpenReadOnly(const std::string& dir);
    // Open(DataDir::Path()).
    static bool OpenDefault();
    // A store that keeps values for the process only. This is also what the facade uses until
    // Open is called, so tests never touch the player's real data folder by accident.
    static void OpenInMemory();
    static void Close();

    // True when writes reach a file; false in memory (never opened, or the folder failed).
    static bool IsPersistent();
    // The database file in use, empty in memory.
    static std::string FilePath();

    // A key holding the other type reads as absent for the getter (the default comes back).
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetInt(const std::string& key, int value);
    // Stores value unless the stored integer is higher, deciding in the write itself, so that
    // another process on the same file can never make it go down. Returns the stored value.
    static int RaiseInt(const std::string& key, int value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);

    // Called after every write that reached the file (the web build copies the file to IndexedDB
    // there, as the browser keeps no file by itself); null removes it.
    static void SetAfterWrite(std::function<void()> hook);
};

}  // namespace engine
