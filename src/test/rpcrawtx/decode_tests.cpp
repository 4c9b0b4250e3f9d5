// decoderawtransaction, decodescript and calculateasset through the
// command table: the node's own transaction description, the witness
// choice, the script-wrapping table (which scripts get a P2SH and a
// witness wrapping), the asset ids of an issuance, and their error tables.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <issuance.h>
#include <script/script.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {

// Checks three decoding commands against values worked out beside them with the node's own
// functions: TransactionToJson for the description, the script and destination helpers for the
// wrappings, the issuance functions for the ids. Params packs arguments of mixed type into the
// parameter array, and ScriptHex gives the hex form of a script. Each test makes its good calls
// first and then passes bad arguments, checking the code and, in nearly all cases, the message.
class DecodeTest : public RawTxCommandFixture
{
protected:
    DecodeTest() { m_confidential = true; }
    UniValue Params(std::initializer_list<UniValue> values)
    {
        UniValue params(UniValue::VARR);
        for (const UniValue& v : values) params.push_back(v);
        return params;
    }
};

std::string ScriptHex(const CScript& script) { return ToHexString(std::vector<unsigned char>(script.begin(), script.end())); }

} // namespace

TEST_F(DecodeTest, DecodeRawTransactionIsTheNodesDescription)
{
    const auto coins = Fund(1);
    const CMutableTransaction mtx = Spend({coins[0]}, {Pay(90'000), Raw(10'000, CScript(), Pegged())});
    const std::string hex = TransactionToHex(CTransaction(mtx));
    UniValue expected(UniValue::VOBJ);
    // Described with a null block hash, as for a transaction in no block; the command must then
    // show no blockhash either.
    TransactionToJson(CTransaction(mtx), uint256(), expected, false, 0, nullptr, TransactionJsonDetail::DETAILS);

    // The null entry means that the second parameter is left out, which the next line turns into a
    // shorter list. A null really passed is an error, as the table below shows.
    for (const UniValue& choice : {UniValue(), UniValue(true)}) {
        const UniValue params = choice.isNull() ? Params({hex}) : Params({hex, choice});
        const RpcOutcome out = Call("decoderawtransaction", params);
        ASSERT_TRUE(out.ok()) << out.error.write();
        // Comparing the written text also fixes the order of the keys and the format of the
        // numbers.
        EXPECT_EQ(out.result.write(), expected.write());
        EXPECT_FALSE(out.result.exists("hex"));
        EXPECT_FALSE(out.result.exists("blockhash"));
        EXPECT_EQ(out.result["txid"].get_str(), CTransaction(mtx).GetHash().GetHex());
    }

    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // Taking two hex digits off removes the last byte, and adding "00" leaves one byte over. Both
    // are refused, so the hex must hold one transaction exactly.
    const Case cases[] = {
        {Params({"zz"}), -22, "TX decode failed"},
        {Params({hex.substr(0, hex.size() - 2)}), -22, "TX decode failed"},
        {Params({hex + "00"}), -22, "TX decode failed"},
        {Params({5}), -3, "Expected type string, got number"},
        {Params({hex, UniValue()}), -3, "Expected type bool, got null"},
        {Params({hex, "true"}), -3, "Expected type bool, got string"},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call("decoderawtransaction", c.params);
        EXPECT_EQ(out.code(), c.code) << c.params.write().substr(0, 80);
        EXPECT_EQ(out.message(), c.message);
    }
}

TEST_F(DecodeTest, DecodeScriptWrappings)
{
    CKey key;
    // The flag asks for a compressed key, and the second key below is uncompressed. Witness
    // scripts call for compressed keys, so the two differ in the segwit column.
    key.MakeNewKey(true);
    const CPubKey compressed = key.GetPubKey();
    CKey loose;
    loose.MakeNewKey(false);
    const CPubKey uncompressed = loose.GetPubKey();
    const CScript p2pkh = GetScriptForDestination(PKHash(compressed));

    struct Case {
        CScript script;
        std::string type;
        // Whether the answer must have a p2sh key; segwit below says the same for the segwit
        // object.
        bool p2sh;
        bool segwit;
    };
    // An uncompressed key costs a script its witness wrapping but not its P2SH one. Scripts that
    // are already witness programs can still go into P2SH, while a P2SH script and an OP_RETURN
    // get neither. Of the two nonstandard scripts the one with OP_CHECKSIGADD gets no wrapping,
    // since that opcode works only in tapscript. The empty script is typed as a fee and wrapped
    // all the same.
    const Case cases[] = {
        {CScript(), "fee", true, true},
        {CScript() << std::vector<unsigned char>(compressed.begin(), compressed.end()) << OP_CHECKSIG, "pubkey", true, true},
        {CScript() << std::vector<unsigned char>(uncompressed.begin(), uncompressed.end()) << OP_CHECKSIG, "pubkey", true, false},
        {p2pkh, "pubkeyhash", true, true},
        {CScript() << OP_1 << std::vector<unsigned char>(compressed.begin(), compressed.end()) << OP_1 << OP_CHECKMULTISIG, "multisig", true, true},
        {CScript() << OP_1 << std::vector<unsigned char>(uncompressed.begin(), uncompressed.end()) << OP_1 << OP_CHECKMULTISIG, "multisig", true, false},
        {GetScriptForDestination(ScriptHash(p2pkh)), "scripthash", false, false},
        {CScript() << OP_RETURN << std::vector<unsigned char>{1, 2}, "nulldata", false, false},
        {GetScriptForDestination(WitnessV0KeyHash(PKHash(compressed))), "witness_v0_keyhash", true, false},
        {GetScriptForDestination(WitnessV0ScriptHash(p2pkh)), "witness_v0_scripthash", true, false},
        {CScript() << OP_CHECKSIGADD, "nonstandard", false, false},
        {CScript() << OP_2 << OP_ADD, "nonstandard", true, true},
    };
    for (const Case& c : cases) {
        const std::string hex = ScriptHex(c.script);
        const RpcOutcome out = Call("decodescript", Params({hex}));
        ASSERT_TRUE(out.ok()) << hex << " " << out.error.write();
        EXPECT_EQ(out.result["type"].get_str(), c.type) << hex;
        EXPECT_FALSE(out.result.exists("hex")) << hex;
        EXPECT_EQ(out.result.exists("p2sh"), c.p2sh) << hex;
        EXPECT_EQ(out.result.exists("segwit"), c.segwit) << hex;
        if (c.p2sh) { EXPECT_EQ(out.result["p2sh"].get_str(), EncodeDestination(ScriptHash(c.script))) << hex; }
        // The checks below read the segwit object, which these rows do not have.
        if (!c.segwit) continue;
        const UniValue& segwit = out.result["segwit"];
        // Scripts for a single key become a witness key hash, and both such rows use the
        // compressed key. The others, here multisig, the empty script and OP_2 OP_ADD, are
        // committed to by the hash of the whole script.
        CScript witness = c.type == "pubkey" ? GetScriptForDestination(WitnessV0KeyHash(PKHash(compressed)))
                        : c.type == "pubkeyhash" ? GetScriptForDestination(WitnessV0KeyHash(PKHash(compressed)))
                                                 : GetScriptForDestination(WitnessV0ScriptHash(c.script));
        EXPECT_EQ(segwit["hex"].get_str(), ScriptHex(witness)) << hex;
        // This is P2SH around the witness program, so it differs from the outer p2sh, which hashes
        // the script itself.
        EXPECT_EQ(segwit["p2sh-segwit"].get_str(), EncodeDestination(ScriptHash(witness))) << hex;
        EXPECT_EQ(segwit.getKeys().back(), "p2sh-segwit");
    }

    RpcOutcome bad = Call("decodescript", Params({"0g"}));
    EXPECT_EQ(bad.code(), -8);
    EXPECT_EQ(bad.message(), "argument must be hexadecimal string (not '0g')");
    // Hex digits only, but an odd number of them, which does not make whole bytes.
    bad = Call("decodescript", Params({"abc"}));
    EXPECT_EQ(bad.code(), -8);
    bad = Call("decodescript", Params({1}));
    EXPECT_EQ(bad.code(), -3);
    EXPECT_EQ(bad.message(), "Expected type string, got number");
}

TEST_F(DecodeTest, CalculateAssetMatchesTheIssuanceIds)
{
    const std::string txid = "0101010101010101010101010101010101010101010101010101010101010101";
    const std::string contract = "abababababababababababababababababababababababababababababababab";
    // Recomputes the ids in the order they depend on each other: the entropy from the outpoint and
    // the contract hash, the asset from the entropy, the token from the entropy and the blind
    // flag. getKeys also fixes the order of the three keys.
    auto expect = [&](uint32_t vout, const uint256& contract_hash, bool blind, const UniValue& result) {
        uint256 entropy;
        GenerateAssetEntropy(entropy, COutPoint(uint256S(txid), vout), contract_hash);
        CAsset asset, token;
        CalculateAsset(asset, entropy);
        CalculateReissuanceToken(token, entropy, blind);
        EXPECT_EQ(result.getKeys(), (std::vector<std::string>{"asset_tag", "reissuance_asset_tag", "final_asset_entropy"}));
        EXPECT_EQ(result["asset_tag"].get_str(), asset.GetHex());
        EXPECT_EQ(result["reissuance_asset_tag"].get_str(), token.GetHex());
        EXPECT_EQ(result["final_asset_entropy"].get_str(), entropy.GetHex());
    };
    RpcOutcome out = Call("calculateasset", Params({txid, 0}));
    ASSERT_TRUE(out.ok()) << out.error.write();
    // With the optional arguments left out, the contract hash counts as zero and blind as true.
    expect(0, uint256(), true, out.result);
    out = Call("calculateasset", Params({txid, -1, contract, false}));
    ASSERT_TRUE(out.ok()) << out.error.write();
    // The vout of -1 is accepted and taken as unsigned 32 bits, which gives 4294967295.
    expect(4294967295u, uint256S(contract), false, out.result);
    // The same issuance with blind turned on: the asset stays the same and only the reissuance
    // token changes.
    const RpcOutcome blinded = Call("calculateasset", Params({txid, -1, contract, true}));
    EXPECT_EQ(blinded.result["asset_tag"].get_str(), out.result["asset_tag"].get_str());
    EXPECT_NE(blinded.result["reissuance_asset_tag"].get_str(), out.result["reissuance_asset_tag"].get_str());

    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // The null in the last row passes as a third argument left out, so the complaint is about the
    // fourth. The number 2147483648 is one above the signed 32-bit maximum.
    const Case cases[] = {
        {Params({"01", 0}), -8, "txid must be of length 64 (not 2, for '01')"},
        {Params({txid, 0, "zz"}), -8, "asset_entropy must be of length 64 (not 2, for 'zz')"},
        {Params({txid, "0"}), -3, "Expected type number, got string"},
        {Params({txid, 2147483648.0}), -1, "JSON integer out of range"},
        {Params({txid, 0, UniValue(), 1}), -3, "Expected type bool, got number"},
    };
    for (const Case& c : cases) {
        const RpcOutcome bad = Call("calculateasset", c.params);
        EXPECT_EQ(bad.code(), c.code) << c.params.write();
        EXPECT_EQ(bad.message(), c.message) << c.params.write();
    }
}
