// Refusals of the spending path that only a failing request shows: the fee
// cap at creation (the one cap of the commands that never broadcast), coins
// on a used address left out of selection in an avoid-reuse wallet, and a
// locked wallet asked to sign a raw transaction.
#include <test/walletrpc/send_fixture.h>

#include <core_io.h>
#include <wallet/coincontrol.h>
#include <wallet/spend.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace wallet;
using namespace walletrpc_test;

namespace {

class SpendGuardTest : public PayeeSendRpcTest
{
protected:
    UniValue Obj(const std::string& json)
    {
        UniValue v;
        EXPECT_TRUE(v.read(json)) << json;
        return v;
    }

    /** An unfunded transaction paying amount to the payee (explicit). */
    std::string RawPayment(CAmount amount)
    {
        CMutableTransaction mtx;
        mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(amount), wallet_test::NewScript(*m_payee));
        return TransactionToHex(CTransaction(mtx));
    }

    bool Offered(const COutPoint& outpoint, bool avoid_reuse)
    {
        CCoinControl coin_control;
        coin_control.m_avoid_address_reuse = avoid_reuse;
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::vector<COutput> coins;
        AvailableCoins(*m_wallet, coins, &coin_control);
        return std::any_of(coins.begin(), coins.end(),
                           [&](const COutput& c) { return COutPoint(c.wtx->GetHash(), uint32_t(c.n)) == outpoint; });
    }
};

} // namespace

// The cap one unit below the fee a one-recipient funding needs refuses it,
// for both commands that fund without broadcasting; at the fee it passes.
TEST_F(SpendGuardTest, FundingAboveTheFeeCapIsRefusedAtCreation)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN));
    const UniValue outputs = Obj("[{\"" + NewAddress(*m_payee, false) + "\":1}]");
    struct Case {
        const char* method;
        UniValue params;
    };
    const std::vector<Case> cases{
        {"fundrawtransaction", Args(RawPayment(COIN), Obj("{\"fee_rate\":20}"))},
        {"walletcreatefundedpsbt", Args(UniValue(UniValue::VARR), outputs, 0, Obj("{\"fee_rate\":20}"))},
    };
    const CAmount default_cap = m_wallet->m_default_max_tx_fee;
    const auto set_cap = [&](CAmount cap) {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->m_default_max_tx_fee = cap;
    };
    for (const Case& c : cases) {
        set_cap(default_cap);
        const RpcOutcome uncapped = Call(c.method, c.params);
        ASSERT_TRUE(uncapped.ok()) << c.method << ": " << uncapped.message();
        const CAmount fee = AmountFromJson(uncapped.result["fee"]);
        ASSERT_GT(fee, 0) << c.method;

        set_cap(fee - 1);
        const RpcOutcome capped = Call(c.method, c.params);
        EXPECT_EQ(capped.code(), -4) << c.method;
        EXPECT_EQ(capped.message(), "Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)") << c.method;

        set_cap(fee);
        const RpcOutcome at_cap = Call(c.method, c.params);
        ASSERT_TRUE(at_cap.ok()) << c.method << ": " << at_cap.message();
        EXPECT_EQ(AmountFromJson(at_cap.result["fee"]), fee) << c.method;
    }
    set_cap(default_cap);
}

// Two coins on one address of an avoid-reuse wallet, one of them spent: the
// other is offered to selection only when address reuse is not avoided.
TEST_F(SpendGuardTest, AvoidReuseLeavesCoinsOfAUsedAddressOut)
{
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->SetWalletFlag(WALLET_FLAG_AVOID_REUSE);
    }
    const CScript script = wallet_test::NewScript(*m_wallet);
    const auto paid = m_node->Pay({{script, 2 * COIN}, {script, 3 * COIN}});
    ASSERT_TRUE(paid) << m_node->LastRefusal();
    m_node->Mine(wallet_test::ForeignScript());
    std::vector<COutPoint> outpoints;
    for (uint32_t n = 0; n < paid->vout.size(); ++n) {
        if (paid->vout[n].scriptPubKey == script) outpoints.emplace_back(paid->GetHash(), n);
    }
    ASSERT_EQ(outpoints.size(), 2u);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        ASSERT_NE(m_wallet->GetWalletTx(paid->GetHash()), nullptr);
    }
    EXPECT_TRUE(Offered(outpoints[1], true)) << "no coin of the address spent yet";

    UniValue input(UniValue::VOBJ);
    input.pushKV("txid", outpoints[0].hash.GetHex());
    input.pushKV("vout", int(outpoints[0].n));
    UniValue inputs(UniValue::VARR);
    inputs.push_back(input);
    UniValue options(UniValue::VOBJ);
    options.pushKV("inputs", inputs);
    options.pushKV("add_inputs", false);
    const RpcOutcome sent =
        Call("send", Args(Obj("{\"" + NewAddress(*m_payee, false) + "\":1}"), UniValue(), UniValue(), 2, options));
    ASSERT_TRUE(sent.ok()) << sent.message();
    m_node->Mine(wallet_test::ForeignScript());

    EXPECT_FALSE(Offered(outpoints[1], true));
    EXPECT_TRUE(Offered(outpoints[1], false));
}

TEST_F(SpendGuardTest, LockedWalletDoesNotSignRawTransactions)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN));
    const RpcOutcome funded = Call("fundrawtransaction", Args(RawPayment(COIN)));
    ASSERT_TRUE(funded.ok()) << funded.message();
    const RpcOutcome encrypted = Call("encryptwallet", Args("a passphrase"));
    ASSERT_TRUE(encrypted.ok()) << encrypted.message();
    ASSERT_TRUE(m_wallet->IsLocked());
    const RpcOutcome locked = Call("signrawtransactionwithwallet", Args(funded.result["hex"]));
    EXPECT_EQ(locked.code(), -13);
    EXPECT_EQ(locked.message(), "Error: Please enter the wallet passphrase with walletpassphrase first.");
}
