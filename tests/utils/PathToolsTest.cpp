// Path joining rules, its argument errors, and folder extraction.
#include "utils/PathTools.h"

#include <gtest/gtest.h>

#include "utils/Errors.h"
#include "utils/StringUtils.h"

namespace {

// Holds Combine and ExtractFolder to tables of paths and checks how bad parts are reported.
// Combine works pairwise from the left: a rooted part discards what was joined before it, so a,
// /b, c becomes /b and then /b/c, and an empty part adds nothing.
TEST(PathTools, CombineJoinsLeftToRight) {
    struct Case { std::vector<PathTools::Part> parts; const char16_t* joined; };
    const Case cases[] = {
        {{u"a", u"b", u"c"}, u"a/b/c"}, {{u"a/", u"b"}, u"a/b"},      {{u"a", u"/b"}, u"/b"},
        {{u"", u"b"}, u"b"},            {{u"x"}, u"x"},                {{}, u""},
        {{u"a", u""}, u"a"},            {{u"a", u"/b", u"c"}, u"/b/c"}, {{u"a", u"", u"c"}, u"a/c"},
    };
    for (const Case& c : cases) EXPECT_EQ(PathTools::Combine(c.parts), c.joined) << ToUtf8(c.joined);
    EXPECT_EQ(PathTools::Combine(nullptr), u"");
}

TEST(PathTools, CombineRejectsMissingPartsAndNul) {
    try {
        PathTools::Combine({u"a", std::nullopt});
        ADD_FAILURE() << "missing part accepted";
    } catch (const ArgumentNullError& e) {
        // The name is that of the right-hand side of the pairwise join.
        EXPECT_EQ(e.ParamName(), "path2");
    }
    EXPECT_THROW(PathTools::Combine({std::nullopt, u"b"}), ArgumentNullError);
    // The length is given explicitly because a plain literal would end at the NUL.
    const std::u16string withNul(u"a\0b", 3);
    EXPECT_THROW(PathTools::Combine({u"x", withNul}), InvalidPathError);
    EXPECT_THROW(PathTools::Combine({withNul, u"x"}), InvalidPathError);
    // A single part is handed back without any check.
    EXPECT_EQ(PathTools::Combine({withNul}), withNul);
    EXPECT_EQ(PathTools::Combine({std::nullopt}), u"");
}

TEST(PathTools, ExtractFolder) {
    struct Case { const char16_t* path; const char16_t* folder; };
    // The result runs up to and including the last slash; without a slash the input comes back
    // whole.
    for (const Case& c : {Case{u"a/b/c.txt", u"a/b/"}, Case{u"/x", u"/"}, Case{u"a/b/", u"a/b/"},
                          Case{u"name", u"name"}, Case{u"", u""}, Case{u"//", u"//"}})
        EXPECT_EQ(PathTools::ExtractFolder(c.path), c.folder) << ToUtf8(c.path);
}

}  // namespace
