// Coin selection without a wallet: coins made from bare explicit outputs,
// put into groups and selected by the three algorithms; the records' rules,
// the known answers, random pools, and pools whose totals exceed the amount
// range.
#include <consensus/amount.h>
#include <logging.h>
#include <random.h>
#include <wallet/coinselection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

using namespace wallet;

namespace {

CAsset AssetOf(unsigned char b)
{
    uint256 id;
    *id.begin() = b;
    return CAsset(id);
}

const CAsset FEE = AssetOf(0x10);
const CAsset OTHER = AssetOf(0x20);

/** A coin of value and asset at a fresh outpoint. */
InputCoin Coin(CAmount value, const CAsset& asset = FEE, int input_bytes = -1)
{
    static uint32_t counter = 0;
    const CTxOut out(CBlindableAsset(asset), CBlindableValue(value), CScript() << OP_TRUE);
    InputCoin coin(COutPoint(uint256::ONE, ++counter), out);
    coin.m_input_bytes = input_bytes;
    return coin;
}

CoinSelectionParams SelParams(CFeeRate effective = CFeeRate(0), CFeeRate long_term = CFeeRate(0), bool subtract = false)
{
    CoinSelectionParams params;
    params.m_fee_asset = FEE;
    params.m_effective_feerate = effective;
    params.m_long_term_feerate = long_term;
    params.m_subtract_fee_outputs = subtract;
    return params;
}

/** A group of one coin of value whose fee term (m_fee - m_long_term_fee) is
 *  fee_term; the selection amount stays value. */
OutputGroup Group(CAmount value, CAmount fee_term = 0, const CAsset& asset = FEE)
{
    OutputGroup group(SelParams());
    group.Insert(Coin(value, asset), 6, true, 0, 0, false);
    group.m_fee = std::max<CAmount>(fee_term, 0);
    group.m_long_term_fee = group.m_fee - fee_term;
    group.m_outputs[0].m_fee = group.m_fee;
    group.m_outputs[0].m_long_term_fee = group.m_long_term_fee;
    return group;
}

std::vector<OutputGroup> Pool(const std::vector<CAmount>& values, const std::vector<CAmount>& fee_terms = {})
{
    std::vector<OutputGroup> pool;
    for (size_t i = 0; i < values.size(); ++i) pool.push_back(Group(values[i], i < fee_terms.size() ? fee_terms[i] : 0));
    return pool;
}

/** The plain values of the selected coins, largest first. */
std::vector<CAmount> Values(const SelectionResult& result)
{
    std::vector<CAmount> values;
    for (const InputCoin& coin : result.GetInputSet()) values.push_back(coin.m_value);
    std::sort(values.rbegin(), values.rend());
    return values;
}

/** Every selected coin is one of the pool's (by outpoint). */
bool WithinPool(const SelectionResult& result, const std::vector<OutputGroup>& pool)
{
    std::set<COutPoint> outpoints;
    for (const OutputGroup& group : pool) {
        for (const InputCoin& coin : group.m_outputs) outpoints.insert(coin.m_outpoint);
    }
    return std::all_of(result.GetInputSet().begin(), result.GetInputSet().end(),
                       [&](const InputCoin& coin) { return outpoints.count(coin.m_outpoint) > 0; });
}

constexpr CAmount CENT{1000000};

} // namespace

TEST(CoinSelectionRecords, InsertKeepsFeesValuesAndCounts)
{
    // 1 unit per byte: a coin of 100 input bytes costs 100 to spend.
    OutputGroup group(SelParams(CFeeRate(1000), CFeeRate(500)));
    EXPECT_EQ(group.m_depth, 999);
    EXPECT_TRUE(group.m_from_me);

    group.Insert(Coin(1000, FEE, 100), 3, true, 5, 5, false);
    group.Insert(Coin(2000, FEE, -1), 0, false, 2, 2, false);
    ASSERT_EQ(group.m_outputs.size(), 2u);
    EXPECT_EQ(group.m_outputs[0].m_fee, 100);
    EXPECT_EQ(group.m_outputs[0].m_long_term_fee, 50);
    EXPECT_EQ(group.m_outputs[0].m_effective_value, 900);
    // An unsized coin costs nothing: its effective value is its value.
    EXPECT_EQ(group.m_outputs[1].m_fee, 0);
    EXPECT_EQ(group.m_outputs[1].m_long_term_fee, 0);
    EXPECT_EQ(group.m_outputs[1].m_effective_value, 2000);
    EXPECT_EQ(group.m_value, 3000);
    EXPECT_EQ(group.m_effective_value, 2900);
    EXPECT_EQ(group.m_fee, 100);
    EXPECT_EQ(group.m_long_term_fee, 50);
    EXPECT_EQ(group.m_depth, 0);
    EXPECT_FALSE(group.m_from_me);
    EXPECT_EQ(group.m_ancestors, 7u);
    EXPECT_EQ(group.m_descendants, 5u);
    EXPECT_EQ(group.GetSelectionAmount(), 2900);
}

TEST(CoinSelectionRecords, PositiveOnlyAndSelectionAmount)
{
    const CoinSelectionParams params = SelParams(CFeeRate(1000));
    struct Case {
        CAmount value;
        CAsset asset;
        int bytes;
        bool added;
    };
    for (const Case& c : {Case{100, OTHER, 10, false}, Case{100, OTHER, -1, false}, Case{100, FEE, 100, false},
                          Case{101, FEE, 100, true}}) {
        OutputGroup group(params);
        group.Insert(Coin(c.value, c.asset, c.bytes), 1, true, 0, 0, true);
        EXPECT_EQ(group.m_outputs.size(), c.added ? 1u : 0u) << c.value << " " << c.bytes;
    }

    // Another asset counts its plain value although its effective value is
    // minus its fee; the first coin decides the group's kind.
    OutputGroup other(params);
    other.Insert(Coin(500, OTHER, 10), 1, true, 0, 0, false);
    EXPECT_EQ(other.m_effective_value, -10);
    EXPECT_EQ(other.GetSelectionAmount(), 500);
    other.Insert(Coin(300, FEE, 10), 1, true, 0, 0, false);
    EXPECT_EQ(other.GetSelectionAmount(), 800);

    OutputGroup subtract(SelParams(CFeeRate(1000), CFeeRate(0), true));
    subtract.Insert(Coin(500, FEE, 10), 1, true, 0, 0, false);
    EXPECT_EQ(subtract.GetSelectionAmount(), 500);
}

TEST(CoinSelectionRecords, EligibilityLimitsAreInclusive)
{
    OutputGroup mine(SelParams());
    mine.Insert(Coin(10), 2, true, 3, 4, false);
    OutputGroup theirs(SelParams());
    theirs.Insert(Coin(10), 2, false, 0, 0, false);
    EXPECT_TRUE(mine.EligibleForSpending(CoinEligibilityFilter(2, 6, 3, 4)));
    EXPECT_FALSE(mine.EligibleForSpending(CoinEligibilityFilter(3, 0, 3, 4)));
    EXPECT_FALSE(mine.EligibleForSpending(CoinEligibilityFilter(2, 0, 2, 4)));
    EXPECT_FALSE(mine.EligibleForSpending(CoinEligibilityFilter(2, 0, 3, 3)));
    EXPECT_TRUE(theirs.EligibleForSpending(CoinEligibilityFilter(6, 2, 0, 0)));
    EXPECT_FALSE(theirs.EligibleForSpending(CoinEligibilityFilter(1, 3, 0, 0)));
}

TEST(CoinSelectionRecords, WasteAndResultOrder)
{
    // Fee asset 1000 (fee 100, long-term 50) and asset B 500 (fee 10, long-term 5).
    OutputGroup a(SelParams(CFeeRate(1000), CFeeRate(500)));
    a.Insert(Coin(1000, FEE, 100), 1, true, 0, 0, false);
    OutputGroup b(SelParams(CFeeRate(1000), CFeeRate(500)));
    b.Insert(Coin(500, OTHER, 10), 1, true, 0, 0, false);
    SelectionResult result({{FEE, 800}, {OTHER, 400}});
    result.AddInput(a);
    result.AddInput(b);
    result.AddInput(a); // a second time changes nothing
    EXPECT_EQ(result.GetInputSet().size(), 2u);
    EXPECT_TRUE(result.UsesEffectiveValue());

    // No change: each asset's excess separately (effective values: 900, -10
    // against 400 would fail, so count plain values).
    const std::set<InputCoin>& inputs = result.GetInputSet();
    EXPECT_EQ(GetSelectionWaste(inputs, 0, result.GetTarget(), false), (100 - 50) + (1000 - 800) + (10 - 5) + (500 - 400));
    // With change c: 2c, once per asset.
    EXPECT_EQ(GetSelectionWaste(inputs, 7, result.GetTarget(), true), (100 - 50) + (10 - 5) + 2 * 7);
    // A coin of an asset without a target entry.
    EXPECT_THROW(GetSelectionWaste(inputs, 7, AssetAmountMap{{FEE, 800}}, true), std::out_of_range);

    const AssetAmountMap selected = result.GetSelectedValue();
    EXPECT_EQ(selected, (AssetAmountMap{{FEE, 1000}, {OTHER, 500}}));

    auto with = [](CAmount waste, size_t coins) {
        SelectionResult r({{FEE, 1}});
        for (size_t i = 0; i < coins; ++i) {
            OutputGroup g(SelParams());
            g.Insert(Coin(1), 1, true, 0, 0, false);
            r.AddInput(g);
        }
        r.ComputeAndSetWaste(waste); // change cost: waste = cost when fees are 0
        return r;
    };
    EXPECT_TRUE(with(100, 5) < with(100, 3));
    EXPECT_FALSE(with(100, 3) < with(100, 5));
    EXPECT_TRUE(with(99, 1) < with(100, 10));

    SelectionResult cleared = with(100, 3);
    cleared.Clear();
    EXPECT_TRUE(cleared.GetInputSet().empty());
    EXPECT_EQ(cleared.GetTarget(), (AssetAmountMap{{FEE, 1}}));
}

TEST(CoinSelectionRecords, ShuffledInputsAreTheSelection)
{
    SelectionResult result({{FEE, 1}});
    for (int i = 0; i < 20; ++i) {
        OutputGroup g(SelParams());
        g.Insert(Coin(i + 1), 1, true, 0, 0, false);
        result.AddInput(g);
    }
    const std::vector<InputCoin> shuffled = result.GetShuffledInputVector();
    EXPECT_EQ(std::set<InputCoin>(shuffled.begin(), shuffled.end()), result.GetInputSet());
    EXPECT_EQ(shuffled.size(), 20u);
}

TEST(CoinSelectionBnB, KnownAnswersOfFiveThreeTwo)
{
    struct Case {
        std::vector<CAmount> fee_terms;
        std::vector<CAmount> expected;
    };
    for (const Case& c : {Case{{1, 1, 1}, {5}}, Case{{-1, -1, -1}, {3, 2}}, Case{{0, 0, 0}, {5}}, Case{{2, 1, 1}, {3, 2}}}) {
        std::vector<OutputGroup> pool = Pool({2, 3, 5}, {c.fee_terms[2], c.fee_terms[1], c.fee_terms[0]});
        const auto result = SelectCoinsBnB(pool, 5, 0);
        ASSERT_TRUE(result);
        EXPECT_EQ(Values(*result), c.expected) << "fee term of 5: " << c.fee_terms[0];
        EXPECT_EQ(result->GetTarget(), (AssetAmountMap{{FEE, 5}}));
    }
}

TEST(CoinSelectionBnB, WindowAndShortPools)
{
    std::vector<OutputGroup> empty;
    EXPECT_FALSE(SelectCoinsBnB(empty, 0, 10));
    std::vector<OutputGroup> short_pool = Pool({1, 2});
    EXPECT_FALSE(SelectCoinsBnB(short_pool, 4, 10));

    // Cost of change 0 accepts only the exact target.
    std::vector<OutputGroup> pool = Pool({4 * CENT, 7 * CENT});
    EXPECT_FALSE(SelectCoinsBnB(pool, 5 * CENT, 0));
    // Upper bound target + cost of change is inside, one unit less is not.
    EXPECT_TRUE(SelectCoinsBnB(pool, 4 * CENT - 1000, 1000));
    EXPECT_FALSE(SelectCoinsBnB(pool, 4 * CENT - 1001, 1000));
    const auto both = SelectCoinsBnB(pool, 11 * CENT, 0);
    ASSERT_TRUE(both);
    EXPECT_EQ(Values(*both), (std::vector<CAmount>{7 * CENT, 4 * CENT}));
}

#ifndef NDEBUG
TEST(CoinSelectionBnBDeathTest, NonPositiveGroupStops)
{
    std::vector<OutputGroup> pool = Pool({0, 5});
    EXPECT_DEATH(SelectCoinsBnB(pool, 5, 0), "GetSelectionAmount\\(\\) > 0");
}
#endif

TEST(CoinSelectionKnapsack, KnownAnswers)
{
    // 0.3 + 0.3 + 0.4 for 1.0: the small groups add up exactly.
    std::vector<OutputGroup> three = Pool({30 * CENT, 30 * CENT, 40 * CENT});
    auto result = KnapsackSolver(three, 100 * CENT, FEE);
    ASSERT_TRUE(result);
    EXPECT_EQ(Values(*result), (std::vector<CAmount>{40 * CENT, 30 * CENT, 30 * CENT}));

    // 0.2 and 0.3 are short: the lowest larger group; without it, nothing.
    std::vector<OutputGroup> with_large = Pool({20 * CENT, 30 * CENT, 500 * CENT});
    result = KnapsackSolver(with_large, 100 * CENT, FEE);
    ASSERT_TRUE(result);
    EXPECT_EQ(Values(*result), (std::vector<CAmount>{500 * CENT}));
    std::vector<OutputGroup> without = Pool({20 * CENT, 30 * CENT});
    EXPECT_FALSE(KnapsackSolver(without, 100 * CENT, FEE));

    // An exact group alone, although smaller ones add up to it too.
    std::vector<OutputGroup> exact = Pool({50 * CENT, 50 * CENT, 100 * CENT, 300 * CENT});
    result = KnapsackSolver(exact, 100 * CENT, FEE);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetInputSet().size(), 1u);
    EXPECT_EQ(Values(*result), (std::vector<CAmount>{100 * CENT}));

    // No groups: a target of 0 needs no coins, a positive one fails.
    std::vector<OutputGroup> none;
    result = KnapsackSolver(none, 0, FEE);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->GetInputSet().empty());
    EXPECT_FALSE(KnapsackSolver(none, 1, FEE));
}

TEST(CoinSelectionKnapsack, LowestLargerAgainstBestSubset)
{
    const CAmount target = 100 * CENT;
    struct Case {
        std::vector<CAmount> small; // applicable groups
        CAmount larger;
        CAmount expected_total;
    };
    // A subset of target + 1 loses to any larger group; the exact target
    // always wins; target + 2 MIN_CHANGE loses to target + MIN_CHANGE and
    // wins over target + 3 MIN_CHANGE.
    for (const Case& c : {Case{{60 * CENT, 40 * CENT + 1}, target + 5 * MIN_CHANGE, target + 5 * MIN_CHANGE},
                          Case{{60 * CENT, 40 * CENT, 1}, target + MIN_CHANGE, target},
                          Case{{60 * CENT, 40 * CENT + 2 * MIN_CHANGE - 1, 1}, target + MIN_CHANGE, target + MIN_CHANGE},
                          Case{{60 * CENT, 40 * CENT + 2 * MIN_CHANGE}, target + 3 * MIN_CHANGE, target + 2 * MIN_CHANGE}}) {
        std::vector<CAmount> values = c.small;
        values.push_back(c.larger);
        std::vector<OutputGroup> pool = Pool(values);
        const auto result = KnapsackSolver(pool, target, FEE);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->GetSelectedValue().at(FEE), c.expected_total) << c.larger - target;
    }

    // Exactly target + MIN_CHANGE counts as larger, one less as applicable:
    // alone each is the answer, reached by the two different rules.
    for (const CAmount v : {target + MIN_CHANGE, target + MIN_CHANGE - 1}) {
        std::vector<OutputGroup> pool = Pool({v});
        const auto result = KnapsackSolver(pool, target, FEE);
        ASSERT_TRUE(result);
        EXPECT_EQ(Values(*result), std::vector<CAmount>{v});
    }
}

TEST(CoinSelectionKnapsack, BestSubsetLogLine)
{
    // Written only with the category on; the text is built from the chosen
    // groups' values.
    const bool was_on = GetLogger().WillLogCategory(BCLog::SELECTCOINS);
    auto run = [] {
        std::vector<OutputGroup> pool = Pool({60 * CENT, 41 * CENT, 50 * CENT});
        return KnapsackSolver(pool, 100 * CENT, FEE);
    };
    auto mentions = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    GetLogger().DisableCategory(BCLog::SELECTCOINS);
    uint64_t mark = GetLogger().BufferedLineMark();
    ASSERT_TRUE(run());
    EXPECT_FALSE(mentions(GetLogger().BufferedLinesSince(mark), "best subset"));
    GetLogger().EnableCategory(BCLog::SELECTCOINS);
    mark = GetLogger().BufferedLineMark();
    const auto result = run();
    const std::vector<std::string> lines = GetLogger().BufferedLinesSince(mark);
    if (!was_on) GetLogger().DisableCategory(BCLog::SELECTCOINS);
    ASSERT_TRUE(result);
    // {0.60, 0.41} = 1.01 is the best subset; 1.10 and 0.91 are not.
    EXPECT_EQ(result->GetSelectedValue().at(FEE), 101 * CENT);
    EXPECT_TRUE(mentions(lines, "Coin selection best subset: 0.60 0.41 total 1.01"));
}

TEST(CoinSelectionKnapsack, MultiAssetRaisesTheFeeTarget)
{
    // B coins cost 10 and 20 to spend (1 unit per byte): the fee asset's
    // target of 50 becomes 80, met exactly by the 80 coin.
    const CoinSelectionParams params = SelParams(CFeeRate(1000));
    std::vector<OutputGroup> groups;
    for (const auto& [value, asset, bytes] : std::vector<std::tuple<CAmount, CAsset, int>>{
             {60, OTHER, 10}, {40, OTHER, 20}, {50, FEE, -1}, {80, FEE, -1}}) {
        OutputGroup g(params);
        g.Insert(Coin(value, asset, bytes), 6, true, 0, 0, false);
        groups.push_back(g);
    }
    const auto result = KnapsackSolver(groups, AssetAmountMap{{FEE, 50}, {OTHER, 100}}, FEE);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetSelectedValue(), (AssetAmountMap{{FEE, 80}, {OTHER, 100}}));
    EXPECT_FALSE(result->UsesEffectiveValue());

    // A zero entry is skipped; a missing fee-asset entry throws.
    const auto zero = KnapsackSolver(groups, AssetAmountMap{{FEE, 50}, {OTHER, 0}}, FEE);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->GetSelectedValue(), (AssetAmountMap{{FEE, 50}}));
    EXPECT_THROW(KnapsackSolver(groups, AssetAmountMap{{OTHER, 100}}, FEE), std::out_of_range);

    // A group mixing both assets is a candidate for neither.
    OutputGroup mixed(params);
    mixed.Insert(Coin(1000, OTHER), 6, true, 0, 0, false);
    mixed.Insert(Coin(1000, FEE), 6, true, 0, 0, false);
    EXPECT_FALSE(KnapsackSolver({mixed}, AssetAmountMap{{FEE, 10}, {OTHER, 10}}, FEE));
    const AssetAmountMap asset_c{{FEE, 10}, {AssetOf(0x30), 100}};
    EXPECT_FALSE(KnapsackSolver(groups, asset_c, FEE));
}

TEST(CoinSelectionSRD, DrawsUntilTheTarget)
{
    std::vector<OutputGroup> empty;
    EXPECT_FALSE(SelectCoinsSRD(empty, 0));
    const std::vector<OutputGroup> pool = Pool({10, 20, 30});
    EXPECT_FALSE(SelectCoinsSRD(pool, 61));
    const auto all = SelectCoinsSRD(pool, 60);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->GetInputSet().size(), 3u);
    for (int i = 0; i < 20; ++i) {
        const auto result = SelectCoinsSRD(pool, 25);
        ASSERT_TRUE(result);
        EXPECT_GE(result->GetSelectedValue().at(FEE), 25);
        EXPECT_EQ(result->GetTarget(), (AssetAmountMap{{FEE, 25}}));
    }
}

// Random pools: every result lies within its pool and covers its target;
// branch and bound stays inside its window.
TEST(CoinSelectionRandomPools, ResultsCoverTargetsWithinThePool)
{
    FastRandomContext rng;
    for (int round = 0; round < 300; ++round) {
        const size_t n = 1 + rng.randrange(40);
        std::vector<OutputGroup> pool;
        CAmount total = 0;
        const CoinSelectionParams params = SelParams(CFeeRate(static_cast<int64_t>(rng.randrange(5000))), CFeeRate(1000));
        for (size_t i = 0; i < n; ++i) {
            OutputGroup g(params);
            const bool other = rng.randrange(4) == 0;
            const CAmount value = 1 + static_cast<CAmount>(rng.randrange(rng.randbits(1) ? 1000 : 10 * COIN));
            g.Insert(Coin(value, other ? OTHER : FEE, static_cast<int>(rng.randrange(200)) - 20), 1, true, 0, 0, !other);
            if (g.m_outputs.empty()) continue;
            pool.push_back(g);
            if (!other) total += g.GetSelectionAmount();
        }
        std::vector<OutputGroup> fee_pool;
        for (const OutputGroup& g : pool) {
            if (g.m_outputs.front().m_asset == FEE) fee_pool.push_back(g);
        }
        const CAmount target = total > 0 ? static_cast<CAmount>(rng.randrange(static_cast<uint64_t>(total) + total / 4 + 1)) : 1;
        const CAmount cost_of_change = static_cast<CAmount>(rng.randrange(100000));

        std::vector<OutputGroup> bnb_pool = fee_pool;
        if (const auto bnb = SelectCoinsBnB(bnb_pool, target, cost_of_change)) {
            EXPECT_TRUE(WithinPool(*bnb, fee_pool));
            CAmount selected = 0;
            for (const InputCoin& coin : bnb->GetInputSet()) selected += coin.m_effective_value;
            EXPECT_GE(selected, target);
            EXPECT_LE(selected, target + cost_of_change);
        }
        std::vector<OutputGroup> knap_pool = fee_pool;
        if (const auto knap = KnapsackSolver(knap_pool, target, FEE)) {
            EXPECT_TRUE(WithinPool(*knap, fee_pool));
            CAmount selected = 0;
            for (const InputCoin& coin : knap->GetInputSet()) selected += coin.m_effective_value;
            EXPECT_GE(selected, target);
        } else {
            EXPECT_LT(total, target);
        }
        if (const auto srd = SelectCoinsSRD(fee_pool, target)) {
            EXPECT_TRUE(WithinPool(*srd, fee_pool));
            CAmount selected = 0;
            for (const InputCoin& coin : srd->GetInputSet()) selected += coin.m_effective_value;
            EXPECT_GE(selected, target);
        } else if (!fee_pool.empty()) {
            EXPECT_LT(total, target);
        }

        const AssetAmountMap targets{{FEE, target / 2}, {OTHER, static_cast<CAmount>(rng.randrange(20 * COIN))}};
        if (const auto multi = KnapsackSolver(pool, targets, FEE)) {
            EXPECT_TRUE(WithinPool(*multi, pool));
            EXPECT_FALSE(multi->GetSelectedValue() < targets);
            for (const auto& [asset, amount] : targets) EXPECT_GE(AmountOf(multi->GetSelectedValue(), asset), amount);
        }
    }
}

// Anyone can pay a wallet thousands of maximal coins of an asset: totals
// beyond the amount range saturate and selection still answers correctly.
TEST(CoinSelectionOverflow, ManyMaximalCoinsSelectCorrectly)
{
    const CAmount coin_value = 2'100'000'000'000'000; // 2.1e15
    std::vector<OutputGroup> pool;
    for (int i = 0; i < 5000; ++i) {
        OutputGroup g(SelParams());
        g.Insert(Coin(coin_value), 1, true, 0, 0, true);
        pool.push_back(g);
    }
    const CAmount target = 4000 * coin_value; // 8.4e18: fits, the pool's total does not

    std::vector<OutputGroup> bnb_pool = pool;
    const auto bnb = SelectCoinsBnB(bnb_pool, target, 0);
    ASSERT_TRUE(bnb);
    EXPECT_EQ(bnb->GetInputSet().size(), 4000u);
    EXPECT_EQ(bnb->GetSelectedValue().at(FEE), target);

    std::vector<OutputGroup> knap_pool = pool;
    const auto knap = KnapsackSolver(knap_pool, target, FEE);
    ASSERT_TRUE(knap);
    EXPECT_GE(knap->GetSelectedValue().at(FEE), target);
    EXPECT_TRUE(WithinPool(*knap, pool));

    const auto srd = SelectCoinsSRD(pool, target);
    ASSERT_TRUE(srd);
    EXPECT_EQ(srd->GetInputSet().size(), 4000u);

    // Above the reach of the coins: nothing from any algorithm.
    std::vector<OutputGroup> part(pool.begin(), pool.begin() + 4000);
    EXPECT_FALSE(SelectCoinsSRD(part, target + 1));
    EXPECT_FALSE(SelectCoinsBnB(part, target + 1, 1000));
    EXPECT_FALSE(KnapsackSolver(part, target + 1, FEE));

    // One group of all the coins, and a result holding them: saturated sums.
    OutputGroup big(SelParams());
    for (int i = 0; i < 5000; ++i) big.Insert(Coin(coin_value), 1, true, 0, 0, false);
    EXPECT_EQ(big.m_value, std::numeric_limits<CAmount>::max());
    EXPECT_EQ(big.GetSelectionAmount(), std::numeric_limits<CAmount>::max());
    SelectionResult result({{FEE, target}});
    result.AddInput(big);
    EXPECT_EQ(result.GetSelectedValue().at(FEE), std::numeric_limits<CAmount>::max());
    result.ComputeAndSetWaste(0);
    EXPECT_GT(result.GetWaste(), 0);

    // The multi-asset form over the same coins.
    const auto multi = KnapsackSolver(pool, AssetAmountMap{{FEE, target}}, FEE);
    ASSERT_TRUE(multi);
    EXPECT_GE(multi->GetSelectedValue().at(FEE), target);
}

// The subset search's flags always describe its total: the groups flagged
// add up to the best total, which covers the target and never exceeds the
// sum of all (its starting answer); odd and even iteration counts alike.
TEST(CoinSelectionRandomPools, BestSubsetFlagsAddUpToItsTotal)
{
    FastRandomContext rng;
    for (int round = 0; round < 300; ++round) {
        const size_t n = 1 + rng.randrange(300);
        std::vector<OutputGroup> groups;
        CAmount lower = 0;
        for (size_t i = 0; i < n; ++i) {
            const CAmount value = 1 + static_cast<CAmount>(rng.randrange(rng.randbits(1) ? 100 : 100 * CENT));
            groups.push_back(Group(value));
            lower += value;
        }
        const CAmount target = 1 + static_cast<CAmount>(rng.randrange(static_cast<uint64_t>(lower)));
        std::vector<char> flags;
        CAmount best = 0;
        const int iterations = 1 + static_cast<int>(rng.randrange(60));
        ApproximateBestSubset(groups, lower, target, flags, best, iterations);
        ASSERT_EQ(flags.size(), n);
        CAmount flagged = 0;
        for (size_t i = 0; i < n; ++i) {
            if (flags[i]) flagged += groups[i].GetSelectionAmount();
        }
        EXPECT_EQ(flagged, best) << "round " << round;
        EXPECT_GE(best, target);
        EXPECT_LE(best, lower);
    }
}
