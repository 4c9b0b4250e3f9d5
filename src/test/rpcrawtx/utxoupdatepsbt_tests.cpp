// utxoupdatepsbt through the command table over a real chain state and
// mempool: witness coins attached from the coin set, inputs found nowhere or
// already carrying data left alone, descriptors adding key origins but never
// signatures (their private keys hidden), and the error table.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <key_io.h>
#include <pos/policy_asset.h>
#include <psbt.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {

class UtxoUpdatePsbtTest : public RawTxCommandFixture
{
protected:
    UtxoUpdatePsbtTest() { m_confidential = true; }

    /** A version-2 container spending the coins and one outpoint no view
     *  knows, paying one output and an explicit fee. */
    PartiallySignedTx Container(const std::vector<p2wpkh_spends::Funded>& coins)
    {
        CAmount total = 0;
        for (const auto& c : coins) total += c.out.nValue.GetAmount();
        CMutableTransaction mtx = Spend(coins, {Pay(total - 10'000), Raw(10'000, CScript(), Pegged())});
        mtx.vin.emplace_back(COutPoint(uint256S(std::string(64, '4')), 3));
        mtx.witness.vtxinwit.clear();
        // A container names every output's asset.
        for (CTxOut& out : mtx.vout) out.nAsset.SetToAsset(CAsset(uint256S(std::string(64, '5'))));
        return PartiallySignedTx(mtx, 2);
    }
    RpcOutcome Update(const PartiallySignedTx& psbt, const UniValue& descriptors = UniValue())
    {
        UniValue params(UniValue::VARR);
        params.push_back(EncodePsbtBase64(psbt));
        if (!descriptors.isNull()) params.push_back(descriptors);
        return Call("utxoupdatepsbt", params);
    }
    static PartiallySignedTx Read(const RpcOutcome& out) { return PsbtOfAnswer(out); }
};

} // namespace

TEST_F(UtxoUpdatePsbtTest, AttachesWitnessCoinsFromTheCoinSet)
{
    const auto coins = Fund(2);
    PartiallySignedTx psbt = Container(coins);
    // The second input already carries a (different) copy: it stays as it is.
    const CTxOut carried = Pay(1);
    psbt.inputs[1].witness_utxo = carried;
    const PartiallySignedTx updated = Read(Update(psbt));
    ASSERT_EQ(updated.inputs.size(), 3u);
    EXPECT_EQ(updated.inputs[0].witness_utxo, coins[0].out);
    EXPECT_EQ(updated.inputs[1].witness_utxo, carried);
    EXPECT_TRUE(updated.inputs[2].witness_utxo.IsNull());
    EXPECT_TRUE(updated.inputs[0].hd_keypaths.empty());
    EXPECT_EQ(updated.outputs.size(), psbt.outputs.size());
    // An empty descriptor list is no descriptors.
    EXPECT_EQ(Update(psbt, UniValue(UniValue::VARR)).result.get_str(), EncodePsbtBase64(updated));
}

TEST_F(UtxoUpdatePsbtTest, DescriptorKeysGiveOriginsButNeverSignatures)
{
    const auto coins = Fund(1);
    const PartiallySignedTx psbt = Container(coins);
    UniValue descriptors(UniValue::VARR);
    descriptors.push_back("wpkh(" + EncodeSecret(coins[0].key) + ")");
    const PartiallySignedTx updated = Read(Update(psbt, descriptors));
    ASSERT_FALSE(updated.inputs.empty());
    EXPECT_EQ(updated.inputs[0].witness_utxo, coins[0].out);
    EXPECT_TRUE(updated.inputs[0].partial_sigs.empty());
    EXPECT_TRUE(updated.inputs[0].final_script_witness.IsNull());
    EXPECT_EQ(updated.inputs[0].hd_keypaths.count(coins[0].key.GetPubKey()), 1u);
    const std::string reply = Update(psbt, descriptors).result.get_str();
    EXPECT_EQ(reply.find(EncodeSecret(coins[0].key)), std::string::npos);
}

TEST_F(UtxoUpdatePsbtTest, ErrorTable)
{
    const auto coins = Fund(1);
    const std::string text = EncodePsbtBase64(Container(coins));
    const std::string xpub_desc = "wpkh(" + std::string("tpubD6NzVbkrYhZ4WaWSyoBvQwbpLkojyoTZPRsgXELWz3Popb3qkjcJyJUGLnL4qHHoQvao8ESaAstxYSnhyswJ76uZPStJRJCTKvosUCJZL5B") + "/*)";
    struct Case {
        const char* name;
        std::string params;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"not base64", "[\"@@@\"]", -22, "TX decode failed invalid base64"},
        {"psbt a number", "[5]", -3, ""},
        {"descriptors an object", "[\"" + text + "\",{}]", -3, ""},
        {"item a number", "[\"" + text + "\",[5]]", -8, "Scan object needs to be either a string or an object"},
        {"object without desc", "[\"" + text + "\",[{}]]", -8, "Descriptor needs to be provided in scan object"},
        {"reversed range", "[\"" + text + "\",[{\"desc\":\"" + xpub_desc + "\",\"range\":[7,3]}]]", -8,
         "Range specified as [begin,end] must not have begin after end"},
        {"unparsable descriptor", "[\"" + text + "\",[\"nonsense(\"]]", -5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RpcOutcome out = CallJson("utxoupdatepsbt", c.params);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error["code"].getInt<int>(), c.code) << out.error.write();
        if (!c.message.empty()) {
            EXPECT_EQ(out.error["message"].get_str(), c.message);
        }
    }
    // No mode guard: outside quillon mode the command still reads its
    // argument.
    g_con_quillonmode = false;
    const RpcOutcome off = CallJson("utxoupdatepsbt", "[\"@@@\"]");
    g_con_quillonmode = true;
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error["code"].getInt<int>(), -22);
}

TEST_F(UtxoUpdatePsbtTest, WithoutANodeContext)
{
    const auto coins = Fund(1);
    UniValue params(UniValue::VARR);
    params.push_back(EncodePsbtBase64(Container(coins)));
    const RpcOutcome out = CallWith("utxoupdatepsbt", params, nullptr);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error["code"].getInt<int>(), -32603);
    EXPECT_EQ(out.error["message"].get_str(), "Node context not found");
}
