// Split rounds paid bucket by bucket: a round of 20 stakers closes in one
// claim, a round of 100 takes four (three continuing it, one closing it);
// each structural rule of a claim is broken once on top of a valid claim.
#include <pos/pot_claims.h>
#include <pos/round_claims.h>
#include <pos/stake_records.h>

#include <test/pos/pos_test_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace pos_test;

namespace {

// Short enough to work out by hand: height 25 gives epoch 25 / 10 = 2, whose weights are those at
// height 2 * 10 = 20.
constexpr int EPOCH = 10;
/** Pots made at this height fall in epoch 2, which pays the weights at 20. */
constexpr int POT_HEIGHT = 25;

// Builds claims by hand and passes them to CheckPotClaim. A test adds stakers, spends pots or a
// round through Spend, pays a bucket with PayBucket, appends what the claim keeps or withholds,
// and then calls Check. Stakers must be added before NewTerms, which reads their number.
class RoundClaimTest : public PosTest
{
protected:
    // Read while the fixture is constructed, which gtest does before SetUp, so it still holds the
    // value that TearDown has to put back.
    const int m_saved_epoch = g_pos_split_epoch;
    const CPubKey m_pool = TestKey(41);
    // No test delegates to this pool or gives it stake, so a round of its pots has nobody to pay.
    const CPubKey m_empty_pool = TestKey(42);
    std::vector<CPubKey> m_stakers;
    // Entry i is the coin that input i of the transaction under test spends. A test that starts
    // another transaction must clear it first, or the two lists no longer line up.
    std::vector<Coin> m_spent;
    // Not reset when m_spent is cleared, so each outpoint within a test stays unique.
    uint32_t m_next{0};

    void SetUp() override { g_pos_split_epoch = EPOCH; }
    void TearDown() override { g_pos_split_epoch = m_saved_epoch; }

    // Each staker gets 1000 and delegates it to m_pool, which is why NewTerms can use 1000 times
    // the number of stakers as the total weight.
    void AddStakers(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            m_stakers.push_back(TestKey(2000 + i));
            GetStakeRegistry().AddStake(m_stakers.back(), 1000, {}, 1);
            GetStakeRegistry().SetDelegation(m_stakers.back(), m_pool, 1);
        }
    }

    CTxOut Pot(const CPubKey& pool, CAmount amount) const { return ExplicitOut(MakePotScript(pool), amount); }
    static CTxOut Fee(CAmount amount) { return ExplicitOut(CScript(), amount); }

    // Adds the input and its coin together to keep both lists in step, and returns the outpoint
    // because the round's salt is computed from it.
    COutPoint Spend(CMutableTransaction& tx, const CTxOut& coin, uint32_t height)
    {
        const COutPoint outpoint(uint256S("99"), m_next++);
        tx.vin.emplace_back(outpoint);
        m_spent.emplace_back(coin, int(height), false);
        return outpoint;
    }

    /** The terms a new round of the given pots takes. */
    RoundData NewTerms(std::vector<COutPoint> pots, int64_t held) const
    {
        // RoundSaltHash depends on the order of its entries, so sorting makes the salt the same
        // whichever order the claim spends the pots in.
        std::sort(pots.begin(), pots.end());
        std::vector<std::pair<uint256, uint32_t>> entries;
        for (const COutPoint& o : pots) entries.emplace_back(o.hash, o.n);
        RoundData terms;
        terms.round = POT_HEIGHT / EPOCH;
        terms.total_weight = 1000 * m_stakers.size();
        // The pool has no stake of its own in the claims built here, so the whole weight is
        // delegated.
        terms.own_weight = 0;
        // This is the amount the round starts with. It stays fixed while claims draw the round
        // down, so the shares of later buckets are computed from the same base.
        terms.amount = held;
        terms.buckets = SplitBucketCount(m_stakers.size());
        terms.salt = RoundSaltHash(entries);
        // One bit per bucket, rounded up to whole bytes: 4 buckets take (4 + 7) / 8 = 1 byte.
        terms.paid.assign((terms.buckets + 7) / 8, 0);
        return terms;
    }

    /** Pays bucket b of terms exactly; returns what it paid. */
    int64_t PayBucket(CMutableTransaction& tx, const RoundData& terms, uint32_t bucket) const
    {
        int64_t sum = 0;
        for (const auto& [key, share] : ComputeBucketShares(m_pool, terms, bucket)) {
            tx.vout.push_back(ExplicitOut(DelegatorPayoutScript(key), share));
            sum += share;
        }
        return sum;
    }

    bool Check(const CMutableTransaction& tx, std::string& message) const
    {
        // POT_HEIGHT + 5 is 30, which lies in epoch 3, so the epoch the pots belong to is over
        // when the claim is checked.
        return CheckPotClaim(CTransaction(tx), m_spent, POT_HEIGHT + 5, message);
    }
};

TEST_F(RoundClaimTest, BucketsAndShares)
{
    AddStakers(20);
    EXPECT_EQ(SplitBucketCount(20), 1);
    EXPECT_EQ(SplitBucketCount(100), 4);
    // One percent of the 100,000 is held back, which leaves 99,000 * 1000 / 20,000 = 4,950 for
    // each staker.
    RoundData terms = NewTerms({COutPoint(uint256S("01"), 0)}, 100'000);
    // 20 equal stakers share 99,000: 4,950 each.
    const auto shares = ComputeBucketShares(m_pool, terms, 0);
    ASSERT_EQ(shares.size(), 20u);
    for (const auto& [key, share] : shares) EXPECT_EQ(share, 4950);
    for (uint32_t n : {1u, 2u, 64u, 2048u}) {
        for (const CPubKey& key : m_stakers) EXPECT_LT(PotBucketIndex(terms.salt, key, n), n);
    }
    // The pool's own stake counts only up to the own weight the round
    // recorded; shares stay relative to the recorded total.
    GetStakeRegistry().AddStake(m_pool, 2000, {}, 1);
    RoundData own = terms;
    // The pool has 2000 but the round records 1000 as its own, so it gets 99,000 * 1000 / 22,000 =
    // 4,500, the same as a staker. The 21 shares come to 94,500, and the rest of the 99,000 is not
    // spread over them.
    own.total_weight = 22'000;
    own.own_weight = 1000;
    const auto with_pool = ComputeBucketShares(m_pool, own, 0);
    ASSERT_EQ(with_pool.size(), 21u);
    EXPECT_EQ(with_pool.at(m_pool), 4500);
    EXPECT_EQ(with_pool.at(m_stakers[0]), 4500);

    terms.buckets = 8;
    // Five of the eight bits are set, so three buckets are still to be paid.
    terms.paid = {0b1011'0110};
    EXPECT_EQ(CountUnpaidBuckets(terms), 3u);
}

TEST_F(RoundClaimTest, SmallRoundClosesInOneClaim)
{
    AddStakers(20);
    CMutableTransaction tx;
    const COutPoint pot = Spend(tx, Pot(m_pool, 100'000), POT_HEIGHT);
    const RoundData terms = NewTerms({pot}, 100'000);
    const int64_t paid = PayBucket(tx, terms, 0);
    ASSERT_EQ(paid, 99'000);
    // 99,000 / 99 = 1,000 is exactly the cap, and together with the shares it uses up the pot, so
    // no new pot is needed.
    tx.vout.push_back(Fee(1000));
    std::string message;
    EXPECT_TRUE(Check(tx, message)) << message;

    CMutableTransaction greedy = tx;
    greedy.vout.back() = Fee(1001);
    EXPECT_FALSE(Check(greedy, message));
    EXPECT_EQ(message, "claim withholds 1001 against 99000 delivered; the cap is 1/99");

    // Continuing the round would leave no bucket to pay.
    CMutableTransaction kept = tx;
    RoundData next = terms;
    next.paid[0] = 1;
    kept.vout.back() = ExplicitOut(MakeRoundScript(m_pool, next), 1);
    EXPECT_FALSE(Check(kept, message));
    EXPECT_EQ(message, "claim keeps a fully paid round; it must close into a pot");
}

TEST_F(RoundClaimTest, LargeRoundPaysOneBucketPerClaim)
{
    AddStakers(100);
    CMutableTransaction first;
    const COutPoint pot = Spend(first, Pot(m_pool, 1'000'000), POT_HEIGHT);
    RoundData terms = NewTerms({pot}, 1'000'000);
    ASSERT_EQ(terms.buckets, 4);

    CAmount held = 1'000'000;
    // Each turn pays one bucket. The first spends the pot; the later ones spend the round output
    // that the turn before created, with terms and held carried over.
    for (uint32_t bucket = 0; bucket < 4; ++bucket) {
        CMutableTransaction tx;
        if (bucket == 0) {
            tx = first;
        } else {
            // The new transaction has a single input, so the coin of the previous claim has to go.
            m_spent.clear();
            Spend(tx, ExplicitOut(MakeRoundScript(m_pool, terms), held), POT_HEIGHT + bucket);
        }
        const int64_t sum = PayBucket(tx, terms, bucket);
        // The claim may withhold 1/99 of what it delivers, rounded down. If 25 of the 100 stakers
        // fall into a bucket, it pays 25 * 9,900 = 247,500, withholds 2,500 and must keep 750,000
        // of the million.
        const int64_t left = held - sum - sum / 99;
        RoundData next = terms;
        next.paid[0] |= uint8_t(1u << bucket);
        std::string message;
        if (bucket < 3) {
            // Remembers where the round output goes, so the cases below can replace it in place.
            const size_t round_out = tx.vout.size();
            tx.vout.push_back(ExplicitOut(MakeRoundScript(m_pool, next), left));
            tx.vout.push_back(Fee(sum / 99));
            EXPECT_TRUE(Check(tx, message)) << bucket << ": " << message;

            struct Case {
                const char* name;
                std::function<void(RoundData&, CAmount&)> change;
                std::string message;
            };
            // A changed weight is reported as changed terms, but a changed salt as no round of the
            // claim: the salt is what ties a round output to its round. Bit bucket + 1 stays
            // within the four buckets because bucket is below 3 here.
            const std::vector<Case> cases{
                {"keeps one unit too little", [](RoundData&, CAmount& v) { --v; },
                 "claim leaves a round " + std::to_string(left - 1) + " of the " + std::to_string(left) + " it must keep"},
                {"two buckets", [&](RoundData& r, CAmount&) { r.paid[0] |= uint8_t(1u << (bucket + 1)); },
                 "claim pays two buckets of one round"},
                {"no new bucket", [&](RoundData& r, CAmount&) { r.paid = terms.paid; },
                 "claim continues a round without paying a bucket of it"},
                {"changed terms", [](RoundData& r, CAmount&) { ++r.total_weight; }, "claim changes a round's terms"},
                {"another salt", [](RoundData& r, CAmount&) { r.salt = uint256S("05"); },
                 "claim creates a round output that continues no round of the claim, or one twice"},
            };
            for (const Case& c : cases) {
                // Fresh copies for each case, so that one rule is broken at a time.
                RoundData changed = next;
                CAmount value = left;
                c.change(changed, value);
                CMutableTransaction bad = tx;
                bad.vout[round_out] = ExplicitOut(MakeRoundScript(m_pool, changed), value);
                EXPECT_FALSE(Check(bad, message)) << bucket << " " << c.name;
                EXPECT_EQ(message, c.message) << bucket << " " << c.name;
            }
            // Needs a bucket paid by an earlier claim, which the first turn does not have. At
            // bucket 1 the bits go from 0b0011 to 0b0110: as many are set as in the valid claim,
            // so counting them would not reveal the cleared one.
            if (bucket > 0) {
                CMutableTransaction unmarked = tx;
                RoundData changed = next;
                changed.paid[0] &= uint8_t(~1u);
                changed.paid[0] |= uint8_t(1u << (bucket + 1));
                unmarked.vout[round_out] = ExplicitOut(MakeRoundScript(m_pool, changed), left);
                EXPECT_FALSE(Check(unmarked, message));
                EXPECT_EQ(message, "claim marks a paid bucket unpaid");
            }
            if (bucket == 0) {
                // Has the pot as input and no outputs at all, while a round over that pot has four
                // buckets to pay.
                CMutableTransaction dropped = first;
                EXPECT_FALSE(Check(dropped, message));
                EXPECT_EQ(message, "claim drops a round that still has more than one bucket to pay");
            }
            // Moves on after the cases have run, because they compare against the terms and amount
            // from before this claim.
            terms = next;
            held = left;
        } else {
            // The last bucket closes the round: what is left goes to a pot.
            CMutableTransaction short_pot = tx;
            tx.vout.push_back(Pot(m_pool, left));
            EXPECT_TRUE(Check(tx, message)) << message;
            short_pot.vout.push_back(Pot(m_pool, left - 1));
            EXPECT_FALSE(Check(short_pot, message));
            EXPECT_EQ(message, "claim re-pots " + std::to_string(left - 1) + " of the " + std::to_string(left) + " a closing round leaves");
        }
    }
}

TEST_F(RoundClaimTest, RoundsAreFormedFromConfirmedSecondGenerationPots)
{
    AddStakers(20);
    std::string message;

    CMutableTransaction unconfirmed;
    Spend(unconfirmed, Pot(m_pool, 1000), MEMPOOL_HEIGHT_MARKER);
    EXPECT_FALSE(Check(unconfirmed, message));
    EXPECT_EQ(message, "claim sweeps an unconfirmed pot");

    m_spent.clear();
    CMutableTransaction mixed;
    Spend(mixed, Pot(m_pool, 1000), POT_HEIGHT);
    // Height 0 makes this pot first-generation, while the one at height 25 is second-generation.
    Spend(mixed, Pot(m_pool, 1000), 0);
    EXPECT_FALSE(Check(mixed, message));
    EXPECT_EQ(message, "claim mixes first- and second-generation pots");

    // Two pots of one epoch form one round, salted over both outpoints.
    m_spent.clear();
    CMutableTransaction two;
    const COutPoint a = Spend(two, Pot(m_pool, 300'000), POT_HEIGHT);
    // Height 26 gives 26 / 10 = 2, the same epoch as height 25, so both pots can go into one
    // round.
    const COutPoint b = Spend(two, Pot(m_pool, 700'000), POT_HEIGHT + 1);
    AddStakers(80); // 100 stakers, 4 buckets
    // Passed in reverse on purpose: both outpoints share a hash and a has the lower index, so
    // NewTerms sorts them back to a, b.
    const RoundData terms = NewTerms({b, a}, 1'000'000);
    const int64_t sum = PayBucket(two, terms, 0);
    RoundData next = terms;
    next.paid[0] = 1;
    const size_t round_out = two.vout.size();
    two.vout.push_back(ExplicitOut(MakeRoundScript(m_pool, next), 1'000'000 - sum - sum / 99));
    EXPECT_TRUE(Check(two, message)) << message;
    // Takes the full amount, so it differs from the valid round in its salt alone, which here
    // covers one of the two pots.
    RoundData one_pot = NewTerms({a}, 1'000'000);
    one_pot.paid[0] = 1;
    RoundData unsorted = next;
    // Covers the right pots but hashes b before a, which gives another salt.
    unsorted.salt = RoundSaltHash({{b.hash, b.n}, {a.hash, a.n}});
    for (const RoundData& wrong : {one_pot, unsorted}) {
        two.vout[round_out] = ExplicitOut(MakeRoundScript(m_pool, wrong), 1'000'000 - sum - sum / 99);
        EXPECT_FALSE(Check(two, message));
        EXPECT_EQ(message, "claim creates a round output that continues no round of the claim, or one twice");
    }
}

TEST_F(RoundClaimTest, RoundWithoutWeightIsRepottedWhole)
{
    CMutableTransaction tx;
    // With no weight there are no shares to deliver, and 1/99 of nothing is nothing, so
    // withholding a single unit already breaks the claim.
    Spend(tx, Pot(m_empty_pool, 50'000), POT_HEIGHT);
    tx.vout = {Pot(m_empty_pool, 50'000)};
    std::string message;
    EXPECT_TRUE(Check(tx, message)) << message;
    tx.vout = {Pot(m_empty_pool, 49'999), Fee(1)};
    EXPECT_FALSE(Check(tx, message));
    EXPECT_EQ(message, "claim re-pots 49999 of the 50000 a closing round leaves");
}

} // namespace
