// The partially signed records' own operations: the spent output, the
// exchange with the signer's working record, and merging output records
// with their blinding data.
#include <test/signing/signing_fixture.h>

#include <chainparams.h>
#include <psbt.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

namespace {

// Exercises single input and output records, each filled by hand with no surrounding transaction
// container. The first test adds sources for the spent output one by one to a single input, so its
// checks depend on their order. The exchange tests send data from a record to SignatureData and
// back, and the merge test runs a table of output pairs, then pairs that fail with and without
// changing the target. Signatures and proofs are mostly short byte strings, since these operations
// copy or compare them without verifying.
class PsbtRecordTest : public ::testing::Test
{
protected:
    ModeGuard m_mode{true};
    // The flag is set after SelectParams, so the test bodies start with it on whatever that call
    // does.
    void SetUp() override
    {
        SelectParams("regtest");
        g_con_quillonmode = true;
    }
};

// Equal seeds give equal records, and the trailing 1 to 4 keeps the proofs apart: seed 5 yields
// the range proof {5, 1} and the surjection proof {5, 2}, so a mixed-up field would show. The keys
// and the index 0 do not depend on the seed.
PSBTOutput FullyBlinded(unsigned char seed)
{
    PSBTOutput out(2);
    out.m_blinding_pubkey = TestPubKey(30);
    out.m_blinder_index = 0;
    out.m_value_commitment = CommittedValue(seed);
    out.m_asset_commitment.vchCommitment.assign(33, seed);
    out.m_asset_commitment.vchCommitment[0] = 0x0a;
    out.m_value_rangeproof = {seed, 1};
    out.m_asset_surjection_proof = {seed, 2};
    out.m_ecdh_pubkey = TestPubKey(31);
    out.m_blind_value_proof = {seed, 3};
    out.m_blind_asset_proof = {seed, 4};
    return out;
}

} // namespace

TEST_F(PsbtRecordTest, SpentOutputSources)
{
    PSBTInput in(2);
    in.prev_txid = uint256(std::vector<unsigned char>(32, 9));
    in.sequence = 5;
    // Naming the outpoint and the sequence does not make an input non-null.
    EXPECT_TRUE(in.IsNull());
    CTxOut out;
    EXPECT_FALSE(in.GetSpentOutput(out));

    // A peg-in value with a claim script stands for a pegged-asset output.
    in.m_peg_in_value = 5000;
    // The value alone is refused, because nothing yet supplies the output's script.
    EXPECT_FALSE(in.GetSpentOutput(out));
    in.m_peg_in_claim_script = GetScriptForRawPubKey(TestPubKey(0));
    ASSERT_TRUE(in.GetSpentOutput(out));
    EXPECT_EQ(out.nValue.GetAmount(), 5000);
    EXPECT_EQ(out.nAsset.GetAsset(), Params().GetConsensus().pegged_asset);
    EXPECT_EQ(out.scriptPubKey, in.m_peg_in_claim_script);

    // The witness UTXO wins over the peg-in data, the previous transaction over both.
    in.witness_utxo = Output(GetScriptForRawPubKey(TestPubKey(1)), ExplicitValue(7));
    ASSERT_TRUE(in.GetSpentOutput(out));
    EXPECT_EQ(out, in.witness_utxo);
    CMutableTransaction prev = SpendingTransaction(1, 2);
    in.non_witness_utxo = MakeTransactionRef(prev);
    in.prev_out = 2; // beyond its two outputs
    CTxOut untouched = out;
    // The witness UTXO is still set here, so the failure shows that a previous transaction with a
    // bad index ends the lookup instead of falling back to the next source.
    EXPECT_FALSE(in.GetSpentOutput(out));
    EXPECT_EQ(out, untouched);
    in.prev_out = 1;
    ASSERT_TRUE(in.GetSpentOutput(out));
    EXPECT_EQ(out, prev.vout[1]);
    // The id is 32 bytes of 9, not the hash of prev, yet the lookup above succeeded:
    // GetSpentOutput goes by index alone. A mismatched id is refused at signing.
    EXPECT_EQ(in.GetOutPoint(), COutPoint(in.prev_txid, 1));
}

TEST_F(PsbtRecordTest, InputExchangeWithSignatureData)
{
    PSBTInput in(2);
    const CPubKey pub = TestPubKey(0);
    in.partial_sigs[pub.GetID()] = {pub, {0x30, 0x01}};
    in.hd_keypaths[pub] = KeyOrigin{{1, 2, 3, 4}, {0x80000000u, 1}};
    in.witness_script = GetScriptForRawPubKey(pub);

    SignatureData partial;
    in.ToSignatureData(partial);
    EXPECT_FALSE(partial.complete);
    EXPECT_EQ(partial.signatures, in.partial_sigs);
    EXPECT_EQ(partial.witness_script, in.witness_script);
    // The record keys its paths by full public key, the working data by key id with the public key
    // beside the origin. The conversion must carry the key along, or the way back could not
    // rebuild the record's map.
    EXPECT_EQ(partial.origin_pubkeys.at(pub.GetID()).second, in.hd_keypaths.at(pub));

    // Final scripts hand over only themselves and mark the data complete.
    in.final_script_witness.stack = {{0x01}};
    SignatureData final_data;
    in.ToSignatureData(final_data);
    EXPECT_TRUE(final_data.complete);
    // The input still holds its partial signature, so the empty map comes from the final scripts
    // taking precedence.
    EXPECT_TRUE(final_data.signatures.empty());
    EXPECT_EQ(final_data.script_witness.stack, in.final_script_witness.stack);

    // A complete result clears the signing data; an empty script signature
    // leaves the final one as it was.
    PSBTInput back(2);
    back.final_script_sig = CScript() << OP_1;
    back.partial_sigs = in.partial_sigs;
    SignatureData done;
    done.complete = true;
    done.script_witness.stack = {{0x02}};
    back.FromSignatureData(done);
    EXPECT_TRUE(back.partial_sigs.empty());
    EXPECT_EQ(back.final_script_sig, CScript() << OP_1);
    EXPECT_EQ(back.final_script_witness.stack, done.script_witness.stack);

    PSBTInput learn(2);
    // Incomplete data is added to the record rather than replacing it with final scripts, so a
    // round trip through partial restores both maps.
    learn.FromSignatureData(partial);
    EXPECT_EQ(learn.partial_sigs, in.partial_sigs);
    EXPECT_EQ(learn.hd_keypaths, in.hd_keypaths);
}

TEST_F(PsbtRecordTest, OutputTxOutAndSignatureData)
{
    PSBTOutput out(2);
    EXPECT_TRUE(out.m_asset_commitment.IsNull());
    out.script = GetScriptForRawPubKey(TestPubKey(0));
    out.amount = 12;
    out.m_asset = uint256(std::vector<unsigned char>(32, 0x11));
    EXPECT_EQ(out.GetTxOut(), Output(*out.script, ExplicitValue(12)));
    out.m_value_commitment = CommittedValue(4);
    // The amount of 12 is still set, so this shows the commitment taking precedence over it.
    EXPECT_EQ(out.GetTxOut().nValue, CommittedValue(4));

    // A record missing its parts still answers, with those parts empty.
    const PSBTOutput empty(2);
    const CTxOut hollow = empty.GetTxOut();
    EXPECT_TRUE(hollow.nValue.IsNull());
    EXPECT_TRUE(hollow.nAsset.IsNull());

    SignatureData sigdata;
    sigdata.redeem_script = CScript() << OP_1;
    sigdata.origin_pubkeys[TestPubKey(1).GetID()] = {TestPubKey(1), KeyOrigin{{9, 9, 9, 9}, {}}};
    out.FromSignatureData(sigdata);
    EXPECT_EQ(out.redeem_script, sigdata.redeem_script);
    EXPECT_EQ(out.hd_keypaths.size(), 1u);
    SignatureData again;
    out.ToSignatureData(again);
    EXPECT_EQ(again.origin_pubkeys, sigdata.origin_pubkeys);

    ModeGuard plain(false);
    PSBTOutput plain_out(0);
    plain_out.script = CScript() << OP_1;
    plain_out.amount = 3;
    // With the mode off, a record without an asset answers with this explicit one, unlike the null
    // asset of the hollow output above.
    EXPECT_EQ(plain_out.GetTxOut().nAsset, ExplicitAsset(0x00));
}

TEST_F(PsbtRecordTest, OutputMergeReconcilesBlindingData)
{
    struct Case {
        const char* name;
        PSBTOutput into, from;
        bool ok;
        // False covers both a refusal and a success with nothing to copy, as in the case of equal
        // records.
        bool takes_blinding;
    };
    PSBTOutput key_only(2);
    key_only.m_blinding_pubkey = TestPubKey(30);
    key_only.m_blinder_index = 0;
    PSBTOutput key_no_index = key_only;
    // A missing index is neither a match for 0 nor filled in from the other record, so this pair
    // must be refused.
    key_no_index.m_blinder_index.reset();
    PSBTOutput other_proof = FullyBlinded(5);
    other_proof.m_value_rangeproof = {7};
    PSBTOutput other_surjection = FullyBlinded(5);
    other_surjection.m_asset_surjection_proof = {7};
    PSBTOutput other_index = FullyBlinded(5);
    // Against key_only, which has index 0, the merge must fail and leave the commitments behind.
    other_index.m_blinder_index = 1;

    const std::vector<Case> cases{
        {"unblinded takes nothing", PSBTOutput(2), FullyBlinded(5), true, false},
        {"blinder index only on the other", key_no_index, key_only, false, false},
        {"commitments copied", key_only, FullyBlinded(5), true, true},
        {"different blinder index", key_only, other_index, false, false},
        {"range proofs differ", FullyBlinded(5), other_proof, false, false},
        {"surjection proofs differ", FullyBlinded(5), other_surjection, false, false},
        {"equal", FullyBlinded(5), FullyBlinded(5), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PSBTOutput into = c.into;
        EXPECT_EQ(into.Merge(c.from), c.ok);
        if (c.takes_blinding) {
            EXPECT_EQ(into.m_value_commitment, c.from.m_value_commitment);
            EXPECT_EQ(into.m_blind_asset_proof, c.from.m_blind_asset_proof);
            EXPECT_EQ(into.m_ecdh_pubkey, c.from.m_ecdh_pubkey);
        } else if (!c.into.IsBlinded()) {
            EXPECT_FALSE(into.IsBlinded());
            EXPECT_TRUE(into.m_value_commitment.IsNull());
        }
    }

    // Key paths and scripts are taken even when the blinding data conflict.
    PSBTOutput into = FullyBlinded(5);
    PSBTOutput from = other_proof;
    from.witness_script = CScript() << OP_2;
    from.hd_keypaths[TestPubKey(2)] = KeyOrigin{};
    // A false result therefore does not mean an unchanged target: the range proofs {5, 1} and {7}
    // conflict, yet the script and key path have arrived. A caller that needs the old record must
    // keep a copy.
    EXPECT_FALSE(into.Merge(from));
    EXPECT_EQ(into.witness_script, from.witness_script);
    EXPECT_EQ(into.hd_keypaths.size(), 1u);

    // Records of different outputs do not merge.
    PSBTOutput a(2), b(2);
    a.amount = 1;
    b.amount = 2;
    b.witness_script = CScript() << OP_3;
    // Here the amounts 1 and 2 already tell the outputs apart, so the merge stops before it copies
    // anything and the witness script stays empty.
    EXPECT_FALSE(a.Merge(b));
    EXPECT_TRUE(a.witness_script.empty());
}
