// Equality of single UTF-16 code units and of whole strings, each usable for the other:
// a string equality compares characters as one-character strings, a character equality
// compares strings position by position. The six shared instances sit on ICU.
// No ICU types in this header.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class CharEqualityComparer {
public:
    virtual ~CharEqualityComparer() = default;
    virtual bool Equals(char16_t x, char16_t y) const = 0;
    virtual int32_t GetHashCode(char16_t c) const = 0;
};

class StringEqualityComparer {
public:
    virtual ~StringEqualityComparer() = default;
    virtual bool Equals(const std::u16string& x, const std::u16string& y) const = 0;
    virtual int32_t GetHashCode(const std::u16string& s) const = 0;
};

class CharacterComparer final : public CharEqualityComparer, public StringEqualityComparer {
public:
    // Built on first use. The culture-aware ones use the user's locale (the root locale when
    // that is C/POSIX) or the root locale; "IgnoreCase" compares at secondary strength.
    static const CharacterComparer& Ordinal();
    static const CharacterComparer& OrdinalIgnoreCase();
    static const CharacterComparer& CurrentCulture();
    static const CharacterComparer& CurrentCultureIgnoreCase();
    static const CharacterComparer& InvariantCulture();
    static const CharacterComparer& InvariantCultureIgnoreCase();

    // A null comparer throws ArgumentNullError naming the parameter. Given a CharacterComparer,
    // both of its fields are shared; given an object that also compares the other kind, it
    // serves both.
    explicit CharacterComparer(std::shared_ptr<const StringEqualityComparer> stringComparer);
    explicit CharacterComparer(std::shared_ptr<const CharEqualityComparer> charComparer);

    bool Equals(char16_t x, char16_t y) const override;
    int32_t GetHashCode(char16_t c) const override;
    bool Equals(const std::u16string& x, const std::u16string& y) const override;
    int32_t GetHashCode(const std::u16string& s) const override;

private:
    std::shared_ptr<const CharEqualityComparer> _charComparer;
    std::shared_ptr<const StringEqualityComparer> _stringComparer;
};
