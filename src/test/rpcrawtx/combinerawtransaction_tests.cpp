// combinerawtransaction through the command table: two copies each signed
// for one input merge into a complete spend the pool takes; the error
// table.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <key_io.h>

#include <gtest/gtest.h>

namespace {

// Checks combinerawtransaction on hex copies made by other commands. SignWith turns one
// transaction and one key into a partly signed copy, and List builds the nested arrays a call
// takes: the outermost is the parameter list, the next the array of copies. The constructor picks
// the confidential layout, so the flag is already set when SetUp runs.
class CombineRawTransactionTest : public RawTxCommandFixture
{
protected:
    CombineRawTransactionTest() { m_confidential = true; }

    // Passes a single key and expects complete to be false, so it fits only transactions where at
    // least one input needs another key.
    std::string SignWith(const CMutableTransaction& mtx, const CKey& key)
    {
        UniValue keys(UniValue::VARR);
        keys.push_back(EncodeSecret(key));
        UniValue params(UniValue::VARR);
        params.push_back(TransactionToHex(CTransaction(mtx)));
        params.push_back(keys);
        const RpcOutcome out = Call("signrawtransactionwithkey", params);
        EXPECT_TRUE(out.ok()) << out.error.write();
        EXPECT_FALSE(out.result["complete"].get_bool());
        return out.ok() ? out.result["hex"].get_str() : "";
    }
    static UniValue List(const std::vector<UniValue>& items)
    {
        UniValue list(UniValue::VARR);
        for (const auto& i : items) list.push_back(i);
        return list;
    }
};

} // namespace

TEST_F(CombineRawTransactionTest, MergesSignaturesFromEachCopy)
{
    const auto coins = Fund(2);
    // The outputs total 200'000 for two coins, against 100'000 for the one coin in Refusals. The
    // empty script makes the second output the fee.
    CMutableTransaction mtx = Spend(coins, {Pay(190'000), Raw(10'000, CScript(), Pegged())});
    // Drops any input witnesses already present, so that those in the copies come from the
    // SignWith calls.
    mtx.witness.vtxinwit.clear();
    const std::string first = SignWith(mtx, coins[0].key);
    // Signed from mtx again and not from first, so neither copy holds both signatures.
    const std::string second = SignWith(mtx, coins[1].key);

    const RpcOutcome out = Call("combinerawtransaction", List({List({first, second})}));
    ASSERT_TRUE(out.ok()) << out.error.write();
    const RpcOutcome accepted = Call("testmempoolaccept", List({List({out.result})}));
    ASSERT_TRUE(accepted.ok()) << accepted.error.write();
    EXPECT_TRUE(accepted.result[0]["allowed"].get_bool()) << accepted.result.write();

    // One copy alone stays what it was.
    const RpcOutcome alone = Call("combinerawtransaction", List({List({first})}));
    ASSERT_TRUE(alone.ok()) << alone.error.write();
    // A signature still missing is no error: the hex comes back unchanged.
    EXPECT_EQ(alone.result.get_str(), first);
}

TEST_F(CombineRawTransactionTest, Refusals)
{
    const auto coins = Fund(1);
    CMutableTransaction mtx = Spend(coins, {Pay(90'000), Raw(10'000, CScript(), Pegged())});
    const std::string good = TransactionToHex(CTransaction(mtx));
    // The hex still decodes with this index, so the call gets as far as looking for the coin and
    // fails there with -25.
    mtx.vin[0].prevout.n = 5;
    const std::string unknown = TransactionToHex(CTransaction(mtx));
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // Positions in the decode message count from 0: good is tx 0, so "zz" is reported as tx 1.
    const Case cases[] = {
        {List({"x"}), -1, "JSON value is not an array as expected"},
        {List({List({})}), -22, "Missing transactions"},
        {List({List({5})}), -1, "JSON value is not a string as expected"},
        {List({List({good, "zz"})}), -22, "TX decode failed for tx 1. Make sure the tx has at least one input."},
        {List({List({unknown})}), -25, "Input not found or already spent"},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call("combinerawtransaction", c.params);
        EXPECT_EQ(out.code(), c.code) << c.params.write().substr(0, 80);
        EXPECT_EQ(out.message(), c.message);
    }
    // A node context without a mempool gives -33, whatever the transaction; good is used so that
    // the argument itself is not at fault.
    node::NodeContext empty;
    const RpcOutcome no_pool = CallWith("combinerawtransaction", List({List({good})}), &empty);
    EXPECT_EQ(no_pool.code(), -33);
}
