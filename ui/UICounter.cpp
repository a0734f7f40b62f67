// Number label (see the header).
#include "ui/UICounter.h"

#include "engine/Registry.h"
#include "ui/TweenUtils.h"

namespace {
// Shows a prefixed integer on the text component cached in Awake, skipping repeated values.
const engine::ComponentType<UICounter> kType =
    engine::ComponentType<UICounter>("UICounter").Field("Prefix", &UICounter::Prefix);
}

void UICounter::Awake() { _text = GetComponent<engine::Text>(); }

void UICounter::SetCounter(int nb, bool withAnim) {
    // Compares the number alone, so a new Prefix appears only with the next different number.
    if (nb == _counter) return;
    _counter = nb;
    if (engine::Text* text = _text.Get()) text->SetText(Prefix + std::to_string(nb));
    if (withAnim) TweenUtils::Bump(GetNode());
}
