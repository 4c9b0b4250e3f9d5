// testmempoolaccept through the command table over a real chain state and
// mempool: single and package tests (the pool never changes), the fee
// ceiling with its early exit, fees in another asset counted at their
// exchange rate, missing inputs, package refusals, and the error table.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <assets/exchange_rates.h>
#include <chainparams_globals.h>

#include <gtest/gtest.h>

namespace {

// Runs testmempoolaccept against coins that Fund has put on the chain, so a test funds first and
// then spends. Paying turns a coin into a transaction with a chosen fee, Test wraps the hex of one
// or more such transactions into the command's arguments, and the tests read the entry reported
// for each. Since testing leaves the pool empty, the same coin and transaction can be tried again
// and again with different ceilings. The test for fees in another asset also changes a
// process-wide flag and the shared exchange rate table, and puts both back at its end.
class TestMempoolAcceptTest : public RawTxCommandFixture
{
protected:
    // Set in the constructor because gtest runs SetUp only after construction, so the flag already
    // holds for any setup the base fixture does there.
    TestMempoolAcceptTest() { m_confidential = true; }

    static std::string Hex(const CMutableTransaction& mtx) { return TransactionToHex(CTransaction(mtx)); }
    /** A spend of coin into one output and an explicit fee output. */
    CMutableTransaction Paying(const p2wpkh_spends::Funded& coin, CAmount fee, std::optional<CAsset> asset = std::nullopt)
    {
        // Without an asset, both outputs are in the pegged asset.
        const CAsset paid = asset.value_or(Pegged());
        // Payment and fee share one asset and add up to the coin, so the transaction balances:
        // 5'000'000 with a fee of 5'000 gives outputs of 4'995'000 and 5'000. The empty script is
        // what marks the second output as the fee.
        return Spend({coin}, {Pay(coin.out.nValue.GetAmount() - fee, paid), Raw(fee, CScript(), paid)});
    }
    RpcOutcome Test(const std::vector<CMutableTransaction>& txs, const UniValue& rate = UniValue())
    {
        UniValue list(UniValue::VARR);
        for (const auto& tx : txs) list.push_back(Hex(tx));
        UniValue params(UniValue::VARR);
        params.push_back(list);
        // A null rate is left out of the call, so the command falls back on its own default
        // ceiling.
        if (!rate.isNull()) params.push_back(rate);
        return Call("testmempoolaccept", params);
    }
};

} // namespace

TEST_F(TestMempoolAcceptTest, SingleTransactionAndTheCeiling)
{
    // The first coin serves the ordinary fee and the ceiling sweep, the second the lavish fee.
    const auto coins = Fund(2, 5'000'000);
    const CMutableTransaction tx = Paying(coins[0], 5'000);
    RpcOutcome out = Test({tx});
    ASSERT_TRUE(out.ok()) << out.error.write();
    ASSERT_EQ(out.result.size(), 1u);
    const UniValue& entry = out.result[0];
    EXPECT_EQ(entry.getKeys(), (std::vector<std::string>{"txid", "wtxid", "allowed", "vsize", "fees"}));
    EXPECT_EQ(entry["txid"].get_str(), CTransaction(tx).GetHash().GetHex());
    EXPECT_EQ(entry["wtxid"].get_str(), CTransaction(tx).GetFullHash().GetHex());
    EXPECT_TRUE(entry["allowed"].get_bool());
    const int64_t vsize = entry["vsize"].getInt<int64_t>();
    EXPECT_EQ(vsize, VSize(tx));
    // A fee in the policy asset has the base amount alone, without asset or value keys; 5'000
    // units are 0.00005000.
    EXPECT_EQ(entry["fees"].write(), "{\"base\":0.00005000}");
    EXPECT_EQ(m_pool->size(), 0u);

    // The ceiling around the fee's own rate: a cap equal to the fee passes,
    // one unit less does not.
    const CAmount own_rate = 5'000 * 1000 / vsize;
    bool passed = false, refused = false;
    for (CAmount rate = own_rate - 20; rate <= own_rate + 20; ++rate) {
        // The expectation rests on the cap in whole units and not on the rate, because
        // neighbouring rates can round to the same cap. At 200 vbytes the sweep runs from 24'980,
        // a cap of 4'996, to 25'020, a cap of 5'004.
        const CAmount cap = CFeeRate(rate).GetFee(static_cast<uint32_t>(vsize));
        out = Test({tx}, AmountToJson(rate));
        ASSERT_TRUE(out.ok()) << out.error.write();
        EXPECT_EQ(out.result[0]["allowed"].get_bool(), cap >= 5'000) << rate << " " << cap;
        if (cap >= 5'000) passed = true; else refused = true;
        if (cap < 5'000) { EXPECT_EQ(out.result[0]["reject-reason"].get_str(), "max-fee-exceeded"); }
        if (cap == 5'000) { EXPECT_TRUE(out.result[0]["allowed"].get_bool()); }
    }
    // Guards the sweep itself: had it stayed on one side of the fee, the checks in the loop would
    // have shown nothing about the boundary.
    EXPECT_TRUE(passed && refused);
    // 0 switches the ceiling off; the default 0.10 per kvB refuses a lavish fee.
    const CMutableTransaction lavish = Paying(coins[1], 4'000'000);
    // At 0.10 per kvB the cap is 10'000 units per vbyte, so a fee of 4'000'000 stays above it for
    // any transaction below 400 vbytes.
    EXPECT_FALSE(Test({lavish}).result[0]["allowed"].get_bool());
    EXPECT_TRUE(Test({lavish}, 0).result[0]["allowed"].get_bool());
    EXPECT_TRUE(Test({lavish}, "0").result[0]["allowed"].get_bool());

    // Spending nothing that exists.
    CMutableTransaction orphan = Paying(coins[0], 5'000);
    // The id still names the funding transaction; only the output index is moved to one that
    // cannot be found.
    orphan.vin[0].prevout.n = 7;
    out = Test({orphan});
    // A refused entry has a reason in place of vsize and fees.
    EXPECT_EQ(out.result[0].getKeys(), (std::vector<std::string>{"txid", "wtxid", "allowed", "reject-reason"}));
    EXPECT_EQ(out.result[0]["reject-reason"].get_str(), "missing-inputs");
    EXPECT_EQ(m_pool->size(), 0u);
}

TEST_F(TestMempoolAcceptTest, Packages)
{
    const auto coins = Fund(1, 1'000'000);
    const CMutableTransaction parent = Paying(coins[0], 5'000);
    // The child spends an output that is in neither the chain nor the pool, so it can pass only
    // when judged together with its parent.
    const CMutableTransaction child = Paying(OutputOf(parent, 0, m_last_key), 5'000);
    RpcOutcome out = Test({parent, child});
    ASSERT_TRUE(out.ok()) << out.error.write();
    ASSERT_EQ(out.result.size(), 2u);
    EXPECT_TRUE(out.result[0]["allowed"].get_bool()) << out.result.write();
    EXPECT_TRUE(out.result[1]["allowed"].get_bool()) << out.result.write();
    EXPECT_EQ(m_pool->size(), 0u);

    // With the child first, the call itself still succeeds. The refusal is written into both
    // entries, and neither gets an allowed key, since no transaction was judged alone.
    out = Test({child, parent});
    ASSERT_TRUE(out.ok()) << out.error.write();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out.result[i]["package-error"].get_str(), "package-not-sorted") << out.result.write();
        EXPECT_FALSE(out.result[i].exists("allowed"));
    }
    // The first over the ceiling stops the rest being reported.
    out = Test({parent, child}, AmountToJson(1));
    EXPECT_EQ(out.result[0]["reject-reason"].get_str(), "max-fee-exceeded") << out.result.write();
    EXPECT_FALSE(out.result[1].exists("allowed")) << out.result.write();
}

TEST_F(TestMempoolAcceptTest, FeeInAnotherAssetCountsAtItsRate)
{
    const CAsset other(uint256S("cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"));
    // The flag is shared by the whole process, so its value is kept for restoring.
    const bool saved = g_con_any_asset_fees;
    g_con_any_asset_fees = true;
    // 100'000'000 stands for one to one, so 200'000'000 counts each unit of the other asset as two
    // of the policy asset.
    ExchangeRateMap::GetInstance().ReplaceAll({{g_policy_asset, 100'000'000}, {other, 200'000'000}});
    const auto coins = Fund(1, 1'000'000, other);
    const CMutableTransaction tx = Paying(coins[0], 10'000, other);
    RpcOutcome out = Test({tx});
    ASSERT_TRUE(out.ok()) << out.error.write();
    const UniValue& entry = out.result[0];
    EXPECT_TRUE(entry["allowed"].get_bool()) << out.result.write();
    // base stays in units of the fee's own asset, while value is what it counts for: 10'000 *
    // 200'000'000 / 100'000'000 = 20'000.
    EXPECT_EQ(entry["fees"].getKeys(), (std::vector<std::string>{"base", "asset", "value"}));
    EXPECT_EQ(entry["fees"]["base"].getValStr(), "0.00010000");
    EXPECT_EQ(entry["fees"]["asset"].get_str(), other.GetHex());
    EXPECT_EQ(entry["fees"]["value"].getValStr(), "0.00020000");
    // A cap between the amount and its doubled value refuses it.
    const int64_t vsize = entry["vsize"].getInt<int64_t>();
    // The cap comes to about 15'000. The bare amount of 10'000 would pass under it, so a refusal
    // proves that the value of 20'000 is what gets compared.
    const CAmount rate = 15'000 * 1000 / vsize;
    out = Test({tx}, AmountToJson(rate));
    EXPECT_EQ(out.result[0]["reject-reason"].get_str(), "max-fee-exceeded") << out.result.write();

    // sendrawtransaction counts it the same way.
    UniValue params(UniValue::VARR);
    params.push_back(Hex(tx));
    params.push_back(AmountToJson(rate));
    const RpcOutcome sent = Call("sendrawtransaction", params);
    // Here the refusal is an error of the call, not an entry in a result.
    EXPECT_EQ(sent.code(), -25);
    EXPECT_EQ(sent.message(), "Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)");
    EXPECT_EQ(m_pool->size(), 0u);

    ExchangeRateMap::GetInstance().ResetToPolicyAsset();
    g_con_any_asset_fees = saved;
}

TEST_F(TestMempoolAcceptTest, Refusals)
{
    const auto coins = Fund(1);
    const std::string good = Hex(Paying(coins[0], 5'000));
    // Used at two levels: the outer list is the command's arguments, the inner one its array of
    // transactions.
    auto list = [](std::vector<UniValue> entries) {
        UniValue array(UniValue::VARR);
        for (auto& e : entries) array.push_back(e);
        return array;
    };
    // One more than the limit of 25. The expected message is about the count, not about the
    // repeated transaction.
    std::vector<UniValue> many(26, UniValue(good));
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // In the last row, dropping the first byte spoils the second transaction. The whole call fails
    // although the first one is good, and the message quotes the hex at fault.
    const Case cases[] = {
        {list({UniValue()}), -3, "Expected type array, got null"},
        {list({"x"}), -3, "Expected type array, got string"},
        {list({list({})}), -8, "Array must contain between 1 and 25 transactions."},
        {list({list(many)}), -8, "Array must contain between 1 and 25 transactions."},
        {list({list({good}), "abc"}), -3, "Invalid amount"},
        {list({list({good}), -1}), -3, "Amount out of range"},
        {list({list({5})}), -1, "JSON value is not a string as expected"},
        {list({list({"zz"})}), -22, "TX decode failed: zz Make sure the tx has at least one input."},
        {list({list({good, good.substr(2)})}), -22, "TX decode failed: " + good.substr(2) + " Make sure the tx has at least one input."},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call("testmempoolaccept", c.params);
        // Cut to 80 characters because the row with 26 transactions would flood the output.
        EXPECT_EQ(out.code(), c.code) << c.params.write().substr(0, 80);
        EXPECT_EQ(out.message(), c.message) << c.params.write().substr(0, 80);
    }
    const UniValue one = list({list({good})});
    // No node context at all and a context without a mempool are separate errors.
    EXPECT_EQ(CallWith("testmempoolaccept", one, nullptr).message(), "Node context not found");
    node::NodeContext empty;
    const RpcOutcome no_pool = CallWith("testmempoolaccept", one, &empty);
    EXPECT_EQ(no_pool.code(), -33);
    EXPECT_EQ(no_pool.message(), "Mempool disabled or instance not found");
    EXPECT_EQ(m_pool->size(), 0u);
}
