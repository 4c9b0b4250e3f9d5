// sendrawtransaction through the command table over a real chain state,
// mempool and event bus: submission and relay, the repeated submission,
// the fee ceiling (default, given as number or text, 0 for none, equal
// passes), and every refusal with its code and text, the pool unchanged.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <core_io.h>
#include <rpc/rawtransaction.h>
#include <rpc/server.h>

#include <gtest/gtest.h>

namespace {

class SendRawTransactionTest : public RawTxCommandFixture
{
protected:
    RpcOutcome Send(const UniValue& params, node::NodeContext* context) { return CallWith("sendrawtransaction", params, context); }
    RpcOutcome SendHex(const std::string& hex, const UniValue& rate = NullUniValue)
    {
        UniValue params(UniValue::VARR);
        params.push_back(hex);
        if (!rate.isNull()) params.push_back(rate);
        return Send(params, &m_node);
    }
    static std::string Hex(const CMutableTransaction& mtx) { return TransactionToHex(CTransaction(mtx)); }

    /** A spend of coin whose fee is per_vbyte times its virtual size plus
     *  extra. */
    CMutableTransaction SpendAtRate(const p2wpkh_spends::Funded& coin, int64_t per_vbyte, int64_t extra)
    {
        const CAmount value = coin.out.nValue.GetAmount();
        return Tune([&](int64_t fee) { return Spend({coin}, {Pay(value - fee)}); },
                    [&](const CMutableTransaction& mtx) { return (value - mtx.vout[0].nValue.GetAmount()) - per_vbyte * VSize(mtx); },
                    extra, 100 * per_vbyte);
    }
};

} // namespace

TEST_F(SendRawTransactionTest, SubmitsRelaysAndAnswersTheSameTwice)
{
    const auto coins = Fund(1);
    const CMutableTransaction mtx = Spend({coins[0]}, {Pay(90'000)});
    const std::string txid = CTransaction(mtx).GetHash().GetHex();

    const RpcOutcome first = SendHex(Hex(mtx));
    ASSERT_TRUE(first.ok()) << first.error.write();
    EXPECT_EQ(first.result.get_str(), txid);
    EXPECT_TRUE(InPool(mtx));
    ASSERT_EQ(Relayed().size(), 1u);
    EXPECT_EQ(Relayed()[0].first.GetHex(), txid);

    // Again: the same id, nothing submitted twice, announced again.
    const RpcOutcome second = SendHex(Hex(mtx), 0);
    ASSERT_TRUE(second.ok()) << second.error.write();
    EXPECT_EQ(second.result.get_str(), txid);
    EXPECT_EQ(m_pool->size(), 1u);
    EXPECT_EQ(Relayed().size(), 2u);
}

TEST_F(SendRawTransactionTest, FeeCeiling)
{
    const std::string too_high = "Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)";
    // 50 units per virtual byte is 0.0005 per kvB: a fee of exactly the
    // ceiling passes, one unit more does not.
    const auto coins = Fund(2);
    const CMutableTransaction equal = SpendAtRate(coins[0], 50, 0);
    const CMutableTransaction above = SpendAtRate(coins[1], 50, 1);
    RpcOutcome out = SendHex(Hex(above), "0.0005");
    EXPECT_EQ(out.code(), -25);
    EXPECT_EQ(out.message(), too_high);
    EXPECT_FALSE(InPool(above));
    out = SendHex(Hex(equal), 0.0005);
    EXPECT_TRUE(out.ok()) << out.error.write();

    // The default ceiling (0.10 per kvB) refuses a fee of four coins'
    // hundredths on a small transaction; 0, as number or text, sets none.
    const auto big = Fund(3, 5'000'000);
    const CMutableTransaction lavish0 = Spend({big[0]}, {Pay(1'000'000)});
    const CMutableTransaction lavish1 = Spend({big[1]}, {Pay(1'000'000)});
    const CMutableTransaction lavish2 = Spend({big[2]}, {Pay(1'000'000)});
    out = SendHex(Hex(lavish0));
    EXPECT_EQ(out.code(), -25);
    EXPECT_EQ(out.message(), too_high);
    out = SendHex(Hex(lavish0), UniValue(UniValue::VNULL));
    EXPECT_EQ(out.code(), -25);
    EXPECT_TRUE(SendHex(Hex(lavish1), 0).ok());
    EXPECT_TRUE(SendHex(Hex(lavish2), "0").ok());
    EXPECT_TRUE(InPool(equal) && InPool(lavish1) && InPool(lavish2));
}

TEST_F(SendRawTransactionTest, RefusalsWithTheirCodesAndTexts)
{
    const auto coins = Fund(2);
    const std::string good = Hex(Spend({coins[0]}, {Pay(90'000)}));

    CMutableTransaction orphan = Spend({coins[1]}, {Pay(90'000)});
    orphan.vin[0].prevout.n = 9;

    const CBlock block = MakeBlock(nullptr, {});
    Connect(block);

    struct Case {
        UniValue params;
        int code;
        std::string message; // a prefix
    };
    auto params = [](UniValue a, UniValue b = UniValue(UniValue::VNULL), bool two = false) {
        UniValue list(UniValue::VARR);
        list.push_back(a);
        if (two) list.push_back(b);
        return list;
    };
    const Case cases[] = {
        {params(UniValue(UniValue::VNULL)), -3, "Expected type string, got null"},
        {params(5), -3, "Expected type string, got number"},
        {params("zz"), -22, "TX decode failed. Make sure the tx has at least one input."},
        {params(good.substr(1)), -22, "TX decode failed. Make sure the tx has at least one input."},
        {params(good + "00"), -22, "TX decode failed. Make sure the tx has at least one input."},
        {params(good, "abc", true), -3, "Invalid amount"},
        {params(good, true, true), -3, "Amount is not a number or string"},
        {params(good, -1, true), -3, "Amount out of range"},
        {params(good, "0.000000001", true), -3, "Invalid amount"},
        {params(Hex(orphan)), -25, "bad-txns-inputs-missingorspent"},
        {params(TransactionToHex(*block.vtx[0])), -27, "Transaction already in block chain"},
        {params(Hex(Spend({coins[1]}, {Pay(100'000)}))), -26, ""},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Send(c.params, &m_node);
        EXPECT_EQ(out.code(), c.code) << (&c - cases) << " " << c.params.write().substr(0, 60) << " " << out.error.write();
        if (!out.ok()) { EXPECT_EQ(out.message().rfind(c.message, 0), 0u) << out.message(); }
    }
    EXPECT_EQ(m_pool->size(), 0u);
    EXPECT_TRUE(Relayed().empty());

    const RpcOutcome no_node = Send(params(good), nullptr);
    EXPECT_EQ(no_node.code(), -32603);
    EXPECT_EQ(no_node.message(), "Node context not found");
}

namespace {
/** The confidential layout, where outputs carry a nonce on the wire. */
class ConfidentialSendRawTransactionTest : public SendRawTransactionTest
{
protected:
    ConfidentialSendRawTransactionTest() { m_confidential = true; }
};
} // namespace

TEST_F(ConfidentialSendRawTransactionTest, NonceBesideAnExplicitAmountIsRefusedFirst)
{
    const auto coins = Fund(2);
    CMutableTransaction nonce = Spend({coins[0]}, {Pay(90'000)});
    nonce.vout[0].nNonce.vchCommitment.assign(33, 0x11);
    nonce.vout[0].nNonce.vchCommitment[0] = 0x02;
    // Before any fee or pool check, also with no fee ceiling.
    const RpcOutcome out = SendHex(Hex(nonce), 0);
    EXPECT_EQ(out.code(), -25);
    EXPECT_EQ(out.message(), "Transaction output has nonce, but is not blinded. Did you forget to call blindrawtransaction, or rawblindrawtransaction?");
    EXPECT_EQ(m_pool->size(), 0u);

    // In this layout the fee is an explicit output of its own.
    const CMutableTransaction plain = Spend({coins[1]}, {Pay(90'000), Raw(10'000, CScript(), Pegged())});
    const RpcOutcome ok = SendHex(Hex(plain));
    EXPECT_TRUE(ok.ok()) << ok.error.write();
    EXPECT_TRUE(InPool(plain));
}

TEST_F(SendRawTransactionTest, HelpShowsTheDefaultCeiling)
{
    JSONRPCRequest request;
    const std::string help = m_table.help("sendrawtransaction", request);
    EXPECT_EQ(help.substr(0, help.find('\n')), "sendrawtransaction \"hexstring\" ( maxfeerate )");
    EXPECT_NE(help.find("Submit a raw transaction (serialized, hex-encoded) to local node and network."), std::string::npos);
    EXPECT_NE(help.find("default=\"0.10\""), std::string::npos) << help;
    EXPECT_NE(help.find("expressed in ZOR/kvB."), std::string::npos) << help;
    EXPECT_NE(help.find("Related RPCs: createrawtransaction, signrawtransactionwithkey"), std::string::npos);
}
