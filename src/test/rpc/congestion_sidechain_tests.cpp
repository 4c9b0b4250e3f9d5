// getmempoolcongestion over a real pool of a stake node, and
// getsidechaininfo over the selected chain's parameters.
#include <test/rpc/pos_rpc_fixture.h>

#include <assets/asset_directory.h>
#include <assets/exchange_rates.h>
#include <chainparams.h>
#include <core_io.h>
#include <fedpegscript.h>
#include <policy/policy.h>
#include <txmempool.h>
#include <util/strencodings.h>

namespace {

class CongestionRpcTest : public PosRpcNodeTest
{
protected:
    // Keeps the base options and changes the number of coins. Submit takes one coin per call and a
    // test here makes at most three calls, so six are enough.
    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options = PosRpcNodeTest::NodeOptions();
        options.coins = 6;
        return options;
    }
    void TearDown() override
    {
        // The asset directory is shared by the whole process; without this the usdx label would
        // still resolve in later tests.
        ClearAssetDirectory();
        PosRpcNodeTest::TearDown();
    }
    /** A pool spend paying fee; its virtual size. */
    uint64_t Submit(CAmount fee)
    {
        // A coin of its own for each spend keeps the transactions independent, so each is ranked
        // by its own fee rate and not by that of a package.
        const auto coin = m_node->TakeCoins(1);
        const CMutableTransaction tx = m_node->Step(coin[0], fee).first;
        EXPECT_EQ(m_node->Submit(tx).m_result_type, MempoolAcceptResult::ResultType::ACCEPTED);
        // Held until the return, since mapTx is read through an iterator into the live pool.
        std::lock_guard lock(m_node->Pool().m_pool_lock);
        return uint64_t(m_node->Pool().mapTx.find(CTransaction(tx).GetHash())->GetDiscountTxSize());
    }
};

TEST_F(CongestionRpcTest, EmptyPoolIsTheFloor)
{
    const UniValue r = CallOk("getmempoolcongestion");
    EXPECT_EQ(KeysOf(r), (std::vector<std::string>{"size", "bytes", "backlog_blocks", "next_block_txs", "next_block_weight", "next_block_full",
                                                  "next_block_min_feerate", "next_block_min_atoms_per_kvb", "mempoolminfee", "minrelaytxfee",
                                                  "incrementalrelayfee"}));
    EXPECT_EQ(r["size"].getInt<int>(), 0);
    EXPECT_EQ(r["backlog_blocks"].get_real(), 0.0);
    EXPECT_FALSE(r["next_block_full"].get_bool());
    // With nothing waiting, any transaction at the pool's minimum gets in. Comparing the written
    // JSON checks the formatting of both amounts as well.
    EXPECT_EQ(r["next_block_min_feerate"].write(), r["mempoolminfee"].write());
    EXPECT_EQ(r["minrelaytxfee"].write(), AmountToJson(g_min_relay_fee.GetFee(1000)).write());
    EXPECT_EQ(r["next_block_min_atoms_per_kvb"].getInt<int64_t>(), g_min_relay_fee.GetFee(1000));
}

TEST_F(CongestionRpcTest, AFullBlockSetsTheRateOfItsLastEntry)
{
    // Spends of the same shape with falling fees, so the first pays the highest rate and is chosen
    // first for the next block.
    const uint64_t v1 = Submit(40000);
    const uint64_t v2 = Submit(20000);
    const uint64_t v3 = Submit(10000);
    // Room for exactly the first entry besides the coinbase reserve.
    m_setup->SetArg("-blockmaxweight", std::to_string(4000 + 4 * v1 + 4 * v2 / 2));
    const UniValue r = CallOk("getmempoolcongestion");
    EXPECT_EQ(r["size"].getInt<int>(), 3);
    EXPECT_TRUE(r["next_block_full"].get_bool());
    // The limit leaves 2 * v2 after the reserve of 4000 and the first entry, half of the 4 * v2
    // the second needs. With sizes of 200 that is 5200 - 4000 - 800 = 400 against 800.
    EXPECT_EQ(r["next_block_txs"].getInt<int>(), 1);
    // The coinbase reserve counts against the limit but is not part of the reported weight.
    EXPECT_EQ(r["next_block_weight"].getInt<uint64_t>(), 4 * v1);
    // Atoms per 1000 virtual bytes, cut to a whole number: a size of 200 gives 200000. The relay
    // minimum replaces it when that is higher.
    const int64_t rate = int64_t(40000.0 * 1000 / double(v1));
    EXPECT_EQ(r["next_block_min_atoms_per_kvb"].getInt<int64_t>(), std::max(rate, g_min_relay_fee.GetFee(1000)));
    // All waiting weight over the whole limit, reserve included. Sizes of 200 give 2400 / 5200,
    // about 0.46, so the backlog can be under one block although the next block counts as full.
    EXPECT_DOUBLE_EQ(r["backlog_blocks"].get_real(), double(4 * (v1 + v2 + v3)) / double(4000 + 4 * v1 + 4 * v2 / 2));

    // Everything fits: the floor, not the cheapest entry's rate.
    m_setup->SetArg("-blockmaxweight", "3996000");
    const UniValue roomy = CallOk("getmempoolcongestion");
    EXPECT_FALSE(roomy["next_block_full"].get_bool());
    EXPECT_EQ(roomy["next_block_txs"].getInt<int>(), 3);
    EXPECT_EQ(roomy["next_block_min_feerate"].write(), roomy["mempoolminfee"].write());
    EXPECT_LT(roomy["backlog_blocks"].get_real(), 1.0);
}

TEST_F(CongestionRpcTest, RatesInAFeeAsset)
{
    uint256 id;
    id.begin()[0] = 0x77;
    const CAsset other(id);
    // Gives the asset a label but no exchange rate, so the lookup by name succeeds while the asset
    // is still not accepted for fees.
    g_asset_directory.Add(other, AssetMetadata{"usdx", 8, 0, 0});
    const UniValue pegged = CallOk("getmempoolcongestion", Params(m_node->Pegged().GetHex()));
    EXPECT_EQ(pegged["asset"].get_str(), m_node->Pegged().GetHex());
    EXPECT_TRUE(pegged["accepted"].get_bool());
    // The pegged asset converts one to one, so both rates are the same number.
    EXPECT_EQ(pegged["next_block_min_asset_atoms_per_kvb"].getInt<int64_t>(), pegged["next_block_min_atoms_per_kvb"].getInt<int64_t>());
    const UniValue unrated = CallOk("getmempoolcongestion", Params("usdx"));
    EXPECT_EQ(unrated["asset"].get_str(), other.GetHex());
    EXPECT_FALSE(unrated["accepted"].get_bool());
    // Without a rate the converted amounts are left out; a zero could be read as free relay.
    EXPECT_FALSE(unrated.exists("next_block_min_asset_atoms_per_kvb"));
    EXPECT_FALSE(unrated.exists("mempoolminfee_asset_atoms_per_kvb"));
    // One is neither a known label nor hex, the other has the full length of an asset id in hex.
    // Both end in the same error, which repeats the input.
    for (const std::string& bad : {std::string("nope"), std::string(64, '0')}) {
        const RpcOutcome out = Call("getmempoolcongestion", Params(bad));
        EXPECT_EQ(out.code(), -5);
        EXPECT_EQ(out.message(), "Unknown label and invalid asset hex: " + bad);
    }
}

TEST_F(PosRpcNodeTest, SidechainInfoReportsThePegParameters)
{
    const UniValue r = CallOk("getsidechaininfo");
    // Params() without arguments is the selected chain's parameters; Params(value) in the calls
    // above builds a parameter array.
    const Consensus::Params& consensus = Params().GetConsensus();
    std::vector<std::string> keys{"fedpegscript", "current_fedpeg_programs", "current_fedpegscripts", "pegged_asset", "min_peg_diff",
                                  "parent_blockhash", "parent_chain_has_pow", "enforce_pak", "pegin_confirmation_depth"};
    // The three signed-parent keys appear, at the end and in this order, when the parent chain has
    // a block-signing script. parent_chain_has_pow below is the opposite of the same condition.
    if (!consensus.parent_chain_signblockscript.empty()) {
        for (const char* k : {"parent_chain_signblockscript_asm", "parent_chain_signblockscript_hex", "parent_pegged_asset"}) keys.push_back(k);
    }
    EXPECT_EQ(KeysOf(r), keys);
    EXPECT_EQ(r["fedpegscript"].get_str(), ToHexString(std::span<const uint8_t>(consensus.fedpeg_script.data(), consensus.fedpeg_script.size())));
    EXPECT_EQ(r["pegged_asset"].get_str(), consensus.pegged_asset.GetHex());
    EXPECT_EQ(r["min_peg_diff"].get_str(), consensus.parent_chain_pow_limit.GetHex());
    EXPECT_EQ(r["parent_blockhash"].get_str(), Params().ParentGenesisBlockHash().GetHex());
    EXPECT_EQ(r["parent_chain_has_pow"].get_bool(), consensus.parent_chain_signblockscript.empty());
    EXPECT_EQ(r["pegin_confirmation_depth"].getInt<int64_t>(), int64_t{consensus.pegin_min_depth});
    // Stops the test on a mismatch, because the loop below reads both arrays with one index.
    ASSERT_EQ(r["current_fedpeg_programs"].size(), r["current_fedpegscripts"].size());
    FedpegScriptList expected;
    {
        // The tip must be read under the chain lock. The scope ends before the comparisons, which
        // work on the copied list.
        ChainLock lock(g_chain_lock);
        expected = GetValidFedpegScripts(m_node->Chainman().ActiveTip(), consensus, true);
    }
    ASSERT_EQ(r["current_fedpegscripts"].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Each expected pair holds the program first and the script second; the command splits
        // them into two arrays that must keep the same order.
        EXPECT_EQ(r["current_fedpeg_programs"][i].get_str(), ToHexString(std::span<const uint8_t>(expected[i].first.data(), expected[i].first.size())));
        EXPECT_EQ(r["current_fedpegscripts"][i].get_str(), ToHexString(std::span<const uint8_t>(expected[i].second.data(), expected[i].second.size())));
    }
}

} // namespace
