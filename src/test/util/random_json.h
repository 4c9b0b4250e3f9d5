// Random JSON values for the fuzz-style tests of readers of command and
// daemon answers: null, booleans, integers of every size, numbers and texts
// from the test's lists of awkward values (or random bytes), arrays, and
// objects whose members are named from the test's keys, nested at most a
// given depth. A reader under test must read every such value cleanly.
#ifndef KORVANE_TEST_UTIL_RANDOM_JSON_H
#define KORVANE_TEST_UTIL_RANDOM_JSON_H

#include <univalue.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct JsonVocabulary {
    /** Member names, also used as texts: the names the reader looks for. */
    std::vector<std::string> keys;
    /** Number texts as JSON writes them ("1e300", "-0.000000001" …). */
    std::vector<std::string> numbers;
    /** Texts beside the keys ("<&\">", a 64-digit hex id …). */
    std::vector<std::string> texts;
};

namespace random_json_detail {

inline UniValue Value(const std::function<uint64_t(uint64_t)>& below, const JsonVocabulary& words, int depth)
{
    const auto pick = [&](const std::vector<std::string>& from) { return from[below(from.size())]; };
    // At the deepest level only leaves; above it containers half the time.
    switch (below(depth > 0 ? 10 : 6)) {
    case 0: return UniValue();
    case 1: return UniValue(below(2) == 1);
    case 2: {
        UniValue n;
        if (words.numbers.empty()) return UniValue(static_cast<int64_t>(below(UINT64_MAX)) >> below(64));
        n.setNumStr(pick(words.numbers));
        return n;
    }
    case 3: return UniValue(static_cast<int64_t>(below(UINT64_MAX)) >> below(64));
    case 4: {
        if (!words.keys.empty() && below(2) == 0) return UniValue(pick(words.keys));
        if (!words.texts.empty() && below(3) != 0) return UniValue(pick(words.texts));
        std::string bytes;
        for (uint64_t i = below(12); i > 0; --i) bytes += static_cast<char>(below(256));
        return UniValue(bytes);
    }
    case 5: {
        if (words.keys.empty()) return UniValue();
        return UniValue(pick(words.keys));
    }
    case 6:
    case 7: {
        UniValue array(UniValue::VARR);
        for (uint64_t i = below(5); i > 0; --i) array.push_back(Value(below, words, depth - 1));
        return array;
    }
    default: {
        UniValue object(UniValue::VOBJ);
        if (words.keys.empty()) return object;
        for (uint64_t i = below(6); i > 0; --i) object.pushKV(pick(words.keys), Value(below, words, depth - 1));
        return object;
    }
    }
}

} // namespace random_json_detail

/** A random value nested at most max_depth containers deep, drawn by rng
 *  (a generator with Below(n), or randrange(n), giving [0, n)). */
template <typename Rng>
UniValue RandomJson(Rng& rng, const JsonVocabulary& words, int max_depth = 4)
{
    const std::function<uint64_t(uint64_t)> below = [&rng](uint64_t n) -> uint64_t {
        if constexpr (requires { rng.Below(n); }) {
            return rng.Below(n);
        } else {
            return rng.randrange(n);
        }
    };
    return random_json_detail::Value(below, words, max_depth);
}

#endif // KORVANE_TEST_UTIL_RANDOM_JSON_H
