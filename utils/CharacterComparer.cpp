// Character/string comparer bridge and the ICU-backed string equalities behind the shared
// instances. Hashes are taken over exactly what equality compares (folded code points,
// collation sort keys), so equal strings always hash alike.
#include "utils/CharacterComparer.h"

#include <stdexcept>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "utils/Errors.h"
#include "utils/IcuLocale.h"

namespace {

// Compares and hashes UTF-16 characters and strings, either by code unit, by folded code point or
// by ICU collation. The accessors wrap one of the three string equalities in a CharacterComparer
// that lives until the process ends. That class forwards a call to the comparer of the matching
// kind, and otherwise builds the answer from the other kind. Its constructors leave at least one
// of the two pointers set, and the fallback branches depend on that. Fnv1a turns code units or
// sort keys into the hashes, so each hash must cover the same data its Equals compares.
int32_t Fnv1a(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 16777619u;
    }
    return static_cast<int32_t>(h);
}

class OrdinalEquality final : public StringEqualityComparer {
public:
    bool Equals(const std::u16string& x, const std::u16string& y) const override { return x == y; }
    int32_t GetHashCode(const std::u16string& s) const override {
        return Fnv1a(s.data(), s.size() * sizeof(char16_t));
    }
};

// Simple (one-to-one) case folding per code point, so "ß" stays distinct from "ss" as a
// code-unit comparison expects; full folding would change lengths.
class OrdinalIgnoreCaseEquality final : public StringEqualityComparer {
public:
    bool Equals(const std::u16string& x, const std::u16string& y) const override { return Fold(x) == Fold(y); }
    int32_t GetHashCode(const std::u16string& s) const override {
        const std::u16string folded = Fold(s);
        return Fnv1a(folded.data(), folded.size() * sizeof(char16_t));
    }

private:
    static std::u16string Fold(const std::u16string& s) {
        std::u16string out;
        out.reserve(s.size());
        const int32_t length = static_cast<int32_t>(s.size());
        for (int32_t i = 0; i < length;) {
            UChar32 c;
            // U16_NEXT moves i past one or two units, which is why the loop header has no
            // increment. An unpaired surrogate comes back as its own value and is written out
            // again as a single unit.
            U16_NEXT(s.data(), i, length, c);
            const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
            if (U_IS_BMP(f)) {
                out.push_back(static_cast<char16_t>(f));
            } else {
                // A code point above U+FFFF needs two units again: U+10400 folds to U+10428,
                // stored as D801 DC28.
                out.push_back(static_cast<char16_t>(U16_LEAD(f)));
                out.push_back(static_cast<char16_t>(U16_TRAIL(f)));
            }
        }
        return out;
    }
};

class CollatorEquality final : public StringEqualityComparer {
public:
    CollatorEquality(const icu::Locale& locale, bool ignoreCase) {
        UErrorCode status = U_ZERO_ERROR;
        _collator.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !_collator)
            throw std::runtime_error(std::string("cannot open a collator for ") + locale.getName() + ": " +
                                     u_errorName(status));
        // Tertiary strength tells "a" from "A"; secondary strength drops that case difference but
        // still tells "e" from "é". The strength also shapes the sort keys, so Equals and
        // GetHashCode stay in step.
        _collator->setStrength(ignoreCase ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
    }
    bool Equals(const std::u16string& x, const std::u16string& y) const override {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = _collator->compare(x.data(), static_cast<int32_t>(x.size()), y.data(),
                                                      static_cast<int32_t>(y.size()), status);
        // A comparison that ICU reports as failed counts as unequal.
        return U_SUCCESS(status) && r == UCOL_EQUAL;
    }
    int32_t GetHashCode(const std::u16string& s) const override {
        const icu::UnicodeString text(s.data(), static_cast<int32_t>(s.size()));
        std::vector<uint8_t> key(64);
        int32_t size = _collator->getSortKey(text, key.data(), static_cast<int32_t>(key.size()));
        // getSortKey returns the length the whole key needs, even when the buffer is shorter. A
        // key of 100 bytes therefore fails to fit in the first 64, and the second call fetches it
        // in full; hashing a cut key would ignore the rest of the string.
        if (size > static_cast<int32_t>(key.size())) {
            key.resize(static_cast<size_t>(size));
            size = _collator->getSortKey(text, key.data(), size);
        }
        return Fnv1a(key.data(), static_cast<size_t>(size));
    }

private:
    std::unique_ptr<icu::Collator> _collator;
};

const CharacterComparer& Shared(std::shared_ptr<const StringEqualityComparer> equality) {
    // Deliberately never destroyed: other static objects may still compare at exit.
    return *new CharacterComparer(std::move(equality));
}

}  // namespace

const CharacterComparer& CharacterComparer::Ordinal() {
    static const CharacterComparer& instance = Shared(std::make_shared<OrdinalEquality>());
    return instance;
}
const CharacterComparer& CharacterComparer::OrdinalIgnoreCase() {
    static const CharacterComparer& instance = Shared(std::make_shared<OrdinalIgnoreCaseEquality>());
    return instance;
}
const CharacterComparer& CharacterComparer::CurrentCulture() {
    // The locale is read once, on the first call. A later change of the default locale does not
    // reach this instance.
    static const CharacterComparer& instance = Shared(std::make_shared<CollatorEquality>(UserLocale(), false));
    return instance;
}
const CharacterComparer& CharacterComparer::CurrentCultureIgnoreCase() {
    static const CharacterComparer& instance = Shared(std::make_shared<CollatorEquality>(UserLocale(), true));
    return instance;
}
const CharacterComparer& CharacterComparer::InvariantCulture() {
    static const CharacterComparer& instance =
        Shared(std::make_shared<CollatorEquality>(icu::Locale::getRoot(), false));
    return instance;
}
const CharacterComparer& CharacterComparer::InvariantCultureIgnoreCase() {
    static const CharacterComparer& instance =
        Shared(std::make_shared<CollatorEquality>(icu::Locale::getRoot(), true));
    return instance;
}

CharacterComparer::CharacterComparer(std::shared_ptr<const StringEqualityComparer> stringComparer) {
    if (!stringComparer) throw ArgumentNullError("stringComparer");
    // Takes over the fields of another CharacterComparer instead of wrapping it, so nested
    // wrapping adds no extra layer of forwarding.
    if (const auto* other = dynamic_cast<const CharacterComparer*>(stringComparer.get())) {
        _charComparer = other->_charComparer;
        _stringComparer = other->_stringComparer;
        return;
    }
    // The cast yields null when the object compares strings only. It must come before the move
    // below, which empties stringComparer.
    _charComparer = std::dynamic_pointer_cast<const CharEqualityComparer>(stringComparer);
    _stringComparer = std::move(stringComparer);
}

CharacterComparer::CharacterComparer(std::shared_ptr<const CharEqualityComparer> charComparer) {
    if (!charComparer) throw ArgumentNullError("charComparer");
    if (const auto* other = dynamic_cast<const CharacterComparer*>(charComparer.get())) {
        _charComparer = other->_charComparer;
        _stringComparer = other->_stringComparer;
        return;
    }
    // Same order as in the string constructor: cast first, because the move leaves charComparer
    // empty.
    _stringComparer = std::dynamic_pointer_cast<const StringEqualityComparer>(charComparer);
    _charComparer = std::move(charComparer);
}

bool CharacterComparer::Equals(char16_t x, char16_t y) const {
    if (_charComparer) return _charComparer->Equals(x, y);
    // Without a character comparer, both units become one-unit strings, so half of a surrogate
    // pair is compared on its own.
    return _stringComparer->Equals(std::u16string(1, x), std::u16string(1, y));
}

int32_t CharacterComparer::GetHashCode(char16_t c) const {
    if (_charComparer) return _charComparer->GetHashCode(c);
    return _stringComparer->GetHashCode(std::u16string(1, c));
}

bool CharacterComparer::Equals(const std::u16string& x, const std::u16string& y) const {
    if (_stringComparer) return _stringComparer->Equals(x, y);
    if (&x == &y) return true;
    // Characters are compared position by position, so strings of different length cannot be
    // equal, and the loop may index y with x's size.
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!_charComparer->Equals(x[i], y[i])) return false;
    return true;
}

int32_t CharacterComparer::GetHashCode(const std::u16string& s) const {
    if (_stringComparer) return _stringComparer->GetHashCode(s);
    // An empty string has no first unit to seed the hash, so it shares the hash of a NUL
    // character; Equals still separates the two by length.
    if (s.empty()) return _charComparer->GetHashCode(u'\0');
    uint32_t h = static_cast<uint32_t>(_charComparer->GetHashCode(s[0]));
    // Multiplying before the XOR makes order count: unit hashes 1 and 2 give 399, while 2 and 1
    // give 795. The arithmetic is unsigned, so overflow wraps.
    for (size_t i = 1; i < s.size(); ++i)
        h = (h * 397u) ^ static_cast<uint32_t>(_charComparer->GetHashCode(s[i]));
    return static_cast<int32_t>(h);
}
