// A demonstration screen: two input fields and a label showing the Jaro-Winkler similarity of
// the two typed words as a percentage in the user's number format. No comparison logic here.
#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/UI.h"

class WordComparerTest : public engine::Component {
public:
    engine::Ref<engine::InputField> input1;
    engine::Ref<engine::InputField> input2;
    engine::Ref<engine::Text> resultText;

    // Bound in the scene to the fields' edit events.
    void CALLBACK_EVENT_OnWordEdit();

    // percent with exactly two decimals in the user's locale, then "%": 84 gives "84.00%".
    static std::string FormatPercent(double percent);
};
