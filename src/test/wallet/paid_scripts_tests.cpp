// The output scripts a load gathers from the wallet's transactions: every
// script added is answered as paid, whatever its size (empty, shorter than
// a word, a word and a byte, the standard output sizes, a long script) or
// how often it was added; scripts added one another's neighbours (one byte
// more or less, one byte changed, a trailing zero) are told apart.
#include <wallet/paid_scripts.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace wallet;

namespace {

/** A script of size bytes, each a function of seed and its place. */
CScript Bytes(size_t size, uint32_t seed)
{
    CScript script;
    for (size_t i = 0; i < size; ++i) script.push_back((unsigned char)((seed * 131 + i * 29 + (seed >> 8)) & 0xff));
    return script;
}

} // namespace

TEST(PaidScriptsTest, EveryScriptAddedIsPaidAndItsNeighboursAreNot)
{
    const std::vector<size_t> sizes = {0, 1, 7, 8, 9, 16, 22, 23, 25, 34, 35, 71, 10'000};
    std::vector<CScript> added;
    std::vector<CScript> others;
    for (size_t size : sizes) {
        for (uint32_t seed = 0; seed < 200; ++seed) {
            const CScript script = Bytes(size, seed);
            added.push_back(script);
            if (size == 0) break;
            CScript changed = script;
            changed[size - 1] ^= 0x01;
            others.push_back(changed);
            CScript longer = script;
            longer.push_back(0);
            others.push_back(longer);
            others.push_back(CScript(script.begin(), script.end() - 1));
        }
    }
    PaidScripts paid;
    EXPECT_TRUE(paid.Empty());
    paid.Reserve(added.size() * 2);
    // Each twice: an output paid by two transactions.
    for (const CScript& script : added) paid.Add(script);
    for (const CScript& script : added) paid.Add(script);
    paid.Seal();
    EXPECT_FALSE(paid.Empty());
    for (const CScript& script : added) EXPECT_TRUE(paid.MayPay(script)) << script.size();
    size_t told_apart = 0;
    std::vector<CScript> added_sorted = added;
    std::sort(added_sorted.begin(), added_sorted.end());
    for (const CScript& script : others) {
        // A neighbour may itself be a script added (a shorter one of the
        // same seed): only those must be answered as paid.
        if (std::binary_search(added_sorted.begin(), added_sorted.end(), script)) continue;
        if (!paid.MayPay(script)) ++told_apart;
    }
    EXPECT_GT(told_apart, 0u);
    EXPECT_EQ(told_apart, [&] {
        size_t n = 0;
        for (const CScript& script : others) n += !std::binary_search(added_sorted.begin(), added_sorted.end(), script);
        return n;
    }());

    const PaidScripts nothing;
    EXPECT_TRUE(nothing.Empty());
    EXPECT_FALSE(nothing.MayPay(CScript()));
    EXPECT_FALSE(nothing.MayPay(added.back()));
}
