// Random command answers for the staking readers' tests: null, booleans,
// numbers from the test's list of awkward number texts, texts from its
// list, 64-bit integers, and arrays and objects (members named from the
// test's keys) nested at most three deep. A reader under test must read
// every such value without throwing.
#ifndef KORVANE_TEST_QT_STAKING_RANDOM_VALUE_H
#define KORVANE_TEST_QT_STAKING_RANDOM_VALUE_H

#include <test/primitives/robustness.h>

#include <univalue.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/** The words a random value is made of. */
struct StakingValueWords {
    std::vector<std::string> keys;
    std::span<const char* const> numbers;
    std::span<const char* const> texts;
};

/** A value drawn by rng, depth containers below the top one. */
inline UniValue StakingRandomValue(robustness::Rng& rng, const StakingValueWords& words, int depth = 0)
{
    switch (rng.Below(depth > 2 ? 5 : 7)) {
    case 0: return UniValue();
    case 1: return UniValue(rng.Below(2) == 1);
    case 2: {
        UniValue n;
        n.setNumStr(words.numbers[rng.Below(words.numbers.size())]);
        return n;
    }
    case 3: return UniValue(std::string(words.texts[rng.Below(words.texts.size())]));
    case 4: return UniValue(static_cast<int64_t>(rng.Next()));
    case 5: {
        UniValue a(UniValue::VARR);
        for (int i = static_cast<int>(rng.Below(5)); i > 0; --i) a.push_back(StakingRandomValue(rng, words, depth + 1));
        return a;
    }
    default: {
        UniValue o(UniValue::VOBJ);
        for (int i = static_cast<int>(rng.Below(7)); i > 0; --i) o.pushKV(words.keys[rng.Below(words.keys.size())], StakingRandomValue(rng, words, depth + 1));
        return o;
    }
    }
}

#endif // KORVANE_TEST_QT_STAKING_RANDOM_VALUE_H
