// The fee filter quantizer: the announced values and their random step down.
#include <policy/fees_filter.h>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>

namespace {

/** Every value the quantizer can announce, walked from the top: quantizing
 *  a value returns it or the next lower one, so asking again until a lower
 *  one comes steps through the set. */
std::vector<CAmount> AnnouncedValues(FeeFilterQuantizer& q)
{
    std::vector<CAmount> values{q.Quantize(std::numeric_limits<CAmount>::max())};
    while (values.back() > 0) {
        CAmount next = values.back();
        for (int tries = 0; tries < 200 && next == values.back(); ++tries) next = q.Quantize(values.back());
        EXPECT_LT(next, values.back());
        if (next >= values.back()) break;
        values.push_back(next);
    }
    return values;
}

TEST(FeeFilterQuantizer, ValuesOfTheDefaultIncrementalRate)
{
    FeeFilterQuantizer q(CFeeRate(100, 1000u));
    const std::vector<CAmount> values = AnnouncedValues(q);
    EXPECT_EQ(values.size(), 130u);
    EXPECT_EQ(values.front(), 9936506);
    EXPECT_EQ(values[values.size() - 2], 50);
    EXPECT_EQ(values.back(), 0);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(q.Quantize(0), 0);
        EXPECT_EQ(q.Quantize(std::numeric_limits<CAmount>::max()), 9936506);
        EXPECT_EQ(q.Quantize(20000000), 9936506);
    }
}

TEST(FeeFilterQuantizer, StepsDownTwoTimesInThree)
{
    FeeFilterQuantizer q(CFeeRate(100, 1000u));
    struct Case {
        CAmount in, same, lower;
    };
    for (const Case& c : {Case{50, 50, 0}, Case{51, 55, 50}, Case{55, 55, 50}}) {
        std::map<CAmount, int> seen;
        for (int i = 0; i < 3000; ++i) seen[q.Quantize(c.in)]++;
        ASSERT_EQ(seen.size(), 2u) << c.in;
        EXPECT_NEAR(seen[c.same], 1000, 150) << c.in;
        EXPECT_NEAR(seen[c.lower], 2000, 150) << c.in;
    }
}

TEST(FeeFilterQuantizer, LowestStep)
{
    struct Case {
        CAmount rate;
        CAmount lowest;
    };
    for (const Case& c : {Case{0, 1}, Case{2, 1}, Case{3, 1}, Case{4, 2}, Case{8, 4}, Case{1000, 500}}) {
        FeeFilterQuantizer q(CFeeRate(c.rate, 1000u));
        const std::vector<CAmount> values = AnnouncedValues(q);
        ASSERT_GE(values.size(), 2u);
        EXPECT_EQ(values[values.size() - 2], c.lowest) << c.rate;
    }
}

} // namespace
