// The word comparison screen: the label follows edits of either field through the scene-style
// binding, and the percentage follows the user's number format.
#include "utils/WordComparerTest.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "engine/Scene.h"

namespace {

// Builds a small scene with two input fields and a label around the comparer, then drives it as a
// user would, by changing the field text. Each edit travels through a persistent binding to the
// comparer, which rewrites the label that the test reads. A separate test calls the percent
// formatter directly under several default locales.
class WordComparerScreen : public ::testing::Test {
protected:
    WordComparerScreen() {
        engine::Node& root = scene.CreateNode("screen");
        comparer = &root.AddComponent<WordComparerTest>();
        for (engine::Ref<engine::InputField>* field : {&comparer->input1, &comparer->input2}) {
            engine::Node& n = scene.CreateNode("field", &root);
            n.AddComponent<engine::UIRect>();
            engine::InputField& f = n.AddComponent<engine::InputField>();
            // The target is found by component and method name, so renaming either one breaks this
            // at run time, not at compile time.
            f.OnValueChanged().Persistent().AddBinding(root, "WordComparerTest", "CALLBACK_EVENT_OnWordEdit");
            *field = &f;
        }
        engine::Node& label = scene.CreateNode("result", &root);
        label.AddComponent<engine::UIRect>();
        comparer->resultText = &label.AddComponent<engine::Text>();
        scene.Step(1.0f / 60.0f);
    }
    engine::Scene scene;
    WordComparerTest* comparer = nullptr;
};

TEST_F(WordComparerScreen, LabelFollowsEdits) {
    struct Case { const char* a; const char* b; const char* shown; };
    // The expected scores match Jaro-Winkler: MARTHA/MARHTA has a Jaro score of 0.9444, and its
    // three-letter common prefix adds 3 * 0.1 * 0.0556, giving 0.9611.
    for (const Case& c : {Case{"DWAYNE", "DUANE", "84.00%"}, Case{"same", "same", "100.00%"},
                          Case{"abc", "xyz", "0.00%"}, Case{"MARTHA", "MARHTA", "96.11%"},
                          Case{"", "", "100.00%"}}) {
        comparer->input1->SetText(c.a);
        comparer->input2->SetText(c.b);  // the second edit leaves the final value on the label
        EXPECT_EQ(comparer->resultText->GetText(), c.shown) << c.a << "/" << c.b;
    }
}

TEST(WordComparerTest, PercentUsesTheUserLocale) {
    // ICU's default locale is process-wide, so it is put back at the end to keep later tests
    // independent of this one.
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    struct Case { const char* locale; double value; const char* shown; };
    // 0.125 is exact in binary, hence a true tie, and must go up to 0.13 where half-even would
    // give 0.12. The German case also pins that thousands are not grouped.
    for (const Case& c : {Case{"fr_FR", 84.0, "84,00%"}, Case{"de_DE", 1234.5, "1234,50%"}, Case{"en_US", 0.125, "0.13%"},
                          Case{"en_US_POSIX", 96.111, "96.11%"}}) {
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        EXPECT_EQ(WordComparerTest::FormatPercent(c.value), c.shown) << c.locale;
    }
    icu::Locale::setDefault(saved, status);
}

}  // namespace
