// sendtoaddress and sendmany through the wallet table on the confidential
// chain, the recipient list they build and the fee triple they apply.
#include <test/primitives/robustness.h>
#include <test/util/log_capture.h>
#include <test/walletrpc/send_fixture.h>

#include <chainparams_globals.h>
#include <consensus/amount.h>
#include <script/destination_io.h>
#include <util/strencodings.h>
#include <tinyformat.h>
#include <wallet/coincontrol.h>
#include <wallet/rpc/funding.h>
#include <wallet/rpc/payout_helpers.h>
#include <assets/exchange_rates.h>
#include <pos/policy_asset.h>

#include <gtest/gtest.h>

using namespace wallet;
using namespace walletrpc_test;

namespace {

// Drives the sending commands against an in-process node and compares both results and refusals
// with fixed answers. Most tests fund a wallet, send through Call, mine a block to a foreign
// script and then read what the payee can spend, since only confirmed coins count there. Two
// helpers behind the commands, CollectRecipients and SetFeeEstimateMode, are also called directly,
// with ErrorOf turning what they throw into a code and message, and a code of 0 with no text for
// success. The last test needs no node: it checks pricing and ordering helpers, and borrows the
// process-wide rate map, which it puts back.
class SendTest : public PayeeSendRpcTest
{
protected:

    /** The payee's confirmed balance of the pegged asset. */
    CAmount PayeeBalance()
    {
        // The map is keyed by asset, so coins of another asset received by the payee never enter
        // the figure.
        const AssetAmountMap balances = GetSpendableBalances(*m_payee);
        const auto it = balances.find(m_pegged);
        // An absent asset reads as zero, so a payee that received nothing compares as 0.
        return it == balances.end() ? 0 : it->second;
    }
};

// Builds a JSON object from pairs, adding members in the order written. That order matters to
// callers that expect a given key to be the first to fail.
UniValue Obj(const std::vector<std::pair<std::string, UniValue>>& members)
{
    UniValue o(UniValue::VOBJ);
    for (const auto& [k, v] : members) o.pushKV(k, v);
    return o;
}

} // namespace

// Calls CollectRecipients directly with the three inputs a send command supplies: amounts by
// address, assets by address, and the addresses that bear the fee.
TEST_F(SendTest, RecipientsComeOutInKeyOrderWithTheirChecks)
{
    const std::string a = NewAddress(*m_payee);
    const std::string b = NewAddress(*m_payee, /*confidential=*/false);
    // Rebuilds the same destination without its blinding key. The requires test lets the visitor
    // compile for destination kinds that have no such member and leaves those untouched.
    const std::string a_plain = EncodeDestination([&] {
        CTxDestination d = DecodeDestination(a);
        std::visit([](auto& x) { if constexpr (requires { x.blinding_pubkey; }) x.blinding_pubkey = CPubKey(); }, d);
        return d;
    }());
    // The duplicate and subtract-fee checks below need two different texts for one destination; if
    // both texts were equal they would prove nothing.
    ASSERT_NE(a, a_plain);
    const UniValue none(UniValue::VARR);

    std::vector<WalletRecipient> out;
    // An amount may be a string or a number: "0.1" becomes 10000000 and 2 becomes 200000000 base
    // units. With no asset object both entries fall to the pegged asset, and only b, named in the
    // third argument, bears the fee.
    CollectRecipients(Obj({{a, UniValue("0.1")}, {b, UniValue(2)}}), UniValue(), Args(b), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].amount, COIN / 10);
    EXPECT_TRUE(out[0].blinding_pubkey.IsFullyValid());
    EXPECT_FALSE(out[0].subtract_fee);
    EXPECT_EQ(out[1].amount, 2 * COIN);
    EXPECT_FALSE(out[1].blinding_pubkey.IsFullyValid());
    EXPECT_TRUE(out[1].subtract_fee);
    EXPECT_EQ(out[0].asset, m_pegged);

    // Any asset other than the pegged one serves here; it is used to show which limits depend on
    // the asset.
    const CAsset other = CAsset(uint256S("11" + std::string(62, '0')));
    const std::string zeros(64, '0');
    // One base unit over the cap, written as whole coins and eight decimals. For a cap of 21000000
    // coins the text would be 21000000.00000001.
    const std::string above_cap = tinyformat::format("%d.%08d", (MAX_MONEY + 1) / COIN, (MAX_MONEY + 1) % COIN);
    struct Case {
        UniValue amounts;
        UniValue assets;
        UniValue subtract;
        std::pair<int, std::string> error;
        // Entries left in the vector when the call ends, also when it ends by throwing. In the
        // duplicate case this is 1: a was already added when a_plain was refused.
        size_t appended;
    };
    // The table also fixes the limits of an amount. "0.000000001" has nine decimals where eight
    // fit, so it fails as a malformed amount, while -1 is well formed and fails on range. Lifting
    // the cap for another asset does not lift the lower bound: -1 is refused there too.
    const std::vector<Case> cases{
        {UniValue(UniValue::VOBJ), UniValue(), none, {0, ""}, 0},
        // Both forms of one destination are one address.
        {Obj({{a, UniValue(1)}, {a_plain, UniValue(1)}}), UniValue(), none, {-8, "Invalid parameter, duplicated address: " + a_plain}, 1},
        {Obj({{"notanaddress", UniValue(1)}}), UniValue(), none, {-5, "Invalid Rudezu address: notanaddress"}, 0},
        // The asset is checked before the address.
        {Obj({{"notanaddress", UniValue(1)}}), Obj({{"notanaddress", UniValue("nolabel")}}), none,
         {-4, "Unknown label and invalid asset hex: nolabel"}, 0},
        {Obj({{a, UniValue(1)}}), Obj({{a, UniValue("")}}), none, {-4, "Unknown label and invalid asset hex: "}, 0},
        {Obj({{a, UniValue(1)}}), Obj({{a, UniValue(zeros)}}), none, {-4, "Unknown label and invalid asset hex: " + zeros}, 0},
        {Obj({{a, UniValue(-1)}}), UniValue(), none, {-3, "Amount out of range"}, 0},
        {Obj({{a, UniValue("0.000000001")}}), UniValue(), none, {-3, "Invalid amount"}, 0},
        {Obj({{a, UniValue("1e400")}}), UniValue(), none, {-3, "Invalid amount"}, 0},
        {Obj({{a, UniValue(true)}}), UniValue(), none, {-3, "Amount is not a number or string"}, 0},
        {Obj({{a, UniValue(above_cap)}}), UniValue(), none, {-3, "Amount out of range"}, 0},
        // The money cap binds the pegged asset only.
        {Obj({{a, UniValue(above_cap)}}), Obj({{a, UniValue(other.GetHex())}}), none, {0, ""}, 1},
        {Obj({{a, UniValue(-1)}}), Obj({{a, UniValue(other.GetHex())}}), none, {-3, "Amount out of range"}, 0},
        // A number among the subtract-fee entries fails at the first key.
        {Obj({{a, UniValue(1)}}), UniValue(), Args(1), {-1, "JSON value is not a string as expected"}, 0},
    };
    for (const Case& c : cases) {
        // A fresh vector per case keeps the count to what this one call left behind.
        std::vector<WalletRecipient> got;
        EXPECT_EQ(ErrorOf([&] { CollectRecipients(c.amounts, c.assets, c.subtract, got); }), c.error) << c.amounts.write();
        EXPECT_EQ(got.size(), c.appended) << c.amounts.write();
    }

    // The subtract-fee match is on the text: the other form does not count.
    std::vector<WalletRecipient> got;
    CollectRecipients(Obj({{a, UniValue(1)}}), Obj({{a, UniValue(1)}}), Args(a_plain), got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].subtract_fee);
    EXPECT_EQ(got[0].asset, m_pegged); // a non-string member keeps the pegged asset
}

// Feeds CollectRecipients 500 small random inputs. It asserts no particular error, only that the
// call either succeeds completely or reports failure in an expected form.
TEST_F(SendTest, RandomRecipientListsParseOrFailCleanly)
{
    const std::string a = NewAddress(*m_payee);
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    robustness::Rng rng(42);
    // Near misses sit beside the valid address: one character short and one character too many,
    // which reach further into address decoding than plain junk does.
    const std::vector<std::string> keys{a, a.substr(0, a.size() - 1), "", "x", a + "q"};
    const std::vector<UniValue> values{UniValue(1), UniValue("0.5"), UniValue(-3), UniValue("1e400"), UniValue(), UniValue(true),
                                       UniValue(UniValue::VARR), UniValue("12345678901234567890"), UniValue("0.123456789")};
    for (int i = 0; i < 500; ++i) {
        UniValue amounts(UniValue::VOBJ);
        UniValue assets(UniValue::VOBJ);
        UniValue subtract(UniValue::VARR);
        // Zero to three members, so the empty object is covered as well.
        const int n = int(rng.Below(4));
        for (int k = 0; k < n; ++k) {
            const std::string& key = keys[rng.Below(keys.size())];
            amounts.pushKV(key, values[rng.Below(values.size())]);
            if (rng.Below(2)) assets.pushKV(key, values[rng.Below(values.size())]);
            // About one key in three gets a subtract-fee entry. Half of those are the key's own
            // text and half are an arbitrary value, often not a string.
            if (rng.Below(3) == 0) subtract.push_back(rng.Below(2) ? UniValue(key) : values[rng.Below(values.size())]);
        }
        std::vector<WalletRecipient> got;
        try {
            // The asset object is dropped for null half of the time, so both the default asset and
            // the lookup by key are exercised.
            CollectRecipients(amounts, rng.Below(2) ? assets : UniValue(), subtract, got);
            // Success means one recipient for each member; a list that silently skipped an entry
            // would pay less than was asked.
            EXPECT_EQ(got.size(), amounts.size());
        } catch (const UniValue& error) {
            // An error object must carry a numeric code. A plain runtime_error, caught next, is
            // accepted as it is, and any other exception type escapes and fails the test.
            EXPECT_TRUE(error["code"].isNum());
        } catch (const std::runtime_error&) {
        }
    }
}

// Checks how confirmation target, estimate mode and explicit fee rate exclude one another, then
// what an accepted combination writes into the coin control.
TEST_F(SendTest, FeeTripleKnownAnswers)
{
    struct Case {
        UniValue conf_target, estimate_mode, fee_rate;
        std::pair<int, std::string> error;
    };
    // Spelling matters only beside a fee rate: "unset" passes with 1.5 and "UNSET" does not, yet
    // "UNSET" without a rate is accepted. The rate "0.0001" is refused because times 1000 it is
    // 0.1, less than one base unit per thousand bytes.
    const std::vector<Case> cases{
        {UniValue(), UniValue("unset"), UniValue(1.5), {0, ""}},
        {UniValue(), UniValue("UNSET"), UniValue(1.5), {-8, "Cannot specify both estimate_mode and fee_rate"}},
        {UniValue(6), UniValue(), UniValue(1.5),
         {-8, "Cannot specify both conf_target and fee_rate. Please provide either a confirmation target in blocks for automatic "
              "fee estimation, or an explicit fee rate."}},
        {UniValue(), UniValue(), UniValue("0.0001"), {-3, "Invalid amount"}},
        {UniValue(), UniValue("UNSET"), UniValue(), {0, ""}},
        {UniValue(), UniValue("fast"), UniValue(),
         {-8, "Invalid estimate_mode parameter, must be one of: \"unset\", \"economical\", \"conservative\""}},
        {UniValue(0), UniValue(), UniValue(),
         {-8, tinyformat::format("Invalid conf_target, must be between 1 and %u", m_node->Chain().estimateMaxBlocks())}},
    };
    for (const Case& c : cases) {
        // SetFeeEstimateMode writes into the coin control, so each case starts from an untouched
        // one.
        CCoinControl cc;
        EXPECT_EQ(ErrorOf([&] { SetFeeEstimateMode(*m_wallet, cc, c.conf_target, c.estimate_mode, c.fee_rate, true); }), c.error)
            << c.estimate_mode.write() << c.fee_rate.write();
    }
    CCoinControl cc;
    SetFeeEstimateMode(*m_wallet, cc, UniValue(), UniValue(), UniValue(1.5), /*override_min_fee=*/false);
    // The rate is optional; stopping here avoids reading an empty value on the next line.
    ASSERT_TRUE(cc.m_feerate);
    // The argument is a rate per byte and the stored one is per 1000 bytes: 1.5 × 1000 = 1500.
    EXPECT_EQ(cc.m_feerate->GetFeePerK(), 1500);
    EXPECT_FALSE(cc.m_override_fee_rate);
    // With nothing chosen beforehand, an explicit fee rate also turns replaceability on.
    EXPECT_EQ(cc.m_signal_rbf, std::optional<bool>(true));
    CCoinControl kept;
    // A choice made before the call must survive it: false stays false, although the same rate
    // sets an unset value to true.
    kept.m_signal_rbf = false;
    SetFeeEstimateMode(*m_wallet, kept, UniValue(), UniValue(), UniValue(1.5), true);
    EXPECT_TRUE(kept.m_override_fee_rate);
    EXPECT_EQ(kept.m_signal_rbf, std::optional<bool>(false));
    CCoinControl mode;
    // Mode names are matched without regard to case when they select a mode.
    SetFeeEstimateMode(*m_wallet, mode, UniValue(), UniValue("Economical"), UniValue(), false);
    EXPECT_EQ(mode.m_fee_mode, 1);
}

// Follows one blinded payment from the command through the mempool and a block to the payee, then
// inspects the sender's own record of it.
TEST_F(SendTest, SendToAConfidentialAddressIsMinedBlinded)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN, /*blinded=*/true));
    const std::string address = NewAddress(*m_payee);
    const RpcOutcome sent = Call("sendtoaddress", Args(address, "1.5", "for the well", "kelvor"));
    ASSERT_TRUE(sent.ok()) << sent.message();
    const uint256 txid = uint256S(sent.result.get_str());
    EXPECT_TRUE(m_node->InMempool(txid));
    // The payment has to be in a block before the balance is read.
    m_node->Mine(wallet_test::ForeignScript());
    // The payee gets exactly 1.5 coins, 150000000 base units, because the sender bears the fee on
    // top.
    EXPECT_EQ(PayeeBalance(), 3 * COIN / 2);
    // The lock covers the lookup and the reads through the returned pointer.
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
    ASSERT_NE(wtx, nullptr);
    EXPECT_EQ(wtx->mapValue.at("comment"), "for the well");
    EXPECT_EQ(wtx->mapValue.at("to"), "kelvor");
    // One commitment among the outputs is enough. Requiring it of all would fail, as the fee
    // output stays explicit.
    bool blinded = false;
    for (const CTxOut& out : wtx->tx->vout) blinded |= out.nValue.IsCommitment();
    EXPECT_TRUE(blinded);
}

TEST_F(SendTest, VerboseResultAndSubtractedFee)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN));
    const std::string address = NewAddress(*m_payee, false);
    // Arguments go by position, so nulls hold the places of options left at their default. The
    // fifth takes the fee out of the amount, the twelfth is the fee rate and the fourteenth asks
    // for an object in place of the bare transaction id.
    UniValue params = Args(address, 2, UniValue(), UniValue(), true, UniValue(), UniValue(), UniValue(), UniValue(), UniValue(),
                           UniValue(), 2, UniValue(), true);
    const RpcOutcome sent = Call("sendtoaddress", params);
    ASSERT_TRUE(sent.ok()) << sent.message();
    ASSERT_TRUE(sent.result.isObject());
    EXPECT_EQ(sent.result.getKeys(), (std::vector<std::string>{"txid", "fee_reason"}));
    EXPECT_EQ(sent.result["fee_reason"].get_str(), "PayTxFee set");
    m_node->Mine(wallet_test::ForeignScript());
    const CAmount got = PayeeBalance();
    // The exact fee depends on the transaction's size, so the result is only bracketed: less than
    // 2 coins, since the fee came out of it, and more than 1.99.
    EXPECT_LT(got, 2 * COIN);
    EXPECT_GT(got, 2 * COIN - COIN / 100);
}

TEST_F(SendTest, SendManyPaysEveryAddressInOneTransaction)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN, true));
    const std::string a = NewAddress(*m_payee);
    const std::string b = NewAddress(*m_payee, false);
    // One call and one returned id cover a confidential and a plain address together; the last
    // argument is stored as the transaction's comment.
    const RpcOutcome sent = Call("sendmany", Args("", Obj({{a, UniValue(1)}, {b, UniValue("0.25")}}), 1, "two"));
    ASSERT_TRUE(sent.ok()) << sent.message();
    m_node->Mine(wallet_test::ForeignScript());
    // Both outputs arrive in full: 1 + 0.25 coins.
    EXPECT_EQ(PayeeBalance(), COIN + COIN / 4);
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    EXPECT_EQ(m_wallet->GetWalletTx(uint256S(sent.result.get_str()))->mapValue.at("comment"), "two");
}

// Each refusal is matched on code and full text. The cases share one funded wallet, so an
// accidental send would show in the mempool check after them.
TEST_F(SendTest, RefusalsOfTheSendCommands)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN));
    const std::string a = NewAddress(*m_payee);
    auto stx = [&](UniValue params) { return Call("sendtoaddress", params); };
    struct Case {
        std::string method;
        UniValue params;
        int code;
        std::string message;
    };
    // The asset label is the tenth argument, hence the run of nulls before it.
    UniValue unknown_asset = Args(a, 1, UniValue(), UniValue(), UniValue(), UniValue(), UniValue(), UniValue(), UniValue(), "nolabel");
    // Sending 1000 fails on funds because the wallet holds 10, and "0.123456789" fails on its
    // ninth decimal.
    const std::vector<Case> cases{
        {"sendmany", Args("x", Obj({{a, UniValue(1)}})), -8, "Dummy value must be set to \"\""},
        {"sendtoaddress", unknown_asset, -4, "Unknown label and invalid asset hex: nolabel"},
        {"sendtoaddress", Args("nope", 1), -5, "Invalid Rudezu address: nope"},
        {"sendtoaddress", Args(a, "0.123456789"), -3, "Invalid amount"},
        {"sendtoaddress", Args(a, 1000), -6, "Insufficient funds"},
        {"sendtoaddress", Args(a, 1, UniValue(), UniValue(), UniValue(), UniValue(), UniValue(), UniValue(), true), -4,
         "wallet does not have the \"avoid reuse\" feature enabled"},
        {"sendtoaddress", Args(a, 1, UniValue(), UniValue(), UniValue(), UniValue(), 6, UniValue(), UniValue(), UniValue(), UniValue(), 3),
         -8,
         "Cannot specify both conf_target and fee_rate. Please provide either a confirmation target in blocks for automatic fee "
         "estimation, or an explicit fee rate."},
    };
    for (const Case& c : cases) {
        const RpcOutcome r = Call(c.method, c.params);
        EXPECT_EQ(r.code(), c.code) << c.method << " " << c.params.write();
        EXPECT_EQ(r.message(), c.message) << c.params.write();
    }
    (void)stx;
    // Nothing was sent by any of them.
    EXPECT_EQ(m_node->Mempool().size(), 0u);

    // A wallet without private keys.
    auto watch = wallet_test::MakeDescriptorWalletOn(&m_node->Chain(), m_dir->path(), "watch", false);
    ASSERT_TRUE(watch);
    {
        std::lock_guard lock(watch->m_wallet_mutex);
        // The flag is set before the wallet is attached, so the command never sees it with keys
        // enabled.
        watch->SetWalletFlag(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    }
    Attach(watch);
    const RpcOutcome r = Call("sendtoaddress", Args(a, 1), "watch");
    EXPECT_EQ(r.code(), -4);
    EXPECT_EQ(r.message(), "Error: Private keys are disabled for this wallet");
    // Several wallets and a path naming none.
    const RpcOutcome root = CallOn("/", "sendtoaddress", Args(a, 1));
    // At least two wallets are attached by now, so the root path cannot settle on one.
    EXPECT_EQ(root.code(), -19);
}

TEST_F(SendTest, ALoneConfidentialPaymentIsStillBlinded)
{
    // One explicit coin, all of it sent: the lone confidential output gets a
    // balancing output to blind against, so it is not left explicit (and
    // no line reports one that was).
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 3 * COIN));
    const std::string a = NewAddress(*m_payee);
    // Created before the send, since only lines logged during its lifetime can be counted.
    LogCapture log;
    // Taking the fee out of the amount is what lets all 3 coins be sent; with the fee on top the
    // wallet would fall short.
    const RpcOutcome sent = Call("sendtoaddress", Args(a, 3, UniValue(), UniValue(), true));
    ASSERT_TRUE(sent.ok()) << sent.message();
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    const CWalletTx* wtx = m_wallet->GetWalletTx(uint256S(sent.result.get_str()));
    ASSERT_NE(wtx, nullptr);
    size_t explicit_payments = 0;
    // The fee output is explicit by design and is left out of the count.
    for (const CTxOut& out : wtx->tx->vout) explicit_payments += !out.IsFee() && out.nValue.IsExplicit();
    EXPECT_EQ(explicit_payments, 0u);
    EXPECT_EQ(log.Count("pays a confidential address but was left explicit"), 0u);
}

TEST_F(SendTest, LegacyWalletOnBerkeleyDbSends)
{
    auto legacy = AddLegacyWallet("legacy");
    ASSERT_TRUE(legacy);
    // The money must go to the wallet that sends: the last argument of Call below names "legacy",
    // not the fixture's default wallet.
    ASSERT_NO_FATAL_FAILURE(Fund(*legacy, 5 * COIN, true));
    const RpcOutcome sent = Call("sendtoaddress", Args(NewAddress(*m_payee), 1), "legacy");
    ASSERT_TRUE(sent.ok()) << sent.message();
    m_node->Mine(wallet_test::ForeignScript());
    EXPECT_EQ(PayeeBalance(), COIN);
}

TEST_F(SendTest, OpenFeeMarketNeedsTheFeeAssetNamedOnce)
{
    // With this flag on, the fee asset is no longer taken for granted, so a send has to settle it
    // through the subtract-fee option or a label, and not both.
    g_con_any_asset_fees = true;
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN));
    const std::string a = NewAddress(*m_payee);
    const UniValue n;
    const std::string pegged = m_pegged.GetHex();
    // Nothing names the fee asset.
    RpcOutcome r = Call("sendtoaddress", Args(a, 1));
    EXPECT_EQ(r.code(), -8);
    EXPECT_NE(r.message().find("pass fee_asset_label"), std::string::npos) << r.message();
    // Subtracting the fee fixes it; naming it as well is refused.
    r = Call("sendtoaddress", Args(a, 1, n, n, true, n, n, n, n, n, n, n, pegged));
    EXPECT_EQ(r.code(), -8) << r.message();
    // An unknown fee label has its own message, distinct from that of an unknown payment asset.
    r = Call("sendtoaddress", Args(a, 1, n, n, n, n, n, n, n, n, n, n, "nolabel"));
    EXPECT_EQ(r.code(), -4);
    EXPECT_EQ(r.message(), "Unknown label and invalid asset hex for fee: nolabel");
    r = Call("sendtoaddress", Args(a, 1, n, n, n, n, n, n, n, n, n, n, pegged));
    ASSERT_TRUE(r.ok()) << r.message();
    // For sendmany the fee asset is the twelfth argument, where sendtoaddress takes it as the
    // thirteenth.
    r = Call("sendmany", Args("", Obj({{NewAddress(*m_payee), UniValue(1)}}), n, n, n, n, n, n, n, n, n, pegged));
    ASSERT_TRUE(r.ok()) << r.message();
    // Eleven parameters: the fee asset counts as not given.
    r = Call("sendmany", Args("", Obj({{NewAddress(*m_payee), UniValue(1)}}), n, n, n, n, n, n, n, n, n));
    EXPECT_EQ(r.code(), -8);
    m_node->Mine(wallet_test::ForeignScript());
    // Only the two accepted sends of 1 coin each arrive; the refused ones add nothing.
    EXPECT_EQ(PayeeBalance(), 2 * COIN);
}


TEST(PayoutHelpers, PricesRecipientsAndRowOrder)
{
    ExchangeRateMap& rates = ExchangeRateMap::GetInstance();
    // The rate map is shared by the whole process, so its content is kept and restored for later
    // tests.
    const auto saved = rates.Snapshot();
    const CAsset policy = g_policy_asset;
    const CAsset rated(uint256S("aa" + std::string(62, '0')));
    const CAsset unrated(uint256S("bb" + std::string(62, '0')));
    // One rated unit is worth a third of a policy unit: rounding falls short.
    rates.ReplaceAll({{policy, COIN}, {rated, COIN / 3}});
    // -1 means the asset has no rate, even for a value of 0. A rated asset prices 0 as 0, so the
    // two answers stay distinct.
    EXPECT_EQ(AssetAmountForPolicyValue(0, unrated), -1);
    EXPECT_EQ(AssetAmountForPolicyValue(1000, unrated), -1);
    EXPECT_EQ(AssetAmountForPolicyValue(12345, policy), 12345);
    EXPECT_EQ(AssetAmountForPolicyValue(0, rated), 0);
    const CAmount priced = AssetAmountForPolicyValue(1000, rated);
    // The price must be the smallest amount that still covers the value. With division rounding
    // down, 3000 units are worth 3000 × 33333333 / 100000000 = 999, one short, and 3001 are worth
    // 1000.
    EXPECT_GE(rates.ValueInPolicyAsset(priced, rated), 1000);
    EXPECT_LT(rates.ValueInPolicyAsset(priced - 1, rated), 1000);
    // A failed EXPECT does not leave the function, so this is reached even when a check above
    // fails.
    rates.ReplaceAll(saved);

    const CAsset a(uint256S("01")), b(uint256S("02")), c(uint256S("03"));
    std::vector<WalletRecipient> recipients{{CScript(), 1, a, CPubKey(), true},
                                            {CScript(), 1, b, CPubKey(), false},
                                            {CScript(), 1, a, CPubKey(), true},
                                            {CScript(), 1, c, CPubKey(), true}};
    // Recipients that do not bear the fee drop out, while order and repeats stay: a is listed
    // twice because two of its recipients pay.
    EXPECT_EQ(SubtractFeeRecipientAssets(recipients), (std::vector<CAsset>{a, a, c}));

    // Heights 10, 0, 12 list as 12, 10, 0; ties by the txid's stored bytes.
    const uint256 low = uint256S("ff00"); // stored bytes start 00 ff
    const uint256 high = uint256S("01");  // stored bytes start 01
    // As numbers ff00 is the larger, but by stored bytes 00 comes before 01, so low precedes high.
    // Within one txid the output index decides, 4 before 5.
    std::vector<StakingRewardRowKey> rows{{10, COutPoint(high, 0)}, {0, COutPoint(high, 1)}, {12, COutPoint(high, 2)},
                                          {10, COutPoint(low, 5)}, {10, COutPoint(low, 4)}};
    std::sort(rows.begin(), rows.end(), StakingRewardRowLess);
    EXPECT_EQ(rows[0].height, 12);
    EXPECT_EQ(rows[1].outpoint, COutPoint(low, 4));
    EXPECT_EQ(rows[2].outpoint, COutPoint(low, 5));
    EXPECT_EQ(rows[3].outpoint, COutPoint(high, 0));
    EXPECT_EQ(rows[4].height, 0);
}
