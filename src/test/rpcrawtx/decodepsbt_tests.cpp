// decodepsbt through the command table: the global key sets of both
// container versions, the input and output entries with their proof and
// blinding status texts, the per-asset fees, the error table, and random
// and truncated containers (run under the sanitizer build too).
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <test/primitives/robustness.h>

#include <primitives/chainmode.h>
#include <pos/policy_asset.h>
#include <psbt.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {

// Builds containers in memory, encodes them and checks the JSON that decodepsbt answers. A test
// starts from Container, sets fields on its inputs and outputs, and calls Decoded, which goes
// through EncodePsbtBase64 and the command; a field therefore has to get past the reader before it
// can show in the answer. Decode takes raw text and serves the calls that must fail. AssetOf
// repeats one hex digit 64 times, so an id reads the same in stored and in printed order.
CAsset AssetOf(char digit) { return CAsset(uint256S(std::string(64, digit))); }

class DecodePsbtTest : public RawTxCommandFixture
{
protected:
    DecodePsbtTest() { m_confidential = true; }

    // The base runs first, so the policy asset set here is the one in force in the tests. The fee
    // expectations name it as AssetOf('5').
    void SetUp() override
    {
        RawTxCommandFixture::SetUp();
        g_policy_asset = AssetOf('5');
    }

    RpcOutcome Decode(const std::string& text)
    {
        UniValue params(UniValue::VARR);
        params.push_back(text);
        return Call("decodepsbt", params);
    }
    // Encodes, decodes and returns the JSON. The check is an EXPECT because a fatal ASSERT needs a
    // function returning void.
    UniValue Decoded(const PartiallySignedTx& psbt)
    {
        const RpcOutcome out = Decode(EncodePsbtBase64(psbt));
        EXPECT_TRUE(out.ok()) << out.error.write();
        return out.result;
    }

    // Makes an output with asset and amount in the clear. Tests blind one of the two afterwards by
    // overwriting its vchCommitment with 33 bytes: a first byte of 0x08 or 0x09 marks a committed
    // value, 0x0a a committed asset.
    static CTxOut Explicit(CAmount amount, const CAsset& asset, const CScript& script)
    {
        CTxOut out;
        out.nAsset.SetToAsset(asset);
        out.nValue.SetToAmount(amount);
        out.scriptPubKey = script;
        return out;
    }
    // Any script that is not empty will do here: an output with an empty script counts as a fee.
    static CScript PayScript() { return CScript() << OP_TRUE; }
    /** A version-2 container spending n made-up outpoints and paying outs. */
    static PartiallySignedTx Container(size_t n, const std::vector<CTxOut>& outs)
    {
        CMutableTransaction mtx;
        // The inputs share one txid and take the indexes 0 to n - 1, so their outpoints differ.
        for (size_t i = 0; i < n; ++i) mtx.vin.emplace_back(COutPoint(uint256S(std::string(64, '1')), uint32_t(i)));
        mtx.vout = outs;
        return PartiallySignedTx(mtx, 2);
    }
};

} // namespace

TEST_F(DecodePsbtTest, GlobalSectionOfVersionTwo)
{
    PartiallySignedTx psbt = Container(2, {Explicit(1, AssetOf('5'), PayScript()), Explicit(2, AssetOf('5'), PayScript()),
                                           Explicit(3, AssetOf('5'), CScript())});
    UniValue out = Decoded(psbt);
    // The full key list of a container with no optional global fields set; comparing vectors also
    // fixes the order.
    EXPECT_EQ(out.getKeys(), (std::vector<std::string>{"global_xpubs", "tx_version", "fallback_locktime", "input_count", "output_count", "psbt_version",
                                                       "proprietary", "fees", "unknown", "inputs", "outputs"}));
    EXPECT_EQ(out["input_count"].getInt<int>(), 2);
    EXPECT_EQ(out["output_count"].getInt<int>(), 3);
    EXPECT_EQ(out["psbt_version"].getInt<int>(), 2);
    EXPECT_TRUE(out["global_xpubs"].isArray() && out["global_xpubs"].empty());
    EXPECT_TRUE(out["proprietary"].isArray() && out["proprietary"].empty());
    EXPECT_TRUE(out["unknown"].isObject() && out["unknown"].empty());
    // Version 2 records carry their amounts and scripts; an outpoint-only
    // input shows its outpoint and sequence.
    EXPECT_EQ(out["outputs"][0]["amount"].write(), "0.00000001");
    EXPECT_TRUE(out["outputs"][0]["script"].isObject());
    EXPECT_EQ(out["inputs"][1]["previous_vout"].getInt<int>(), 1);

    // 0x05 is binary 101: bit 0 allows changes to the inputs, bit 1, unset, would allow them for
    // the outputs, and bit 2 tells of a SIGHASH_SINGLE signature.
    psbt.tx_modifiable = 0x05;
    psbt.fallback_locktime = 77;
    psbt.scalar_offsets.insert(uint256S(std::string(64, '7')));
    // The fields must agree with the raw key: fc is the type, 01 the length of the identifier, aa
    // the identifier, 03 the subtype and the last 01 the data. The answer prints the raw key
    // whole, as fc01aa0301.
    PSBTProprietary entry;
    entry.identifier = {0xaa};
    entry.subtype = 3;
    entry.key = {0xfc, 0x01, 0xaa, 0x03, 0x01}; // the whole key as read: type, identifier, subtype, data
    entry.value = {0x02};
    psbt.proprietary.insert(entry);
    psbt.unknown[{0x77, 0x01}] = {0x09};
    out = Decoded(psbt);
    EXPECT_EQ(out["fallback_locktime"].getInt<int>(), 77);
    EXPECT_TRUE(out["inputs_modifiable"].get_bool());
    EXPECT_FALSE(out["outputs_modifiable"].get_bool());
    EXPECT_TRUE(out["has_sighash_single"].get_bool());
    EXPECT_EQ(out["scalar_offsets"].write(), "[\"" + std::string(64, '7') + "\"]");
    EXPECT_EQ(out["proprietary"].write(), "[{\"identifier\":\"aa\",\"subtype\":3,\"key\":\"fc01aa0301\",\"value\":\"02\"}]");
    EXPECT_EQ(out["unknown"].write(), "{\"7701\":\"09\"}");
    const std::vector<std::string> keys = out.getKeys();
    // The three flags read from tx_modifiable appear between output_count and psbt_version. Nine
    // keys reach as far as psbt_version; what comes after is not compared here.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 9),
              (std::vector<std::string>{"global_xpubs", "tx_version", "fallback_locktime", "input_count", "output_count",
                                        "inputs_modifiable", "outputs_modifiable", "has_sighash_single", "psbt_version"}));
}

TEST_F(DecodePsbtTest, FeesPerAssetWithThePolicyAssetBeside)
{
    const CAsset a = AssetOf('3');
    CTxOut committed = Explicit(0, a, CScript());
    committed.nValue.vchCommitment.assign(33, 0x08);
    // Only outputs with an empty script are fees: 1000 + 500 gives 1500 units, printed as
    // 0.00001500, and the 7 paid to a script stays out. The policy asset has no fee here and is
    // still listed, with zero.
    const PartiallySignedTx psbt = Container(1, {Explicit(1000, a, CScript()), Explicit(7, a, PayScript()), Explicit(500, a, CScript())});
    const UniValue fees = Decoded(psbt)["fees"];
    // Assets in ascending order of their stored bytes: both ids are one
    // repeated byte, 0x33 before 0x55.
    EXPECT_EQ(fees.write(), "{\"" + a.GetHex() + "\":0.00001500,\"" + AssetOf('5').GetHex() + "\":0.00000000}");
}

TEST_F(DecodePsbtTest, FeesOfAContainerWithoutATransaction)
{
    // One input needs a time lock, the other a height lock: no lock time and
    // so no transaction; the fees still come from the output records.
    PartiallySignedTx psbt = Container(2, {Explicit(1000, AssetOf('5'), CScript())});
    // Lock times from 500'000'000 up are read as times and lower ones as block heights, so this
    // value is a time and the 10 below a height.
    psbt.inputs[0].time_locktime = 500'000'001;
    psbt.inputs[1].height_locktime = 10;
    // Guards the premise: if a transaction could be built, the fees below would not show that the
    // output records are enough.
    ASSERT_FALSE(psbt.BuildUnsignedTransaction(false).has_value());
    EXPECT_EQ(Decoded(psbt)["fees"].write(), "{\"" + AssetOf('5').GetHex() + "\":0.00001000}");
}

TEST_F(DecodePsbtTest, InputEntries)
{
    PartiallySignedTx psbt = Container(3, {Explicit(1, AssetOf('5'), PayScript())});
    PSBTInput& in = psbt.inputs[0];
    in.witness_utxo = Explicit(100'000'000, AssetOf('6'), PayScript());
    // 0x81 is ALL (0x01) together with ANYONECANPAY (0x80).
    in.sighash_type = 0x81;
    CKey key;
    key.MakeNewKey(true);
    KeyOrigin origin;
    origin.fingerprint = {0xd3, 0x4d, 0xb3, 0x3f};
    // The top bit marks a hardened step: 0x8000002c is that bit plus 44, printed as 44'. The path
    // comes out as m/44'/0/5.
    origin.path = {0x8000002c, 0, 5};
    in.hd_keypaths[key.GetPubKey()] = origin;
    // A type of 0 is set but has no name, so the key is expected with an empty text.
    psbt.inputs[1].sighash_type = 0;
    psbt.inputs[1].witness_utxo = Explicit(5, AssetOf('6'), PayScript());
    // Only the value becomes a commitment, so the answer has to show amountcommitment for this
    // output.
    psbt.inputs[1].witness_utxo.nValue.vchCommitment.assign(33, 0x09);
    // Without a sequence in the record the answer must leave the key out and not fill in a
    // default.
    psbt.inputs[2].sequence.reset();
    const UniValue out = Decoded(psbt);
    const UniValue& first = out["inputs"][0];
    EXPECT_EQ(first["witness_utxo"]["amount"].write(), "1.00000000");
    EXPECT_EQ(first["witness_utxo"]["asset"].get_str(), std::string(64, '6'));
    EXPECT_EQ(first["sighash"].get_str(), "ALL|ANYONECANPAY");
    EXPECT_EQ(first["bip32_derivs"][0]["master_fingerprint"].get_str(), "d34db33f");
    EXPECT_EQ(first["bip32_derivs"][0]["path"].get_str(), "m/44'/0/5");
    EXPECT_EQ(first["bip32_derivs"][0]["pubkey"].get_str(), ToHexString(std::span<const unsigned char>(key.GetPubKey().data(), key.GetPubKey().size())));
    // Exactly the fields set on this input, followed by its outpoint and sequence, in this order.
    EXPECT_EQ(first.getKeys(), (std::vector<std::string>{"witness_utxo", "sighash", "bip32_derivs", "previous_txid", "previous_vout",
                                                         "sequence"}));
    const UniValue& second = out["inputs"][1];
    EXPECT_EQ(second["sighash"].get_str(), "");
    EXPECT_EQ(second["witness_utxo"]["amountcommitment"].get_str(), ToHexString(std::vector<unsigned char>(33, 0x09)));
    EXPECT_FALSE(out["inputs"][2].exists("sequence"));
}

TEST_F(DecodePsbtTest, InputProofStatusTexts)
{
    // The reader refuses an explicit value or asset without its proof, so
    // the two warnings never reach the command from bytes.
    const std::string unblinded = "ERROR: Proofs provided for unblinded input";
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*fill)(PSBTInput&);
        std::string status; // empty: no key
    };
    // A status needs a spent output to compare the proof with, so the first row expects none. A
    // proof for something already in the clear is reported as such. In the two rows about a lie
    // the value or the asset is a commitment, and the proof of two made-up bytes does not verify
    // against it.
    const Case cases[] = {
        {"no spent output", [](PSBTInput& i) {
             i.m_explicit_asset = AssetOf('6').id;
             i.m_asset_proof = {0x01};
         }, ""},
        {"proof for an explicit asset", [](PSBTInput& i) {
             i.witness_utxo = Explicit(5, AssetOf('6'), PayScript());
             i.m_explicit_asset = AssetOf('6').id;
             i.m_asset_proof = {0x01};
         }, unblinded},
        {"value proof that is a lie", [](PSBTInput& i) {
             i.witness_utxo = Explicit(5, AssetOf('6'), PayScript());
             i.witness_utxo.nValue.vchCommitment.assign(33, 0x08);
             i.m_explicit_value = 5;
             i.m_value_proof = {0x01, 0x02};
         }, "ERROR: has invalid value proof, the value may be a lie!"},
        {"asset proof that is a lie", [](PSBTInput& i) {
             i.witness_utxo = Explicit(5, AssetOf('6'), PayScript());
             i.witness_utxo.nAsset.vchCommitment.assign(33, 0x0a);
             i.m_explicit_asset = AssetOf('6').id;
             i.m_asset_proof = {0x01, 0x02};
         }, "ERROR: has invalid asset proof, the asset may be a lie!"},
        // The spent output is the peg-in's (explicit pegged asset) when
        // nothing else describes it.
        {"peg-in output", [](PSBTInput& i) {
             i.m_peg_in_value = 5;
             i.m_peg_in_claim_script = PayScript();
             i.m_explicit_asset = AssetOf('6').id;
             i.m_asset_proof = {0x01};
         }, unblinded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh container for each row, so that no field set by one case is left for the next.
        PartiallySignedTx psbt = Container(1, {Explicit(1, AssetOf('5'), PayScript())});
        c.fill(psbt.inputs[0]);
        const UniValue in = Decoded(psbt)["inputs"][0];
        if (c.status.empty()) {
            EXPECT_FALSE(in.exists("status"));
        } else {
            EXPECT_EQ(in["status"].get_str(), c.status);
        }
    }
}

TEST_F(DecodePsbtTest, FullPreviousTransactionComesBeforeTheWitnessCopy)
{
    // The full transaction's output is explicit while the witness copy
    // claims a commitment: the full transaction decides.
    PartiallySignedTx psbt = Container(1, {Explicit(1, AssetOf('5'), PayScript())});
    CMutableTransaction prev;
    prev.vin.emplace_back(COutPoint(uint256S(std::string(64, '2')), 0));
    prev.vout.push_back(Explicit(5, AssetOf('6'), PayScript()));
    // Replaces the made-up txid from Container with the real one, so that the input refers to the
    // transaction attached below. Its index is 0, which is the only output of prev.
    psbt.inputs[0].prev_txid = CTransaction(prev).GetHash();
    psbt.inputs[0].non_witness_utxo = MakeTransactionRef(prev);
    psbt.inputs[0].witness_utxo = Explicit(5, AssetOf('6'), PayScript());
    psbt.inputs[0].witness_utxo.nAsset.vchCommitment.assign(33, 0x0a);
    psbt.inputs[0].m_explicit_asset = AssetOf('6').id;
    psbt.inputs[0].m_asset_proof = {0x01};
    const UniValue in = Decoded(psbt)["inputs"][0];
    EXPECT_TRUE(in.exists("non_witness_utxo"));
    // This text belongs to an asset in the clear, so the output of the full transaction was the
    // one examined and not the commitment in the witness copy.
    EXPECT_EQ(in["status"].get_str(), "ERROR: Proofs provided for unblinded input");
}

TEST_F(DecodePsbtTest, OutputEntries)
{
    CKey blinding;
    blinding.MakeNewKey(true);
    PartiallySignedTx psbt = Container(1, {Explicit(1, AssetOf('5'), PayScript()), Explicit(2, AssetOf('5'), PayScript()),
                                           Explicit(3, AssetOf('5'), PayScript())});
    // Fully blinded but still showing its amount, without the proof that
    // ties the two (a partly blinded output never gets past the reader).
    PSBTOutput& keyed = psbt.outputs[0];
    keyed.m_value_rangeproof = {0x01};
    keyed.m_blinding_pubkey = blinding.GetPubKey();
    keyed.m_value_commitment.vchCommitment.assign(33, 0x08);
    keyed.m_asset_commitment.vchCommitment.assign(33, 0x0a);
    keyed.m_asset_surjection_proof = {0x01};
    keyed.m_ecdh_pubkey = blinding.GetPubKey();
    // Zero is a valid index and must still be printed; the third output has none set and shows no
    // key.
    keyed.m_blinder_index = 0;
    // Commitments without a blinding key: no status.
    psbt.outputs[1].m_value_commitment.vchCommitment.assign(33, 0x08);
    const UniValue out = Decoded(psbt)["outputs"];
    EXPECT_EQ(out[0]["status"].get_str(), "WARNING: has confidential and explicit values but no proof connecting them");
    EXPECT_EQ(out[0]["blinder_index"].getInt<int>(), 0);
    EXPECT_EQ(out[0]["asset_commitment"].get_str(), ToHexString(std::vector<unsigned char>(33, 0x0a)));
    // The explicit amount and asset stand beside their commitments, which is the state the status,
    // last in the list, warns about.
    EXPECT_EQ(out[0].getKeys(), (std::vector<std::string>{"amount", "script", "value_commitment", "asset_commitment", "asset",
                                                          "rangeproof", "surjection_proof", "ecdh_pubkey", "blinding_pubkey", "blinder_index",
                                                          "status"}));
    EXPECT_FALSE(out[1].exists("status"));
    EXPECT_FALSE(out[2].exists("blinder_index"));
}

TEST_F(DecodePsbtTest, ErrorTable)
{
    struct Case {
        const char* name;
        UniValue param;
        int code;
        std::string message;
    };
    // An empty message means that only the start of the text is checked further down. The empty
    // parameter in the last row stands for the flagged container, which is built after the table
    // and put in by the loop.
    const Case cases[] = {
        {"not base64", UniValue("@@@"), -22, "TX decode failed invalid base64"},
        {"a number", UniValue(5), -3, ""},
        {"not a psbt", UniValue(EncodeBase64(std::string("hello world"))), -22, ""},
        {"flag bits in a spent index", UniValue(std::string()), -22, "TX decode failed Previous output's index is out of range"},
    };
    // An index with the issuance flag set: the reader refuses it before any
    // command could build (and serialize) a transaction of it.
    PartiallySignedTx flagged = Container(1, {Explicit(1, AssetOf('5'), PayScript())});
    flagged.inputs[0].prev_out = 0x80000001;
    const std::string flagged_text = EncodePsbtBase64(flagged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniValue params(UniValue::VARR);
        // Only the last row has an empty string as its parameter, so only that row gets the
        // flagged container.
        params.push_back(c.param.isStr() && c.param.get_str().empty() ? UniValue(flagged_text) : c.param);
        const RpcOutcome out = Call("decodepsbt", params);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error["code"].getInt<int>(), c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(out.error["message"].get_str(), c.message);
        } else {
            // rfind with position 0 tests whether the text starts with the prefix: "TX decode
            // failed " for -22, the type complaint for the number, which gives -3.
            EXPECT_EQ(out.error["message"].get_str().rfind(c.code == -22 ? "TX decode failed " : "Expected type", 0), 0u);
        }
    }
    // The same "@@@" gave -22 in the table and gives -1 with the mode off, so the mode is checked
    // before the text is decoded. The global is turned back on before the assertions, because a
    // failing ASSERT would leave it off for later tests.
    g_con_quillonmode = false;
    const RpcOutcome off = Decode("@@@");
    g_con_quillonmode = true;
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error["code"].getInt<int>(), -1);
    EXPECT_EQ(off.error["message"].get_str(), "PSBT operations are disabled when not in quillonmode.\n");
}

TEST_F(DecodePsbtTest, HelpShowsTheDeclaredSpellings)
{
    JSONRPCRequest request;
    const std::string text = m_table.help("decodepsbt", request);
    EXPECT_EQ(text.rfind("decodepsbt \"psbt\"\n", 0), 0u) << text.substr(0, 80);
    // Matched letter for letter, so a change to the spelling of this key in the help fails the
    // test.
    EXPECT_NE(text.find("\"asset_commiment\""), std::string::npos);
    EXPECT_NE(text.find("\"fee\""), std::string::npos);
}

TEST_F(DecodePsbtTest, RandomAndTruncatedContainers)
{
    // The sample mixes several kinds of record: a fee output, a spent output, an asset with its
    // proof, and peg-in fields. Altered bytes can then land in any of them.
    PartiallySignedTx psbt = Container(2, {Explicit(1000, AssetOf('5'), CScript()), Explicit(5, AssetOf('6'), PayScript())});
    psbt.inputs[0].witness_utxo = Explicit(5, AssetOf('6'), PayScript());
    psbt.inputs[0].m_explicit_asset = AssetOf('6').id;
    psbt.inputs[0].m_asset_proof = {0x01, 0x02};
    psbt.inputs[1].m_peg_in_value = 7;
    psbt.inputs[1].m_peg_in_claim_script = PayScript();
    const std::string text = EncodePsbtBase64(psbt);
    // Goes back to raw bytes so that changes are made to the container itself. Each altered copy
    // is encoded again before the call, so it is valid base64 and gets as far as the container
    // reader.
    const std::vector<unsigned char> sample = ParseBase64Bytes(text.c_str());
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) {
        UniValue one(UniValue::VARR);
        one.push_back(EncodeBase64(bytes));
        // The other readers of containers meet the same bytes.
        for (const char* method : {"decodepsbt", "finalizepsbt", "parsepsbt"}) {
            const RpcOutcome out = Call(method, one);
            // Either outcome is accepted: what counts is that the call returns, and that a failure
            // carries a message text.
            if (!out.ok()) {
                EXPECT_TRUE(out.error["message"].isStr()) << method;
            }
        }
    });
}

TEST_F(DecodePsbtTest, VersionZeroIsRefusedInQuillonMode)
{
    // The command runs only in quillon mode, where a container holding the
    // whole unsigned transaction does not read.
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256S(std::string(64, '1')), 0));
    mtx.vout.push_back(Explicit(1, AssetOf('5'), PayScript()));
    // Uses the constructor directly with version 0, because Container is fixed to version 2.
    const RpcOutcome out = Decode(EncodePsbtBase64(PartiallySignedTx(mtx, 0)));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error["code"].getInt<int>(), -22);
    EXPECT_EQ(out.error["message"].get_str(), "TX decode failed Unsigned tx is not allowed in PSET");
}
