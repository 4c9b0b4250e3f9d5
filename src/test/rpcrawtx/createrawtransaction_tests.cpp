// createrawtransaction through the command table in the confidential
// layout: sequences from locktime and replaceable, data, vdata, burn and
// fee outputs (fee last, zero fee dropped, the last fee kept), address
// outputs with their blinding key as nonce, and one error table.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <chainparams_globals.h>
#include <pos/policy_asset.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {

const std::string TXID = "0101010101010101010101010101010101010101010101010101010101010101";
const std::string ASSET_B = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

class CreateRawTransactionTest : public RawTxCommandFixture
{
protected:
    CreateRawTransactionTest() { m_confidential = true; }

    /** The transaction the call answers; a failed call fails the test. */
    CMutableTransaction Create(const std::string& params)
    {
        const RpcOutcome out = CallJson("createrawtransaction", params);
        CMutableTransaction mtx;
        EXPECT_TRUE(out.ok()) << params << " " << out.error.write();
        if (!out.ok()) return mtx;
        EXPECT_TRUE(DecodeHexTransaction(mtx, out.result.get_str(), false, true)) << out.result.get_str();
        return mtx;
    }
    static std::string Input(const std::string& extra = "") { return "{\"txid\":\"" + TXID + "\",\"vout\":0" + extra + "}"; }
};

} // namespace

TEST_F(CreateRawTransactionTest, SequencesFollowLocktimeAndReplaceable)
{
    EXPECT_EQ(Create("[[" + Input() + "],[]]").vin[0].nSequence, 0xffffffffu);
    const CMutableTransaction locked = Create("[[" + Input() + "],[],1]");
    EXPECT_EQ(locked.vin[0].nSequence, 0xfffffffeu);
    EXPECT_EQ(locked.nLockTime, 1u);
    EXPECT_EQ(Create("[[" + Input() + "],[],0,true]").vin[0].nSequence, 0xfffffffdu);
    EXPECT_EQ(Create("[[" + Input() + "],[],7,true]").vin[0].nSequence, 0xfffffffdu);
    EXPECT_EQ(Create("[[" + Input(",\"sequence\":5") + "],[],0,true]").vin[0].nSequence, 5u);
    EXPECT_EQ(Create("[[" + Input(",\"sequence\":\"x\"") + "],[]]").vin[0].nSequence, 0xffffffffu);
    EXPECT_EQ(Create("[[],[],4294967295]").nLockTime, 4294967295u);
    // Nothing at all: version 2, the flag byte of this layout, no inputs,
    // no outputs, lock time 0.
    const RpcOutcome empty = CallJson("createrawtransaction", "[[],[]]");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.result.get_str(), "0200000000000000000000");
    // The first of a repeated input key is read.
    EXPECT_EQ(Create("[[{\"txid\":\"" + TXID + "\",\"vout\":3,\"vout\":-1}],[]]").vin[0].prevout.n, 3u);
}

TEST_F(CreateRawTransactionTest, OutputKinds)
{
    const std::string address = NewAddress();
    const CMutableTransaction mtx = Create("[[" + Input() + "],[{\"fee\":0.0001},{\"" + address + "\":1.5},{\"data\":1234},"
                                           "{\"vdata\":[\"aa\",\"bbcc\"]},{\"burn\":\"0.25\"},{}]]");
    ASSERT_EQ(mtx.vout.size(), 6u);
    EXPECT_EQ(mtx.vout[0].scriptPubKey, GetScriptForDestination(DecodeDestination(address)));
    EXPECT_EQ(mtx.vout[0].nValue.GetAmount(), 150'000'000);
    EXPECT_TRUE(mtx.vout[0].nNonce.IsNull());
    EXPECT_EQ(ToHexString(mtx.vout[1].scriptPubKey), "6a021234");
    EXPECT_EQ(mtx.vout[1].nValue.GetAmount(), 0);
    EXPECT_EQ(ToHexString(mtx.vout[2].scriptPubKey), "6a01aa02bbcc");
    EXPECT_EQ(ToHexString(mtx.vout[3].scriptPubKey), "6a");
    EXPECT_EQ(mtx.vout[3].nValue.GetAmount(), 25'000'000);
    EXPECT_TRUE(mtx.vout[4].scriptPubKey.empty());
    EXPECT_EQ(mtx.vout[4].nValue.GetAmount(), 0);
    // The fee given first ends up last, in the policy asset.
    EXPECT_TRUE(mtx.vout[5].IsFee());
    EXPECT_EQ(mtx.vout[5].nValue.GetAmount(), 10'000);
    for (const CTxOut& out : mtx.vout) EXPECT_EQ(out.nAsset.GetAsset(), g_policy_asset);

    // A fee of zero adds no output.
    EXPECT_EQ(Create("[[],[{\"fee\":0},{\"data\":\"00\"}]]").vout.size(), 1u);
    // A data output beside its own fee in the same asset: both kept.
    const CMutableTransaction data_fee = Create("[[],[{\"data\":\"00\"},{\"fee\":0.001}]]");
    ASSERT_EQ(data_fee.vout.size(), 2u);
    EXPECT_TRUE(data_fee.vout[1].IsFee());
    // So are a burn and a fee, and two burns.
    EXPECT_EQ(Create("[[],[{\"burn\":1},{\"burn\":2},{\"fee\":0.001}]]").vout.size(), 3u);
    // Keys act in order on one output: a later one overwrites.
    const CMutableTransaction overwritten = Create("[[],[{\"data\":\"00\",\"burn\":3,\"asset\":\"" + ASSET_B + "\"}]]");
    ASSERT_EQ(overwritten.vout.size(), 1u);
    EXPECT_EQ(ToHexString(overwritten.vout[0].scriptPubKey), "6a");
    EXPECT_EQ(overwritten.vout[0].nAsset.GetAsset().GetHex(), ASSET_B);
}

TEST_F(CreateRawTransactionTest, ConfidentialAddressCarriesItsBlindingKey)
{
    CPubKey blinding;
    const std::string address = NewAddress(true, &blinding);
    const CMutableTransaction mtx = Create("[[],[{\"" + address + "\":0.1}]]");
    ASSERT_EQ(mtx.vout.size(), 1u);
    EXPECT_EQ(mtx.vout[0].nNonce.vchCommitment, std::vector<unsigned char>(blinding.begin(), blinding.end()));
    EXPECT_EQ(mtx.vout[0].nNonce.vchCommitment.size(), 33u);
}

TEST_F(CreateRawTransactionTest, LastFeeWinsWithFeesInAnyAsset)
{
    const bool saved = g_con_any_asset_fees;
    g_con_any_asset_fees = true;
    const CMutableTransaction mtx =
        Create("[[],[{\"fee\":0.1,\"fee_asset\":\"" + ASSET_B + "\"},{\"fee\":0.2},{\"data\":\"01\"}]]");
    g_con_any_asset_fees = saved;
    ASSERT_EQ(mtx.vout.size(), 2u);
    EXPECT_EQ(mtx.vout[1].nValue.GetAmount(), 20'000'000);
    EXPECT_EQ(mtx.vout[1].nAsset.GetAsset(), g_policy_asset);
}

TEST_F(CreateRawTransactionTest, Refusals)
{
    const std::string address = NewAddress();
    CAsset policy = g_policy_asset;
    const std::string policy_commitment = "01" + ToHexString(std::vector<unsigned char>(policy.begin(), policy.end()));
    struct Case {
        std::string params;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"[[],{}]", -3, "Expected type array, got object"},
        {"[[],null]", -8, "Invalid parameter, output argument must be non-null"},
        {"[[],[],-1]", -8, "Invalid parameter, locktime out of range"},
        {"[[],[],4294967296]", -8, "Invalid parameter, locktime out of range"},
        {"[[],[],0,1]", -3, "Expected type bool, got number"},
        {"[[{\"txid\":\"01\",\"vout\":0}],[]]", -8, "txid must be of length 64 (not 2, for '01')"},
        {"[[{\"txid\":\"" + std::string(64, 'z') + "\",\"vout\":0}],[]]", -8, "txid must be hexadecimal string (not '" + std::string(64, 'z') + "')"},
        {"[[{\"txid\":\"" + TXID + "\"}],[]]", -8, "Invalid parameter, missing vout key"},
        {"[[{\"txid\":\"" + TXID + "\",\"vout\":\"0\"}],[]]", -8, "Invalid parameter, missing vout key"},
        {"[[{\"txid\":\"" + TXID + "\",\"vout\":-1}],[]]", -8, "Invalid parameter, vout cannot be negative"},
        {"[[{\"txid\":\"" + TXID + "\",\"vout\":2147483648}],[]]", -1, "JSON integer out of range"},
        {"[[" + Input(",\"sequence\":-1") + "],[]]", -8, "Invalid parameter, sequence number is out of range"},
        {"[[" + Input(",\"sequence\":4294967296") + "],[]]", -8, "Invalid parameter, sequence number is out of range"},
        {"[[" + Input(",\"sequence\":4294967295") + "],[],0,true]", -8, "Invalid parameter combination: Sequence number(s) contradict replaceable option"},
        {"[[" + Input(",\"issuance_amount\":\"1\"") + "],[]]", -8, "issuance_amount is not a number"},
        {"[[" + Input(",\"issuance_amount\":1,\"issuance_tokens\":\"1\"") + "],[]]", -8, "issuance_tokens is not a number"},
        {"[[" + Input(",\"issuance_amount\":-1") + "],[]]", -3, "Amount out of range"},
        {"[[" + Input(",\"asset_entropy\":\"" + TXID + "\"") + "],[]]", -8, "auxiliary issuance arguments provided without issuance amount"},
        {"[[" + Input(",\"blind_reissuance\":false") + "],[]]", -8, "auxiliary issuance arguments provided without issuance amount"},
        {"[[" + Input(",\"issuance_amount\":1,\"asset_entropy\":\"ab\"") + "],[]]", -8, "asset_entropy must be of length 64 (not 2, for 'ab')"},
        {"[[" + Input(",\"pegin_txout_proof\":\"00\"") + "],[]]", -8, "Some but not all pegin_ arguments provided"},
        {"[[" + Input(",\"pegin_rudezu_tx\":\"00\",\"pegin_txout_proof\":\"00\",\"pegin_claim_script\":\"0g\"") + "],[]]", -8, "Given claim_script is not hex."},
        {"[[7],[]]", -1, "JSON value is not an object as expected"},
        {"[[],[7]]", -1, "JSON value is not an object as expected"},
        {"[[],[{\"foo\":1}]]", -5, "Invalid Rudezu address: foo"},
        {"[[],[{\"fee_asset\":\"" + ASSET_B + "\",\"fee\":1}]]", -5, "Invalid Rudezu address: fee_asset"},
        {"[[],[{\"data\":\"00\"},{\"data\":\"01\"}]]", -8, "Invalid parameter, duplicate key: data"},
        {"[[],[{\"data\":\"00\",\"data\":\"00\"}]]", -8, "Invalid parameter, duplicate key: data"},
        {"[[],[{\"data\":\"0\"}]]", -8, "Data must be hexadecimal string (not '0')"},
        {"[[],[{\"data\":\"\"}]]", -8, "Data must be hexadecimal string (not '')"},
        {"[[],[{\"vdata\":[\"zz\"]}]]", -8, "Data must be hexadecimal string (not 'zz')"},
        {"[[],[{\"vdata\":\"00\"}]]", -1, "JSON value is not an array as expected"},
        {"[[],[{\"asset\":\"ab\"}]]", -8, "asset must be of length 64 (not 2, for 'ab')"},
        {"[[],[{\"" + address + "\":1},{\"" + address + "\":2}]]", -8, "Invalid parameter, duplicated address and asset: " + address + " " + policy_commitment},
        {"[[],[{\"" + address + "\":-1}]]", -3, "Amount out of range"},
        {"[[],[{\"" + address + "\":1e-9}]]", -3, "Invalid amount"},
        {"[[],[{\"" + address + "\":\"1x\"}]]", -3, "Invalid amount"},
        {"[[],[{\"" + address + "\":true}]]", -3, "Amount is not a number or string"},
        {"[[],[{\"" + address + "\":21000001}]]", -3, "Amount out of range"},
        {"[[],[{\"burn\":-1}]]", -3, "Amount out of range"},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = CallJson("createrawtransaction", c.params);
        EXPECT_EQ(out.code(), c.code) << c.params << " " << out.error.write();
        EXPECT_EQ(out.message(), c.message) << c.params;
    }
    // The same address in another asset is a new pair.
    EXPECT_EQ(Create("[[],[{\"" + address + "\":1},{\"" + address + "\":2,\"asset\":\"" + ASSET_B + "\"}]]").vout.size(), 2u);

    UniValue two(UniValue::VARR);
    two.push_back(UniValue(UniValue::VARR));
    two.push_back(UniValue(UniValue::VARR));
    const RpcOutcome no_context = CallWith("createrawtransaction", two, nullptr);
    EXPECT_EQ(no_context.code(), -32603);
    EXPECT_EQ(no_context.message(), "Node context not found");
    node::NodeContext empty;
    const RpcOutcome no_chain = CallWith("createrawtransaction", two, &empty);
    EXPECT_EQ(no_chain.code(), -32603);
    EXPECT_EQ(no_chain.message(), "Node chainman not found");
}

TEST_F(CreateRawTransactionTest, ManyInputsAndOutputs)
{
    std::string inputs = "[";
    std::string outputs = "[";
    for (int i = 0; i < 20000; ++i) {
        if (i) inputs += ",", outputs += ",";
        inputs += "{\"txid\":\"" + TXID + "\",\"vout\":" + std::to_string(i) + "}";
        outputs += "{\"burn\":0.00000001}";
    }
    const CMutableTransaction mtx = Create("[" + inputs + "]," + outputs + "]]");
    EXPECT_EQ(mtx.vin.size(), 20000u);
    EXPECT_EQ(mtx.vout.size(), 20000u);
    EXPECT_EQ(mtx.vin.back().prevout.n, 19999u);
}

TEST_F(CreateRawTransactionTest, HelpFirstLines)
{
    const std::string help = Help("createrawtransaction");
    EXPECT_EQ(help.substr(0, help.find('\n')), "createrawtransaction [{\"txid\":\"hex\",\"vout\":n,\"sequence\":n,\"pegin_rudezu_tx\":\"hex\",\"pegin_txout_proof\":\"hex\",\"pegin_claim_script\":\"hex\"},...] [{\"address\":amount,\"asset\":\"str\",...},{\"data\":\"hex\"},{\"vdata\":\"hex\"},{\"burn\":\"hex\"},{\"fee\":amount,\"fee_asset\":\"str\"},...] ( locktime replaceable )");
    EXPECT_NE(help.find("Create a transaction spending the given inputs and creating new outputs."), std::string::npos);
    EXPECT_NE(help.find("is also\n                                         accepted as second parameter."), std::string::npos);
}
