// The user's locale as ICU sees it, for the culture-aware text helpers. Internal to utils/:
// included by .cpp files only, so ICU types stay out of the public headers.
#pragma once
#include <unicode/locid.h>

// The process's default locale, or the root locale when the user has none (C/POSIX).
icu::Locale UserLocale();
