// The planning of second-generation pool claims over a stake registry the
// test fills: the one-pass bucket shares against the rule's own bucket by
// bucket computation, the choice of bucket, the 50-round limit, and random
// pot snapshots that must plan without failing.
#include <test/util/pos_settings_snapshot.h>

#include <chainparams_globals.h>
#include <key.h>
#include <pos/round_claims.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <random.h>
#include <wallet/rpc/pool_claims.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Fixture that drives wallet::PlanPoolRounds and wallet::ComputeAllBucketShares with a registry
// and pots built in memory. The registry and the g_pos_ settings are global, so SetUp puts them
// into a known state before each test body runs.
class PoolClaimPlanTest : public ::testing::Test
{
protected:
    PosSettingsSnapshot m_settings;
    CPubKey m_pool;
    std::vector<CPubKey> m_delegators;

    void SetUp() override
    {
        GetStakeRegistry().Clear();
        // With epochs of 10 blocks, a pot at height 21 belongs to epoch 2 (21 / 10). The heights
        // used in the tests rely on this length.
        g_pos_split_epoch = 10;
        g_pos_records_v2_height = 1;
        m_pool = NewKey();
    }
    static CPubKey NewKey()
    {
        CKey key;
        key.MakeNewKey(true);
        return key.GetPubKey();
    }
    /** n delegators of the pool, staked and delegated at height 1. */
    void AddDelegators(int n, int64_t base = 1'000'000)
    {
        for (int i = 0; i < n; ++i) {
            const CPubKey key = NewKey();
            // Adding i gives each delegator a different stake (1'000'000, 1'000'001 and so on), so
            // the shares are not tested on equal stakes alone.
            GetStakeRegistry().AddStake(key, base + i, {}, 1);
            GetStakeRegistry().SetDelegation(key, m_pool, 1);
            m_delegators.push_back(key);
        }
    }
    /** A plain pot of the pool at height, outside coinbase maturity rules. */
    static std::pair<COutPoint, PotEntry> Pot(int height, int64_t amount, const uint256& asset = uint256::ONE)
    {
        PotEntry entry;
        entry.amount = amount;
        entry.asset = asset;
        entry.height = height;
        // The tests keep pots in a map keyed by outpoint, where insert drops a duplicate key. A
        // random hash keeps each pot separate.
        return {COutPoint(GetRandHash(), 0), entry};
    }
};

TEST_F(PoolClaimPlanTest, OnePassSharesEqualTheRuleBucketByBucket)
{
    AddDelegators(300);
    RoundData terms;
    terms.round = 2;
    terms.amount = 5'000'000'000;
    terms.buckets = SplitBucketCount(300);
    terms.salt = GetRandHash();
    // Height 20 is round 2 times the epoch length of 10. The one-pass function is handed these
    // weights, while ComputeBucketShares gets only the pool, the terms and a bucket, so round and
    // height must agree.
    const auto weights = GetStakeRegistry().GetDelegatorWeights(m_pool, 20);
    for (const auto& [key, weight] : weights) terms.total_weight += weight;
    // One bit per bucket, rounded up to whole bytes: 16 buckets take 2 bytes, 17 take 3. All zero
    // means that no bucket is paid yet.
    terms.paid.assign((terms.buckets + 7) / 8, 0);
    const auto all = wallet::ComputeAllBucketShares(m_pool, terms, weights);
    // Fatal on mismatch, because the loop below indexes all by bucket number.
    ASSERT_EQ(all.size(), terms.buckets);
    for (uint32_t b = 0; b < terms.buckets; ++b) EXPECT_EQ(all[b], ComputeBucketShares(m_pool, terms, b)) << "bucket " << b;
}

TEST_F(PoolClaimPlanTest, FreshRoundsPayTheLargestUnpaidBucketAndStopAtFifty)
{
    AddDelegators(70);
    std::map<COutPoint, PotEntry> pots;
    // 51 epochs of one pot each, all past the delegations.
    for (int epoch = 1; epoch <= 51; ++epoch) pots.insert(Pot(epoch * 10 + 1, 100'000'000));
    const auto rounds = wallet::PlanPoolRounds(m_pool, std::nullopt, pots, 10'000);
    ASSERT_EQ(rounds.size(), 50u);
    for (const auto& round : rounds) {
        const auto all = wallet::ComputeAllBucketShares(m_pool, round.record, round.weights);
        // Starting below zero lets even a bucket with a total of 0 be chosen.
        int64_t best = -1;
        int expected = -1;
        for (uint32_t b = 0; b < round.record.buckets; ++b) {
            int64_t total = 0;
            for (const auto& [key, share] : all[b]) total += share;
            // The strict comparison keeps the earliest bucket on a tie: totals 5, 9, 9 give bucket
            // 1.
            if (total > best) {
                best = total;
                expected = int(b);
            }
        }
        EXPECT_EQ(round.bucket, expected) << "the first of the largest";
        EXPECT_EQ(round.payout, best);
    }
}

TEST_F(PoolClaimPlanTest, ControllerBucketAndNothingToPay)
{
    AddDelegators(5);
    std::map<COutPoint, PotEntry> pots;
    pots.insert(Pot(21, 100'000'000));
    const auto mine = wallet::PlanPoolRounds(m_pool, m_delegators[0], pots, 1000);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_TRUE(mine[0].shares.count(m_delegators[0]));
    // A stranger holds no share: nothing to pay to that controller.
    EXPECT_TRUE(wallet::PlanPoolRounds(m_pool, NewKey(), pots, 1000).empty());
    // An immature coinbase pot yields no round.
    std::map<COutPoint, PotEntry> young;
    auto pot = Pot(21, 100'000'000);
    pot.second.coinbase = true;
    young.insert(pot);
    // At height 30 the pot from height 21 is only 9 blocks deep.
    EXPECT_TRUE(wallet::PlanPoolRounds(m_pool, std::nullopt, young, 30).empty());
    // An epoch before any delegation: no weight behind it, no round.
    std::map<COutPoint, PotEntry> early;
    early.insert(Pot(1, 100'000'000));
    EXPECT_TRUE(wallet::PlanPoolRounds(m_pool, std::nullopt, early, 1000).empty());
}

TEST_F(PoolClaimPlanTest, RandomSnapshotsPlanWithoutFailing)
{
    AddDelegators(40);
    // The fixed seed repeats the heights, amounts and flags on each run; keys and GetRandHash
    // values do not come from this generator.
    FastRandomContext rng(uint256::ONE);
    for (int trial = 0; trial < 200; ++trial) {
        std::map<COutPoint, PotEntry> pots;
        const int n = int(rng.randrange(8));
        for (int i = 0; i < n; ++i) {
            // Amounts run from -1000 to 999'998'999, so zero and negative pots occur. Heights
            // reach 399 while the planning height may be as low as 0, so a pot can also lie above
            // it.
            auto pot = Pot(int(rng.randrange(400)), int64_t(rng.randrange(1'000'000'000)) - 1000, (rng.randbits(1) == 1) ? uint256::ONE : GetRandHash());
            pot.second.coinbase = (rng.randbits(1) == 1);
            if (rng.randrange(3) == 0) {
                RoundData round;
                round.round = uint32_t(rng.randrange(40));
                round.total_weight = rng.randrange(1ULL << 40);
                round.own_weight = rng.randrange(1000);
                round.amount = int64_t(rng.randrange(1'000'000'000));
                // A power of two from 1 to 2048, which fits in uint16_t.
                round.buckets = uint16_t(1u << rng.randrange(12));
                round.salt = GetRandHash();
                // The length is drawn independently of the bucket count: 2048 buckets need 256
                // bytes, yet the bitmap may hold 0 to 299, so it can be too short or too long.
                round.paid.resize(rng.randrange(300));
                for (auto& byte : round.paid) byte = uint8_t(rng.randbits(8));
                pot.second.round = round;
            }
            pots.insert(pot);
        }
        const auto rounds = wallet::PlanPoolRounds(m_pool, (rng.randbits(1) == 1) ? std::optional<CPubKey>(m_delegators[0]) : std::nullopt, pots,
                                                   int(rng.randrange(1000)));
        // An empty plan is a valid outcome; whatever is planned must name a real bucket, pay a
        // positive sum and not pay a bucket twice.
        for (const auto& round : rounds) {
            EXPECT_GE(round.bucket, 0);
            EXPECT_GT(round.payout, 0);
            EXPECT_FALSE(wallet::BucketPaid(round.record, uint32_t(round.bucket)));
        }
    }
}

} // namespace
