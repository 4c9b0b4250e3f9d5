// First-generation pot claims: a claim must pay each delegator of the pool
// exactly its share of the pots (less 1%), nothing below 1000 units, keep at
// most 1/99 of what it delivers and re-pot the rest into one pot per asset.
#include <pos/pot_claims.h>
#include <pos/stake_records.h>

#include <test/pos/pos_test_util.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace pos_test;

namespace {

// Tests the rules for a transaction that sweeps reward pots and pays a pool's delegators. The
// fixture registers two delegators with weights 3 to 1, GoodClaim builds a claim that meets the
// rules exactly, and the tests alter it and compare the precise message. Spend adds an input to
// the transaction and its coin to m_spent together, and Check passes both to CheckPotClaim, so the
// two lists must stay in step. ComputePotShares is also tested directly, for the split itself and
// for the limit on how many delegators share.
class PotClaimTest : public PosTest
{
protected:
    const CPubKey m_pool = TestKey(31);
    const CPubKey m_a = TestKey(32);
    const CPubKey m_b = TestKey(33);
    const CPubKey m_other_pool = TestKey(34);
    const CAsset m_second_asset = CAsset(uint256S("02"));
    std::vector<Coin> m_spent;
    uint32_t m_next{0};

    void SetUp() override
    {
        // First-generation pots only.
        g_pos_records_v2_height = 0;
        StakeRegistry& registry = GetStakeRegistry();
        // The last argument is the height of the change. Stake and delegation made at height 5
        // count for a pot at 10 but not for one at 5, so the coins from Spend default to height
        // 10.
        registry.AddStake(m_a, 3000, {}, 5);
        registry.SetDelegation(m_a, m_pool, 5);
        registry.AddStake(m_b, 1000, {}, 5);
        registry.SetDelegation(m_b, m_pool, 5);
    }

    CTxOut Pot(const CPubKey& pool, CAmount amount, const CAsset& asset) const { return ExplicitOut(MakePotScript(pool), amount, asset); }
    CTxOut Pay(const CPubKey& key, CAmount amount) const { return ExplicitOut(DelegatorPayoutScript(key), amount); }
    static CTxOut Fee(CAmount amount) { return ExplicitOut(CScript(), amount); }

    /** Adds an input spending coin (made at height). */
    void Spend(CMutableTransaction& tx, const CTxOut& coin, int height = 10)
    {
        tx.vin.emplace_back(COutPoint(uint256S("77"), m_next++));
        // Coins are matched to inputs by position, so this push must accompany the one into
        // tx.vin.
        m_spent.emplace_back(coin, height, false);
    }

    /** A 10,000-unit pot of the pool paid out exactly: 7,425 and 2,475. */
    CMutableTransaction GoodClaim()
    {
        // ClaimRules builds many claims on one fixture; coins left from an earlier case would
        // shift the positions against the new inputs.
        m_spent.clear();
        CMutableTransaction tx;
        Spend(tx, Pot(m_pool, 10'000, TestPolicyAsset()));
        // 10,000 less 1% is 9,900, split 3000 to 1000 into 7,425 and 2,475. The remaining 100 is
        // exactly 9,900 / 99, so one more unit of fee breaks the cap.
        tx.vout = {Pay(m_a, 7425), Pay(m_b, 2475), Fee(100)};
        return tx;
    }

    bool Check(const CMutableTransaction& tx, std::string& message) const
    {
        return CheckPotClaim(CTransaction(tx), m_spent, 20, message);
    }
};

TEST_F(PotClaimTest, SharesFollowTheWeightsLessOnePercent)
{
    const RewardPotMap shares = ComputePotShares(m_pool, {{10, 10'000, TestPolicyAsset().id}});
    ASSERT_EQ(shares.m_owed.size(), 2u);
    EXPECT_EQ(shares.m_owed.at(m_a).at(TestPolicyAsset().id), 7425);
    EXPECT_EQ(shares.m_owed.at(m_b).at(TestPolicyAsset().id), 2475);
    // The total keeps the full pot amount; the 1% is taken off the shares alone.
    EXPECT_EQ(shares.m_pot_totals.at(TestPolicyAsset().id), 10'000);
    // Weights are those at the pot's height: nothing stood behind the pool
    // at height 5.
    EXPECT_TRUE(ComputePotShares(m_pool, {{5, 10'000, TestPolicyAsset().id}}).m_owed.empty());
}

TEST_F(PotClaimTest, ClaimRules)
{
    struct Case {
        const char* name;
        std::function<void(CMutableTransaction&)> change;
        std::string message; // empty: passes
    };
    // The messages also pin the order of the checks. Dropping the second payout leaves 7,425
    // delivered, whose cap of 75 the fee of 100 exceeds too, yet the unpaid share is what gets
    // reported.
    const std::vector<Case> cases{
        {"exact shares, fee at the cap", [](CMutableTransaction&) {}, ""},
        {"one unit more than owed", [&](CMutableTransaction& tx) { tx.vout[0] = Pay(m_a, 7426); },
         "claim pays a delegator 7426 of the 7425 it is owed"},
        {"one delegator unpaid", [&](CMutableTransaction& tx) { tx.vout.erase(tx.vout.begin() + 1); },
         "claim pays a delegator 0 of the 2475 it is owed"},
        {"fee above the cap", [&](CMutableTransaction& tx) { tx.vout[2] = Fee(101); },
         "claim withholds 101 against 9900 delivered; the cap is 1/99"},
        {"an extra input pays for more fee", [&](CMutableTransaction& tx) {
             // This input is no pot, so its 50 units may go to the fee: 150 - 50 = 100 withheld,
             // still at the cap.
             Spend(tx, ExplicitOut(CScript() << OP_TRUE, 50));
             tx.vout[2] = Fee(150);
         }, ""},
        {"other outputs count as withheld", [&](CMutableTransaction& tx) { tx.vout.push_back(ExplicitOut(CScript() << OP_TRUE, 1)); },
         "claim withholds 101 against 9900 delivered; the cap is 1/99"},
        {"rest back into a pot", [&](CMutableTransaction& tx) { tx.vout.push_back(Pot(m_pool, 5000, TestPolicyAsset())); }, ""},
        {"two pots in one asset", [&](CMutableTransaction& tx) {
             tx.vout.push_back(Pot(m_pool, 1, TestPolicyAsset()));
             tx.vout.push_back(Pot(m_pool, 1, TestPolicyAsset()));
         }, "claim creates two pot outputs in one asset"},
        {"a pot in a second asset", [&](CMutableTransaction& tx) {
             // The limit of one pot is counted per asset, so a second pot passes once its asset
             // differs.
             tx.vout.push_back(Pot(m_pool, 1, TestPolicyAsset()));
             tx.vout.push_back(Pot(m_pool, 1, m_second_asset));
         }, ""},
        {"re-pot under another pool", [&](CMutableTransaction& tx) { tx.vout.push_back(Pot(m_other_pool, 1, TestPolicyAsset())); },
         "claim re-pots value under a different pool"},
        {"pots of two pools", [&](CMutableTransaction& tx) { Spend(tx, Pot(m_other_pool, 500, TestPolicyAsset())); },
         "claim sweeps pots of two different pools"},
        {"paid in an asset it is not owed", [&](CMutableTransaction& tx) { tx.vout.push_back(ExplicitOut(DelegatorPayoutScript(m_a), 1, m_second_asset)); },
         "claim pays a delegator in an asset it is not owed"},
        {"blinded output", [&](CMutableTransaction& tx) {
             CTxOut blinded = ExplicitOut(CScript() << OP_TRUE, 1);
             // A 33-byte commitment replaces the explicit amount, so the value can no longer be
             // read and the shares could not be checked against it.
             blinded.nValue.vchCommitment.assign(33, 0x08);
             tx.vout.push_back(blinded);
         }, "claim creates a blinded output"},
        {"blinded input", [&](CMutableTransaction& tx) {
             CTxOut blinded = ExplicitOut(CScript() << OP_TRUE, 1);
             blinded.nValue.vchCommitment.assign(33, 0x09);
             // The blinded coin is not a pot, which shows that the rule covers the other inputs
             // too.
             Spend(tx, blinded);
         }, "claim spends a blinded input"},
    };
    for (const Case& c : cases) {
        CMutableTransaction tx = GoodClaim();
        c.change(tx);
        std::string message;
        EXPECT_EQ(Check(tx, message), c.message.empty()) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
}

TEST_F(PotClaimTest, SharesBelowTheMinimumAreNotPaid)
{
    // 4,000 less 1% = 3,960: shares 2,970 and 990.
    CMutableTransaction tx;
    Spend(tx, Pot(m_pool, 4000, TestPolicyAsset()));
    // The 990 falls under the 1000-unit minimum, so it goes back to the pot with the 1% of 40: 990
    // + 40 = 1,030. Nothing is withheld.
    tx.vout = {Pay(m_a, 2970), Pot(m_pool, 1030, TestPolicyAsset())};
    std::string message;
    EXPECT_TRUE(Check(tx, message)) << message;
    tx.vout.push_back(Pay(m_b, 990));
    EXPECT_FALSE(Check(tx, message));
    EXPECT_EQ(message, "claim pays a delegator more than its share");
}

TEST_F(PotClaimTest, PoolWithoutWeightCanOnlyRepot)
{
    CMutableTransaction tx;
    Spend(tx, Pot(m_other_pool, 10'000, TestPolicyAsset()));
    tx.vout = {Pot(m_other_pool, 10'000, TestPolicyAsset())};
    std::string message;
    EXPECT_TRUE(Check(tx, message)) << message;
    // With no delegators nothing is delivered, so the cap is 0 / 99 = 0 and even one unit of fee
    // is too much.
    tx.vout = {Pot(m_other_pool, 9999, TestPolicyAsset()), Fee(1)};
    EXPECT_FALSE(Check(tx, message));
    EXPECT_EQ(message, "claim withholds 1 against 0 delivered; the cap is 1/99");
}

TEST_F(PotClaimTest, TransactionsWithoutPotsPass)
{
    CMutableTransaction tx;
    // Without a pot among the inputs the cap does not apply: a fee of 10 against nothing delivered
    // passes.
    Spend(tx, ExplicitOut(CScript() << OP_TRUE, 10));
    tx.vout = {Fee(10)};
    std::string message;
    EXPECT_TRUE(Check(tx, message));
    EXPECT_TRUE(CheckPotClaim(CTransaction(CMutableTransaction()), {}, 20, message));
}

TEST_F(PotClaimTest, HardenedPoolsShareAmongTheHundredHeaviest)
{
    GetStakeRegistry().Clear();
    // 150 delegators: 100 of weight 2000 and 50 of weight 1000, then equal
    // weights where only key order can decide.
    std::vector<CPubKey> keys;
    for (uint32_t i = 0; i < 150; ++i) keys.push_back(TestKey(1000 + i));
    for (uint32_t i = 0; i < 150; ++i) {
        // Indexes divisible by 3 get the light weight, which spreads the 50 light delegators
        // through the list, so taking the first 100 registered would fail.
        GetStakeRegistry().AddStake(keys[i], i % 3 == 0 ? 1000 : 2000, {}, 1);
        GetStakeRegistry().SetDelegation(keys[i], m_pool, 1);
    }
    const uint256 asset = TestPolicyAsset().id;
    const RewardPotMap hardened = ComputePotShares(m_pool, {{10, 1'000'000, asset}});
    ASSERT_EQ(hardened.m_owed.size(), 100u);
    for (uint32_t i = 0; i < 150; ++i) EXPECT_EQ(hardened.m_owed.count(keys[i]) == 1, i % 3 != 0) << i;
    // 100 delegators of weight 2000 share 990,000 equally.
    EXPECT_EQ(hardened.m_owed.at(keys[1]).at(asset), 9900);

    // Height 0 turns hardening off and with it the limit of 100. The light delegators then get
    // 990,000 * 1000 / 250,000 = 3,960, above the minimum, so all 150 are owed.
    g_pos_hardening_height = 0;
    EXPECT_EQ(ComputePotShares(m_pool, {{10, 1'000'000, asset}}).m_owed.size(), 150u);

    g_pos_hardening_height = 1;
    GetStakeRegistry().Clear();
    for (uint32_t i = 0; i < 150; ++i) {
        GetStakeRegistry().AddStake(keys[i], 1000, {}, 1);
        GetStakeRegistry().SetDelegation(keys[i], m_pool, 1);
    }
    std::vector<CPubKey> sorted = keys;
    // With equal weights the smaller keys win: index 99 is the last one in and index 100 the first
    // one out. A fixed order is needed for nodes to agree on who is owed.
    std::sort(sorted.begin(), sorted.end());
    const RewardPotMap ties = ComputePotShares(m_pool, {{10, 1'000'000, asset}});
    ASSERT_EQ(ties.m_owed.size(), 100u);
    EXPECT_EQ(ties.m_owed.count(sorted[99]), 1u);
    EXPECT_EQ(ties.m_owed.count(sorted[100]), 0u);
}

} // namespace
