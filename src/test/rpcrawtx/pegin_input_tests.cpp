// Peg-in inputs of the transaction builder on a chain with a proof-of-work
// parent: a deposit and its proof become a peg-in input with its witness;
// malformed, padded, mismatched and wrong-kind bytes are refused with
// their texts, nothing else changed.
#include <test/pegs/peg_fixture.h>
#include <test/primitives/robustness.h>

#include <chain.h>
#include <core_io.h>
#include <rpc/rawtransaction_util.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>
#include <util/translation.h>

#include <gtest/gtest.h>

namespace {

// Gives the transaction builder peg-in inputs as JSON with hex fields and checks the input and
// witness it makes, or the exact refusal. Inputs makes the JSON; Build runs the builder against
// m_tip and turns a thrown error object into one string, empty on success, so tests can compare
// plain text. The first test starts from a good deposit and then spoils one field at a time; the
// second feeds in many byte variants of that deposit.
class PeginInputTest : public pegtest::PegChainTest
{
protected:
    uint256 m_hash{uint256(std::vector<unsigned char>(32, 7))};
    CBlockIndex m_tip;

    void SetUp() override
    {
        PegChainTest::SetUp();
        // The index entry keeps a pointer to the hash, not a copy, so m_hash is a member and lives
        // as long as m_tip.
        m_tip.phashBlock = &m_hash;
        m_tip.nHeight = 0;
        m_tip.proof = CProof(CScript() << OP_TRUE, CScript());
        m_tip.m_dynafed_params = DynamicFederationParams();
    }

    template <typename T> static std::string Hex(const T& obj)
    {
        CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
        stream << obj;
        const auto span = stream.unread();
        return ToHexString(std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(span.data()),
                                                      reinterpret_cast<const unsigned char*>(span.data()) + span.size()));
    }
    // The txid, vout and sequence are placeholders that a successful build must not keep: the
    // first test expects the deposit's own outpoint and a sequence of 0xffffffff instead of 5.
    UniValue Inputs(const std::string& tx, const std::string& proof, const std::string& claim)
    {
        UniValue input(UniValue::VOBJ);
        input.pushKV("txid", std::string(64, '1'));
        input.pushKV("vout", 3);
        input.pushKV("sequence", 5);
        input.pushKV("pegin_rudezu_tx", tx);
        input.pushKV("pegin_txout_proof", proof);
        input.pushKV("pegin_claim_script", claim);
        UniValue inputs(UniValue::VARR);
        inputs.push_back(input);
        return inputs;
    }
    /** The builder's error text, or "" on success (mtx_out then filled). */
    std::string Build(const UniValue& inputs, CMutableTransaction* mtx_out = nullptr)
    {
        // Code and message are joined, as in "-8 Invalid tx out proof". Only UniValue errors are
        // caught, so an exception of another type escapes and fails the test. On a refusal mtx_out
        // is left as it was.
        try {
            const CMutableTransaction mtx = BuildTransactionFromJson(inputs, UniValue(UniValue::VARR), UniValue(), false, &m_tip, nullptr, true, true);
            if (mtx_out) *mtx_out = mtx;
            return "";
        } catch (const UniValue& error) {
            return std::to_string(error["code"].getInt<int>()) + " " + error["message"].get_str();
        }
    }
};

} // namespace

TEST_F(PeginInputTest, DepositBecomesAPeginInput)
{
    const pegtest::ParentDeposit deposit = pegtest::MakeParentDeposit(2, /*wrapped=*/true);
    const std::string tx = Hex(*deposit.tx);
    const std::string proof = Hex(deposit.proof);
    const std::string claim = ToHexString(pegtest::ClaimScript());

    CMutableTransaction mtx;
    ASSERT_EQ(Build(Inputs(tx, proof, claim), &mtx), "");
    ASSERT_EQ(mtx.vin.size(), 1u);
    EXPECT_TRUE(mtx.vin[0].m_is_pegin);
    EXPECT_EQ(mtx.vin[0].prevout, pegtest::PrevoutFor(deposit));
    EXPECT_EQ(mtx.vin[0].nSequence, 0xffffffffu);
    ASSERT_EQ(mtx.witness.vtxinwit.size(), 1u);
    EXPECT_EQ(mtx.witness.vtxinwit[0].m_pegin_witness.stack, pegtest::WitnessFor(deposit).stack);

    // The proof check of the signing commands accepts it.
    std::map<int, bilingual_str> errors;
    (void)ValidateTransactionPeginInputs(mtx, &m_tip, errors);
    EXPECT_TRUE(errors.empty());
    // Dropping the last witness item is enough to make the proof invalid. Errors are keyed by
    // input index, hence the lookup of 0.
    mtx.witness.vtxinwit[0].m_pegin_witness.stack.pop_back();
    (void)ValidateTransactionPeginInputs(mtx, &m_tip, errors);
    // The count is asserted first because errors[0] would insert an empty entry if there were
    // none.
    ASSERT_EQ(errors.count(0), 1u);
    EXPECT_EQ(errors[0].untranslated, "Peg-in input has invalid proof.");

    // Refusals, in the order the bytes are looked at.
    const pegtest::ParentDeposit other = pegtest::MakeParentDeposit(1, true);
    // Swapping one hash keeps the proof's length and layout, so it still parses and is refused for
    // its content with -8, not as malformed with -3.
    ParentMerkleBlock bad_tree = deposit.proof;
    bad_tree.txn.vHash[0] = uint256(std::vector<unsigned char>(32, 9));
    struct Case {
        UniValue inputs;
        std::string error;
    };
    // Each case changes one of the three fields and keeps the other two good. Cutting two hex
    // digits removes one whole byte, so the text is still valid hex but the object ends early: -3.
    // Adding "00" leaves one byte over after a complete proof: -8. The other deposit's transaction
    // parses well but is not the one the proof commits to.
    const Case cases[] = {
        {Inputs(tx.substr(0, tx.size() - 2), proof, claim), "-3 The included rudezuTx is malformed. Are you sure that is the whole string?"},
        {Inputs(tx, proof.substr(0, proof.size() - 2), claim), "-3 The included txoutproof is malformed. Are you sure that is the whole string?"},
        {Inputs(tx, proof + "00", claim), "-8 Invalid tx out proof"},
        {Inputs(tx, Hex(bad_tree), claim), "-8 Invalid tx out proof"},
        {Inputs(Hex(*other.tx), proof, claim), "-8 The txoutproof must contain rudezuTx and only rudezuTx"},
        {Inputs(tx, proof, "0014" + std::string(40, 'a')), "-8 Given claim_script does not match the given Rudezu transaction."},
        {Inputs(tx, proof, "0g"), "-8 Given claim_script is not hex."},
        {Inputs(tx, "", claim), "-3 The included txoutproof is malformed. Are you sure that is the whole string?"},
    };
    // The inputs carry long hex strings, so a failure prints only their first 200 characters.
    for (const Case& c : cases) EXPECT_EQ(Build(c.inputs), c.error) << c.inputs.write().substr(0, 200);

    // No tip yet: nothing proves a peg-in, and nothing aborts.
    try {
        (void)BuildTransactionFromJson(Inputs(tx, proof, claim), UniValue(UniValue::VARR), UniValue(), false, nullptr, nullptr, true, true);
        // These arguments built without error when m_tip was passed, so the missing tip alone must
        // cause the refusal; returning normally is a failure.
        ADD_FAILURE() << "built without a tip";
    } catch (const UniValue& error) {
        EXPECT_EQ(error["message"].get_str(), "Given claim_script does not match the given Rudezu transaction.");
    }
}

TEST_F(PeginInputTest, RandomAndTruncatedPeginBytes)
{
    const pegtest::ParentDeposit deposit = pegtest::MakeParentDeposit(2, /*wrapped=*/true);
    const std::string tx = Hex(*deposit.tx);
    const std::string proof = Hex(deposit.proof);
    const std::string claim = ToHexString(pegtest::ClaimScript());
    const std::vector<unsigned char> tx_bytes = ParseHexBytes(tx);
    const std::vector<unsigned char> proof_bytes = ParseHexBytes(proof);
    // Every variant builds or is refused with an error object.
    robustness::ExerciseWith(tx_bytes, [&](const std::vector<unsigned char>& bytes) { (void)Build(Inputs(ToHexString(bytes), proof, claim)); });
    // Build's result is ignored because a variant may pass or be refused; what fails the test is
    // an exception that is not a UniValue.
    robustness::ExerciseWith(proof_bytes, [&](const std::vector<unsigned char>& bytes) { (void)Build(Inputs(tx, ToHexString(bytes), claim)); });
    // A transaction of this chain's format where the parent's is expected.
    CMutableTransaction own;
    own.vin.emplace_back(COutPoint(uint256(std::vector<unsigned char>(32, 4)), 0));
    own.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(1000), CScript() << OP_TRUE);
    const std::string refused = Build(Inputs(Hex(CTransaction(own)), proof, claim));
    EXPECT_FALSE(refused.empty());
    // rfind with position 0 tests for a prefix. Either code will do: -3 if the bytes do not parse
    // as a parent transaction, -8 if they do parse but fail a later check.
    EXPECT_TRUE(refused.rfind("-3 ", 0) == 0 || refused.rfind("-8 ", 0) == 0) << refused;
}
