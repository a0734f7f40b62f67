// Similarity display; the number is formatted by ICU with the user's decimal separator.
#include "utils/WordComparerTest.h"

#include <cstdio>
#include <memory>

#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "engine/Registry.h"
#include "utils/IcuLocale.h"
#include "utils/JaroWinklerDistance.h"
#include "utils/StringUtils.h"

namespace {
const engine::ComponentType<WordComparerTest> kType =
    engine::ComponentType<WordComparerTest>("WordComparerTest")
        .Field("input1", &WordComparerTest::input1)
        .Field("input2", &WordComparerTest::input2)
        .Field("resultText", &WordComparerTest::resultText)
        .Method("CALLBACK_EVENT_OnWordEdit", &WordComparerTest::CALLBACK_EVENT_OnWordEdit);
}  // namespace

void WordComparerTest::CALLBACK_EVENT_OnWordEdit() {
    const double p = JaroWinklerDistance::Proximity(ToUtf16(input1->GetText()), ToUtf16(input2->GetText()));
    resultText->SetText(FormatPercent(p * 100.0));
}

std::string WordComparerTest::FormatPercent(double percent) {
    UErrorCode status = U_ZERO_ERROR;
    // Built per call: edits are rare and the user's locale may change between them.
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(UserLocale(), status));
    auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
    std::string out;
    if (U_SUCCESS(status) && decimal) {
        decimal->applyPattern(icu::UnicodeString(u"0.00"), status);
        // Halves away from zero, as custom numeric formats round.
        decimal->setRoundingMode(icu::DecimalFormat::kRoundHalfUp);
        icu::UnicodeString text;
        decimal->format(percent, text);
        text.toUTF8String(out);
    }
    if (U_FAILURE(status) || out.empty()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.2f", percent);
        out = buffer;
    }
    return out + "%";
}
