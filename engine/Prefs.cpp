// The static facade: one store for the process, in memory until opened on a folder.
#include "engine/Prefs.h"

#include <memory>

#include "engine/DataDir.h"
#include "engine/sqlite/SqlitePrefStore.h"

namespace engine {
namespace {
// Forwards preference calls to a single process-wide store, held in a function-local static so it
// exists from first use. Reads and writes go through Store(), which makes an in-memory store when
// none is set, so no open call has to come first. Writing methods finish with Written(), which
// runs the hook if the store is persistent.
std::unique_ptr<SqlitePrefStore>& Current() {
    static std::unique_ptr<SqlitePrefStore> store;
    return store;
}
std::function<void()>& AfterWrite() {
    static std::function<void()> hook;
    return hook;
}
void Written() {
    // The hook must not write through this facade, as that would call it again without end.
    if (AfterWrite() && Prefs::IsPersistent()) AfterWrite()();
}
SqlitePrefStore& Store() {
    auto& s = Current();
    if (!s) s = std::make_unique<SqlitePrefStore>();
    return *s;
}
}  // namespace

bool Prefs::Open(const std::string& dir) {
    // The assignment destroys the previous store before the new one opens, so the two never hold
    // the same folder at once.
    Current() = std::make_unique<SqlitePrefStore>();
    return Current()->Open(dir);
}

bool Prefs::OpenReadOnly(const std::string& dir) {
    Current() = std::make_unique<SqlitePrefStore>();
    return Current()->OpenReadOnly(dir);
}

bool Prefs::OpenDefault() { return Open(DataDir::Path()); }

void Prefs::OpenInMemory() { Current() = std::make_unique<SqlitePrefStore>(); }

// The next read or write starts an empty in-memory store.
void Prefs::Close() { Current().reset(); }

bool Prefs::IsPersistent() { return Current() && Current()->IsPersistent(); }

std::string Prefs::FilePath() { return Current() ? Current()->FilePath() : std::string(); }

int Prefs::GetInt(const std::string& key, int defaultValue) {
    int v = defaultValue;
    return Store().GetInt(key, v) ? v : defaultValue;
}

void Prefs::SetInt(const std::string& key, int value) {
    Store().SetInt(key, value);
    Written();
}

int Prefs::RaiseInt(const std::string& key, int value) {
    // With 7 stored, raising to 5 returns 7, and the hook still runs.
    const int stored = Store().RaiseInt(key, value);
    Written();
    return stored;
}

std::string Prefs::GetString(const std::string& key, const std::string& defaultValue) {
    std::string v;
    return Store().GetString(key, v) ? v : defaultValue;
}

void Prefs::SetString(const std::string& key, const std::string& value) {
    Store().SetString(key, value);
    Written();
}

bool Prefs::HasKey(const std::string& key) { return Store().HasKey(key); }

void Prefs::DeleteKey(const std::string& key) {
    Store().DeleteKey(key);
    Written();
}

void Prefs::SetAfterWrite(std::function<void()> hook) { AfterWrite() = std::move(hook); }

}  // namespace engine
