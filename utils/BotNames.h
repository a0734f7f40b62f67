// The built-in list of opponent names for made-up players: "Player" first, then first names,
// then nicknames. The text itself is generated into BotNamesList.cpp; nothing else goes there.
#pragma once
#include <string>

class BotNames {
public:
    // One uniform draw over every entry, "Player" included.
    static std::string GetRandomName();
    // Throws std::out_of_range outside the list. Entries come back exactly as written.
    static std::string GetName(int index);
    static int Count();

private:
    // All names in one text, separated by ",".
    static const char* const LIST_NAME;
};
