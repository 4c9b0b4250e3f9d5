// The role operations on partially signed transactions one at a time:
// assembling the described transaction, signing and updating single
// records, and combining copies, with the refusals of each.
#include <test/signing/signing_fixture.h>

#include <blind.h>
#include <blindpsbt.h>
#include <chainparams.h>
#include <pegin_witness.h>
#include <psbt.h>
#include <script/sighash.h>
#include <test/primitives/mode_guard.h>
#include <util/error.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Takes small transactions through building, signing, updating, combining and extraction, calling
// each operation directly so that a refusal can be pinned to one step. Signing tests usually go in
// the order the code needs: attach the spent output, precompute the sighash data from the
// container, then sign an input with that data. Combining tests start from copies of one base and
// change a field or two, so the result shows whether that field belongs to the transaction's
// identity, is merged, or causes a refusal. Version 0 containers are built under a ModeGuard set
// to false, version 2 under the fixture's true.
class PsbtRolesTest : public ::testing::Test
{
protected:
    ModeGuard m_mode{true};
    void SetUp() override
    {
        SelectParams("regtest");
        g_con_quillonmode = true;
    }

    /** Version 2, `inputs` inputs and one explicit output. */
    static PartiallySignedTx Container(size_t inputs, uint32_t version = 2)
    {
        return PartiallySignedTx(SpendingTransaction(inputs), version);
    }
};

// A witness program, so a witness UTXO alone is enough to sign for it, which the key-hash script
// in the signing test shows is not so for script-signature spends.
CScript P2wpkh(unsigned int key) { return GetScriptForDestination(WitnessV0KeyHash(TestPubKey(key).GetID())); }

// Comparing serialized forms catches a change in any field that is written out, without listing
// the fields.
std::vector<unsigned char> Bytes(const PartiallySignedTx& psbt)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << psbt;
    const auto* p = reinterpret_cast<const unsigned char*>(ss.data());
    // The bytes are copied into the result before the stream that owns them goes away.
    return {p, p + ss.size()};
}

} // namespace

TEST_F(PsbtRolesTest, BuildingTheDescribedTransaction)
{
    PartiallySignedTx psbt = Container(2);
    // An input without a sequence must build as 0xFFFFFFFF, while the other keeps the 0xFFFFFFFE
    // it was created with.
    psbt.inputs[1].sequence.reset();
    PSBTOutput& out = psbt.outputs[0];
    out.m_ecdh_pubkey = TestPubKey(3);

    auto built = psbt.BuildUnsignedTransaction(false);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->vin[0].nSequence, 0xFFFFFFFEu);
    EXPECT_EQ(built->vin[1].nSequence, 0xFFFFFFFFu);
    EXPECT_EQ(built->vout[0].nNonce.vchCommitment, KeyBytes(TestPubKey(3)));
    // The witness vectors are sized to the inputs and outputs even with nothing to put in them, so
    // the entries can be indexed directly below.
    EXPECT_EQ(built->witness.vtxinwit.size(), 2u);
    EXPECT_EQ(built->witness.vtxoutwit.size(), 1u);
    // Preferring clear values also drops the nonce, although the record still holds the ECDH key.
    EXPECT_TRUE(psbt.BuildUnsignedTransaction(true)->vout[0].nNonce.IsNull());

    // A commitment backed by blind proofs gives way to the clear amount and
    // asset only when clear values are preferred.
    const CAsset asset(uint256(std::vector<unsigned char>(32, 0x11)));
    const uint256 abf(std::vector<unsigned char>(32, 0x03));
    const uint256 vbf(std::vector<unsigned char>(32, 0x04));
    secp256k1_generator gen;
    secp256k1_pedersen_commitment commit;
    // The order matters: this call fills gen, the value commitment is made over gen and fills
    // commit, and the blind value proof needs both.
    MakeAssetCommitment(out.m_asset_commitment, gen, asset, abf);
    MakeValueCommitment(out.m_value_commitment, commit, vbf, gen, 1000);
    // These bytes prove nothing; the build copies them into the output witness as they are. The
    // two blind proofs below are real, because the clear form depends on them.
    out.m_value_rangeproof = {0x01, 0x02};
    out.m_asset_surjection_proof = {0x03};
    ASSERT_TRUE(MakeExplicitValueProof(out.m_blind_value_proof, vbf, 1000, commit, gen));
    ASSERT_TRUE(MakeExplicitAssetProof(out.m_blind_asset_proof, asset, out.m_asset_commitment.vchCommitment, abf));
    built = psbt.BuildUnsignedTransaction(false);
    EXPECT_EQ(built->vout[0].nValue, out.m_value_commitment);
    EXPECT_EQ(built->vout[0].nAsset, out.m_asset_commitment);
    EXPECT_EQ(built->witness.vtxoutwit[0].vchRangeproof, out.m_value_rangeproof);
    EXPECT_EQ(built->witness.vtxoutwit[0].vchSurjectionproof, out.m_asset_surjection_proof);
    built = psbt.BuildUnsignedTransaction(true);
    EXPECT_EQ(built->vout[0].nValue, ExplicitValue(1000));
    EXPECT_EQ(built->vout[0].nAsset.GetAsset(), asset);
    EXPECT_TRUE(built->witness.vtxoutwit[0].vchRangeproof.empty());
    EXPECT_TRUE(built->witness.vtxoutwit[0].vchSurjectionproof.empty());
    // A proof of another amount does not.
    out.amount = 999;
    EXPECT_EQ(psbt.BuildUnsignedTransaction(true)->vout[0].nValue, out.m_value_commitment);

    // Version 0 is its own transaction for both preferences.
    ModeGuard plain(false);
    const CMutableTransaction tx = SpendingTransaction(1);
    const PartiallySignedTx v0(tx, 0);
    EXPECT_EQ(v0.BuildUnsignedTransaction(false)->GetHash(), tx.GetHash());
    EXPECT_EQ(v0.BuildUnsignedTransaction(true)->GetHash(), tx.GetHash());
}

TEST_F(PsbtRolesTest, ConflictingLockTimesMakeEveryRoleRefuse)
{
    PartiallySignedTx psbt = Container(2);
    // Lock times from 500000000 up are times and lower ones are block heights. A transaction has a
    // single lock time field, so no value can satisfy both this input and the height of 100 on the
    // next.
    psbt.inputs[0].time_locktime = 500000000;
    psbt.inputs[1].height_locktime = 100;
    // Input 0 has its output and its key, so the missing signature further down is not for want of
    // either.
    psbt.inputs[0].witness_utxo = Output(P2wpkh(1), ExplicitValue(5000));
    FlatSigningProvider provider;
    AddKey(provider, TestKey(1));

    EXPECT_FALSE(psbt.BuildUnsignedTransaction(false).has_value());
    EXPECT_FALSE(BuildSigningTransaction(psbt).has_value());
    EXPECT_FALSE(psbt.ComputeUniqueId().has_value());
    const PartiallySignedTx copy = psbt;
    // Even an exact copy is refused: neither side has a unique id, and two absent ids do not count
    // as a match.
    EXPECT_FALSE(psbt.Merge(copy));
    PartiallySignedTx out;
    EXPECT_EQ(CombinePartiallySignedTxs(out, {psbt, copy}), TransactionError::PSBT_INCOMPATIBLE);
    const PrecomputedSighashData data = PrecomputePsbtSighashData(psbt);
    EXPECT_FALSE(data.m_spent_outputs_ready);
    EXPECT_FALSE(SignOnePsbtInput(provider, psbt, 0, &data, SIGHASH_ALL, nullptr, true));
    EXPECT_TRUE(psbt.inputs[0].partial_sigs.empty());
    // Nothing is returned to check; the call only has to come back without throwing.
    FillPsbtOutputFromProvider(provider, psbt, 0);
    EXPECT_FALSE(FinalizeAllPsbtInputs(psbt));
    CMutableTransaction tx;
    EXPECT_FALSE(psbt.ExtractFinalTx(tx));
}

TEST_F(PsbtRolesTest, SigningOneInput)
{
    FlatSigningProvider provider;
    AddKey(provider, TestKey(1));
    AddKey(provider, TestKey(2));

    {
        SCOPED_TRACE("a final input is done at once");
        PartiallySignedTx psbt = Container(1);
        psbt.inputs[0].final_script_sig = CScript() << OP_TRUE;
        // Neither keys nor sighash data are given, so success here means the final script is
        // noticed before either is needed.
        EXPECT_TRUE(SignOnePsbtInput(g_empty_signing_provider, psbt, 0, nullptr, SIGHASH_ALL, nullptr, true));
    }
    {
        SCOPED_TRACE("a witness copy of a script-signature spend");
        PartiallySignedTx psbt = Container(1);
        // A key-hash output is spent through the script signature, for which a witness UTXO is not
        // accepted as the source. Key 1 is available, so the refusal is about the kind of output,
        // and no signature may be left behind.
        psbt.inputs[0].witness_utxo = Output(GetScriptForDestination(PKHash(TestPubKey(1))), ExplicitValue(5000));
        const PrecomputedSighashData data = PrecomputePsbtSighashData(psbt);
        EXPECT_FALSE(SignOnePsbtInput(provider, psbt, 0, &data, SIGHASH_ALL, nullptr, true));
        EXPECT_TRUE(psbt.inputs[0].partial_sigs.empty());
        EXPECT_TRUE(psbt.inputs[0].final_script_sig.empty());
    }
    {
        SCOPED_TRACE("a previous transaction of another id");
        CMutableTransaction prev;
        prev.vout.push_back(Output(P2wpkh(1), ExplicitValue(5000)));
        PartiallySignedTx psbt = Container(1);
        // The input's outpoint names some other transaction, so this one cannot vouch for the
        // output, even though its script and key would fit.
        psbt.inputs[0].non_witness_utxo = MakeTransactionRef(prev);
        const PrecomputedSighashData data = PrecomputePsbtSighashData(psbt);
        EXPECT_FALSE(SignOnePsbtInput(provider, psbt, 0, &data, SIGHASH_ALL, nullptr, true));
    }
    {
        SCOPED_TRACE("partial signatures without finalizing, then final scripts");
        CMutableTransaction prev;
        prev.vout.push_back(Output(P2wpkh(1), ExplicitValue(5000)));
        CMutableTransaction tx = SpendingTransaction(1);
        // The outpoint must name prev before the container is created from tx, or signing would
        // refuse as in the block above.
        tx.vin[0].prevout = COutPoint(prev.GetHash(), 0);
        PartiallySignedTx psbt(tx, 2);
        psbt.inputs[0].non_witness_utxo = MakeTransactionRef(prev);
        const PrecomputedSighashData data = PrecomputePsbtSighashData(psbt);
        EXPECT_TRUE(data.m_spent_outputs_ready);
        // True means the signatures suffice, not that the input is final: without finalizing they
        // stay in the record as partial signatures. The second call then turns them into final
        // scripts and clears them.
        EXPECT_TRUE(SignOnePsbtInput(provider, psbt, 0, &data, SIGHASH_ALL, nullptr, false));
        EXPECT_EQ(psbt.inputs[0].partial_sigs.size(), 1u);
        EXPECT_FALSE(psbt.inputs[0].IsFinal());
        EXPECT_TRUE(SignOnePsbtInput(provider, psbt, 0, &data, SIGHASH_ALL, nullptr, true));
        EXPECT_TRUE(psbt.inputs[0].partial_sigs.empty());
        // A key-hash witness holds the signature and then the public key, hence two items with the
        // key at index 1.
        ASSERT_EQ(psbt.inputs[0].final_script_witness.stack.size(), 2u);
        EXPECT_EQ(psbt.inputs[0].final_script_witness.stack[1], KeyBytes(TestPubKey(1)));
        // Only the previous transaction was supplied; signing filled in the witness UTXO from it.
        EXPECT_EQ(psbt.inputs[0].witness_utxo, prev.vout[0]);
        CMutableTransaction final_tx;
        ASSERT_TRUE(psbt.ExtractFinalTx(final_tx));
        EXPECT_TRUE(VerifyInput(final_tx, 0, {prev.vout[0]}, nullptr, Params().GetConsensus().hashGenesisBlock));
    }
    {
        SCOPED_TRACE("missing keys are reported");
        PartiallySignedTx psbt = Container(1);
        psbt.inputs[0].witness_utxo = Output(GetScriptForMultisig(2, {TestPubKey(1), TestPubKey(3)}), ExplicitValue(5000));
        // The output must pay to the hash of exactly the script stored as witness_script below, or
        // the signer could not match the two.
        psbt.inputs[0].witness_utxo.scriptPubKey = GetScriptForDestination(WitnessV0ScriptHash(GetScriptForMultisig(2, {TestPubKey(1), TestPubKey(3)})));
        psbt.inputs[0].witness_script = GetScriptForMultisig(2, {TestPubKey(1), TestPubKey(3)});
        const PrecomputedSighashData data = PrecomputePsbtSighashData(psbt);
        SignatureData out;
        // The script needs keys 1 and 3, and the provider has 1 and 2. The call fails but still
        // keeps the signature of key 1 in the record and names key 3 as missing, so another holder
        // can continue from there.
        EXPECT_FALSE(SignOnePsbtInput(provider, psbt, 0, &data, SIGHASH_ALL, &out, true));
        EXPECT_EQ(out.missing_sigs, std::vector<CKeyHash>{TestPubKey(3).GetID()});
        EXPECT_EQ(psbt.inputs[0].partial_sigs.count(TestPubKey(1).GetID()), 1u);
    }
    {
        SCOPED_TRACE("a version-0 transaction with more inputs than records");
        ModeGuard plain(false);
        PartiallySignedTx psbt(SpendingTransaction(1), 0);
        psbt.inputs[0].witness_utxo = Output(P2wpkh(1), ExplicitValue(5000));
        // The transaction now has two inputs against one record. Input 0 has its output and key,
        // yet signing it is refused because the counts disagree.
        psbt.unsigned_tx->vin.emplace_back(COutPoint(uint256(9), 0));
        const PrecomputedSighashData data = PrecomputePsbtSighashData(psbt);
        EXPECT_FALSE(SignOnePsbtInput(provider, psbt, 0, &data, SIGHASH_ALL, nullptr, true));
        CMutableTransaction tx;
        EXPECT_FALSE(psbt.ExtractFinalTx(tx));
    }
    {
        SCOPED_TRACE("an index outside the records");
        PartiallySignedTx psbt = Container(1);
        try {
            (void)SignOnePsbtInput(provider, psbt, 5, nullptr, SIGHASH_ALL, nullptr, true);
            ADD_FAILURE() << "no range failure";
        } catch (const std::out_of_range& e) {
            // This is the text of libstdc++'s vector::at, so the check holds only with that
            // standard library.
            EXPECT_STREQ(e.what(), "vector::_M_range_check: __n (which is 5) >= this->size() (which is 1)");
        }
        EXPECT_THROW(FillPsbtOutputFromProvider(provider, psbt, 1), std::out_of_range);
        // A negative index must end in the same range failure and not reach memory before the
        // first record.
        EXPECT_THROW(SignOnePsbtInput(provider, psbt, -1, nullptr, SIGHASH_ALL, nullptr, true), std::out_of_range);
    }
}

TEST_F(PsbtRolesTest, PeginWitnessIsRebuiltFromTheRecordOnEveryCall)
{
    PartiallySignedTx psbt = Container(1);
    PSBTInput& input = psbt.inputs[0];
    Sidechain::Rudezu::CMutableTransaction parent;
    parent.vout.resize(1);
    const Sidechain::Rudezu::SharedTransaction parent_tx = std::make_shared<const Sidechain::Rudezu::CTransaction>(parent);
    input.m_peg_in_tx = parent_tx;
    input.m_peg_in_txout_proof = ParentMerkleBlock();
    input.m_peg_in_claim_script = P2wpkh(1);
    input.m_peg_in_genesis_hash = uint256(0x42);
    input.m_peg_in_value = 5000;
    // The expected witness rests on an empty parent signblock script, so the test stops here if
    // the regtest parameters ever set one.
    ASSERT_TRUE(Params().GetConsensus().parent_chain_signblockscript.empty());
    const CWitnessStack expected = CreatePeginWitness(5000, Params().GetConsensus().pegged_asset, uint256(0x42), P2wpkh(1), parent_tx,
                                                      ParentMerkleBlock());
    // An outdated witness is planted so that the comparison below can tell a rebuilt one from one
    // that was merely kept.
    input.m_peg_in_witness.stack = {{0x01}};
    // Signing fails without a key, the witness is rebuilt all the same.
    EXPECT_FALSE(SignOnePsbtInput(g_empty_signing_provider, psbt, 0, nullptr, SIGHASH_ALL, nullptr, true));
    EXPECT_EQ(psbt.inputs[0].m_peg_in_witness, expected);
    const auto signing = BuildSigningTransaction(psbt);
    // The transaction used for signing must carry both the peg-in mark and the rebuilt witness.
    EXPECT_TRUE(signing->vin[0].m_is_pegin);
    EXPECT_EQ(signing->witness.vtxinwit[0].m_pegin_witness, expected);
}

TEST_F(PsbtRolesTest, UpdatingAnOutputTakesScriptsAndOrigins)
{
    PartiallySignedTx psbt = Container(1);
    const CScript inner = P2wpkh(4);
    psbt.outputs[0].script = GetScriptForDestination(ScriptHash(inner));
    FlatSigningProvider provider;
    AddKey(provider, TestKey(4));
    // The output script holds only the hash of inner, so the update finds the redeem script by
    // looking up its id here.
    provider.scripts[CScriptID(inner)] = inner;
    KeyOrigin origin;
    origin.fingerprint[0] = 0xd3;
    origin.path = {0x80000031, 1};
    provider.origins[TestPubKey(4).GetID()] = {TestPubKey(4), origin};
    // The wrapper hides the private keys and lets origins through: updating an output needs
    // scripts, public keys and paths, but no secrets.
    FillPsbtOutputFromProvider(HidingSigningProvider(provider, true, false), psbt, 0);
    EXPECT_EQ(psbt.outputs[0].redeem_script, inner);
    ASSERT_EQ(psbt.outputs[0].hd_keypaths.count(TestPubKey(4)), 1u);
    EXPECT_EQ(psbt.outputs[0].hd_keypaths.at(TestPubKey(4)).path, origin.path);
}

TEST_F(PsbtRolesTest, CombiningCopies)
{
    const std::vector<unsigned char> sig_a{0x30, 0x01}, sig_a2{0x30, 0x02}, sig_b{0x30, 0x03};
    PartiallySignedTx base = Container(1);
    base.inputs[0].witness_utxo = Output(P2wpkh(1), ExplicitValue(5000));

    {
        SCOPED_TRACE("a list of one");
        PartiallySignedTx out;
        EXPECT_EQ(CombinePartiallySignedTxs(out, {base}), TransactionError::OK);
        EXPECT_EQ(Bytes(out), Bytes(base));
    }
    {
        SCOPED_TRACE("signatures of two keys; the first copy's stays for one key");
        PartiallySignedTx a = base, b = base;
        a.inputs[0].partial_sigs[TestPubKey(1).GetID()] = {TestPubKey(1), sig_a};
        b.inputs[0].partial_sigs[TestPubKey(1).GetID()] = {TestPubKey(1), sig_a2};
        b.inputs[0].partial_sigs[TestPubKey(2).GetID()] = {TestPubKey(2), sig_b};
        // The key bytes repeat the fields: type 0xfc, identifier length 1, the identifier x and
        // subtype 1. The entry is only in the second copy, and the empty set below shows that
        // combining does not bring it over, while the scalar offset is taken.
        b.proprietary.insert(PSBTProprietary{1, {'x'}, {0xfc, 0x01, 'x', 0x01}, {0x00}});
        b.fallback_locktime.reset();
        a.fallback_locktime.reset();
        b.scalar_offsets.insert(uint256(7));
        PartiallySignedTx out;
        ASSERT_EQ(CombinePartiallySignedTxs(out, {a, b}), TransactionError::OK);
        // Both copies have a signature for key 1; sig_a stays because its copy comes first in the
        // list, and sig_a2 is dropped.
        EXPECT_EQ(out.inputs[0].partial_sigs.at(TestPubKey(1).GetID()).second, sig_a);
        EXPECT_EQ(out.inputs[0].partial_sigs.at(TestPubKey(2).GetID()).second, sig_b);
        EXPECT_TRUE(out.proprietary.empty());
        EXPECT_EQ(out.scalar_offsets.count(uint256(7)), 1u);
    }
    {
        SCOPED_TRACE("an issuance commitment wins over the clear amount in either order");
        PartiallySignedTx clear = base, committed = base;
        clear.inputs[0].m_issuance_value = 5;
        committed.inputs[0].m_issuance_value_commitment = CommittedValue(0x31);
        // Merging the records directly tests both directions: starting from the clear one, the 5
        // has to be removed; starting from the committed one, it must not be taken in.
        for (const auto& [first, second] : {std::pair{clear, committed}, std::pair{committed, clear}}) {
            PSBTInput merged = first.inputs[0];
            merged.Merge(second.inputs[0]);
            EXPECT_FALSE(merged.m_issuance_value.has_value());
            EXPECT_EQ(merged.m_issuance_value_commitment, CommittedValue(0x31));
        }
    }
    {
        SCOPED_TRACE("sequences: part of version 0's identity, not of version 2's");
        PartiallySignedTx a = base, b = base;
        b.inputs[0].sequence = 7;
        PartiallySignedTx out;
        ASSERT_EQ(CombinePartiallySignedTxs(out, {a, b}), TransactionError::OK);
        // The unique id of version 2 leaves sequences out, so the copies combine, and the first
        // copy's value stays over the 7.
        EXPECT_EQ(out.inputs[0].sequence, 0xFFFFFFFEu);

        ModeGuard plain(false);
        CMutableTransaction tx = SpendingTransaction(1);
        const PartiallySignedTx v0_a(tx, 0);
        tx.vin[0].nSequence = 7;
        const PartiallySignedTx v0_b(tx, 0);
        // A version 0 container is identified by its transaction, whose hash covers the sequence,
        // so the same difference is now refused.
        EXPECT_EQ(CombinePartiallySignedTxs(out, {v0_a, v0_b}), TransactionError::PSBT_INCOMPATIBLE);
        EXPECT_EQ(TransactionErrorString(TransactionError::PSBT_INCOMPATIBLE).untranslated, "PSBTs not compatible (different transactions)");
    }
    {
        SCOPED_TRACE("outputs that disagree");
        PartiallySignedTx a = base, b = base;
        for (PartiallySignedTx* p : {&a, &b}) {
            p->outputs[0].m_blinding_pubkey = TestPubKey(9);
            p->outputs[0].m_blinder_index = 0;
        }
        // The copies differ only in this index, 0 against 1, and the conflict in one output record
        // is enough to refuse the whole combination.
        b.outputs[0].m_blinder_index = 1;
        PartiallySignedTx out;
        EXPECT_EQ(CombinePartiallySignedTxs(out, {a, b}), TransactionError::PSBT_INCOMPATIBLE);

        // Same commitment, the clear amount in only one copy.
        PartiallySignedTx c = base, d = base;
        for (PartiallySignedTx* p : {&c, &d}) p->outputs[0].m_value_commitment = CommittedValue(0x50);
        d.outputs[0].amount.reset();
        // Equal ids rule out the identity check as the cause, so the refusal on the next line
        // comes from the output records, one with an amount and one without.
        ASSERT_EQ(c.ComputeUniqueId(), d.ComputeUniqueId());
        EXPECT_EQ(CombinePartiallySignedTxs(out, {c, d}), TransactionError::PSBT_INCOMPATIBLE);
    }
    {
        SCOPED_TRACE("another transaction changes nothing");
        PartiallySignedTx a = base, other = Container(2);
        // The signature would show up in the bytes if the merge copied anything before comparing
        // the transactions, which differ in their number of inputs.
        other.inputs[0].partial_sigs[TestPubKey(1).GetID()] = {TestPubKey(1), sig_a};
        const auto before = Bytes(a);
        EXPECT_FALSE(a.Merge(other));
        EXPECT_EQ(Bytes(a), before);
    }
}
