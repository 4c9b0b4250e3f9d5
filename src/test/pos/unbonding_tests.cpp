// The two-step unbonding rule: when an unbonding record may be spent, and
// how much of the stake a transaction spends must come back as stake or
// unbonding records of the same key (the fee allowance included).
#include <pos/staking_script.h>
#include <pos/unbonding.h>
#include <primitives/chainmode.h>

#include <test/pos/pos_test_util.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace pos_test;

namespace {

class UnbondingTest : public PosTest
{
protected:
    const CPubKey m_k = TestKey(21);
    const CPubKey m_j = TestKey(22);
    std::map<COutPoint, Coin> m_coins;
    uint32_t m_next{0};

    COutPoint AddCoin(const CTxOut& out, int height)
    {
        const COutPoint outpoint(uint256S("ab"), m_next++);
        m_coins[outpoint] = Coin(out, height, false);
        return outpoint;
    }
    UnbondingCoinLookup Lookup() const
    {
        return [this](const COutPoint& o) {
            const auto it = m_coins.find(o);
            return it == m_coins.end() ? Coin() : it->second;
        };
    }
    static CTxOut Stake(const CPubKey& key, CAmount amount) { return ExplicitOut(MakeStakingScript(key, 10), amount); }
    static CTxOut Unbond(const CPubKey& key, CAmount amount) { return ExplicitOut(MakeUnbondingScript(key), amount); }
    static CTxOut Fee(CAmount amount) { return ExplicitOut(CScript(), amount); }

    /** The check at spend point with block heights as points, below a
     *  reference block at height `reference`. */
    bool Check(const CMutableTransaction& tx, uint32_t point, int64_t reference, std::string& reason, uint32_t depth = 2016) const
    {
        const auto point_of = [reference](int64_t h) -> int64_t { return h < 0 || h > reference ? -1 : h; };
        return CheckPosUnbonding(CTransaction(tx), Lookup(), point, point_of, depth, reason);
    }
};

TEST_F(UnbondingTest, UnbondingRecordWaitsTheDepth)
{
    const COutPoint record = AddCoin(Unbond(m_k, 5000), 1000);
    CMutableTransaction tx;
    tx.vin.emplace_back(record);
    tx.vout.push_back(ExplicitOut(CScript() << OP_TRUE, 5000));
    struct Case {
        uint32_t point;
        int64_t reference;
        bool pass;
    };
    for (const Case& c : {Case{3015, 3015, false}, Case{3016, 3016, true}, Case{5000, 5000, true},
                          // The coin lies above the reference block: a coin of the mempool.
                          Case{5000, 999, false}}) {
        std::string reason;
        EXPECT_EQ(Check(tx, c.point, c.reference, reason), c.pass) << c.point << " " << c.reference;
        EXPECT_EQ(reason, c.pass ? "" : "bad-unbond-premature");
    }
}

TEST_F(UnbondingTest, StakeMustReturnToItsKeyWithinTheFeeAllowance)
{
    struct Case {
        const char* name;
        CAmount stake;
        std::vector<CTxOut> outputs;
        bool pass;
    };
    const CScript other = CScript() << OP_TRUE;
    const std::vector<Case> cases{
        {"unbond less the fee paid", 100'000, {Unbond(m_k, 99'100), Fee(900)}, true},
        {"restake less the fee paid", 100'000, {Stake(m_k, 99'000), Fee(1000)}, true},
        {"fee above 1% of the stake", 100'000, {Unbond(m_k, 98'000), Fee(2000)}, false},
        {"shortfall above the fee", 100'000, {Unbond(m_k, 99'000), Fee(500)}, false},
        {"stake moved to another key", 100'000, {Stake(m_j, 100'000)}, false},
        {"moved within the allowance", 100'000, {Stake(m_k, 99'400), Stake(m_j, 600), Fee(600)}, true},
        {"stake paid away", 100'000, {ExplicitOut(other, 100'000)}, false},
        {"below 1000 nothing may go", 999, {Unbond(m_k, 998), Fee(1)}, false},
        {"all of it back", 999, {Unbond(m_k, 999)}, true},
        {"unbonding in another asset", 100'000, {ExplicitOut(MakeUnbondingScript(m_k), 100'000, CAsset(uint256S("01")))}, false},
    };
    for (const Case& c : cases) {
        m_coins.clear();
        CMutableTransaction tx;
        tx.vin.emplace_back(AddCoin(Stake(m_k, c.stake), 5));
        tx.vout = c.outputs;
        std::string reason;
        EXPECT_EQ(Check(tx, 100, 100, reason), c.pass) << c.name;
        EXPECT_EQ(reason, c.pass ? "" : "bad-unbond-required") << c.name;
    }
}

TEST_F(UnbondingTest, WithoutConfidentialModeThereAreNoFeeOutputs)
{
    const bool mode = g_con_quillonmode;
    g_con_quillonmode = false;
    CMutableTransaction tx;
    tx.vin.emplace_back(AddCoin(Stake(m_k, 100'000), 5));
    tx.vout = {Unbond(m_k, 99'900), Fee(100)};
    std::string reason;
    EXPECT_FALSE(Check(tx, 100, 100, reason));
    EXPECT_EQ(reason, "bad-unbond-required");
    g_con_quillonmode = mode;
}

TEST_F(UnbondingTest, CoinbasePegInsAndMissingCoinsAreNotStake)
{
    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint());
    coinbase.vout = {ExplicitOut(CScript() << OP_TRUE, 1)};
    std::string reason;
    EXPECT_TRUE(Check(coinbase, 0, 0, reason));

    // A peg-in input names an outpoint of the parent chain: even when a
    // staking coin happens to sit at that outpoint here, it is not spent.
    CMutableTransaction pegin;
    pegin.vin.emplace_back(AddCoin(Stake(m_k, 100'000), 5));
    pegin.vin[0].m_is_pegin = true;
    pegin.vin.emplace_back(COutPoint(uint256S("cd"), 7)); // no such coin
    pegin.vout = {ExplicitOut(CScript() << OP_TRUE, 100'000)};
    EXPECT_TRUE(Check(pegin, 100, 100, reason));
    EXPECT_EQ(reason, "");
}

} // namespace
