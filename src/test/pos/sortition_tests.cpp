// The leader schedule, committees, seat sortition and leader slots, and the
// draws' statistics over many seeds: each frequency stays within five
// standard deviations of what the rule promises.
#include <crypto/common.h>
#include <crypto/sha256.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>

#include <test/pos/pos_test_util.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace pos_test;

namespace {

constexpr int SEEDS = 20000;

/** The i-th seed: SHA-256 of i as 4 bytes little-endian. */
uint256 SeedOf(uint32_t i)
{
    unsigned char le[4];
    WriteLE32(le, i);
    uint256 out;
    CSHA256().Write(le, 4).Finalize(out.begin());
    return out;
}

/** A per-signer draw input for seed and key, standing in for a VRF output. */
uint256 DrawHash(const uint256& seed, const CPubKey& key)
{
    uint256 out;
    CSHA256().Write(seed.begin(), 32).Write(key.begin(), key.size()).Write(seed.begin(), 1).Finalize(out.begin());
    return out;
}

void ExpectFrequency(double hits, double p, const std::string& what)
{
    const double p_hat = hits / SEEDS;
    const double sigma = std::sqrt(p * (1 - p) / SEEDS);
    EXPECT_LE(std::fabs(p_hat - p), 5 * sigma + 1e-12) << what << ": " << p_hat << " vs " << p;
}

class SortitionTest : public PosTest
{
protected:
    StakeRegistry& m_reg = GetStakeRegistry();
    std::vector<CPubKey> m_keys;

    /** Registers configured stakers of the given weights, BLS-registered. */
    void Stakers(const std::vector<int64_t>& weights, bool bls = true)
    {
        m_keys.clear();
        for (size_t i = 0; i < weights.size(); ++i) {
            m_keys.push_back(TestKey(uint32_t(i + 1)));
            m_reg.SetConfiguredWeight(m_keys.back(), weights[i]);
            if (bls) m_reg.SetConfiguredBls(m_keys.back(), std::vector<unsigned char>(48, uint8_t(i + 1)));
        }
    }
    size_t IndexOf(const CPubKey& key) const { return size_t(std::find(m_keys.begin(), m_keys.end(), key) - m_keys.begin()); }
};

TEST_F(SortitionTest, SeatsOfOneOneTwo)
{
    g_pos_committee_size = 3;
    Stakers({1, 1, 2});
    for (uint32_t i = 0; i < 200; ++i) {
        const CommitteeSeats seats = ComputeCommitteeSeats(m_reg, SeedOf(i), 10);
        ASSERT_EQ(seats.total_seats, 3u);
        ASSERT_EQ(std::accumulate(seats.seats.begin(), seats.seats.end(), 0u), 3u);
        for (size_t m = 0; m < seats.members.size(); ++m) {
            const size_t k = IndexOf(seats.members[m]);
            // base seats 0, 0, 1; at most one extra each
            EXPECT_LE(seats.seats[m], k == 2 ? 2u : 1u);
            EXPECT_GE(seats.seats[m], 1u);
        }
    }
}

TEST_F(SortitionTest, SeatEdgeCases)
{
    // Equal weights and S = n: one seat each, no rounding.
    g_pos_committee_size = 4;
    Stakers({7, 7, 7, 7});
    CommitteeSeats seats = ComputeCommitteeSeats(m_reg, SeedOf(1), 10);
    EXPECT_EQ(seats.members.size(), 4u);
    for (uint32_t s : seats.seats) EXPECT_EQ(s, 1u);
    // Members stay in ticket order.
    for (size_t i = 1; i < seats.members.size(); ++i) {
        EXPECT_LT(std::memcmp(SeatTicket(SeedOf(1), seats.members[i - 1]).begin(), SeatTicket(SeedOf(1), seats.members[i]).begin(), 32), 0);
    }

    // S above the number of signers: seats total the signers.
    g_pos_committee_size = 10;
    seats = ComputeCommitteeSeats(m_reg, SeedOf(2), 10);
    EXPECT_EQ(seats.total_seats, 4u);

    // Below the minimum stake or without a BLS key: no seats.
    m_reg.SetConfiguredWeight(TestKey(50), 1000);
    g_pos_min_stake = 8;
    seats = ComputeCommitteeSeats(m_reg, SeedOf(3), 10);
    EXPECT_TRUE(seats.members.empty());
    g_pos_min_stake = 0;
    seats = ComputeCommitteeSeats(m_reg, SeedOf(3), 10);
    EXPECT_EQ(std::count(seats.members.begin(), seats.members.end(), TestKey(50)), 0);

    // Before the hardening height: the public committee, one seat each.
    g_pos_hardening_height = 100;
    g_pos_committee_size = 2;
    seats = ComputeCommitteeSeats(m_reg, SeedOf(4), 99);
    EXPECT_EQ(seats.members, SelectPublicCommittee(m_reg, SeedOf(4)));
    EXPECT_EQ(seats.seats, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(CommitteeMembers(m_reg, SeedOf(4), 99), seats.members);
    EXPECT_EQ(CommitteeMemberMap(m_reg, SeedOf(4), 99).size(), 2u);

    g_pos_committee_size = 0;
    EXPECT_TRUE(ComputeCommitteeSeats(m_reg, SeedOf(4), 100).members.empty());
    m_reg.Clear();
    g_pos_committee_size = 3;
    EXPECT_TRUE(ComputeCommitteeSeats(m_reg, SeedOf(4), 100).members.empty());
}

TEST_F(SortitionTest, ScheduleCommitteesAndSlots)
{
    g_pos_committee_size = 2;
    Stakers({5, 5, 5});
    m_reg.SetConfiguredWeight(TestKey(40), 5); // no BLS key
    const uint256 seed = SeedOf(9);
    const std::vector<CPubKey> schedule = ComputeLeaderSchedule(m_reg, seed);
    ASSERT_EQ(schedule.size(), 4u);
    for (size_t i = 1; i < schedule.size(); ++i) {
        EXPECT_FALSE(LeaderScheduleScore(seed, schedule[i], 5) < LeaderScheduleScore(seed, schedule[i - 1], 5));
    }
    EXPECT_EQ(SelectCommittee(m_reg, seed), std::vector<CPubKey>(schedule.begin(), schedule.begin() + 2));
    const std::vector<CPubKey> pub = SelectPublicCommittee(m_reg, seed);
    ASSERT_EQ(pub.size(), 2u);
    for (const CPubKey& k : pub) EXPECT_NE(k, TestKey(40));
    EXPECT_EQ(PublicCommitteeSet(m_reg, seed).size(), 2u);
    for (size_t i = 0; i < schedule.size(); ++i) EXPECT_EQ(ComputeLeaderSlot(m_reg, seed, schedule[i]), i);

    // A key that only receives delegated weight has a slot once that weight
    // reaches the minimum; one that delegated its weight away has none.
    const CPubKey receiver = TestKey(60);
    g_pos_min_stake = 10;
    EXPECT_FALSE(ComputeLeaderSlot(m_reg, seed, receiver));
    m_reg.SetDelegation(m_keys[0], receiver, 1);
    EXPECT_FALSE(ComputeLeaderSlot(m_reg, seed, receiver)); // 5 < 10
    m_reg.SetDelegation(m_keys[1], receiver, 1);
    EXPECT_TRUE(ComputeLeaderSlot(m_reg, seed, receiver));
    EXPECT_FALSE(ComputeLeaderSlot(m_reg, seed, m_keys[0]));
}

TEST_F(SortitionTest, ScoreIsTheHashOverTheWeight)
{
    const CPubKey k1 = TestKey(1);
    // Scores are hashes over weight, exactly.
    const uint256 seed = SeedOf(1);
    unsigned char digest[32];
    CSHA256().Write(seed.begin(), 32).Write(k1.begin(), k1.size()).Finalize(digest);
    const arith_uint256 expected = UintToArith256(uint256(std::vector<unsigned char>(digest, digest + 32))) / arith_uint256(12345);
    const auto score = LeaderScheduleScore(seed, k1, 12345);
    arith_uint256 got;
    for (int i = 3; i >= 0; --i) got = (got << 64) | arith_uint256(score.limb[i]);
    EXPECT_EQ(got, expected);
}

TEST_F(SortitionTest, RaceWinsFollowWeight)
{
    Stakers({1, 2, 3, 4}, false);
    // The same weight 4 split over two keys of 2.
    const std::vector<CPubKey> split{TestKey(20), TestKey(21)};
    std::vector<double> wins(4, 0), split_wins(4, 0);
    for (uint32_t i = 0; i < SEEDS; ++i) {
        const uint256 seed = SeedOf(i);
        size_t best = 0;
        arith_uint256 best_key;
        for (size_t k = 0; k < 4; ++k) {
            const arith_uint256 key = ExpRaceKey(DrawHash(seed, m_keys[k]), uint64_t(k + 1), 10);
            if (k == 0 || key < best_key) best = k, best_key = key;
        }
        ++wins[best];
        // Signers 1..3 against the split pair (indices 3 for both halves).
        size_t split_best = 0;
        for (size_t k = 0; k < 5; ++k) {
            const bool half = k >= 3;
            const CPubKey& who = half ? split[k - 3] : m_keys[k];
            const arith_uint256 key = ExpRaceKey(DrawHash(seed, who), half ? 2 : uint64_t(k + 1), 10);
            if (k == 0 || key < best_key) split_best = std::min<size_t>(k, 3), best_key = key;
        }
        ++split_wins[split_best];
    }
    for (size_t k = 0; k < 4; ++k) {
        ExpectFrequency(wins[k], double(k + 1) / 10, "race weight " + std::to_string(k + 1));
        ExpectFrequency(split_wins[k], double(k + 1) / 10, "split race weight " + std::to_string(k + 1));
    }
}

TEST_F(SortitionTest, ThresholdSelectionFollowsStake)
{
    g_pos_committee_size = 3;
    double selected = 0;
    for (uint32_t i = 0; i < SEEDS; ++i) selected += IsSortitionSelected(SeedOf(i), 1, 10) ? 1 : 0;
    ExpectFrequency(selected, 0.3, "threshold selection");
}

TEST_F(SortitionTest, SeatsAreProportional)
{
    g_pos_committee_size = 4;
    const std::vector<int64_t> weights{1, 2, 3, 5, 9}; // T = 20, n = 4
    Stakers(weights);
    std::vector<double> total(weights.size(), 0);
    for (uint32_t i = 0; i < SEEDS; ++i) {
        const CommitteeSeats seats = ComputeCommitteeSeats(m_reg, SeedOf(i), 10);
        ASSERT_EQ(seats.total_seats, 4u);
        for (size_t m = 0; m < seats.members.size(); ++m) {
            const size_t k = IndexOf(seats.members[m]);
            const uint64_t base = 4 * uint64_t(weights[k]) / 20;
            ASSERT_GE(seats.seats[m], base);
            ASSERT_LE(seats.seats[m], base + 1);
            total[k] += seats.seats[m];
        }
    }
    for (size_t k = 0; k < weights.size(); ++k) {
        const double expected = 4.0 * double(weights[k]) / 20;
        const double p = expected - std::floor(expected); // chance of the extra seat
        const double mean = total[k] / SEEDS;
        EXPECT_LE(std::fabs(mean - expected), 5 * std::sqrt(p * (1 - p) / SEEDS) + 1e-12) << "weight " << weights[k];
    }
}

TEST_F(SortitionTest, LighterLeadsOneSixthAtOneToThree)
{
    // Hash over weight is not stake-proportional: at 1:3 the lighter signer
    // leads P(U1 < U2 / 3) = 1/6 of the time, not 1/4.
    Stakers({1, 3}, false);
    double lighter = 0;
    for (uint32_t i = 0; i < SEEDS; ++i) lighter += ComputeLeaderSchedule(m_reg, SeedOf(i)).front() == m_keys[0] ? 1 : 0;
    ExpectFrequency(lighter, 1.0 / 6, "schedule at 1:3");
}

} // namespace
