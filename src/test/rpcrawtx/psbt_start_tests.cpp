// createpsbt, converttopsbt, parsepsbt and combinepsbt through the command
// table: the Creator's records (blinding keys, blinder indexes, issued
// assets paid somewhere), conversion with and without signature data,
// canonical re-encoding, combination, and their error tables; the mode
// guard outside quillon mode.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <issuance.h>
#include <primitives/chainmode.h>
#include <pos/policy_asset.h>
#include <psbt.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {

// Every byte is the same, so the id reads alike in display order and in storage order, and no
// comparison can depend on a reversal.
const std::string TXID = "0101010101010101010101010101010101010101010101010101010101010101";

class PsbtStartTest : public RawTxCommandFixture
{
protected:
    // The flag is set in the constructor because gtest runs SetUp after it, so the base fixture's
    // SetUp already sees a confidential chain.
    PsbtStartTest() { m_confidential = true; }

    void SetUp() override
    {
        // The base set-up goes first, so that the policy asset assigned below is the value the
        // tests run with, whatever the base does to it.
        RawTxCommandFixture::SetUp();
        // A container names every output's asset: the policy asset must be
        // a real id (the fixture restores it).
        g_policy_asset = Other();
    }
    static CAsset Other() { return CAsset(uint256S("5555555555555555555555555555555555555555555555555555555555555555")); }

    RpcOutcome Json(const std::string& method, const std::string& params) { return CallJson(method, params); }
    // Returns a value, so it can use EXPECT but not ASSERT, which needs a void function. When
    // decoding fails the test is marked failed and goes on with whatever the container holds.
    static PartiallySignedTx Read(const std::string& text)
    {
        PartiallySignedTx psbt;
        std::string error;
        EXPECT_TRUE(PsbtFromBase64(psbt, text, error)) << error;
        return psbt;
    }
    // Call takes the whole argument array, so a single argument has to be wrapped. A list argument
    // gets a second layer: One(same) is [[a, a]], one argument that is a list of two.
    static UniValue One(const UniValue& v)
    {
        UniValue list(UniValue::VARR);
        list.push_back(v);
        return list;
    }
};

} // namespace

TEST_F(PsbtStartTest, CreatePsbtRecords)
{
    CPubKey blinding;
    const std::string address = NewAddress(true, &blinding);
    // Three outputs for the three cases checked below: a confidential address with an explicit
    // blinder index, a data output in its own asset, and a fee. Index 0 names the single input.
    const RpcOutcome out = Json("createpsbt", "[[{\"txid\":\"" + TXID + "\",\"vout\":0}],[{\"" + address +
                                                  "\":1,\"blinder_index\":0},{\"data\":\"00\",\"asset\":\"" + std::string(64, 'd') + "\"},{\"fee\":0.0001}]]");
    ASSERT_TRUE(out.ok()) << out.error.write();
    const PartiallySignedTx psbt = Read(out.result.get_str());
    ASSERT_EQ(psbt.outputs.size(), 3u);
    EXPECT_EQ(psbt.outputs[0].m_blinding_pubkey, blinding);
    // Comparing with an optional that holds 0 tells a stored index 0 apart from an absent one,
    // which a plain value_or(0) would not.
    EXPECT_EQ(psbt.outputs[0].m_blinder_index, std::optional<uint32_t>{0});
    EXPECT_FALSE(psbt.outputs[1].m_blinding_pubkey.IsValid());
    EXPECT_FALSE(psbt.outputs[2].m_blinder_index.has_value());

    // parsepsbt: the Creator's text is canonical.
    const RpcOutcome parsed = Call("parsepsbt", One(out.result));
    ASSERT_TRUE(parsed.ok()) << parsed.error.write();
    EXPECT_EQ(parsed.result.getKeys(), (std::vector<std::string>{"psbt", "canonical"}));
    EXPECT_EQ(parsed.result["psbt"].get_str(), out.result.get_str());
    EXPECT_TRUE(parsed.result["canonical"].get_bool());

    // An issuance whose asset reaches an output passes; the token must too.
    uint256 entropy;
    // The outputs have to name the new assets before the transaction exists, so the test derives
    // the ids itself from the spent outpoint. The contract hash is zero because the input below
    // gives none.
    GenerateAssetEntropy(entropy, COutPoint(uint256S(TXID), 0), uint256());
    CAsset asset, token;
    CalculateAsset(asset, entropy);
    // The last argument selects the token id of a blinded issuance. The input does not mention
    // blind_reissuance, and the accepted call below shows that this is the id looked for in that
    // case.
    CalculateReissuanceToken(token, entropy, true);
    const std::string issuing = "[{\"txid\":\"" + TXID + "\",\"vout\":0,\"issuance_amount\":5,\"issuance_tokens\":1}]";
    EXPECT_TRUE(Json("createpsbt", "[" + issuing + ",[{\"" + address + "\":5,\"asset\":\"" + asset.GetHex() + "\"},{\"" +
                                       NewAddress() + "\":1,\"asset\":\"" + token.GetHex() + "\"}]]").ok());
    // The same issuance with the token's output left out. Amount and address stay as in the
    // accepted call, so the missing output is the sole difference.
    RpcOutcome missing = Json("createpsbt", "[" + issuing + ",[{\"" + address + "\":5,\"asset\":\"" + asset.GetHex() + "\"}]]");
    EXPECT_EQ(missing.code(), -8);
    EXPECT_EQ(missing.message(), "Missing output for reissuance tokens");
    // With no outputs both the asset and the token are unpaid, and the asset is the one reported.
    missing = Json("createpsbt", "[" + issuing + ",[]]");
    EXPECT_EQ(missing.message(), "Missing output for new assets");
}

TEST_F(PsbtStartTest, CreatePsbtRefusals)
{
    struct Case {
        std::string params;
        int code;
        std::string message;
    };
    // Each params text is the whole argument array. The version is the fifth argument, so the rows
    // that test it fill the third and fourth with 0 and false.
    const Case cases[] = {
        {"[[],{}]", -3, "Expected type array, got object"},
        {"[[],null]", -8, "Invalid parameter, output argument must be non-null"},
        {"[[],[],0,false,0]", -8, "The PSBT version can only be 2"},
        {"[[],[{\"foo\":1}],0,false,0]", -5, "Invalid Rudezu address: foo"},
        {"[[],[],0,false,\"2\"]", -3, "Expected type number, got string"},
        {"[[{\"txid\":\"" + TXID + "\",\"vout\":0,\"issuance_amount\":1,\"blind_reissuance\":1}],[]]", -1, "JSON value is not a boolean as expected"},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Json("createpsbt", c.params);
        EXPECT_EQ(out.code(), c.code) << c.params;
        EXPECT_EQ(out.message(), c.message) << c.params;
    }
    // The same arguments as the refused version 0 row but with 2, so that refusal comes from the
    // version alone.
    EXPECT_TRUE(Json("createpsbt", "[[],[],0,false,2]").ok());
}

TEST_F(PsbtStartTest, ConvertToPsbt)
{
    const auto coins = Fund(2);
    // The outputs sum to 200'000 for two coins, twice what the one-coin transaction in the last
    // test pays out. The output with an empty script is the fee.
    CMutableTransaction mtx = Spend(coins, {Pay(190'000, Other()), Raw(10'000, CScript(), Other())});
    // Input 0 carries a script signature, input 1 a witness.
    mtx.vin[0].scriptSig = CScript() << OP_TRUE;
    // Spend leaves witnesses on the inputs. Input 0's is cleared, so it has a script signature
    // alone and the two kinds of signature data sit on different inputs.
    mtx.witness.vtxinwit[0].scriptWitness.stack.clear();
    const std::string hex = TransactionToHex(CTransaction(mtx));
    UniValue params(UniValue::VARR);
    params.push_back(hex);
    // Without the second argument, signature data is refused. Both kinds are present here, and the
    // script signature is the one reported.
    RpcOutcome out = Call("converttopsbt", params);
    EXPECT_EQ(out.code(), -22);
    EXPECT_EQ(out.message(), "Inputs must not have scriptSigs");
    // This changes mtx but not params, whose hex was made earlier. The later call with true
    // therefore still gets a transaction holding both kinds of signature data.
    mtx.vin[0].scriptSig.clear();
    UniValue witness_only(UniValue::VARR);
    witness_only.push_back(TransactionToHex(CTransaction(mtx)));
    out = Call("converttopsbt", witness_only);
    EXPECT_EQ(out.message(), "Inputs must not have scriptWitnesses");

    params.push_back(true);
    out = Call("converttopsbt", params);
    ASSERT_TRUE(out.ok()) << out.error.write();
    const PartiallySignedTx psbt = Read(out.result.get_str());
    ASSERT_EQ(psbt.outputs.size(), 2u);
    // A raw transaction has no place for a blinder index, so conversion fills in 0, for the fee
    // output too. createpsbt left the fee's index unset in the first test.
    for (const PSBTOutput& output : psbt.outputs) EXPECT_EQ(output.m_blinder_index, std::optional<uint32_t>{0});
    // The same text twice.
    EXPECT_EQ(Call("converttopsbt", params).result.get_str(), out.result.get_str());

    UniValue bad(UniValue::VARR);
    bad.push_back("zz");
    EXPECT_EQ(Call("converttopsbt", bad).message(), "TX decode failed");
}

TEST_F(PsbtStartTest, CombineAndParseRefusals)
{
    // The two containers differ in the spent output index, 0 against 1, which is enough to make
    // them different transactions for combinepsbt.
    const RpcOutcome a = Json("createpsbt", "[[{\"txid\":\"" + TXID + "\",\"vout\":0}],[{\"data\":\"00\"}]]");
    const RpcOutcome b = Json("createpsbt", "[[{\"txid\":\"" + TXID + "\",\"vout\":1}],[{\"data\":\"00\"}]]");
    ASSERT_TRUE(a.ok() && b.ok());
    UniValue same(UniValue::VARR);
    same.push_back(a.result);
    same.push_back(a.result);
    RpcOutcome out = Call("combinepsbt", One(same));
    ASSERT_TRUE(out.ok()) << out.error.write();
    // Combining a container with itself must add nothing, so the text comes back unchanged.
    EXPECT_EQ(out.result.get_str(), a.result.get_str());

    UniValue different(UniValue::VARR);
    different.push_back(a.result);
    different.push_back(b.result);
    struct Case {
        std::string method;
        UniValue params;
        int code;
        std::string message;
    };
    // The extra zero is added to the decoded bytes, which are then encoded again. The text is
    // valid base64, so the refusal has to come from the container's own parser.
    const std::vector<unsigned char> bytes = ParseBase64Bytes(a.result.get_str().c_str());
    std::vector<unsigned char> padded = bytes;
    padded.push_back(0);
    // The nesting picks the error: [["@@@"]] is a list with one bad text, ["x"] has a string where
    // the list belongs, and [[]] is an empty list.
    const Case cases[] = {
        {"combinepsbt", One(different), -8, "PSBTs not compatible (different transactions)"},
        {"combinepsbt", One(UniValue(UniValue::VARR)), -8, "Parameter 'txs' cannot be empty"},
        {"combinepsbt", One(One("@@@")), -22, "TX decode failed invalid base64"},
        {"combinepsbt", One("x"), -3, "Expected type array, got string"},
        {"parsepsbt", One("@@@"), -22, "PSBT decode failed invalid base64"},
        {"parsepsbt", One(EncodeBase64(padded)), -22, "PSBT decode failed extra data after PSBT"},
        {"parsepsbt", One(5), -3, "Expected type string, got number"},
    };
    for (const Case& c : cases) {
        const RpcOutcome r = Call(c.method, c.params);
        EXPECT_EQ(r.code(), c.code) << c.method << c.params.write();
        EXPECT_EQ(r.message(), c.message) << c.method << c.params.write();
    }
}

TEST_F(PsbtStartTest, DisabledOutsideQuillonMode)
{
    // The flag is global, so all three calls are made and it is set back before anything is
    // checked. The "zz" and the empty list have errors of their own when the mode is on, so the
    // message below also shows that the guard answers first.
    g_con_quillonmode = false;
    const RpcOutcome create = Json("createpsbt", "[[],[]]");
    const RpcOutcome convert = Json("converttopsbt", "[\"zz\"]");
    const RpcOutcome combine = Json("combinepsbt", "[[]]");
    g_con_quillonmode = true;
    for (const RpcOutcome* out : {&create, &convert, &combine}) {
        EXPECT_EQ(out->code(), -1);
        EXPECT_EQ(out->message(), "PSBT operations are disabled when not in quillonmode.\n");
    }
}

TEST_F(PsbtStartTest, FinalizePsbtLeavesAnIncompletePsbt)
{
    const RpcOutcome created = Json("createpsbt", "[[{\"txid\":\"" + TXID + "\",\"vout\":0}],[{\"data\":\"00\"}]]");
    ASSERT_TRUE(created.ok()) << created.error.write();
    // The second argument left out, true, false and null. The input has no signature, so there is
    // nothing to extract and all four give the same answer, with the container's text unchanged.
    for (const char* extract : {"", ",true", ",false", ",null"}) {
        const RpcOutcome out = Json("finalizepsbt", "[\"" + created.result.get_str() + "\"" + extract + "]");
        ASSERT_TRUE(out.ok()) << out.error.write();
        EXPECT_EQ(out.result.getKeys(), (std::vector<std::string>{"psbt", "complete"}));
        EXPECT_FALSE(out.result["complete"].get_bool());
        EXPECT_EQ(out.result["psbt"].get_str(), created.result.get_str());
    }
    RpcOutcome bad = Json("finalizepsbt", "[\"@@@\"]");
    EXPECT_EQ(bad.code(), -22);
    EXPECT_EQ(bad.message(), "TX decode failed invalid base64");
    bad = Json("finalizepsbt", "[\"" + created.result.get_str() + "\",1]");
    EXPECT_EQ(bad.code(), -3);
    EXPECT_EQ(bad.message(), "Expected type bool, got number");
    g_con_quillonmode = false;
    // The same bad text that gave a base64 error above. Now the guard's message must come instead,
    // so the mode is tested before decoding.
    bad = Json("finalizepsbt", "[\"@@@\"]");
    g_con_quillonmode = true;
    EXPECT_EQ(bad.message(), "PSBT operations are disabled when not in quillonmode.\n");
}

TEST_F(PsbtStartTest, FinalizePsbtExtractsACompleteTransaction)
{
    // A coin signed by the fixture's signer; its witness given to the PSBT
    // as the input's final witness.
    const auto coins = Fund(1);
    const CMutableTransaction signed_tx = Spend(coins, {Pay(90'000, Other()), Raw(10'000, CScript(), Other())});
    CMutableTransaction bare = signed_tx;
    // The witness is removed from the transaction and handed over in the input's record below, so
    // the command has to put it back.
    bare.witness.vtxinwit.clear();
    PartiallySignedTx psbt(bare, 2);
    psbt.inputs[0].witness_utxo = coins[0].out;
    psbt.inputs[0].final_script_witness = signed_tx.witness.vtxinwit[0].scriptWitness;
    const std::string text = EncodePsbtBase64(psbt);

    RpcOutcome out = Json("finalizepsbt", "[\"" + text + "\"]");
    ASSERT_TRUE(out.ok()) << out.error.write();
    EXPECT_EQ(out.result.getKeys(), (std::vector<std::string>{"hex", "complete"}));
    EXPECT_TRUE(out.result["complete"].get_bool());
    // Equality with the transaction as first signed shows that the witness returned to its place
    // and that the trip through the container changed nothing else.
    EXPECT_EQ(out.result["hex"].get_str(), TransactionToHex(CTransaction(signed_tx)));
    // With extraction off, the container comes back although it is complete, so callers have to
    // read "complete" and not infer it from which key is present.
    out = Json("finalizepsbt", "[\"" + text + "\",false]");
    ASSERT_TRUE(out.ok()) << out.error.write();
    EXPECT_EQ(out.result.getKeys(), (std::vector<std::string>{"psbt", "complete"}));
    EXPECT_TRUE(out.result["complete"].get_bool());
}
