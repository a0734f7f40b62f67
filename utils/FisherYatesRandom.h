// In-place Durstenfeld shuffle on the shared engine generator. Every element costs exactly one
// integer draw (the last pass swaps element 0 with itself and still draws), so callers that
// replay a seed see the generator advanced by the list's length. No other state here.
#pragma once
#include <utility>
#include <vector>

#include "engine/Random.h"

class FisherYatesRandom {
public:
    // Returns the list that was passed in, shuffled.
    template <class T>
    static std::vector<T>& Fisher_Yates_CardDeck_Shuffle(std::vector<T>& aList) {
        for (int i = static_cast<int>(aList.size()) - 1; i >= 0; --i) {
            const int j = engine::Random::Range(0, i + 1);
            T temp = std::move(aList[i]);
            aList[i] = std::move(aList[j]);
            aList[j] = std::move(temp);
        }
        return aList;
    }
};
