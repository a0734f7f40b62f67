// Under LANG=C ICU reports en_US_POSIX, whose collation keeps case apart even at secondary
// strength and whose number format is not what a user expects; such users get the root rules.
#include "utils/IcuLocale.h"

#include <cstring>
#include <string>

icu::Locale UserLocale() {
    const icu::Locale& locale = icu::Locale::getDefault();
    const std::string language = locale.getLanguage();
    const std::string variant = locale.getVariant();
    if (language.empty() || language == "c" || variant == "POSIX" || std::strcmp(locale.getName(), "en_US_POSIX") == 0)
        return icu::Locale::getRoot();
    return locale;
}
