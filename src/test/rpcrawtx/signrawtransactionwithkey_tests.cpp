// signrawtransactionwithkey through the command table over a real chain
// state and mempool: coins found by the node or given as prevtxs, complete
// and partial signing with their error objects, the missing-amount
// refusal, the prevtxs checks, and that no reply ever carries a key.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <key_io.h>
#include <logging.h>
#include <test/util/log_capture.h>
#include <script/script.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {

// Signs unsigned spends of funded coins with keys passed in the call and checks the three kinds of
// outcome: complete, incomplete with an error per input, and refused. Unsigned builds the
// transaction, Keys and Prevout build the JSON parameters, and Sign puts them in positional order
// and calls the command. An input that cannot be signed still gives a successful answer with
// complete false, while malformed parameters give an error object. Further tests search those
// error objects and the captured log for key text, and a derived fixture repeats the setup with
// m_confidential off.
class SignRawTransactionWithKeyTest : public RawTxCommandFixture
{
protected:
    // Set in the constructor because googletest runs SetUp only after construction; a derived
    // fixture's constructor can still change it in between.
    SignRawTransactionWithKeyTest() { m_confidential = true; }

    /** An unsigned spend of coins into one output and an explicit fee. */
    CMutableTransaction Unsigned(const std::vector<p2wpkh_spends::Funded>& coins, CAmount fee = 10'000)
    {
        CAmount total = 0;
        for (const auto& c : coins) total += c.out.nValue.GetAmount();
        // Outputs and inputs balance: two coins of 100'000 with the default fee give 190'000 paid
        // and 10'000 in the fee output.
        CMutableTransaction mtx = Spend(coins, {Pay(total - fee), Raw(fee, CScript(), Pegged())});
        // Spend returns a signed transaction; clearing the input witnesses removes the signatures
        // and leaves outpoints and outputs as they were.
        mtx.witness.vtxinwit.clear();
        return mtx;
    }
    RpcOutcome Sign(const CMutableTransaction& mtx, const UniValue& keys, const UniValue& prevtxs = UniValue(),
                    const UniValue& sighash = UniValue())
    {
        UniValue params(UniValue::VARR);
        params.push_back(TransactionToHex(CTransaction(mtx)));
        params.push_back(keys);
        // Parameters are positional, so a sighash given without prevtxs needs a null in third
        // place. With neither given, the call ends after the keys.
        if (!prevtxs.isNull() || !sighash.isNull()) params.push_back(prevtxs);
        if (!sighash.isNull()) params.push_back(sighash);
        return Call("signrawtransactionwithkey", params);
    }
    static UniValue Keys(const std::vector<CKey>& keys)
    {
        UniValue list(UniValue::VARR);
        for (const CKey& k : keys) list.push_back(EncodeSecret(k));
        return list;
    }
    // Describes a coin as a prevtxs entry. Leaving out the amount lets a test provoke the
    // missing-amount refusal or supply amountcommitment instead.
    static UniValue Prevout(const p2wpkh_spends::Funded& coin, bool with_amount)
    {
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("txid", coin.outpoint.hash.GetHex());
        entry.pushKV("vout", uint64_t{coin.outpoint.n});
        entry.pushKV("scriptPubKey", ToHexString(std::vector<unsigned char>(coin.out.scriptPubKey.begin(), coin.out.scriptPubKey.end())));
        if (with_amount) entry.pushKV("amount", AmountToJson(coin.out.nValue.GetAmount()));
        return entry;
    }
};

} // namespace

TEST_F(SignRawTransactionWithKeyTest, SignsWithTheGivenKeys)
{
    const auto coins = Fund(2);
    const CMutableTransaction mtx = Unsigned(coins);

    // No keys: nothing signed, one error object per input, in key order.
    RpcOutcome out = Sign(mtx, UniValue(UniValue::VARR));
    // Missing keys do not make the call fail; the outcome is ok and the answer itself reports what
    // is unsigned.
    ASSERT_TRUE(out.ok()) << out.error.write();
    EXPECT_FALSE(out.result["complete"].get_bool());
    ASSERT_EQ(out.result["errors"].size(), 2u);
    const UniValue& first = out.result["errors"][0];
    // getKeys returns the keys in insertion order, so this comparison fixes their order as well as
    // their names.
    EXPECT_EQ(first.getKeys(), (std::vector<std::string>{"txid", "vout", "witness", "scriptSig", "sequence", "error"}));
    EXPECT_EQ(first["txid"].get_str(), coins[0].outpoint.hash.GetHex());
    // The sequence is an unsigned 32-bit value, so both sides are compared as 64-bit integers:
    // 0xffffffff stays 4294967295 and does not turn negative.
    EXPECT_EQ(first["sequence"].getInt<int64_t>(), int64_t{mtx.vin[0].nSequence});

    // One key of two: still incomplete, the other input's error remains.
    out = Sign(mtx, Keys({coins[0].key}));
    ASSERT_TRUE(out.ok()) << out.error.write();
    EXPECT_FALSE(out.result["complete"].get_bool());
    // The error list holds only failed inputs, so its entry 0 now describes input 1 of the
    // transaction.
    ASSERT_EQ(out.result["errors"].size(), 1u);
    EXPECT_EQ(out.result["errors"][0]["vout"].getInt<int64_t>(), int64_t{coins[1].outpoint.n});
    EXPECT_EQ(out.result["errors"][0]["txid"].get_str(), coins[1].outpoint.hash.GetHex());

    // Both keys: complete, and the pool would take it.
    out = Sign(mtx, Keys({coins[0].key, coins[1].key}));
    ASSERT_TRUE(out.ok()) << out.error.write();
    // A complete answer has no errors key at all, not an empty list.
    EXPECT_EQ(out.result.getKeys(), (std::vector<std::string>{"hex", "complete"}));
    EXPECT_TRUE(out.result["complete"].get_bool());
    UniValue rawtxs(UniValue::VARR);
    rawtxs.push_back(out.result["hex"]);
    UniValue params(UniValue::VARR);
    params.push_back(rawtxs);
    // The complete flag is the command's own verdict; this has the mempool rules check the
    // signatures independently. The command only tests, so the coins stay unspent for the next
    // call.
    const RpcOutcome accepted = Call("testmempoolaccept", params);
    ASSERT_TRUE(accepted.ok()) << accepted.error.write();
    EXPECT_TRUE(accepted.result[0]["allowed"].get_bool()) << accepted.result.write();

    // Also with the coins given by the caller, and an explicit sighash name.
    UniValue prevtxs(UniValue::VARR);
    prevtxs.push_back(Prevout(coins[0], true));
    prevtxs.push_back(Prevout(coins[1], true));
    out = Sign(mtx, Keys({coins[0].key, coins[1].key}), prevtxs, "ALL");
    ASSERT_TRUE(out.ok()) << out.error.write();
    EXPECT_TRUE(out.result["complete"].get_bool());
}

TEST_F(SignRawTransactionWithKeyTest, UnknownCoinIsAnInputError)
{
    const auto coins = Fund(1);
    CMutableTransaction mtx = Unsigned(coins);
    // Points the input at an output that does not exist. The matching key is still given, so the
    // error comes from the coin lookup and not from a missing key.
    mtx.vin[0].prevout.n = 77;
    const RpcOutcome out = Sign(mtx, Keys({coins[0].key}));
    ASSERT_TRUE(out.ok()) << out.error.write();
    EXPECT_FALSE(out.result["complete"].get_bool());
    EXPECT_EQ(out.result["errors"][0]["error"].get_str(), "Input not found or already spent");
}

// Goes through the refusals one by one, comparing code and full message, and searches each error
// object for the private key that was part of the call.
TEST_F(SignRawTransactionWithKeyTest, RefusalsNeverCarryAKey)
{
    const auto coins = Fund(1);
    const CMutableTransaction mtx = Unsigned(coins);
    const std::string wif = EncodeSecret(coins[0].key);
    const std::string hex = TransactionToHex(CTransaction(mtx));
    const std::string script_hex = ToHexString(std::vector<unsigned char>(coins[0].out.scriptPubKey.begin(), coins[0].out.scriptPubKey.end()));

    // Fills all four positions each time, with null for what a case leaves out; the transaction
    // hex is the valid one, so a refusal comes from the other parameters.
    auto params = [&](UniValue keys, UniValue prevtxs = UniValue(), UniValue sighash = UniValue()) {
        UniValue list(UniValue::VARR);
        list.push_back(hex);
        list.push_back(keys);
        list.push_back(prevtxs);
        list.push_back(sighash);
        return list;
    };
    auto one = [](UniValue v) {
        UniValue list(UniValue::VARR);
        list.push_back(v);
        return list;
    };
    UniValue keys = one(wif);
    // A witness version 0 signature commits to the amount being spent, so this coin cannot be
    // signed for without one.
    UniValue no_amount = one(Prevout(coins[0], false));
    UniValue entry = Prevout(coins[0], true);
    // pushKV replaces the value of a key that is already present, so the entry keeps a single
    // vout. Passing entry to one copies it, which is why the variable can be reused for the next
    // case.
    entry.pushKV("vout", -1);
    UniValue negative = one(entry);
    entry = Prevout(coins[0], true);
    // 51 is the byte of OP_TRUE, which the script printer shows as 1; that is the last line of the
    // mismatch message expected below.
    entry.pushKV("scriptPubKey", "51");
    UniValue other_script = one(entry);
    entry = UniValue(UniValue::VOBJ);
    entry.pushKV("txid", coins[0].outpoint.hash.GetHex());
    entry.pushKV("vout", 0);
    UniValue no_script = one(entry);
    entry = Prevout(coins[0], true);
    // With the real txid the script would be compared with the coin the node knows and refused as
    // a mismatch. An unknown txid lets the entry reach the redeemScript check.
    entry.pushKV("txid", std::string(64, 'd'));
    const CScript p2sh_script = GetScriptForDestination(ScriptHash(CScript() << OP_TRUE));
    entry.pushKV("scriptPubKey", ToHexString(std::vector<unsigned char>(p2sh_script.begin(), p2sh_script.end())));
    UniValue p2sh = one(entry);
    // The script hash was made from OP_TRUE, byte 51, so 52 hashes to something else. The p2sh
    // case above holds its own copy and stays without a redeemScript.
    entry.pushKV("redeemScript", "52");
    UniValue p2sh_wrong = one(entry);

    // A caller's coin without an amount carries the money maximum as a
    // placeholder, and no asset.
    CTxOut placeholder;
    placeholder.scriptPubKey = coins[0].out.scriptPubKey;
    placeholder.nValue.SetToAmount(MAX_MONEY);
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // The first case drops the last character of the key text, which breaks its base58 checksum.
    // The last case has valid keys and a matching script, so the absent amount is the only thing
    // left to refuse.
    const Case cases[] = {
        {params(one(wif.substr(0, wif.size() - 1))), -5, "Invalid private key"},
        {params(one("")), -5, "Invalid private key"},
        {params(one(5)), -1, "JSON value is not a string as expected"},
        {params(UniValue()), -1, "JSON value is not an array as expected"},
        {params(keys, one(5)), -22, "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}"},
        {params(keys, no_script), -3, "Missing scriptPubKey"},
        {params(keys, negative), -22, "vout cannot be negative"},
        {params(keys, other_script), -22, "Previous output scriptPubKey mismatch:\n" + ScriptToAsmString(coins[0].out.scriptPubKey) + "\nvs:\n1"},
        {params(keys, p2sh), -8, "Missing redeemScript/witnessScript"},
        {params(keys, p2sh_wrong), -8, "redeemScript/witnessScript does not match scriptPubKey"},
        {params(keys, UniValue(), "ALL|FOO"), -1, "ALL|FOO is not a valid sighash parameter."},
        {params(keys, no_amount), -3, "Missing amount for " + placeholder.ToString()},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call("signrawtransactionwithkey", c.params);
        EXPECT_EQ(out.code(), c.code) << c.params.write().substr(0, 300);
        EXPECT_EQ(out.message(), c.message) << c.params.write().substr(0, 300);
        EXPECT_EQ(out.error.write().find(wif), std::string::npos);
        // The first case submits the key without its last character, and a search for the full
        // text would miss an echo of that. The shorter search covers both forms.
        EXPECT_EQ(out.error.write().find(wif.substr(0, wif.size() - 1)), std::string::npos);
    }
    // The params helper puts in the valid hex each time, so the list for undecodable hex is built
    // here. The keys are valid, which leaves the decode as the reason for refusal.
    const RpcOutcome bad_hex = Call("signrawtransactionwithkey", [&] {
        UniValue list(UniValue::VARR);
        list.push_back("zz");
        list.push_back(keys);
        return list;
    }());
    EXPECT_EQ(bad_hex.code(), -22);
    EXPECT_EQ(bad_hex.message(), "TX decode failed. Make sure the tx has at least one input.");
    // A context that exists but holds no chain manager, unlike a call without any context, has a
    // message of its own.
    node::NodeContext empty;
    EXPECT_EQ(CallWith("signrawtransactionwithkey", params(keys), &empty).message(), "Node chainman not found");
}

TEST_F(SignRawTransactionWithKeyTest, NoLogLineCarriesAKey)
{
    const auto coins = Fund(2);
    const CMutableTransaction mtx = Unsigned(coins);
    const std::vector<std::string> wifs{EncodeSecret(coins[0].key), EncodeSecret(coins[1].key)};
    // Remembers whether RPC logging was on, so that the category is switched off after the calls
    // only if this test switched it on.
    const bool was_logging = GetLogger().WillLogCategory(BCLog::RPC);
    GetLogger().EnableCategory(BCLog::RPC);
    LogCapture capture;
    std::vector<std::string> errors;
    // Through request parsing (which logs the method) and the table: a
    // good call, a bad key beside a good one, a bad sighash, a bad prevtx
    // (whose txid is a key's text put in the wrong place).
    const std::vector<std::string> calls = {
        "[\"" + TransactionToHex(CTransaction(mtx)) + "\",[\"" + wifs[0] + "\",\"" + wifs[1] + "\"]]",
        "[\"" + TransactionToHex(CTransaction(mtx)) + "\",[\"" + wifs[0] + "\",\"" + wifs[1].substr(1) + "\"]]",
        "[\"" + TransactionToHex(CTransaction(mtx)) + "\",[\"" + wifs[0] + "\",\"" + wifs[1] + "\"],null,\"ALL|FOO\"]",
        "[\"" + TransactionToHex(CTransaction(mtx)) + "\",[\"" + wifs[0] + "\"],[{\"txid\":\"" + wifs[1] + "\"}]]",
    };
    for (const std::string& params : calls) {
        UniValue parsed;
        ASSERT_TRUE(parsed.read(params));
        // Goes through ExecuteParsed because Call fills in the request directly and would skip the
        // logging done while a request is parsed.
        const RpcOutcome out = ExecuteParsed(m_table, "signrawtransactionwithkey", parsed, &m_node);
        if (!out.ok()) errors.push_back(out.error.write());
    }
    if (!was_logging) GetLogger().DisableCategory(BCLog::RPC);
    // Of the four calls only the first succeeds; the count shows that each of the other three was
    // refused and left an error text to search.
    EXPECT_EQ(errors.size(), 3u);
    // Shows that the capture received RPC log lines; without this the searches below would also
    // pass on an empty log.
    EXPECT_TRUE(capture.Has("method=signrawtransactionwithkey")) << capture.Tail(5);
    for (const std::string& wif : wifs) {
        EXPECT_EQ(capture.Text().find(wif), std::string::npos);
        // The second call sends a key without its first character, so that shortened text is
        // searched for as well, in the log and in the errors.
        EXPECT_EQ(capture.Text().find(wif.substr(1)), std::string::npos);
        for (const std::string& error : errors) {
            EXPECT_EQ(error.find(wif), std::string::npos) << error;
            EXPECT_EQ(error.find(wif.substr(1)), std::string::npos) << error;
        }
    }
}

namespace {

/** The same command on a chain without confidential transactions. */
class PlainSignRawTransactionWithKeyTest : public SignRawTransactionWithKeyTest
{
protected:
    // The base constructor has already set the flag to true; this one runs after it and before
    // SetUp, so false is what SetUp finds.
    PlainSignRawTransactionWithKeyTest() { m_confidential = false; }
};

} // namespace

// Without quillon mode a signature commits to the explicit amount: a
// prevtxs entry whose amountcommitment is a commitment is refused (the
// signing stopped the process before), while the explicit form of the
// amount still signs.
TEST_F(PlainSignRawTransactionWithKeyTest, ACommittedPrevtxsAmountIsRefused)
{
    // The refusal below applies only with this mode off, so the test stops at once if the global
    // is on.
    ASSERT_FALSE(g_con_quillonmode);
    const auto coins = Fund(1);
    const CMutableTransaction mtx = Unsigned(coins);
    const auto prevtxs_with = [&](const std::string& commitment) {
        // The entry has no amount, which leaves amountcommitment as the only source of the value
        // to sign for.
        UniValue entry = Prevout(coins[0], false);
        entry.pushKV("amountcommitment", commitment);
        UniValue prevtxs(UniValue::VARR);
        prevtxs.push_back(entry);
        return prevtxs;
    };
    // The text is 2 + 64 hex digits, so 33 bytes: a prefix byte and 32 more, the size of a
    // commitment and not of an explicit amount.
    const RpcOutcome refused = Sign(mtx, Keys({coins[0].key}), prevtxs_with("08" + std::string(64, '7')));
    EXPECT_EQ(refused.code(), -8) << refused.error.write();
    EXPECT_EQ(refused.message(), "amountcommitment must be an explicit amount when not in quillonmode; give amount");

    // Built from the coin's real amount, so its serialized bytes state the value openly and give
    // the signature the amount it has to commit to.
    const CBlindableValue explicit_value(coins[0].out.nValue.GetAmount());
    const RpcOutcome signed_out = Sign(mtx, Keys({coins[0].key}), prevtxs_with(ToHexString(explicit_value.vchCommitment)));
    ASSERT_TRUE(signed_out.ok()) << signed_out.error.write();
    EXPECT_TRUE(signed_out.result["complete"].get_bool());
}
