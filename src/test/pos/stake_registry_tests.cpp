// The stake registry: weights from configuration and chain, stake history
// by height, BLS registrations with their reference counts, delegations,
// payout policies, pots, wholesale replacement, and concurrent use.
#include <pos/params.h>
#include <pos/stake_registry.h>

#include <test/pos/pos_test_util.h>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace pos_test;

namespace {

class StakeRegistryTest : public PosTest
{
protected:
    StakeRegistry& m_reg = GetStakeRegistry();
    const CPubKey a = TestKey(1), b = TestKey(2), c = TestKey(3);
    const std::vector<unsigned char> bls1 = std::vector<unsigned char>(48, 1), bls2 = std::vector<unsigned char>(48, 2);
};

TEST_F(StakeRegistryTest, WeightsCombineConfigurationAndChain)
{
    m_reg.SetConfiguredWeight(a, 5);
    m_reg.AddStake(a, 7, {}, 10);
    EXPECT_EQ(m_reg.GetAllStakers().at(a), 12u);
    // At height 0 neither configured weight nor stake created at 10 counts.
    EXPECT_TRUE(m_reg.GetDelegatorWeights(a, 0).empty());
    EXPECT_EQ(m_reg.GetDelegatorWeights(a, 10).at(a), 5u);
    EXPECT_EQ(m_reg.GetDelegatorWeights(a, 11).at(a), 12u);

    // Delegation moves the whole weight now, and into the past only once older than the height.
    m_reg.AddStake(b, 3, {}, 1);
    m_reg.SetDelegation(b, a, 20);
    EXPECT_EQ(m_reg.GetSignerWeights().at(a), 15u);
    EXPECT_EQ(m_reg.GetSignerWeights().count(b), 0u);
    EXPECT_EQ(m_reg.GetSignerWeight(a), 15u);
    EXPECT_EQ(m_reg.GetSignerWeight(b), 0u);
    EXPECT_EQ(m_reg.GetEffectiveSigner(b), a);
    EXPECT_EQ(m_reg.GetDelegatorWeights(a, 20).count(b), 0u);
    EXPECT_EQ(m_reg.GetDelegatorWeights(a, 21).at(b), 3u);
    EXPECT_EQ(m_reg.GetDelegatorsOf(a).size(), 2u);
    EXPECT_EQ(m_reg.CountSigners(), 1u);
    EXPECT_TRUE(m_reg.HasDelegation(b));

    // A removal naming another signer changes nothing.
    m_reg.RemoveDelegation(b, c);
    EXPECT_TRUE(m_reg.HasDelegation(b));
    m_reg.RemoveDelegation(b, a);
    EXPECT_FALSE(m_reg.HasDelegation(b));
    EXPECT_EQ(m_reg.CountSigners(), 2u);
}

// The one-pass signer list gives what the signer map and the BLS lookup
// give, with and without delegations, for keys in either or both weight
// maps and BLS keys configured, on chain or missing.
TEST_F(StakeRegistryTest, SignerEntriesMatchTheSignerMapAndBlsLookups)
{
    const CPubKey d = TestKey(4), e = TestKey(5);
    const auto check = [&](const char* what) {
        const StakeRegistry::KeyWeights map = m_reg.GetSignerWeights();
        const std::vector<StakeRegistry::SignerEntry> entries = m_reg.GetSignerEntries();
        ASSERT_EQ(entries.size(), map.size()) << what;
        auto it = map.begin();
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.key, it->first) << what;
            EXPECT_EQ(entry.weight, it->second) << what;
            EXPECT_EQ(entry.has_bls, m_reg.HasBlsPubKey(entry.key)) << what;
            ++it;
        }
    };
    check("empty");
    m_reg.SetConfiguredWeight(c, 5);
    m_reg.AddStake(c, 7, {}, 1);
    m_reg.AddStake(a, 3, bls1, 1);
    m_reg.SetConfiguredWeight(e, 0);
    m_reg.AddStake(d, -4, {}, 1);
    m_reg.SetConfiguredBls(e, bls2);
    m_reg.SetConfiguredBls(b, bls2); // a BLS key without weight names no signer
    m_reg.SetConfiguredWeight(b, std::numeric_limits<int64_t>::max());
    m_reg.AddStake(b, std::numeric_limits<int64_t>::max(), {}, 1);
    check("no delegation");
    m_reg.SetDelegation(d, a, 2);
    m_reg.SetDelegation(c, e, 2);
    check("delegations");
}

TEST_F(StakeRegistryTest, StakeHistoryAndBlsReferences)
{
    m_reg.AddStake(a, 4, bls1, 5);
    m_reg.AddStake(a, 6, bls1, 5);
    EXPECT_EQ(m_reg.GetChainState().stake_history.at(a).at(5), 10);
    m_reg.RemoveStake(a, 4, 5, true);
    EXPECT_EQ(m_reg.GetChainState().stake_history.at(a).at(5), 6);
    EXPECT_EQ(m_reg.GetBlsPubKey(a), bls1); // still one registering output
    m_reg.RemoveStake(a, 7, 5, true);        // more than is held: nothing at all
    EXPECT_EQ(m_reg.GetAllStakers().at(a), 6u);
    m_reg.RemoveStake(a, 6, 5, true);
    const auto state = m_reg.GetChainState();
    EXPECT_TRUE(state.stake.empty());
    EXPECT_TRUE(state.stake_history.empty());
    EXPECT_TRUE(state.bls.empty());
    EXPECT_TRUE(state.bls_refs.empty());

    // A removal at a height without an entry leaves the history alone.
    m_reg.AddStake(b, 9, {}, 3);
    m_reg.RemoveStake(b, 2, 4, false);
    EXPECT_EQ(m_reg.GetAllStakers().at(b), 7u);
    EXPECT_EQ(m_reg.GetChainState().stake_history.at(b).at(3), 9);

    // The configured key wins over the chain's.
    m_reg.AddStake(c, 1, bls1, 1);
    EXPECT_EQ(m_reg.GetBlsPubKey(c), bls1);
    m_reg.SetConfiguredBls(c, bls2);
    EXPECT_EQ(m_reg.GetBlsPubKey(c), bls2);
    EXPECT_EQ(m_reg.CountBlsRegistered(), 1u);
    m_reg.SetConfiguredBls(a, bls2);
    EXPECT_EQ(m_reg.CountBlsRegistered(), 2u);
    EXPECT_TRUE(m_reg.GetBlsPubKey(b).empty());
}

TEST_F(StakeRegistryTest, PayoutPolicies)
{
    const PayoutPolicy first{2, 100, CScript(), 50}, second{3, 200, CScript(), 70};
    m_reg.AddPayoutPolicy(a, first);
    m_reg.AddPayoutPolicy(a, second);
    EXPECT_FALSE(m_reg.GetPayoutPolicyAt(a, 99));
    EXPECT_EQ(m_reg.GetPayoutPolicyAt(a, 100), first);
    EXPECT_EQ(m_reg.GetPayoutPolicyAt(a, 199), first);
    EXPECT_EQ(m_reg.GetPayoutPolicyAt(a, 200), second);
    EXPECT_EQ(m_reg.GetPayoutPolicyAt(a, 1 << 30), second);
    EXPECT_TRUE(m_reg.HasPayoutPolicyAt(a, 100));
    EXPECT_FALSE(m_reg.HasPayoutPolicyAt(a, 150));
    PayoutPolicy differs = first;
    differs.commission = 51;
    m_reg.RemovePayoutPolicy(a, differs);
    EXPECT_TRUE(m_reg.HasPayoutPolicyAt(a, 100));
    m_reg.RemovePayoutPolicy(a, first);
    m_reg.RemovePayoutPolicy(a, second);
    EXPECT_TRUE(m_reg.GetChainState().payout_policies.empty());
}

TEST_F(StakeRegistryTest, PotsAndReplacement)
{
    const COutPoint o1(uint256S("11"), 0), o2(uint256S("22"), 3);
    RoundData round;
    round.buckets = 1;
    round.paid = {0};
    m_reg.AddPot(a, o1, uint256S("aa"), 10, 4, true, std::nullopt);
    m_reg.AddPot(a, o2, uint256S("aa"), 20, 5, false, round);
    EXPECT_EQ(m_reg.GetPots(a).size(), 2u);
    m_reg.AddPot(a, o2, uint256S("aa"), 20, 5, false, std::nullopt); // overwrite clears the round
    EXPECT_FALSE(m_reg.GetPots(a).at(o2).round);
    m_reg.RemovePot(a, COutPoint(uint256S("33"), 0));
    m_reg.RemovePot(a, o1);
    m_reg.RemovePot(a, o2);
    EXPECT_TRUE(m_reg.GetChainState().pots.empty());

    // Replacement keeps the configured maps and fills the defaults.
    m_reg.SetConfiguredWeight(c, 9);
    m_reg.AddStake(b, 1, {}, 1);
    m_reg.ReplaceChainState({{a, 50}}, {{a, bls1}}, {}, {}, {}, {}, {}, {});
    const auto state = m_reg.GetChainState();
    EXPECT_EQ(state.bls_refs.at(a), 1u);
    EXPECT_EQ(state.stake_history.at(a), (std::map<int32_t, int64_t>{{0, 50}}));
    EXPECT_EQ(state.stake.count(b), 0u);
    EXPECT_EQ(m_reg.GetAllStakers().at(c), 9u);
    m_reg.Clear();
    EXPECT_TRUE(m_reg.GetAllStakers().empty());
}

TEST_F(StakeRegistryTest, WeightsNearTheTopDoNotOverflow)
{
    constexpr int64_t big = INT64_MAX;
    m_reg.SetConfiguredWeight(a, big);
    m_reg.AddStake(a, big, {}, 1);
    EXPECT_EQ(m_reg.GetAllStakers().at(a), uint64_t(big) * 2);
    m_reg.SetConfiguredWeight(b, big);
    m_reg.SetDelegation(b, a, 1);
    EXPECT_EQ(m_reg.GetSignerWeight(a), UINT64_MAX); // saturates instead of wrapping
    EXPECT_EQ(m_reg.TotalEligibleStake(), UINT64_MAX);
    EXPECT_EQ(m_reg.GetDelegatorWeights(a, 5).at(a), uint64_t(big) * 2);
}

TEST_F(StakeRegistryTest, EligibilityFollowsTheMinimumStake)
{
    m_reg.SetConfiguredWeight(a, 5);
    m_reg.SetConfiguredWeight(b, 10);
    m_reg.SetConfiguredBls(a, bls1);
    m_reg.SetConfiguredBls(b, bls2);
    EXPECT_EQ(m_reg.TotalEligibleStake(), 15u);
    EXPECT_EQ(m_reg.EligibleCommitteeCount(), 2u);
    g_pos_min_stake = 6;
    EXPECT_EQ(m_reg.TotalEligibleStake(), 10u);
    EXPECT_EQ(m_reg.EligibleCommitteeCount(), 1u);
}

TEST_F(StakeRegistryTest, ConcurrentMutatorsAndReaders)
{
    // Writers add and remove stake while readers take snapshots; every
    // snapshot is internally consistent and the end state is exact.
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                const auto state = m_reg.GetChainState();
                for (const auto& [key, amount] : state.stake) {
                    int64_t sum = 0;
                    for (const auto& [h, v] : state.stake_history.at(key)) sum += v;
                    if (sum != amount) ++bad;
                }
                (void)m_reg.TotalEligibleStake();
            }
        });
    }
    const std::vector<CPubKey> keys{TestKey(100), TestKey(101), TestKey(102)};
    std::vector<std::thread> writers;
    for (uint32_t w = 0; w < 3; ++w) {
        writers.emplace_back([&, w] {
            const CPubKey& key = keys[w];
            for (int i = 0; i < 2000; ++i) {
                m_reg.AddStake(key, 3, bls1, i % 7);
                if (i % 2) m_reg.RemoveStake(key, 3, (i - 1) % 7, true);
            }
        });
    }
    for (auto& t : writers) t.join();
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    for (uint32_t w = 0; w < 3; ++w) EXPECT_EQ(m_reg.GetAllStakers().at(keys[w]), 3000u);
}

} // namespace
