// The funding commands through the wallet table on the confidential chain:
// fundrawtransaction and its option reader, signrawtransactionwithwallet,
// send, the PSBT pair, the fee bump and the wallet fee rate.
#include <test/primitives/robustness.h>
#include <test/walletrpc/send_fixture.h>

#include <chainparams_globals.h>
#include <core_io.h>
#include <policy/feerate.h>
#include <psbt.h>
#include <script/destination_io.h>
#include <util/strencodings.h>
#include <wallet/rpc/funding.h>
#include <issuance.h>
#include <wallet/spend.h>

#include <tinyformat.h>

#include <gtest/gtest.h>

using namespace wallet;
using namespace walletrpc_test;

namespace {

// Fixture for the funding commands. It adds two builders to the payee fixture: RawPayment makes
// the raw transactions to be funded, and Obj turns JSON text into command arguments. The wallets,
// the node and the pegged asset come from the base class.
class FundingTest : public PayeeSendRpcTest
{
protected:

    /** An unfunded transaction paying amount to the payee (explicit). */
    std::string RawPayment(CAmount amount, size_t outputs = 1)
    {
        // The transaction has no inputs and no fee output; choosing coins, change and fee is left
        // to the command under test. Each output gets a new script of the payee wallet.
        CMutableTransaction mtx;
        for (size_t i = 0; i < outputs; ++i) {
            mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(amount), wallet_test::NewScript(*m_payee));
        }
        return TransactionToHex(CTransaction(mtx));
    }

    // Malformed JSON is reported together with its text but does not stop the test, since a helper
    // that returns a value can use EXPECT but not ASSERT.
    UniValue Obj(const std::string& json)
    {
        UniValue v;
        EXPECT_TRUE(v.read(json)) << json;
        return v;
    }
};

} // namespace

TEST_F(FundingTest, OptionReaderKnownAnswers)
{
    // The wallet can afford the payment, so a refusal below comes from the option being read and
    // not from a lack of funds.
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN));
    // One output only, which sets the bounds used below: change may go at position 0 or 1, and a
    // fee can be subtracted from output 0 alone.
    const std::string raw = RawPayment(COIN);
    const std::string address = NewAddress(*m_wallet, false);
    const std::string txid(64, 'a');
    // Wraps a single entry as the input_weights array, so the weight cases differ only in the
    // entry itself.
    auto weights = [&](const std::string& entry) { return Obj("{\"input_weights\":[" + entry + "]}"); };
    struct Case {
        UniValue options;
        int code;
        std::string message;
    };
    // Each row breaks one rule and pins both code and text. A key that is present with null still
    // counts as given: null change_address and null feeRate reach the type checks. The weight rows
    // sit one step outside the range: 41 * 4 + 1 = 165, so 164 is too small, and 400001 is one
    // above the maximum. With one output, changePosition 2 and subtract position 1 are the first
    // values past the end.
    const std::vector<Case> cases{
        {UniValue(5), -3, "Expected type object, got number"},
        {Obj("{\"foo\":1}"), -3, "Unexpected key foo"},
        {Obj("{\"add_inputs\":\"x\"}"), -3, "Expected type bool for add_inputs, got string"},
        {Obj("{\"change_address\":\"" + address + "\",\"change_type\":\"bech32\"}"), -8,
         "Cannot specify both change address and address type options"},
        {Obj("{\"change_type\":\"zzz\"}"), -5, "Unknown change type 'zzz'"},
        {Obj("{\"change_address\":\"bad\"}"), -5, "Change address must be a valid address"},
        {Obj("{\"changeAddress\":5}"), -5, "Change address must be either a map or a string"},
        {Obj("{\"change_address\":null}"), -5, "Change address must be either a map or a string"},
        {Obj("{\"change_address\":{\"nolabel\":\"" + address + "\"}}"), -8, "Change address key must be a valid asset label or hex"},
        {Obj("{\"feeRate\":0.0001,\"fee_rate\":1}"), -8, "Cannot specify both fee_rate (rfa/vB) and feeRate (ZOR/kvB)"},
        {Obj("{\"feeRate\":0.0001,\"conf_target\":2}"), -8,
         "Cannot specify both conf_target and feeRate. Please provide either a confirmation target in blocks for automatic fee "
         "estimation, or an explicit fee rate."},
        {Obj("{\"feeRate\":0.0001,\"estimate_mode\":\"economical\"}"), -8, "Cannot specify both estimate_mode and feeRate"},
        {Obj("{\"feeRate\":null}"), -3, "Amount is not a number or string"},
        {Obj("{\"fee_rate\":1,\"estimate_mode\":\"UNSET\"}"), -8, "Cannot specify both estimate_mode and fee_rate"},
        {Obj("{\"fee_rate\":\"1.0001\"}"), -3, "Invalid amount"},
        {Obj("{\"fee_rate\":\"1e400\"}"), -3, "Invalid amount"},
        {weights("{\"txid\":\"" + txid + "\",\"vout\":0,\"weight\":164}"), -8,
         "Invalid parameter, weight cannot be less than 165 (41 bytes (size of outpoint + sequence + empty scriptSig) * 4 "
         "(witness scaling factor)) + 1 (empty witness)"},
        {weights("{\"txid\":\"" + txid + "\",\"vout\":0,\"weight\":400001}"), -8,
         "Invalid parameter, weight cannot be greater than the maximum standard tx weight of 400000"},
        {weights("{\"txid\":\"" + txid + "\",\"vout\":-1,\"weight\":400}"), -8, "Invalid parameter, vout cannot be negative"},
        {weights("{\"txid\":\"" + txid + "\",\"weight\":400}"), -8, "Invalid parameter, missing vout key"},
        {weights("{\"txid\":\"" + txid + "\",\"vout\":0}"), -8, "Invalid parameter, missing weight key"},
        {Obj("{\"changePosition\":2}"), -8, "changePosition out of bounds"},
        {Obj("{\"change_position\":-2}"), -8, "changePosition out of bounds"},
        {Obj("{\"subtractFeeFromOutputs\":[0,0]}"), -8, "Invalid parameter, duplicated position: 0"},
        {Obj("{\"subtract_fee_from_outputs\":[-1]}"), -8, "Invalid parameter, negative position: -1"},
        {Obj("{\"subtract_fee_from_outputs\":[1]}"), -8, "Invalid parameter, position too large: 1"},
        {Obj("{\"solving_data\":{\"pubkeys\":[\"abc\"]}}"), -5, "'abc' is not hex"},
        {Obj("{\"solving_data\":{\"pubkeys\":[\"0201\"]}}"), -5, "'0201' is not a valid public key"},
        {Obj("{\"solving_data\":{\"scripts\":[\"zz\"]}}"), -5, "'zz' is not hex"},
        {Obj("{\"estimate_mode\":\"fast\"}"), -8,
         "Invalid estimate_mode parameter, must be one of: \"unset\", \"economical\", \"conservative\""},
    };
    // Every row goes through the full command instead of the option reader alone, so the pinned
    // error is the one a caller receives. The options are printed on failure to identify the row.
    for (const Case& c : cases) {
        const RpcOutcome r = Call("fundrawtransaction", Args(raw, c.options));
        EXPECT_EQ(r.code(), c.code) << c.options.write() << " " << r.message();
        EXPECT_EQ(r.message(), c.message) << c.options.write();
    }
    // Kept out of the table because only the start of the message is fixed here; the rest is the
    // descriptor parser's own explanation.
    const RpcOutcome desc = Call("fundrawtransaction", Args(raw, Obj("{\"solving_data\":{\"descriptors\":[\"wpkh(x)\"]}}")));
    EXPECT_EQ(desc.code(), -8);
    EXPECT_EQ(desc.message().rfind("Unable to parse descriptor 'wpkh(x)': ", 0), 0u) << desc.message();

    // Accepted edges: the weight bounds, a repeated outpoint, the change
    // position at the end, an input-less transaction.
    for (const std::string& options :
         {"{\"input_weights\":[{\"txid\":\"" + txid + "\",\"vout\":0,\"weight\":165},{\"txid\":\"" + txid +
              "\",\"vout\":0,\"weight\":400000}]}",
          std::string("{\"changePosition\":1}"), std::string("{\"change_position\":-1}"),
          std::string("{\"fee_rate\":1.5,\"estimate_mode\":\"unset\"}"), std::string("{\"estimate_mode\":\"UNSET\"}")}) {
        // Funding hands back a transaction without sending it, so the same coin can serve one call
        // after another.
        const RpcOutcome r = Call("fundrawtransaction", Args(raw, Obj(options)));
        EXPECT_TRUE(r.ok()) << options << " " << r.message();
    }
    // Position 1 is just behind the only payment output. The reported changepos shows that the
    // request was followed and not merely tolerated.
    const RpcOutcome at_end = Call("fundrawtransaction", Args(raw, Obj("{\"changePosition\":1}")));
    ASSERT_TRUE(at_end.ok());
    EXPECT_EQ(at_end.result["changepos"].getInt<int>(), 1);
}

TEST_F(FundingTest, FundSignAndSendARawTransaction)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN));
    // The result is an unsigned transaction with inputs, change and fee added. The same hex is
    // signed twice below, once by the wallet that funded it and once by a wallet that owns none of
    // it.
    const RpcOutcome funded = Call("fundrawtransaction", Args(RawPayment(2 * COIN), Obj("{\"fee_rate\":2}")));
    ASSERT_TRUE(funded.ok()) << funded.message();
    std::vector<std::string> keys = funded.result.getKeys();
    // Only the first three names and their order are compared, so further keys may follow. If
    // there were fewer than three, resize would pad with empty strings and the comparison would
    // still fail.
    keys.resize(3);
    EXPECT_EQ(keys, (std::vector<std::string>{"hex", "fee", "changepos"}));
    CMutableTransaction mtx;
    ASSERT_TRUE(DecodeHexTransaction(mtx, funded.result["hex"].get_str()));
    EXPECT_EQ(mtx.vin.size(), 1u);

    // The hex is passed on as the UniValue that came back, just as a caller would chain the two
    // commands.
    const RpcOutcome signed_tx = Call("signrawtransactionwithwallet", Args(funded.result["hex"]));
    ASSERT_TRUE(signed_tx.ok()) << signed_tx.message();
    EXPECT_TRUE(signed_tx.result["complete"].get_bool());
    // The errors key is left out entirely when every input is signed, so callers should test for
    // its presence before reading it.
    EXPECT_FALSE(signed_tx.result.exists("errors"));
    CMutableTransaction signed_mtx;
    ASSERT_TRUE(DecodeHexTransaction(signed_mtx, signed_tx.result["hex"].get_str()));
    // Mempool acceptance checks what the complete flag merely claims: the signatures verify and
    // the fee and amounts hold up under the node's rules.
    const MempoolAcceptResult accepted = m_node->Submit(CTransaction(signed_mtx));
    EXPECT_EQ(accepted.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();

    // A wallet that owns none of the inputs signs nothing.
    const RpcOutcome foreign = Call("signrawtransactionwithwallet", Args(funded.result["hex"]), "payee");
    ASSERT_TRUE(foreign.ok()) << foreign.message();
    EXPECT_FALSE(foreign.result["complete"].get_bool());
    EXPECT_EQ(foreign.result["errors"].size(), 1u);

    struct Case {
        std::string method;
        UniValue params;
        int code;
        std::string message;
    };
    // The txid is 64 valid hex digits, so the negative vout is what gets reported.
    UniValue prevtx = Obj("[{\"txid\":\"" + std::string(64, 'b') + "\",\"vout\":-1,\"scriptPubKey\":\"00\"}]");
    // A null UniValue skips an optional argument, which lets a row reach the one behind it. The
    // funds row asks for 1000 coins from a wallet that received 10.
    const std::vector<Case> cases{
        {"fundrawtransaction", Args("zz"), -22, "TX decode failed"},
        {"fundrawtransaction", Args(TransactionToHex(CTransaction(CMutableTransaction()))), -8,
         "TX must have at least one output or one input"},
        {"fundrawtransaction", Args(RawPayment(COIN), UniValue(), "yes"), -3, "Expected type bool, got string"},
        {"fundrawtransaction", Args(RawPayment(1000 * COIN)), -4, "Insufficient funds"},
        {"signrawtransactionwithwallet", Args("00"), -22, "TX decode failed. Make sure the tx has at least one input."},
        {"signrawtransactionwithwallet", Args(funded.result["hex"], prevtx), -22, "vout cannot be negative"},
        {"signrawtransactionwithwallet", Args(funded.result["hex"], UniValue(), "BOGUS"), -1, "BOGUS is not a valid sighash parameter."},
    };
    for (const Case& c : cases) {
        const RpcOutcome r = Call(c.method, c.params);
        EXPECT_EQ(r.code(), c.code) << c.method << " " << r.message();
        EXPECT_EQ(r.message(), c.message) << c.method;
    }
}

TEST_F(FundingTest, OpenFeeMarketReportsTheFeeAsset)
{
    // Set before any command runs. With this flag on, the fee may be paid in any accepted asset,
    // so fundrawtransaction has to learn which one from the transaction or from the caller.
    g_con_any_asset_fees = true;
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN));
    // A plain payment settles nothing: it has no fee output and subtracts no fee. The refusal must
    // name the option by its nested path, options.fee_asset, because that is where this command
    // takes it.
    RpcOutcome r = Call("fundrawtransaction", Args(RawPayment(COIN)));
    EXPECT_EQ(r.code(), -8);
    EXPECT_NE(r.message().find("options.fee_asset"), std::string::npos) << r.message();
    r = Call("fundrawtransaction", Args(RawPayment(COIN), Obj("{\"fee_asset\":\"" + m_pegged.GetHex() + "\"}")));
    ASSERT_TRUE(r.ok()) << r.message();
    // The result gains fee_asset directly after fee, a key that sits between names the earlier
    // funding test found next to each other. As there, only the leading names and their order are
    // pinned.
    std::vector<std::string> keys = r.result.getKeys();
    keys.resize(4);
    EXPECT_EQ(keys, (std::vector<std::string>{"hex", "fee", "fee_asset", "changepos"}));
    EXPECT_EQ(r.result["fee_asset"].get_str(), m_pegged.GetHex());
    // Subtracting fixes the asset; naming it too is refused.
    r = Call("fundrawtransaction",
             Args(RawPayment(COIN), Obj("{\"subtract_fee_from_outputs\":[0],\"fee_asset\":\"" + m_pegged.GetHex() + "\"}")));
    // The option repeats the very asset that output 0 already fixes, and is refused all the same:
    // agreement does not make a redundant choice acceptable.
    EXPECT_EQ(r.code(), -8);
    // Dropping the option is enough to make the same request succeed, since output 0 is in the
    // pegged asset and the fee is taken out of it.
    r = Call("fundrawtransaction", Args(RawPayment(COIN), Obj("{\"subtract_fee_from_outputs\":[0]}")));
    EXPECT_TRUE(r.ok()) << r.message();
    // A string that is neither a label nor asset hex fails while it is parsed, hence -4 and not
    // the -8 of the conflict rules.
    r = Call("fundrawtransaction", Args(RawPayment(COIN), Obj("{\"fee_asset\":\"nolabel\"}")));
    EXPECT_EQ(r.code(), -4);
    EXPECT_EQ(r.message(), "Unknown label and invalid asset hex for fee: nolabel");
}

TEST_F(FundingTest, SendCommitsOrHandsBack)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN, true));
    const std::string a = NewAddress(*m_payee);
    // A null stands for an argument left out. The positions used below are outputs, conf_target,
    // estimate_mode, fee_rate and options.
    const UniValue n;
    // Amounts are written with two decimals, so 1.5 becomes 1.50 in the JSON text. Values needing
    // more digits would be rounded.
    auto outputs = [&](double amount) { return Obj("{\"" + a + "\":" + tinyformat::format("%.2f", amount) + "}"); };
    struct Case {
        UniValue params;
        std::string message;
    };
    // Three groups of refusals. A fee setting given both as argument and as option is refused,
    // even when the option is null. A conf_target needs an estimate_mode, and "unset" does not
    // count as one. The camelCase names, several of which fundrawtransaction takes, are answered
    // with the spelling to use, and input_weights is sent to the inputs instead.
    const std::vector<Case> refusals{
        {Args(outputs(1), n, "economical", n, Obj("{\"conf_target\":null}")),
         "Pass conf_target and estimate_mode either as arguments or in the options object, but not both"},
        {Args(outputs(1), n, n, 2, Obj("{\"fee_rate\":1}")),
         "Pass the fee_rate either as an argument, or in the options object, but not both"},
        {Args(outputs(1), n, n, n, Obj("{\"conf_target\":6}")), "Specify estimate_mode"},
        {Args(outputs(1), 6, "unset"), "Specify estimate_mode"},
        {Args(outputs(1), n, n, n, Obj("{\"feeRate\":1}")), "Use fee_rate (rfa/vB) instead of feeRate"},
        {Args(outputs(1), n, n, n, Obj("{\"changeAddress\":1}")), "Use change_address"},
        {Args(outputs(1), n, n, n, Obj("{\"changePosition\":1}")), "Use change_position"},
        {Args(outputs(1), n, n, n, Obj("{\"includeWatching\":true}")), "Use include_watching"},
        {Args(outputs(1), n, n, n, Obj("{\"lockUnspents\":true}")), "Use lock_unspents"},
        {Args(outputs(1), n, n, n, Obj("{\"subtractFeeFromOutputs\":[]}")), "Use subtract_fee_from_outputs"},
        {Args(outputs(1), n, n, n, Obj("{\"input_weights\":[]}")),
         "Input weights should be specified in inputs rather than in options."},
    };
    for (const Case& c : refusals) {
        const RpcOutcome r = Call("send", c.params);
        EXPECT_EQ(r.code(), -8) << c.params.write();
        EXPECT_EQ(r.message(), c.message) << c.params.write();
    }
    // None of the refused calls may have left a transaction behind. The later size check relies on
    // this starting point of zero.
    EXPECT_EQ(m_node->Mempool().size(), 0u);

    // A PSBT asked for: signed and complete, handed back, nothing committed.
    const RpcOutcome handed = Call("send", Args(outputs(1), n, n, 2, Obj("{\"psbt\":true}")));
    ASSERT_TRUE(handed.ok()) << handed.message();
    EXPECT_EQ(handed.result.getKeys(), (std::vector<std::string>{"psbt", "txid", "hex", "complete"}));
    EXPECT_TRUE(handed.result["complete"].get_bool());
    EXPECT_EQ(m_node->Mempool().size(), 0u);

    // The amount differs from the handed-back payment, so the balance at the end can only come
    // from this call.
    const RpcOutcome sent = Call("send", Args(outputs(1.5), n, n, 2));
    ASSERT_TRUE(sent.ok()) << sent.message();
    // A committed send returns only txid and complete; the psbt and hex keys belong to the
    // hand-back form.
    EXPECT_EQ(sent.result.getKeys(), (std::vector<std::string>{"txid", "complete"}));
    EXPECT_TRUE(m_node->InMempool(uint256S(sent.result["txid"].get_str())));
    // The block reward goes to a script outside both wallets, so mining confirms the payment
    // without adding to the payee's balance.
    m_node->Mine(wallet_test::ForeignScript());
    // 3 * COIN / 2 is 1.5 coins in integer arithmetic. The payee gets the full amount because no
    // fee was subtracted from the output.
    EXPECT_EQ(GetSpendableBalances(*m_payee).at(m_pegged), 3 * COIN / 2);
}

TEST_F(FundingTest, CreatedPsbtIsProcessedAndFinal)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN, true));
    const std::string a = NewAddress(*m_payee);
    const UniValue outputs = Obj("[{\"" + a + "\":1.25}]");
    // An empty input list leaves coin selection to the wallet.
    const RpcOutcome created = Call("walletcreatefundedpsbt", Args(UniValue(UniValue::VARR), outputs));
    ASSERT_TRUE(created.ok()) << created.message();
    // The whole key list is compared here, so an added key fails the test. No fee_asset is
    // expected, as this test does not open the fee market.
    EXPECT_EQ(created.result.getKeys(), (std::vector<std::string>{"psbt", "fee", "changepos"}));

    // The created PSBT carries no final signatures yet. This step fills and signs it, and complete
    // says that every input can now be finalised.
    const RpcOutcome processed = Call("walletprocesspsbt", Args(created.result["psbt"]));
    ASSERT_TRUE(processed.ok()) << processed.message();
    EXPECT_TRUE(processed.result["complete"].get_bool());
    PartiallySignedTx psbt;
    std::string error;
    ASSERT_TRUE(PsbtFromBase64(psbt, processed.result["psbt"].get_str(), error)) << error;
    CMutableTransaction final_tx;
    // Extraction succeeds only when all inputs are final, which makes it a second check of the
    // complete flag before the node sees the transaction.
    ASSERT_TRUE(psbt.ExtractFinalTx(final_tx));
    const MempoolAcceptResult accepted = m_node->Submit(CTransaction(final_tx));
    EXPECT_EQ(accepted.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();
    m_node->Mine(wallet_test::ForeignScript());
    // 5 * COIN / 4 is the 1.25 coins asked for, again undiminished by the fee.
    EXPECT_EQ(GetSpendableBalances(*m_payee).at(m_pegged), 5 * COIN / 4);

    // Not signing leaves it incomplete; bad inputs fail with their texts.
    const RpcOutcome unsigned_run = Call("walletprocesspsbt", Args(created.result["psbt"], false));
    ASSERT_TRUE(unsigned_run.ok());
    EXPECT_FALSE(unsigned_run.result["complete"].get_bool());
    // The sixth argument is the PSBT version. Valid outputs and default options come before it, so
    // that 3 is the single thing to object to.
    RpcOutcome r = Call("walletcreatefundedpsbt", Args(UniValue(UniValue::VARR), outputs, 0, UniValue(), true, 3));
    EXPECT_EQ(r.code(), -8);
    EXPECT_EQ(r.message(), "The PSBT version can only be 2");
    r = Call("walletprocesspsbt", Args("not base64!"));
    EXPECT_EQ(r.code(), -22);
    // Only the prefix is pinned, as the decoder's own reason follows it.
    EXPECT_EQ(r.message().rfind("TX decode failed ", 0), 0u) << r.message();
    const std::string text = created.result["psbt"].get_str();
    // Half of a valid text begins like a PSBT and then stops short, which must be reported as a
    // decode failure with the same code as plain garbage.
    r = Call("walletprocesspsbt", Args(text.substr(0, text.size() / 2)));
    EXPECT_EQ(r.code(), -22);
}

TEST_F(FundingTest, RandomPsbtTextsFailCleanly)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN, true));
    const RpcOutcome created =
        Call("walletcreatefundedpsbt", Args(UniValue(UniValue::VARR), Obj("[{\"" + NewAddress(*m_payee) + "\":1}]")));
    ASSERT_TRUE(created.ok()) << created.message();
    // The sample is decoded to raw bytes, so the variations change the PSBT structure itself and
    // not its base64 wrapping.
    const std::vector<unsigned char> sample = ParseBase64Bytes(created.result["psbt"].get_str().c_str());
    // Whatever bytes arrive are encoded again, so base64 decoding succeeds and the PSBT decoder
    // has to cope with them. Signing is off. Success is allowed; a failure must use one of the
    // four codes, which rules out unexpected errors slipping through.
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) {
        const RpcOutcome r = Call("walletprocesspsbt", Args(EncodeBase64(bytes), false));
        if (!r.ok()) {
            EXPECT_TRUE(r.code() == -22 || r.code() == -4 || r.code() == -8 || r.code() == -1) << r.message();
        }
    }, 60);
    // The same kind of input goes to the raw transaction decoder as hex. Here a failure just has
    // to carry a nonzero code.
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) {
        const RpcOutcome r = Call("fundrawtransaction", Args(ToHexString(bytes)));
        if (!r.ok()) {
            EXPECT_NE(r.code(), 0);
        }
    }, 60);
}

TEST_F(FundingTest, BumpFeeReplacesInTheMempool)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN));
    const std::string b = NewAddress(*m_payee, false);
    // The nulls leave the optional arguments in between at their defaults so that the sixth can be
    // set.
    const RpcOutcome sent = Call("sendtoaddress", Args(b, 1, UniValue(), UniValue(), UniValue(), true));
    ASSERT_TRUE(sent.ok()) << sent.message();
    const std::string original = sent.result.get_str();
    ASSERT_TRUE(m_node->InMempool(uint256S(original)));

    // Both spellings of the target are refused together even though they hold the same value.
    RpcOutcome r = Call("bumpfee", Args(original, Obj("{\"confTarget\":1,\"conf_target\":1}")));
    EXPECT_EQ(r.code(), -8);
    EXPECT_EQ(r.message(), "confTarget and conf_target options should not both be set. Use conf_target (confTarget is deprecated).");
    // From here on some cases check the message alone, because the text is enough to tell the
    // refusals apart.
    r = Call("bumpfee", Args(original, Obj("{\"fee_rate\":5,\"estimate_mode\":\"economical\"}")));
    EXPECT_EQ(r.message(), "Cannot specify both estimate_mode and fee_rate");
    r = Call("bumpfee", Args(original, Obj("{\"other\":1}")));
    EXPECT_EQ(r.message(), "Unexpected key other");
    // A well-formed txid that the wallet does not know gives -5, distinct from the -8 of bad
    // options.
    r = Call("bumpfee", Args(std::string(64, 'c')));
    EXPECT_EQ(r.code(), -5);

    // This has to come before bumpfee: it needs the original still in the mempool, and leaves it
    // there for the real bump.
    const RpcOutcome psbt = Call("psbtbumpfee", Args(original, Obj("{\"fee_rate\":25}")));
    ASSERT_TRUE(psbt.ok()) << psbt.message();
    EXPECT_EQ(psbt.result.getKeys(), (std::vector<std::string>{"psbt", "origfee", "fee", "fee_asset", "errors"}));
    EXPECT_TRUE(m_node->InMempool(uint256S(original)));

    const RpcOutcome bumped = Call("bumpfee", Args(original, Obj("{\"fee_rate\":25}")));
    ASSERT_TRUE(bumped.ok()) << bumped.message();
    // The two result lists differ only in their first key, psbt against txid, so callers can read
    // the fee fields the same way.
    EXPECT_EQ(bumped.result.getKeys(), (std::vector<std::string>{"txid", "origfee", "fee", "fee_asset", "errors"}));
    // The comparison is strict, since a replacement that paid no more than the original would
    // bring no reason to accept it.
    EXPECT_GT(AmountFromJson(bumped.result["fee"]), AmountFromJson(bumped.result["origfee"]));
    EXPECT_EQ(bumped.result["fee_asset"].get_str(), m_pegged.GetHex());
    EXPECT_TRUE(m_node->InMempool(uint256S(bumped.result["txid"].get_str())));
    // Original and replacement spend a common coin, so the pool can hold just one of them.
    EXPECT_FALSE(m_node->InMempool(uint256S(original)));

    // A wallet without keys may only prepare the PSBT.
    auto watch = wallet_test::MakeDescriptorWalletOn(&m_node->Chain(), m_dir->path(), "watch", false);
    ASSERT_TRUE(watch);
    {
        // The flag is changed under the wallet mutex, and before the wallet is attached and
        // becomes reachable by commands.
        std::lock_guard lock(watch->m_wallet_mutex);
        watch->SetWalletFlag(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    }
    Attach(watch);
    // The argument is not even a txid. Getting the private-keys message shows that this check runs
    // before the txid is read, so any argument would do here.
    r = Call("bumpfee", Args("not a txid"), "watch");
    EXPECT_EQ(r.code(), -4);
    EXPECT_EQ(r.message(), "bumpfee is not available with wallets that have private keys disabled. Use psbtbumpfee instead.");
}

// psbtbumpfee fills the replacement without signing it: on both wallet
// kinds, for a transparent payment (the one kind a bump may rewrite), the
// result decodes unsigned with the new fee in its fee output, and the
// wallet's own walletprocesspsbt signs it into a replacement the pool takes
// in place of the original.
TEST_F(FundingTest, PsbtBumpFeeHandsBackAnUnsignedReplacementThatSignsAndReplaces)
{
    // Attached next to the fixture's own wallet, so that both can be addressed by name in the
    // loop.
    auto legacy = AddLegacyWallet("legacy");
    ASSERT_TRUE(legacy);
    for (const std::string name : {"w", "legacy"}) {
        SCOPED_TRACE(name);
        // The wallet object is needed for funding and the name for the commands; both must refer
        // to the same wallet.
        CWallet& wallet = name == "w" ? *m_wallet : *legacy;
        ASSERT_NO_FATAL_FAILURE(Fund(wallet, 10 * COIN));
        const RpcOutcome sent =
            Call("sendtoaddress", Args(NewAddress(*m_payee, false), 1, UniValue(), UniValue(), UniValue(), true), name);
        ASSERT_TRUE(sent.ok()) << sent.message();
        const uint256 original = uint256S(sent.result.get_str());
        ASSERT_TRUE(m_node->InMempool(original));

        // The txid result is passed straight on. The wallet that made the payment must also be the
        // one to bump it, hence the same name in each call.
        const RpcOutcome bump = Call("psbtbumpfee", Args(sent.result, Obj("{\"fee_rate\":25}")), name);
        ASSERT_TRUE(bump.ok()) << bump.message();
        const CAmount fee = AmountFromJson(bump.result["fee"]);
        EXPECT_GT(fee, AmountFromJson(bump.result["origfee"]));
        EXPECT_TRUE(bump.result["errors"].empty());
        PartiallySignedTx psbt;
        std::string error;
        ASSERT_TRUE(PsbtFromBase64(psbt, bump.result["psbt"].get_str(), error)) << error;
        std::vector<CAmount> fee_outputs;
        for (const PSBTOutput& out : psbt.outputs) {
            // A fee output is recognised by a script that is present but empty. Script and amount
            // are optional fields, so both are tested before they are dereferenced.
            if (out.script && out.script->empty() && out.amount) fee_outputs.push_back(*out.amount);
        }
        // Comparing whole lists checks two things at once: there is exactly one fee output, and it
        // holds the very amount reported as fee, not the old fee.
        EXPECT_EQ(fee_outputs, std::vector<CAmount>{fee});
        for (const PSBTInput& in : psbt.inputs) {
            // An input counts as unsigned only if it has neither a final script nor a partial
            // signature; either one alone would miss a half-finished state.
            EXPECT_FALSE(in.IsFinal());
            EXPECT_TRUE(in.partial_sigs.empty());
        }
        EXPECT_TRUE(m_node->InMempool(original)) << "psbtbumpfee commits nothing";

        // The returned PSBT is used unchanged, which shows that it holds everything the wallet
        // needs to sign.
        const RpcOutcome processed = Call("walletprocesspsbt", Args(bump.result["psbt"]), name);
        ASSERT_TRUE(processed.ok()) << processed.message();
        EXPECT_TRUE(processed.result["complete"].get_bool());
        PartiallySignedTx signed_psbt;
        ASSERT_TRUE(PsbtFromBase64(signed_psbt, processed.result["psbt"].get_str(), error)) << error;
        CMutableTransaction replacement;
        ASSERT_TRUE(signed_psbt.ExtractFinalTx(replacement));
        const MempoolAcceptResult accepted = m_node->Submit(CTransaction(replacement));
        EXPECT_EQ(accepted.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();
        // The id is computed from the extracted transaction, since psbtbumpfee returns none for
        // the replacement.
        EXPECT_TRUE(m_node->InMempool(CTransaction(replacement).GetHash()));
        EXPECT_FALSE(m_node->InMempool(original));
        // Confirming the replacement finishes this round, so the next wallet does not start with
        // an unconfirmed payment in the pool.
        m_node->Mine(wallet_test::ForeignScript());
    }
}

TEST_F(FundingTest, WalletFeeRateLimits)
{
    const CFeeRate relay = m_node->Chain().relayMinFee();
    // Writes a per-kvB rate as a decimal text with eight places, which avoids floating-point
    // rounding near the limits. With COIN at 100000000, a rate of 1000 becomes 0.00001000. It
    // expects a rate that is not negative.
    const auto rate_text = [](CAmount per_k) { return tinyformat::format("%d.%08d", per_k / COIN, per_k % COIN); };
    // Zero lies below the relay minimum but is accepted, so it is treated as a special value and
    // not measured against the limits.
    EXPECT_EQ(Call("settxfee", Args(0)).result.get_bool(), true);
    // The lowest rate that can pass has to meet both the relay minimum and the wallet's own
    // minimum, hence the larger of the two.
    RpcOutcome r = Call("settxfee", Args(rate_text(std::max(relay.GetFeePerK(), m_wallet->m_min_fee.GetFeePerK()))));
    ASSERT_TRUE(r.ok()) << r.message();
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // Read back under the mutex, the stored rate must equal the bound exactly, with nothing
        // lost on the way through text.
        EXPECT_EQ(m_wallet->m_pay_tx_fee.GetFeePerK(), std::max(relay.GetFeePerK(), m_wallet->m_min_fee.GetFeePerK()));
    }
    // One unit below the relay minimum is refused with the message about that minimum, whatever
    // the wallet's own minimum is.
    r = Call("settxfee", Args(rate_text(relay.GetFeePerK() - 1)));
    EXPECT_EQ(r.code(), -8);
    EXPECT_EQ(r.message(), "txfee cannot be less than min relay tx fee (" + relay.ToString() + ")");
    // One unit above the wallet's maximum is the smallest rate that breaks the upper limit. Only
    // the start of the text is compared, leaving the printed limit open.
    r = Call("settxfee", Args(rate_text(m_wallet->m_default_max_tx_fee + 1)));
    EXPECT_EQ(r.code(), -8);
    EXPECT_EQ(r.message().rfind("txfee cannot be more than wallet max tx fee (", 0), 0u) << r.message();
    // A negative number is stopped by the amount parser with -3 and never reaches the limit checks
    // with their -8.
    r = Call("settxfee", Args(-1));
    EXPECT_EQ(r.code(), -3);
    EXPECT_EQ(r.message(), "Amount out of range");
}

TEST(FeeCommandHelp, FixedTextsOfTheFeeCommands)
{
    // Help texts are built straight from the command definitions, so this test needs no wallet,
    // node or fixture.
    const std::string bump = wallet::bumpfee().ToString();
    const std::string psbt = wallet::psbtbumpfee().ToString();
    EXPECT_NE(bump.find("Must be at least 0.100 rfa/vB higher than the current transaction fee rate."), std::string::npos);
    // Both commands share one help builder, so the PSBT sentence must be shown to be absent here
    // as well as present in the other text.
    EXPECT_EQ(bump.find("Returns a PSBT instead"), std::string::npos);
    // The fragment spans the join between two sentences, so it also fixes the line break where the
    // PSBT wording is inserted.
    EXPECT_NE(psbt.find("replacing it with a new transaction B.\nReturns a PSBT instead of creating and signing a new transaction.\n"),
              std::string::npos);
    EXPECT_NE(bump.find("\nBump the fee, get the new transaction's txid\n> korvane-cli bumpfee <txid>\n"), std::string::npos);
    EXPECT_NE(psbt.find("\nBump the fee, get the new transaction's psbt\n> korvane-cli psbtbumpfee <txid>\n"), std::string::npos);
    // The PSBT wording depends on the exact command name. With a capital P the helper falls back
    // to the plain text.
    EXPECT_EQ(wallet::bumpfee_helper("Psbtbumpfee").ToString().find("Returns a PSBT"), std::string::npos);
    const std::string settxfee = wallet::settxfee().ToString();
    EXPECT_NE(settxfee.find("\nSet the transaction fee rate in ZOR/kvB for this wallet."), std::string::npos);
    EXPECT_NE(settxfee.find("> korvane-cli settxfee 0.00001\n"), std::string::npos);
}

TEST_F(FundingTest, RandomOptionObjectsFundOrFailCleanly)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN));
    const std::string raw = RawPayment(COIN);
    // The list mixes both spellings of several options with one key that does not exist, so a draw
    // can hit conflicts, wrong types and unknown names.
    const std::vector<std::string> keys{"add_inputs", "include_unsafe", "changeAddress", "change_address", "changePosition",
                                        "change_position", "change_type", "includeWatching", "include_watching", "lockUnspents",
                                        "fee_rate", "feeRate", "fee_asset", "solving_data", "subtract_fee_from_outputs",
                                        "replaceable", "conf_target", "estimate_mode", "input_weights", "ignoreblindfail",
                                        "unknown"};
    // The values cover null, wrong types, numbers at and beyond the integer limits, and arrays and
    // objects whose contents are invalid for some key. Any value may meet any key.
    const std::vector<UniValue> values{UniValue(), UniValue(true), UniValue(false), UniValue(0), UniValue(-1), UniValue(1),
                                       UniValue(1.5), UniValue("1e400"), UniValue("bech32"), UniValue("x"),
                                       UniValue(UniValue::VARR), UniValue(UniValue::VOBJ), Obj("[0]"), Obj("[0,0]"),
                                       Obj("{\"pubkeys\":[\"zz\"]}"), Obj("[{\"txid\":\"00\",\"vout\":0,\"weight\":1}]"),
                                       UniValue("9223372036854775807"), UniValue(std::string(300, '9'))};
    // The fixed seed repeats the same draws on each run, so a failure can be reproduced.
    robustness::Rng rng(7);
    for (int i = 0; i < 150; ++i) {
        UniValue options(UniValue::VOBJ);
        const int n = 1 + int(rng.Below(3));
        for (int k = 0; k < n; ++k) {
            const std::string& key = keys[rng.Below(keys.size())];
            // A key drawn twice is skipped, keeping the first value. An object asked to hold three
            // keys may therefore end up with one or two.
            if (!options.exists(key)) options.pushKV(key, values[rng.Below(values.size())]);
        }
        const RpcOutcome r = Call("fundrawtransaction", Args(raw, options));
        // Success is not judged, because a random draw may well be valid. A refusal has to be a
        // proper one, with a nonzero code and some text, and the options are printed to show the
        // draw.
        if (!r.ok()) {
            EXPECT_NE(r.code(), 0) << options.write();
            EXPECT_FALSE(r.message().empty()) << options.write();
        }
    }
}

TEST_F(FundingTest, IssuancePsbtNeedsItsOutputAndTheWalletsInput)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN, true));
    const std::string a = NewAddress(*m_payee);
    COutPoint spent;
    {
        // The lock covers the coin lookup and is released at the end of this block, before any
        // command runs on the wallet.
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::vector<COutput> coins;
        AvailableCoins(*m_wallet, coins);
        ASSERT_FALSE(coins.empty());
        // The coin is fixed here because the id of the issued asset is derived from the outpoint
        // that its issuance spends.
        spent = COutPoint(coins[0].wtx->GetHash(), uint32_t(coins[0].n));
    }
    UniValue input(UniValue::VOBJ);
    input.pushKV("txid", spent.hash.GetHex());
    input.pushKV("vout", int(spent.n));
    input.pushKV("issuance_amount", 10);
    UniValue inputs(UniValue::VARR);
    inputs.push_back(input);
    // The input issues 10 units while the only output pays the ordinary asset, so the new units
    // have nowhere to go and the request is refused.
    RpcOutcome r = Call("walletcreatefundedpsbt", Args(inputs, Obj("[{\"" + a + "\":1}]")));
    EXPECT_EQ(r.code(), -8);
    EXPECT_EQ(r.message(), "Missing output for new assets");

    uint256 entropy;
    // The asset id can be worked out before the transaction exists: outpoint to entropy, then
    // entropy to asset. It must use the same outpoint as the input above, or the output below
    // would name another asset.
    GenerateAssetEntropy(entropy, spent, uint256());
    CAsset issued;
    CalculateAsset(issued, entropy);
    // Adding an output for the issued asset, with the same 10 units, is the one change that turns
    // the refusal into success.
    r = Call("walletcreatefundedpsbt", Args(inputs, Obj("[{\"" + a + "\":1},{\"" + NewAddress(*m_wallet) + "\":10,\"asset\":\"" +
                                                     issued.GetHex() + "\"}]")));
    ASSERT_TRUE(r.ok()) << r.message();
    const RpcOutcome processed = Call("walletprocesspsbt", Args(r.result["psbt"]));
    ASSERT_TRUE(processed.ok()) << processed.message();
    EXPECT_TRUE(processed.result["complete"].get_bool());
    PartiallySignedTx psbt;
    std::string error;
    ASSERT_TRUE(PsbtFromBase64(psbt, processed.result["psbt"].get_str(), error)) << error;
    CMutableTransaction final_tx;
    ASSERT_TRUE(psbt.ExtractFinalTx(final_tx));
    // Acceptance by the node confirms that the id computed by hand matches the one consensus
    // derives from the input.
    const MempoolAcceptResult accepted = m_node->Submit(CTransaction(final_tx));
    EXPECT_EQ(accepted.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();

    // Only foreign inputs: no input can blind, an internal check.
    const CMutableTransaction funded = [&] {
        CMutableTransaction m;
        // These inputs are coins of the default wallet. They are taken from a funded transaction
        // just to get real outpoints that the payee wallet does not own.
        EXPECT_TRUE(DecodeHexTransaction(m, Call("fundrawtransaction", Args(RawPayment(COIN))).result["hex"].get_str()));
        return m;
    }();
    UniValue foreign_inputs(UniValue::VARR);
    for (const CTxIn& in : funded.vin) {
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("txid", in.prevout.hash.GetHex());
        entry.pushKV("vout", int(in.prevout.n));
        foreign_inputs.push_back(entry);
    }
    // With add_inputs off, the payee wallet may not bring coins of its own and is left with the
    // foreign ones. The test requires a failure without pinning its code.
    r = Call("walletcreatefundedpsbt", Args(foreign_inputs, Obj("[{\"" + a + "\":0.5}]"), 0, Obj("{\"add_inputs\":false}")),
             "payee");
    EXPECT_NE(r.code(), 0);
}

// The caller's output positions count in the caller's list, the issued
// output included: an issuance output placed before the output the fee comes
// out of, with the change asked for before, between or after them (or
// anywhere). The issued output keeps its place and its amount.
TEST_F(FundingTest, IssuancePsbtAppliesTheCallersPositionsToTheCallersOutputs)
{
    ASSERT_NO_FATAL_FAILURE(Fund(*m_wallet, 10 * COIN));
    COutPoint spent;
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::vector<COutput> coins;
        AvailableCoins(*m_wallet, coins);
        // Exactly one coin is expected, so all rounds below spend the same input and the issued
        // asset id stays the same throughout.
        ASSERT_EQ(coins.size(), 1u);
        spent = COutPoint(coins[0].wtx->GetHash(), uint32_t(coins[0].n));
    }
    uint256 entropy;
    GenerateAssetEntropy(entropy, spent, uint256());
    CAsset issued;
    CalculateAsset(issued, entropy);
    // The scripts are kept, not just their addresses, because the outputs are found again by
    // script once the wallet has placed the change among them.
    const CScript issue_script = wallet_test::NewScript(*m_wallet);
    const CScript payee_script = wallet_test::NewScript(*m_payee);
    const auto address_of = [](const CScript& script) {
        CTxDestination dest;
        EXPECT_TRUE(ExtractDestination(script, dest));
        return EncodeDestination(dest);
    };
    const std::string inputs = "[{\"txid\":\"" + spent.hash.GetHex() + "\",\"vout\":" + std::to_string(spent.n) +
                               ",\"issuance_amount\":10}]";
    // The issued output is number 0 and the payee's is number 1 in the caller's list. The subtract
    // positions below refer to these numbers.
    const std::string outputs = "[{\"" + address_of(issue_script) + "\":10,\"asset\":\"" + issued.GetHex() + "\"},{\"" +
                                address_of(payee_script) + "\":1}]";

    // Here -1 means that the option is left out and the wallet picks the place. It must stay last,
    // because that round spends the coin.
    for (const int asked_change : {0, 1, 2, -1}) {
        SCOPED_TRACE(asked_change);
        // Position 1 is the payee's output. If positions were counted without the issued output, 1
        // would point at something else or past the end.
        std::string options = "{\"fee_rate\":2,\"subtractFeeFromOutputs\":[1]";
        if (asked_change != -1) options += ",\"changePosition\":" + std::to_string(asked_change);
        options += "}";
        const RpcOutcome created = Call("walletcreatefundedpsbt", Args(Obj(inputs), Obj(outputs), 0, Obj(options)));
        ASSERT_TRUE(created.ok()) << created.message();
        const CAmount fee = AmountFromJson(created.result["fee"]);
        const int change = created.result["changepos"].getInt<int>();
        // With no position asked for, the reported one can be any, and the checks below use it as
        // found.
        if (asked_change != -1) {
            EXPECT_EQ(change, asked_change);
        }
        PartiallySignedTx psbt;
        std::string error;
        ASSERT_TRUE(PsbtFromBase64(psbt, created.result["psbt"].get_str(), error)) << error;
        ASSERT_EQ(psbt.outputs.size(), 4u) << "issued, payee, change, fee";
        int issued_at = -1;
        int payee_at = -1;
        for (size_t i = 0; i < psbt.outputs.size(); ++i) {
            const PSBTOutput& out = psbt.outputs[i];
            // Both fields are optional and are dereferenced next, so a missing one must end the
            // test here.
            ASSERT_TRUE(out.script && out.amount);
            if (*out.script == issue_script) {
                issued_at = int(i);
                // The issued amount stays at its full 10 units, showing that the fee was not taken
                // from it by a shifted index.
                EXPECT_EQ(*out.amount, 10 * COIN);
                EXPECT_EQ(out.m_asset, issued.id);
            }
            if (*out.script == payee_script) {
                payee_at = int(i);
                // The payee was promised 1 coin and receives that less the reported fee, so the
                // subtraction hit the right output and the full fee.
                EXPECT_EQ(*out.amount, COIN - fee) << "the fee comes out of the payee's output";
            }
        }
        // Asked for change at 0, the order is change, issued, payee, fee. At 1 it is issued,
        // change, payee, fee, and at 2 issued, payee, change, fee. The issued output comes before
        // the payee's in all three.
        EXPECT_LT(issued_at, payee_at) << "the caller's order";
        EXPECT_NE(issued_at, change);
        EXPECT_NE(payee_at, change);
        EXPECT_TRUE(psbt.outputs.back().script->empty()) << "the fee output last";
        // Checked before the value is used as an index, since a negative position cast to size_t
        // would become a huge one.
        ASSERT_GE(change, 0);
        EXPECT_EQ(psbt.outputs[size_t(change)].m_asset, m_pegged.id);

        // Only this round signs and submits. Doing it earlier would use up the coin that the other
        // rounds still name as their input.
        if (asked_change == -1) {
            const RpcOutcome processed = Call("walletprocesspsbt", Args(created.result["psbt"]));
            ASSERT_TRUE(processed.ok()) << processed.message();
            PartiallySignedTx signed_psbt;
            ASSERT_TRUE(PsbtFromBase64(signed_psbt, processed.result["psbt"].get_str(), error)) << error;
            CMutableTransaction final_tx;
            ASSERT_TRUE(signed_psbt.ExtractFinalTx(final_tx));
            const MempoolAcceptResult accepted = m_node->Submit(CTransaction(final_tx));
            EXPECT_EQ(accepted.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();
        }
    }

    // The fee cannot come out of the units the issuance creates.
    const RpcOutcome refused =
        Call("walletcreatefundedpsbt", Args(Obj(inputs), Obj(outputs), 0, Obj("{\"subtractFeeFromOutputs\":[0]}")));
    // Output 0 holds the issued units. The refusal names the position as the caller counted it.
    EXPECT_EQ(refused.code(), -8);
    EXPECT_EQ(refused.message(), "Cannot subtract the fee from output 0: an issuance creates its units, so no fee can come out of them.");
}

TEST(SpendingCommandHelp, ArgumentListsAndFixedTexts)
{
    // One row holds a command's help object, its number of arguments and some fragments that its
    // text must contain.
    struct Case {
        RPCHelpMan help;
        size_t args;
        std::vector<std::string> texts;
    };
    // The fragments fix exact wording, including line breaks and spacing, so a change to a help
    // text that touches one of them has to be made here too. They are samples and do not pin the
    // whole text.
    const std::vector<Case> cases{
        {wallet::sendtoaddress(), 14, {"\nSend an amount to a given address.\nRequires wallet passphrase", "14. verbose",
                                       "Specify a fee rate in rfa/vB.", "The amount in ZOR to send. eg 0.1"}},
        {wallet::sendmany(), 13, {"Must be set to \"\" for backwards compatibility.", "13. verbose",
                                  "in ZOR is the value"}},
        {wallet::fundrawtransaction(), 3, {"Specify a fee rate in ZOR/kvB.", "signatures.Remember to convert",
                                           "\"ignoreblindfail\": bool,"}},
        {wallet::send(), 5, {"\nEXPERIMENTAL warning: this call may be changed in future releases.\n\nSend a transaction.\n",
                             "Always return a PSBT, implies add_to_wallet=false."}},
        {wallet::walletcreatefundedpsbt(), 6, {"The PSBT version number to use.", "\nCreate a transaction with no inputs\n"}},
        {wallet::walletprocesspsbt(), 5, {"that we can sign for.\nRequires wallet passphrase",
                                          "\"SINGLE|ANYONECANPAY\""}},
        {wallet::signrawtransactionwithwallet(), 3, {"The signature hash type. Must be one of\n",
                                                     "peg-in input signed may be immature"}},
        {wallet::settxfee(), 1, {"The transaction fee rate in ZOR/kvB"}},
    };
    for (const Case& c : cases) {
        // Counting the argument names catches an argument that was added or dropped without the
        // fragments noticing.
        EXPECT_EQ(c.help.ArgNameList().size(), c.args) << c.help.m_name;
        const std::string text = c.help.ToString();
        for (const std::string& fragment : c.texts) EXPECT_NE(text.find(fragment), std::string::npos) << c.help.m_name << ": " << fragment;
    }
    // The limits come from the argument list: signrawtransactionwithwallet has three arguments of
    // which one is enough, so 1 passes and 4 does not. For walletprocesspsbt, with five, 6 is too
    // many and 0 lacks the PSBT.
    EXPECT_TRUE(wallet::signrawtransactionwithwallet().AcceptsArgCount(1));
    EXPECT_FALSE(wallet::signrawtransactionwithwallet().AcceptsArgCount(4));
    EXPECT_FALSE(wallet::walletprocesspsbt().AcceptsArgCount(6));
    EXPECT_FALSE(wallet::walletprocesspsbt().AcceptsArgCount(0));
}

TEST_F(FundingTest, LegacyWalletFundsSignsAndBumps)
{
    // The same path as the tests above, run on a legacy wallet to show that funding, signing and
    // bumping do not depend on the descriptor kind.
    auto legacy = AddLegacyWallet("legacy");
    ASSERT_TRUE(legacy);
    ASSERT_NO_FATAL_FAILURE(Fund(*legacy, 10 * COIN));
    const RpcOutcome funded = Call("fundrawtransaction", Args(RawPayment(COIN)), "legacy");
    ASSERT_TRUE(funded.ok()) << funded.message();
    // The legacy wallet has to sign what it funded itself, so both calls name it; without the name
    // the request would go to another wallet.
    const RpcOutcome signed_tx = Call("signrawtransactionwithwallet", Args(funded.result["hex"]), "legacy");
    ASSERT_TRUE(signed_tx.ok()) << signed_tx.message();
    EXPECT_TRUE(signed_tx.result["complete"].get_bool());
    CMutableTransaction mtx;
    ASSERT_TRUE(DecodeHexTransaction(mtx, signed_tx.result["hex"].get_str()));
    const MempoolAcceptResult accepted = m_node->Submit(CTransaction(mtx));
    EXPECT_EQ(accepted.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();
    // Mining confirms the first payment before the wallet makes the second one, so the bump below
    // deals with a single pending transaction.
    m_node->Mine(wallet_test::ForeignScript());

    const RpcOutcome sent =
        Call("sendtoaddress", Args(NewAddress(*m_payee, false), 1, UniValue(), UniValue(), UniValue(), true), "legacy");
    ASSERT_TRUE(sent.ok()) << sent.message();
    // The payment is still unconfirmed, which a bump needs. The explicit rate spares the wallet
    // from estimating one.
    const RpcOutcome bumped = Call("bumpfee", Args(sent.result, Obj("{\"fee_rate\":20}")), "legacy");
    ASSERT_TRUE(bumped.ok()) << bumped.message();
    // The replacement being in the pool and the original being gone are checked separately, as the
    // returned txid alone proves neither.
    EXPECT_TRUE(m_node->InMempool(uint256S(bumped.result["txid"].get_str())));
    EXPECT_FALSE(m_node->InMempool(uint256S(sent.result.get_str())));
}
