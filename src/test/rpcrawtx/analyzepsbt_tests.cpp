// analyzepsbt through the command table: the roles inputs and the whole
// container still need, blinding status of outputs, the fee output rules
// reported as "error" with next "creator", and the error table.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <test/primitives/robustness.h>

#include <primitives/chainmode.h>
#include <pos/policy_asset.h>
#include <psbt.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {

// Builds containers in memory, sends them base64-encoded to analyzepsbt and checks which role the
// answer names next. Container supplies the inputs and outputs, each test then fills in spent
// outputs, witnesses or blinding data, and Analyze encodes the result and makes the call. Amounts
// and assets are explicit, and an output with an empty script is the fee output. The asset of
// repeated fives is both the policy asset and the asset of each output, so fees are counted in it.
CAsset AssetOf(char digit) { return CAsset(uint256S(std::string(64, digit))); }

class AnalyzePsbtTest : public RawTxCommandFixture
{
protected:
    // Set in the constructor because gtest constructs the fixture before it calls SetUp, so the
    // base set-up already finds the flag.
    AnalyzePsbtTest() { m_confidential = true; }
    void SetUp() override
    {
        RawTxCommandFixture::SetUp();
        // Assigned after the base set-up, so nothing done there can replace it.
        g_policy_asset = AssetOf('5');
    }

    static CTxOut Explicit(CAmount amount, const CScript& script)
    {
        CTxOut out;
        out.nAsset.SetToAsset(AssetOf('5'));
        out.nValue.SetToAmount(amount);
        out.scriptPubKey = script;
        return out;
    }
    static PartiallySignedTx Container(size_t n, const std::vector<CTxOut>& outs)
    {
        CMutableTransaction mtx;
        // The inputs spend outputs 0 to n-1 of one made-up transaction; the differing index keeps
        // them distinct.
        for (size_t i = 0; i < n; ++i) mtx.vin.emplace_back(COutPoint(uint256S(std::string(64, '1')), uint32_t(i)));
        mtx.vout = outs;
        return PartiallySignedTx(mtx, 2);
    }
    UniValue Analyze(const PartiallySignedTx& psbt)
    {
        UniValue params(UniValue::VARR);
        params.push_back(EncodePsbtBase64(psbt));
        const RpcOutcome out = Call("analyzepsbt", params);
        EXPECT_TRUE(out.ok()) << out.error.write();
        return out.result;
    }
};

} // namespace

TEST_F(AnalyzePsbtTest, NoOutputsMissesTheFeeOutput)
{
    EXPECT_EQ(Analyze(Container(1, {})).write(), "{\"next\":\"creator\",\"error\":\"PSBT missing required fee output\"}");
}

// The fee is read from the fee output itself, 100 units or 0.00000100, so it is known although the
// input's amount is not. The size and fee rate estimates are left out as long as the spent output
// is missing.
TEST_F(AnalyzePsbtTest, InputWithoutSpentOutputNeedsTheUpdater)
{
    const UniValue out = Analyze(Container(1, {Explicit(1000, CScript() << OP_TRUE), Explicit(100, CScript())}));
    EXPECT_EQ(out["inputs"].write(), "[{\"has_utxo\":false,\"is_final\":false,\"next\":\"updater\"}]");
    EXPECT_EQ(out["outputs"].write(), "[{\"blind\":false,\"status\":\"done\"},{\"blind\":false,\"status\":\"done\"}]");
    EXPECT_EQ(out["fee"].write(), "0.00000100");
    EXPECT_EQ(out["fee_asset"].get_str(), std::string(64, '5'));
    EXPECT_EQ(out["next"].get_str(), "updater");
    EXPECT_FALSE(out.exists("estimated_vsize"));
    EXPECT_FALSE(out.exists("estimated_feerate"));
}

TEST_F(AnalyzePsbtTest, InvalidContainers)
{
    struct Case {
        const char* name;
        PartiallySignedTx psbt;
        std::string error;
        // Whether the answer still lists "outputs": the fee count error keeps them, the input
        // error drops them.
        bool outputs_kept;
    };
    PartiallySignedTx unspendable = Container(1, {Explicit(100, CScript())});
    // An empty script marks a fee output, which can never be spent.
    unspendable.inputs[0].witness_utxo = Explicit(5, CScript());
    std::vector<Case> cases;
    cases.push_back({"two fee outputs", Container(1, {Explicit(100, CScript()), Explicit(50, CScript())}), "There is more than one fee output", true});
    cases.push_back({"unspendable spent output", unspendable, "PSBT is not valid. Input 0 spends unspendable output", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UniValue out = Analyze(c.psbt);
        EXPECT_EQ(out["error"].get_str(), c.error);
        EXPECT_EQ(out["next"].get_str(), "creator");
        EXPECT_FALSE(out.exists("inputs"));
        EXPECT_FALSE(out.exists("fee"));
        EXPECT_EQ(out.exists("outputs"), c.outputs_kept);
    }
}

TEST_F(AnalyzePsbtTest, KeyedOutputAwaitsTheBlinder)
{
    CKey blinding;
    blinding.MakeNewKey(true);
    PartiallySignedTx psbt = Container(1, {Explicit(1000, CScript() << OP_TRUE), Explicit(100, CScript())});
    // 1100 in, 1000 + 100 out: the amounts balance, so blinding is the only thing left to do.
    psbt.inputs[0].witness_utxo = Explicit(1100, CScript() << OP_TRUE);
    psbt.outputs[0].m_blinding_pubkey = blinding.GetPubKey();
    psbt.outputs[0].m_blinder_index = 0;
    // A non-empty final witness makes the input final. It then needs no role, and the container's
    // next step comes from the unblinded output.
    psbt.inputs[0].final_script_witness.stack = {{0x01}}; // the input is done
    const UniValue out = Analyze(psbt);
    EXPECT_TRUE(out["outputs"][0]["blind"].get_bool());
    EXPECT_EQ(out["outputs"][0]["status"].get_str(), "unblinded");
    EXPECT_EQ(out["next"].get_str(), "blinder");
}

TEST_F(AnalyzePsbtTest, ErrorTableAndNoModeGuard)
{
    const RpcOutcome bad = CallJson("analyzepsbt", "[\"@@@\"]");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error["code"].getInt<int>(), -22);
    EXPECT_EQ(bad.error["message"].get_str(), "TX decode failed invalid base64");
    // A number fails the type check (-3) before any decoding (-22) is tried.
    const RpcOutcome number = CallJson("analyzepsbt", "[5]");
    ASSERT_FALSE(number.ok());
    EXPECT_EQ(number.error["code"].getInt<int>(), -3);
    // With the mode off the same bad text still gives the decoding error, which shows that no mode
    // check comes before it.
    g_con_quillonmode = false;
    const RpcOutcome off = CallJson("analyzepsbt", "[\"@@@\"]");
    // Restored before the checks, because a failing ASSERT leaves the function at once.
    g_con_quillonmode = true;
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error["code"].getInt<int>(), -22);
}

TEST_F(AnalyzePsbtTest, RandomAndTruncatedContainers)
{
    PartiallySignedTx psbt = Container(2, {Explicit(1000, CScript() << OP_TRUE), Explicit(100, CScript())});
    psbt.inputs[0].witness_utxo = Explicit(1100, CScript() << OP_TRUE);
    // The peg-in fields put more kinds of data into the sample, so the altered copies reach their
    // parsing too.
    psbt.inputs[1].m_peg_in_value = 7;
    psbt.inputs[1].m_peg_in_claim_script = CScript() << OP_TRUE;
    const std::vector<unsigned char> sample = ParseBase64Bytes(EncodePsbtBase64(psbt).c_str());
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) {
        UniValue one(UniValue::VARR);
        // The altered bytes are encoded again, so the damage reaches the container parser instead
        // of stopping at the base64 decoder.
        one.push_back(EncodeBase64(bytes));
        const RpcOutcome out = Call("analyzepsbt", one);
        // Altered bytes may still form a valid container, so success is accepted as well; a
        // failure must be a proper error with a text message.
        if (!out.ok()) {
            EXPECT_TRUE(out.error["message"].isStr());
        }
    });
}
