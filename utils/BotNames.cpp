// Splits the name text once, on first use; the entries are never trimmed.
#include "utils/BotNames.h"

#include <stdexcept>
#include <vector>

#include "engine/Random.h"

namespace {
// Serves names from one comma-separated text. The first call splits it into a static vector, which
// GetRandomName, GetName and Count then share; text passed by later calls is ignored.
const std::vector<std::string>& Entries(const char* text) {
    static const std::vector<std::string> entries = [text] {
        std::vector<std::string> out;
        std::string current;
        for (const char* p = text; *p; ++p) {
            if (*p == ',') {
                out.push_back(current);
                current.clear();
            } else {
                current += *p;
            }
        }
        // No comma closes the last entry, so it is added after the loop: "a,b" gives two entries,
        // and "a," gives "a" plus an empty one.
        out.push_back(current);
        return out;
    }();
    return entries;
}
}  // namespace

std::string BotNames::GetRandomName() {
    const auto& entries = Entries(LIST_NAME);
    return entries[static_cast<size_t>(engine::Random::Range(0, static_cast<int>(entries.size())))];
}

std::string BotNames::GetName(int index) {
    const auto& entries = Entries(LIST_NAME);
    // The sign is tested first, because a negative index cast to size_t would become a huge
    // number.
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
        throw std::out_of_range("BotNames: no entry " + std::to_string(index) + " in a list of " +
                                std::to_string(entries.size()));
    return entries[static_cast<size_t>(index)];
}

int BotNames::Count() { return static_cast<int>(Entries(LIST_NAME).size()); }
