// A Simplicity program committed in a taproot leaf, spent end to end through
// the script verifier with this chain's interpreter installed: the right
// witness passes, and one changed byte of the program, the witness, the
// leaf's commitment root or the control block fails with its own error.
#include <simplicity/quillon/engine.h>
#include <test/simplicity/program_writer.h>

#include <pubkey.h>
#include <primitives/transaction.h>
#include <script/interpreter.h>
#include <script/sighash.h>
#include <script/signature_checker.h>
#include <script/standard.h>
#include <simplicity/alloc.h>
#include <simplicity/quillon/jets.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t kFlags = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_TAPROOT_RULES | SCRIPT_VERIFY_SIMPLICITY_LEAVES;
constexpr CAmount kValue = 50000;

struct LeafSpend {
    Bytes program = WitnessBitVerifyProgram();
    Bytes cmr = ProgramRootCmr(program);
    Bytes control;
    CScript spk;
    CMutableTransaction mtx;
    CTxOut spent;

    LeafSpend()
    {
        // The internal key: the x coordinate of the curve's generator.
        const Bytes xonly = {0x79, 0xbe, 0x66, 0x7e, 0xf9, 0xdc, 0xbb, 0xac, 0x55, 0xa0, 0x62, 0x95, 0xce, 0x87, 0x0b, 0x07,
                             0x02, 0x9b, 0xfc, 0xdb, 0x2d, 0xce, 0x28, 0xd9, 0x59, 0xf2, 0x81, 0x5b, 0x16, 0xf8, 0x17, 0x98};
        TaprootBuilder builder;
        builder.Add(0, std::span<const unsigned char>(cmr), TAPROOT_LEAF_SIMPLICITY);
        builder.Finalize(CSchnorrPubKey(xonly));
        const WitnessV1Taproot output = builder.GetOutput();
        spk << OP_1 << Bytes(output.begin(), output.end());
        const TaprootSpendData spend_data = builder.GetSpendData();
        const auto it = spend_data.scripts.find({CScript(cmr.begin(), cmr.end()), TAPROOT_LEAF_SIMPLICITY});
        if (it != spend_data.scripts.end()) control = *it->second.begin();

        mtx.nVersion = 2;
        mtx.vin.emplace_back(uint256::ONE, 0);
        mtx.vout.emplace_back(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(kValue - 1000), CScript() << OP_TRUE);
        spent = CTxOut(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(kValue), spk);
    }

    bool Verify(const Bytes& prog, const Bytes& witness, const Bytes& root, const Bytes& ctrl, ScriptError* err) const
    {
        CMutableTransaction m = mtx;
        m.witness.vtxinwit.resize(1);
        m.witness.vtxinwit[0].scriptWitness.stack = {witness, prog, root, ctrl};
        const CTransaction tx(m);
        PrecomputedSighashData txdata;
        txdata.Init(tx, {spent}, uint256::ONE);
        const TransactionSignatureChecker checker(&tx, 0, spent.nValue, txdata, MissingDataBehavior::FAIL);
        return VerifyScript(CScript(), spk, &tx.witness.vtxinwit[0].scriptWitness, kFlags, checker, err);
    }
};

class SimplicityLeafTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_verify = std::make_unique<ECCVerifyHandle>(); }
    static void TearDownTestSuite() { s_verify.reset(); }
    void SetUp() override { InstallQuillonSimplicityEngine(); }
    static inline std::unique_ptr<ECCVerifyHandle> s_verify;
};

TEST_F(SimplicityLeafTest, LeafSpendsAndOneChangedByteFails)
{
    const LeafSpend s;
    ASSERT_EQ(s.control.size(), 33u);
    ScriptError err;
    EXPECT_TRUE(s.Verify(s.program, {0x80}, s.cmr, s.control, &err)) << ScriptErrorString(err);
    EXPECT_EQ(err, SCRIPT_ERR_NO_ERROR);

    // The witness bit 0 makes the program's verify jet fail.
    EXPECT_FALSE(s.Verify(s.program, {0x00}, s.cmr, s.control, &err));
    EXPECT_EQ(err, SCRIPT_ERR_SIMPLICITY_JET_ASSERTION);
    EXPECT_FALSE(s.Verify(s.program, {0x81}, s.cmr, s.control, &err));
    EXPECT_EQ(err, SCRIPT_ERR_SIMPLICITY_WITNESS_ILLEGAL_PADDING);

    // A program that is not the committed one.
    Bytes program = s.program;
    program[0] ^= 0x01;
    EXPECT_FALSE(s.Verify(program, {0x80}, s.cmr, s.control, &err));
    EXPECT_NE(err, SCRIPT_ERR_NO_ERROR);
    program = s.program;
    program.push_back(0);
    EXPECT_FALSE(s.Verify(program, {0x80}, s.cmr, s.control, &err));
    EXPECT_EQ(err, SCRIPT_ERR_SIMPLICITY_PROGRAM_TRAILING_BYTES);

    // Another root or control block breaks the taproot commitment.
    Bytes root = s.cmr;
    root[31] ^= 0x01;
    EXPECT_FALSE(s.Verify(s.program, {0x80}, root, s.control, &err));
    EXPECT_EQ(err, SCRIPT_ERR_WITNESS_PROGRAM_HASH_MISMATCH);
    Bytes control = s.control;
    control[5] ^= 0x01;
    EXPECT_FALSE(s.Verify(s.program, {0x80}, s.cmr, control, &err));
    EXPECT_EQ(err, SCRIPT_ERR_WITNESS_PROGRAM_HASH_MISMATCH);
}

// Every bit of the program and witness flipped in turn: each spend ends with
// an error of its own and none passes but the original.
TEST_F(SimplicityLeafTest, EveryFlippedBitFails)
{
    const LeafSpend s;
    ScriptError err;
    for (size_t i = 0; i < s.program.size() * 8; ++i) {
        Bytes program = s.program;
        program[i / 8] ^= (unsigned char)(0x80 >> (i % 8));
        EXPECT_FALSE(s.Verify(program, {0x80}, s.cmr, s.control, &err)) << "program bit " << i;
        EXPECT_NE(err, SCRIPT_ERR_NO_ERROR);
    }
    for (size_t i = 0; i < 8; ++i) {
        const Bytes witness{(unsigned char)(0x80 ^ (0x80 >> i))};
        EXPECT_FALSE(s.Verify(s.program, witness, s.cmr, s.control, &err)) << "witness bit " << i;
    }
}

} // namespace
