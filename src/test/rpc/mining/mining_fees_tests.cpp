// Fee estimates, prioritisation and the network rate on regtest: the
// target and mode checks, the clamp to the node's own minimums, the answer
// restated in a fee asset at its exchange rate, the raw per-horizon form,
// deltas in the reference unit and in a fee asset (sign kept), and the
// hash-rate window.
#include <test/rpc/mining/mining_fixture.h>

#include <assets/exchange_rates.h>
#include <chain.h>
#include <chainparams_globals.h>
#include <test/mempool/fees_test_util.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Sends fee, priority and hash-rate commands through the command table and checks result fields,
// error codes and messages. The estimator starts empty, so a test that needs an estimate first
// feeds it made-up entries and blocks, which reach neither the pool nor the chain. Fee-asset cases
// depend on two globals, the any-asset switch and the exchange-rate map, which must be set before
// the call that reads them. The last test leaves the fixture aside and calls the rate function on
// a hand-built chain.
class FeesTest : public RegtestMiningTest
{
protected:
    /** Blocks of entries at rate, each confirmed in the next block. */
    void Feed(CAmount rate, int blocks)
    {
        // The batch waiting for its block. The estimator gets raw pointers into it, so it is
        // cleared only after processBlock returns. Feeding 40 blocks enters 800 entries and
        // confirms 780; the last 20 stay unconfirmed.
        std::vector<std::unique_ptr<CTxMemPoolEntry>> entries;
        for (int b = 0; b < blocks; ++b) {
            // The block comes before the new entries, which carry its height, so each entry
            // confirms exactly one block after it entered. A call's first block confirms nothing.
            ++m_height;
            std::vector<const CTxMemPoolEntry*> confirmed;
            for (auto& entry : entries) confirmed.push_back(entry.get());
            m_estimator->processBlock(m_height, confirmed);
            entries.clear();
            for (int i = 0; i < 20; ++i) {
                entries.push_back(fees_test::Entry(++m_tag, rate, m_height));
                m_estimator->processTransaction(*entries.back(), true);
            }
        }
    }
    unsigned int m_height{100};
    uint64_t m_tag{0};

    static CAsset AssetOf(uint8_t tag)
    {
        // Different tags give different ids, and the fixed last byte keeps the id non-null even
        // for tag 0.
        uint256 id;
        id.begin()[0] = tag;
        id.begin()[31] = 0x42;
        return CAsset(id);
    }
};

TEST_F(FeesTest, TargetAndModeChecks)
{
    RpcOutcome out = Call("estimatesmartfee", Params(1009));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Invalid conf_target, must be between 1 and 1008");
    EXPECT_EQ(Call("estimatesmartfee", Params(0)).message(), "Invalid conf_target, must be between 1 and 1008");
    out = Call("estimatesmartfee", Params(6, "fast"));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Invalid estimate_mode parameter, must be one of: \"unset\", \"economical\", \"conservative\"");
    // An upper-case mode is accepted too. Lack of data is reported inside the result, so the call
    // itself succeeds with an empty estimator.
    EXPECT_TRUE(Call("estimatesmartfee", Params(6, "ECONOMICAL")).ok());
    out = Call("estimatesmartfee", Params("6"));
    EXPECT_EQ(out.code(), -3);
    EXPECT_EQ(out.message(), "Expected type number, got string");
    out = Call("estimatesmartfee", Params(6, "conservative", std::string(64, '0')));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "Unknown label and invalid asset hex: " + std::string(64, '0'));

    // Too little seen: only the error and the target the estimator returns.
    const UniValue none = CallOk("estimatesmartfee", Params(6));
    EXPECT_FALSE(none.exists("feerate"));
    EXPECT_EQ(none["errors"].write(), "[\"Insufficient data or no feerate found\"]");
    EXPECT_TRUE(none.exists("blocks"));

    out = Call("estimaterawfee", Params(6, 1.5));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Invalid threshold");
    EXPECT_TRUE(Call("estimaterawfee", Params(6, 0)).ok());
    EXPECT_TRUE(Call("estimaterawfee", Params(6, 1)).ok());
    EXPECT_EQ(Call("estimaterawfee", Params(1009)).message(), "Invalid conf_target, must be between 1 and 1008");
    // A target above the short horizon's 12 leaves it out.
    const UniValue raw = CallOk("estimaterawfee", Params(13));
    EXPECT_EQ(raw.getKeys(), (std::vector<std::string>{"medium", "long"}));
    EXPECT_EQ(raw["medium"]["errors"].write(), "[\"Insufficient data or no feerate found which meets threshold\"]");
    // Without a passing range both feerate and pass are absent, not zero, so a reader has to test
    // for the key.
    EXPECT_EQ(raw["medium"].getKeys(), (std::vector<std::string>{"decay", "scale", "fail", "errors"}));
    EXPECT_EQ(CallOk("estimaterawfee", Params(49)).getKeys(), (std::vector<std::string>{"long"}));

    // The node context borrows the estimator that m_estimator owns. Here release empties the
    // pointer without destroying the object, as reset would, so it can be lent again after the
    // check.
    m_rpc->Node().fee_estimator.release();
    EXPECT_EQ(Call("estimatesmartfee", Params(6)).message(), "Fee estimation disabled");
    m_rpc->Node().fee_estimator.reset(m_estimator.get());
}

TEST_F(FeesTest, EstimatesAreClampedAndRestatedInTheFeeAsset)
{
    Feed(500, 40);
    const UniValue plain = CallOk("estimatesmartfee", Params(2));
    ASSERT_TRUE(plain.exists("feerate")) << plain.write();
    // 500 rfa/kvB is below the relay minimum of 1000, which answers.
    EXPECT_EQ(plain["feerate"].getValStr(), "0.00001000");
    EXPECT_FALSE(plain.exists("errors"));

    g_con_any_asset_fees = true;
    // A rate of 100000000 is par with the reference unit. Asset 1 is worth half, asset 2 three
    // times as much, asset 3 is listed at zero, and asset 4, used below, has no row.
    ExchangeRateMap::GetInstance().ReplaceAll({{Pegged(), 100000000}, {AssetOf(1), 50000000}, {AssetOf(2), 300000000}, {AssetOf(3), 0}});
    UniValue half = CallOk("estimatesmartfee", Params(2, "conservative", AssetOf(1).GetHex()));
    EXPECT_EQ(half.getKeys(), (std::vector<std::string>{"feerate", "asset", "accepted", "rate", "asset_feerate", "asset_atoms_per_kvb", "blocks"}));
    EXPECT_EQ(half["asset"].get_str(), AssetOf(1).GetHex());
    EXPECT_TRUE(half["accepted"].get_bool());
    EXPECT_EQ(half["rate"].getInt<int64_t>(), 50000000);
    EXPECT_EQ(half["asset_feerate"].getValStr(), "0.00002000");
    // Half the worth needs twice the atoms: 1000 * 100000000 / 50000000 = 2000.
    EXPECT_EQ(half["asset_atoms_per_kvb"].getInt<int64_t>(), 2000);
    const UniValue triple = CallOk("estimatesmartfee", Params(2, "conservative", AssetOf(2).GetHex()));
    // The conversion rounds up: 333 atoms would be worth 999, short of the minimum of 1000, while
    // 334 are worth 1002.
    EXPECT_EQ(triple["asset_feerate"].getValStr(), "0.00000334");
    EXPECT_EQ(triple["asset_atoms_per_kvb"].getInt<int64_t>(), 334);

    const UniValue zero = CallOk("estimatesmartfee", Params(2, "conservative", AssetOf(3).GetHex()));
    EXPECT_FALSE(zero["accepted"].get_bool());
    EXPECT_EQ(zero["rate"].getInt<int64_t>(), 0);
    // A missing row is no RPC error. The reference feerate is still answered, but rate and both
    // converted amounts are left out, while a row at zero does show its rate.
    const UniValue unlisted = CallOk("estimatesmartfee", Params(2, "conservative", AssetOf(4).GetHex()));
    EXPECT_EQ(unlisted.getKeys(), (std::vector<std::string>{"feerate", "asset", "accepted", "errors", "blocks"}));
    EXPECT_EQ(unlisted["errors"].write(),
              "[\"This node does not accept fees in " + AssetOf(4).GetHex() + ", so it would reject such a transaction itself\"]");

    const UniValue raw = CallOk("estimaterawfee", Params(2));
    ASSERT_TRUE(raw["short"].exists("feerate")) << raw.write();
    // Raw estimates are never clamped: the bucket of the fed rate answers.
    EXPECT_GT(raw["short"]["feerate"].get_real(), 0.000004);
    // The bound is the relay minimum, so a clamped answer would fail; the fed 500 is 0.00000500.
    EXPECT_LT(raw["short"]["feerate"].get_real(), 0.00001);
    EXPECT_EQ(raw["short"]["pass"].getKeys(),
              (std::vector<std::string>{"startrange", "endrange", "withintarget", "totalconfirmed", "inmempool", "leftmempool"}));
}

TEST_F(FeesTest, PrioritisationInReferenceUnitsAndFeeAssets)
{
    const auto coins = Fund(1);
    const CMutableTransaction tx = Step(coins[0], 2000).first;
    const uint256 txid = CTransaction(tx).GetHash();
    // AddStoredDelta adds the stored sum to the variable it is given, so starting from 0 reads
    // that sum.
    auto stored = [&] {
        CAmount delta = 0;
        m_pool->AddStoredDelta(txid, delta);
        return delta;
    };
    EXPECT_TRUE(CallOk("prioritisetransaction", Params(txid.GetHex(), 0, 10000)).get_bool());
    // A null dummy counts as 0, and deltas add up instead of replacing each other: 10000 + 10000 =
    // 20000.
    EXPECT_TRUE(CallOk("prioritisetransaction", Params(txid.GetHex(), UniValue(), 10000)).get_bool());
    EXPECT_EQ(stored(), 20000);
    RpcOutcome out = Call("prioritisetransaction", Params(txid.GetHex(), 1, 5));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Priority is no longer supported, dummy argument to prioritisetransaction must be 0.");
    EXPECT_EQ(stored(), 20000);

    // Switch off: the fee asset is not even read.
    EXPECT_TRUE(CallOk("prioritisetransaction", Params(txid.GetHex(), 0, -5000, "no such asset")).get_bool());
    EXPECT_EQ(stored(), 15000);

    g_con_any_asset_fees = true;
    ExchangeRateMap::GetInstance().ReplaceAll({{Pegged(), 100000000}, {AssetOf(5), 200000000}});
    out = Call("prioritisetransaction", Params(txid.GetHex(), 0, 1, "no such asset"));
    EXPECT_EQ(out.code(), -4);
    EXPECT_EQ(out.message(), "Unknown label and invalid asset hex for fee: no such asset");
    // A second id starts without a delta, so the converted sums stay apart from the 15000 above.
    const uint256 other = uint256::ONE;
    auto stored_other = [&] {
        CAmount delta = 0;
        m_pool->AddStoredDelta(other, delta);
        return delta;
    };
    EXPECT_TRUE(CallOk("prioritisetransaction", Params(other.GetHex(), 0, 1000, AssetOf(5).GetHex())).get_bool());
    // At twice par, 1000 atoms are stored as 2000 reference units; the next -3000 become -6000,
    // which leaves -4000.
    EXPECT_EQ(stored_other(), 2000);
    // A negative delta in a fee asset stays negative.
    EXPECT_TRUE(CallOk("prioritisetransaction", Params(other.GetHex(), 0, -3000, AssetOf(5).GetHex())).get_bool());
    EXPECT_EQ(stored_other(), -4000);
    // An asset without a row values every delta at 0.
    EXPECT_TRUE(CallOk("prioritisetransaction", Params(other.GetHex(), 0, 1000, AssetOf(6).GetHex())).get_bool());
    EXPECT_EQ(stored_other(), -4000);

    out = Call("prioritisetransaction", Params("abc", 0, 1));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "txid must be of length 64 (not 3, for 'abc')");
    EXPECT_EQ(Call("prioritisetransaction", Params(txid.GetHex(), 0, 1.5)).code(), -1);
}

TEST_F(FeesTest, NetworkRateWindow)
{
    // Blocks one minute apart: the default window spans the whole chain.
    for (int i = 0; i < 5; ++i) ConnectNext(0);
    ASSERT_EQ(Height(), 8);
    const UniValue rate = CallOk("getnetworkhashps");
    EXPECT_GT(rate.get_real(), 0);
    // Windows beyond the chain and heights out of range fall back.
    EXPECT_EQ(CallOk("getnetworkhashps", Params(1000000)).write(), CallOk("getnetworkhashps", Params(8)).write());
    EXPECT_EQ(CallOk("getnetworkhashps", Params(120, 5000)).write(), rate.write());
    EXPECT_EQ(CallOk("getnetworkhashps", Params(120, -3)).write(), rate.write());
    EXPECT_EQ(CallOk("getnetworkhashps", Params(0)).write(), CallOk("getnetworkhashps", Params(-7)).write());
    EXPECT_EQ(CallOk("getnetworkhashps", Params(-1)).write(), CallOk("getnetworkhashps", Params(-7)).write());
    EXPECT_EQ(CallOk("getnetworkhashps", Params(120, 0)).write(), "0");
}

TEST(NetworkHashRate, WindowSinceTheLastDifficultyChange)
{
    // A chain of 4036 entries, one minute apart, work 1 each: at tip 4035
    // with an interval of 2016 the window holds L = 4035 mod 2016 + 1 = 4.
    SelectParams("regtest");
    // Without arguments Params is the chain parameters' function, since a plain function wins over
    // the fixture's JSON template on an equal match.
    const Consensus::Params& consensus = Params().GetConsensus();
    ASSERT_EQ(consensus.pow_target_timespan / consensus.pow_target_spacing, 2016);
    std::vector<std::unique_ptr<CBlockIndex>> entries;
    // Sized up front because the entries keep pointers into it, which growth would invalidate.
    // Entries and hashes are declared before the chain and so outlive it.
    std::vector<uint256> hashes(4036);
    CChain chain;
    for (int h = 0; h < 4036; ++h) {
        auto entry = std::make_unique<CBlockIndex>();
        entry->nHeight = h;
        entry->nTime = uint32_t(1'600'000'000 + 60 * h);
        // Cumulative work is h + 1, so a span of n blocks gains n.
        entry->nChainWork = arith_uint256(uint64_t(h + 1));
        entry->pprev = h ? entries.back().get() : nullptr;
        hashes[size_t(h)] = uint256S(std::to_string(h + 1));
        entry->phashBlock = &hashes[size_t(h)];
        entries.push_back(std::move(entry));
    }
    chain.SetTip(entries.back().get());
    ChainLock lock(g_chain_lock);
    // The rate is the work gained over the window divided by its time: 4 / 240 seconds, or 1/60.
    EXPECT_DOUBLE_EQ(GetNetworkHashPerSecond(-1, -1, chain).get_real(), 4.0 / (4 * 60));
    EXPECT_DOUBLE_EQ(GetNetworkHashPerSecond(120, -1, chain).get_real(), 120.0 / (120 * 60));
    EXPECT_DOUBLE_EQ(GetNetworkHashPerSecond(10, 100, chain).get_real(), 10.0 / 600);
    EXPECT_EQ(GetNetworkHashPerSecond(10, 0, chain).write(), "0");
}

} // namespace
