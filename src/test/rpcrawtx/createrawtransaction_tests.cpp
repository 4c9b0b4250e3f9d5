// createrawtransaction through the command table in the confidential
// layout: sequences from locktime and replaceable, data, vdata, burn and
// fee outputs (fee last, zero fee dropped, the last fee kept, one output
// to no address per asset), address outputs with their blinding key as
// nonce, and one error table.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <chainparams_globals.h>
#include <pos/policy_asset.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {

// Feeds JSON text to createrawtransaction and checks the answer, mostly after decoding the hex
// back into a transaction. Create is the path for calls that must succeed: its argument is the
// whole parameter array as text, and Input supplies one input object for it. Calls that must fail
// go to CallJson or CallWith directly, where the error code and message can be read. One test
// changes the global g_con_any_asset_fees and puts it back, because the tests share it.
const std::string TXID = "0101010101010101010101010101010101010101010101010101010101010101";
// Each of these ids repeats one byte, so its hex reads the same in stored order and in the
// reversed order GetHex prints.
const std::string ASSET_B(64, 'b');
const std::string ASSET_C(64, 'c');
const std::string ASSET_D(64, 'd');
const std::string ASSET_E(64, 'e');

class CreateRawTransactionTest : public RawTxCommandFixture
{
protected:
    CreateRawTransactionTest() { m_confidential = true; }

    /** The transaction the call answers; a failed call fails the test. */
    CMutableTransaction Create(const std::string& params)
    {
        const RpcOutcome out = CallJson("createrawtransaction", params);
        CMutableTransaction mtx;
        // A fatal ASSERT needs a function returning void, so the failure is recorded here and the
        // next line leaves early with an empty transaction.
        EXPECT_TRUE(out.ok()) << params << " " << out.error.write();
        if (!out.ok()) return mtx;
        EXPECT_TRUE(DecodeHexTransaction(mtx, out.result.get_str(), false, true)) << out.result.get_str();
        return mtx;
    }
    // The extra text is pasted in directly after the vout value, so it must bring its own leading
    // comma: ",\"sequence\":5" gives {"txid":"01...","vout":0,"sequence":5}.
    static std::string Input(const std::string& extra = "") { return "{\"txid\":\"" + TXID + "\",\"vout\":0" + extra + "}"; }
};

} // namespace

TEST_F(CreateRawTransactionTest, SequencesFollowLocktimeAndReplaceable)
{
    // With neither a lock time nor replaceable the sequence is the final one, 0xffffffff.
    EXPECT_EQ(Create("[[" + Input() + "],[]]").vin[0].nSequence, 0xffffffffu);
    const CMutableTransaction locked = Create("[[" + Input() + "],[],1]");
    // A nonzero lock time takes the sequence one below final, because a transaction whose inputs
    // are all final ignores its lock time.
    EXPECT_EQ(locked.vin[0].nSequence, 0xfffffffeu);
    EXPECT_EQ(locked.nLockTime, 1u);
    // Replaceable goes one lower, to 0xfffffffd, the highest value that signals replacement.
    EXPECT_EQ(Create("[[" + Input() + "],[],0,true]").vin[0].nSequence, 0xfffffffdu);
    // Replaceable decides over the lock time; 0xfffffffd is not final either, so lock time 7 still
    // takes effect.
    EXPECT_EQ(Create("[[" + Input() + "],[],7,true]").vin[0].nSequence, 0xfffffffdu);
    // A sequence given by the caller is kept. 5 is low enough to signal replacement, so it does
    // not contradict the option as 4294967295 does in Refusals.
    EXPECT_EQ(Create("[[" + Input(",\"sequence\":5") + "],[],0,true]").vin[0].nSequence, 5u);
    // A sequence that is not a number is passed over without an error and the default applies.
    EXPECT_EQ(Create("[[" + Input(",\"sequence\":\"x\"") + "],[]]").vin[0].nSequence, 0xffffffffu);
    // The largest value 32 bits hold; one more is refused in Refusals.
    EXPECT_EQ(Create("[[],[],4294967295]").nLockTime, 4294967295u);
    // Nothing at all: version 2, the flag byte of this layout, no inputs,
    // no outputs, lock time 0.
    const RpcOutcome empty = CallJson("createrawtransaction", "[[],[]]");
    ASSERT_TRUE(empty.ok());
    // 11 bytes: four of version, one flag, two zero counts and four of lock time.
    EXPECT_EQ(empty.result.get_str(), "0200000000000000000000");
    // The first of a repeated input key is read.
    EXPECT_EQ(Create("[[{\"txid\":\"" + TXID + "\",\"vout\":3,\"vout\":-1}],[]]").vin[0].prevout.n, 3u);
}

TEST_F(CreateRawTransactionTest, OutputKinds)
{
    const std::string address = NewAddress();
    // The outputs to no address each name their own asset: one destination
    // "none" per asset.
    const CMutableTransaction mtx = Create("[[" + Input() + "],[{\"fee\":0.0001},{\"" + address + "\":1.5},{\"data\":1234,\"asset\":\"" + ASSET_E + "\"},"
                                           "{\"vdata\":[\"aa\",\"bbcc\"],\"asset\":\"" + ASSET_B + "\"},{\"burn\":\"0.25\",\"asset\":\"" + ASSET_C +
                                           "\"},{\"asset\":\"" + ASSET_D + "\"}]]");
    // Six objects give six outputs. Taking the leading fee to the end moves the others up by one,
    // so the address, second in the request, is vout[0].
    ASSERT_EQ(mtx.vout.size(), 6u);
    EXPECT_EQ(mtx.vout[0].scriptPubKey, GetScriptForDestination(DecodeDestination(address)));
    // Amounts are counted in units of 0.00000001, so 1.5 becomes 150'000'000.
    EXPECT_EQ(mtx.vout[0].nValue.GetAmount(), 150'000'000);
    EXPECT_EQ(mtx.vout[0].nAsset.GetAsset(), g_policy_asset);
    // This address carries no blinding key, so the nonce stays null; the test of the confidential
    // address has the opposite case.
    EXPECT_TRUE(mtx.vout[0].nNonce.IsNull());
    // The JSON number 1234 is taken by its digits as hex: 6a is OP_RETURN, 02 the push length,
    // then the bytes 12 34.
    EXPECT_EQ(ToHexString(mtx.vout[1].scriptPubKey), "6a021234");
    EXPECT_EQ(mtx.vout[1].nValue.GetAmount(), 0);
    EXPECT_EQ(mtx.vout[1].nAsset.GetAsset().GetHex(), ASSET_E);
    // Each vdata item is a push of its own: 01 aa, then 02 bb cc.
    EXPECT_EQ(ToHexString(mtx.vout[2].scriptPubKey), "6a01aa02bbcc");
    EXPECT_EQ(mtx.vout[2].nAsset.GetAsset().GetHex(), ASSET_B);
    // A burn is a bare OP_RETURN that carries the amount, given here as the string "0.25".
    EXPECT_EQ(ToHexString(mtx.vout[3].scriptPubKey), "6a");
    EXPECT_EQ(mtx.vout[3].nValue.GetAmount(), 25'000'000);
    EXPECT_EQ(mtx.vout[3].nAsset.GetAsset().GetHex(), ASSET_C);
    // An object that names only an asset still makes an output, with an empty script and amount
    // zero.
    EXPECT_TRUE(mtx.vout[4].scriptPubKey.empty());
    EXPECT_EQ(mtx.vout[4].nValue.GetAmount(), 0);
    EXPECT_EQ(mtx.vout[4].nAsset.GetAsset().GetHex(), ASSET_D);
    // The fee given first ends up last, in the policy asset.
    EXPECT_TRUE(mtx.vout[5].IsFee());
    EXPECT_EQ(mtx.vout[5].nValue.GetAmount(), 10'000);
    EXPECT_EQ(mtx.vout[5].nAsset.GetAsset(), g_policy_asset);

    // A fee of zero adds no output.
    EXPECT_EQ(Create("[[],[{\"fee\":0}]]").vout.size(), 0u);
    EXPECT_EQ(Create("[[],[{\"fee\":0},{\"" + address + "\":1}]]").vout.size(), 1u);
    // Keys act in order on one output: a later one overwrites.
    const CMutableTransaction overwritten = Create("[[],[{\"data\":\"00\",\"burn\":3,\"asset\":\"" + ASSET_B + "\"}]]");
    ASSERT_EQ(overwritten.vout.size(), 1u);
    // The data key alone would give 6a0100; burn, read after it, leaves the bare 6a.
    EXPECT_EQ(ToHexString(overwritten.vout[0].scriptPubKey), "6a");
    EXPECT_EQ(overwritten.vout[0].nAsset.GetAsset().GetHex(), ASSET_B);
}

// Outputs to no address all count under the destination "none": a second
// one in the same asset is refused. Merging them silently dropped amounts
// (three fee outputs left one fee of the last amount).
TEST_F(CreateRawTransactionTest, AddresslessOutputsAreUniquePerAsset)
{
    CAsset policy = g_policy_asset;
    // The destination "none" prints as nothing, which leaves two spaces after the colon. The asset
    // follows as its explicit form: the prefix 01 and the 32 bytes in stored order, not the
    // reversed order of GetHex.
    const std::string refusal = "Invalid parameter, duplicated address and asset:  01" +
                                ToHexString(std::vector<unsigned char>(policy.begin(), policy.end()));
    const std::string address = NewAddress();
    // Besides plain repeats the list shows that fee, burn, data, vdata and an empty object share
    // one destination, that an address output between two of them does not separate them, and that
    // two zero fees collide although a zero fee adds no output.
    const std::vector<std::string> refused = {
        "[{\"fee\":1},{\"fee\":2},{\"fee\":0.5}]",
        "[{\"burn\":1},{\"fee\":1}]",
        "[{\"data\":\"00\"},{\"fee\":1}]",
        "[{\"burn\":1},{\"burn\":2}]",
        "[{\"vdata\":[\"00\"]},{}]",
        "[{\"" + address + "\":1},{},{\"burn\":1}]",
        "[{\"fee\":0},{\"fee\":0}]",
    };
    for (const std::string& outputs : refused) {
        const RpcOutcome out = CallJson("createrawtransaction", "[[]," + outputs + "]");
        EXPECT_EQ(out.code(), -8) << outputs << " " << out.result.write();
        EXPECT_EQ(out.message(), refusal) << outputs;
    }

    // What passes: every output asked for is in the decoded transaction,
    // with its amount, asset and script, the fee last.
    struct Wanted {
        // Text with eight decimals, as the decoder prints amounts: a request for 0.25 is expected
        // back as "0.25000000".
        std::string value;
        std::string asset;
        // Script in hex; an empty string is the fee output.
        std::string script;
    };
    const std::string policy_hex = policy.GetHex();
    const std::string address_script = ToHexString(GetScriptForDestination(DecodeDestination(address)));
    // A burn and a fee may stand together once their assets differ, and an address output never
    // clashes with "none". The fee given before the address is expected behind it.
    const std::vector<std::pair<std::string, std::vector<Wanted>>> accepted = {
        {"[{\"burn\":1}]", {{"1.00000000", policy_hex, "6a"}}},
        {"[{\"fee\":0.25}]", {{"0.25000000", policy_hex, ""}}},
        {"[{\"data\":\"00\"},{\"" + address + "\":2}]", {{"0.00000000", policy_hex, "6a0100"}, {"2.00000000", policy_hex, address_script}}},
        {"[{\"fee\":0.1},{\"" + address + "\":2}]", {{"2.00000000", policy_hex, address_script}, {"0.10000000", policy_hex, ""}}},
        {"[{\"burn\":1,\"asset\":\"" + ASSET_B + "\"},{\"fee\":1}]", {{"1.00000000", ASSET_B, "6a"}, {"1.00000000", policy_hex, ""}}},
        {"[{\"burn\":1,\"asset\":\"" + ASSET_B + "\"},{\"burn\":2,\"asset\":\"" + ASSET_C + "\"}]",
         {{"1.00000000", ASSET_B, "6a"}, {"2.00000000", ASSET_C, "6a"}}},
    };
    for (const auto& [outputs, wanted] : accepted) {
        const RpcOutcome created = CallJson("createrawtransaction", "[[" + Input() + "]," + outputs + "]");
        ASSERT_TRUE(created.ok()) << outputs << " " << created.error.write();
        UniValue hex(UniValue::VARR);
        hex.push_back(created.result);
        const RpcOutcome decoded = Call("decoderawtransaction", hex);
        ASSERT_TRUE(decoded.ok()) << outputs << " " << decoded.error.write();
        const std::vector<UniValue>& vout = decoded.result["vout"].getValues();
        // Must stop the test on a mismatch, because the loop indexes vout by the positions of
        // wanted.
        ASSERT_EQ(vout.size(), wanted.size()) << outputs;
        for (size_t i = 0; i < wanted.size(); ++i) {
            // Compares the number's own text, so no floating-point rounding comes in.
            EXPECT_EQ(vout[i]["value"].getValStr(), wanted[i].value) << outputs << " output " << i;
            EXPECT_EQ(vout[i]["asset"].get_str(), wanted[i].asset) << outputs << " output " << i;
            EXPECT_EQ(vout[i]["scriptPubKey"]["hex"].get_str(), wanted[i].script) << outputs << " output " << i;
        }
    }
}

TEST_F(CreateRawTransactionTest, ConfidentialAddressCarriesItsBlindingKey)
{
    // Filled in by NewAddress, so the expected nonce comes from the key and not from parsing the
    // address.
    CPubKey blinding;
    const std::string address = NewAddress(true, &blinding);
    const CMutableTransaction mtx = Create("[[],[{\"" + address + "\":0.1}]]");
    ASSERT_EQ(mtx.vout.size(), 1u);
    EXPECT_EQ(mtx.vout[0].nNonce.vchCommitment, std::vector<unsigned char>(blinding.begin(), blinding.end()));
    // 33 bytes is the length of a compressed public key.
    EXPECT_EQ(mtx.vout[0].nNonce.vchCommitment.size(), 33u);
}

TEST_F(CreateRawTransactionTest, LastFeeWinsWithFeesInAnyAsset)
{
    const bool saved = g_con_any_asset_fees;
    g_con_any_asset_fees = true;
    // Both fees are accepted because their assets differ, yet only the later one, 0.2 in the
    // policy asset, becomes an output. The data names ASSET_C, since in the policy asset it would
    // share the pair of destination and asset with the second fee.
    const CMutableTransaction mtx =
        Create("[[],[{\"fee\":0.1,\"fee_asset\":\"" + ASSET_B + "\"},{\"fee\":0.2},{\"data\":\"01\",\"asset\":\"" + ASSET_C + "\"}]]");
    // Restored before the assertions: a failing ASSERT leaves the test at once and would hand the
    // changed global to later tests.
    g_con_any_asset_fees = saved;
    ASSERT_EQ(mtx.vout.size(), 2u);
    // 0.2 is 20'000'000 units, so the 0.1 of the first fee was not added.
    EXPECT_EQ(mtx.vout[1].nValue.GetAmount(), 20'000'000);
    EXPECT_EQ(mtx.vout[1].nAsset.GetAsset(), g_policy_asset);
}

TEST_F(CreateRawTransactionTest, Refusals)
{
    const std::string address = NewAddress();
    CAsset policy = g_policy_asset;
    // The explicit form of the asset, 01 and then its stored bytes, as the duplicate message
    // prints it after the address.
    const std::string policy_commitment = "01" + ToHexString(std::vector<unsigned char>(policy.begin(), policy.end()));
    struct Case {
        std::string params;
        int code;
        std::string message;
    };
    // Several rows sit just outside a limit: lock times -1 and 4294967296 on both sides of 32
    // bits, vout 2147483648 one above the signed 32-bit maximum, 21000001 one coin above the 21
    // million cap, and 1e-9 below the smallest unit of 1e-8. That vout fails while the JSON
    // integer is read, hence -1 and not the -8 of the command's own checks. A vout given as a
    // string counts as missing.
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
        // The parameters are part of the failure text, because the rows carry no names.
        EXPECT_EQ(out.code(), c.code) << c.params << " " << out.error.write();
        EXPECT_EQ(out.message(), c.message) << c.params;
    }
    // The same address in another asset is a new pair.
    EXPECT_EQ(Create("[[],[{\"" + address + "\":1},{\"" + address + "\":2,\"asset\":\"" + ASSET_B + "\"}]]").vout.size(), 2u);

    // Two empty arrays make a call that succeeds in a working node, so the errors below can come
    // only from the context.
    UniValue two(UniValue::VARR);
    two.push_back(UniValue(UniValue::VARR));
    two.push_back(UniValue(UniValue::VARR));
    // A null context and a context without a chain manager share -32603, the JSON-RPC internal
    // error, and only the message tells them apart.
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
        // The comma operator puts both appends under the one if, so neither list starts with a
        // comma.
        if (i) inputs += ",", outputs += ",";
        // The inputs share a txid and differ in vout, which runs from 0 to 19999.
        inputs += "{\"txid\":\"" + TXID + "\",\"vout\":" + std::to_string(i) + "}";
        // A burn goes to no address, so each needs an asset of its own to avoid the duplicate
        // refusal. The id is i + 1 as 64 hex digits: the first ends in 01, the last, for 20000, in
        // 4e20, and the all-zero id is not used.
        outputs += "{\"burn\":0.00000001,\"asset\":\"" + tinyformat::format("%064x", i + 1) + "\"}";
    }
    // Both strings were left open in the loop; this closes them and the parameter array around
    // them.
    const CMutableTransaction mtx = Create("[" + inputs + "]," + outputs + "]]");
    EXPECT_EQ(mtx.vin.size(), 20000u);
    EXPECT_EQ(mtx.vout.size(), 20000u);
    EXPECT_EQ(mtx.vin.back().prevout.n, 19999u);
}

TEST_F(CreateRawTransactionTest, HelpFirstLines)
{
    const std::string help = Help("createrawtransaction");
    // Only the first line of the help, the usage line, is compared in full; the checks below look
    // for pieces of the rest.
    EXPECT_EQ(help.substr(0, help.find('\n')), "createrawtransaction [{\"txid\":\"hex\",\"vout\":n,\"sequence\":n,\"pegin_rudezu_tx\":\"hex\",\"pegin_txout_proof\":\"hex\",\"pegin_claim_script\":\"hex\"},...] [{\"address\":amount,\"asset\":\"str\",...},{\"data\":\"hex\"},{\"vdata\":\"hex\"},{\"burn\":\"hex\"},{\"fee\":amount,\"fee_asset\":\"str\"},...] ( locktime replaceable )");
    EXPECT_NE(help.find("Create a transaction spending the given inputs and creating new outputs."), std::string::npos);
    // The line break and the indent are part of the match, so rewrapping this help text fails the
    // test.
    EXPECT_NE(help.find("is also\n                                         accepted as second parameter."), std::string::npos);
}
