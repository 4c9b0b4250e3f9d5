// The roles end to end on regtest in confidential mode: descriptors give the
// scripts, the updater fills the records through a provider that hides the
// private keys, two signers sign their own copies, the combiner joins them,
// the finalizer and extractor finish the transaction, and the script engine
// verifies every input of it as a peer reads it. The analysis follows each
// step.
#include <test/psbt/analysis/psbt_e2e_fixture.h>

#include <node/psbt.h>
#include <script/sighash.h>
#include <test/primitives/robustness.h>
#include <util/error.h>

#include <gtest/gtest.h>

namespace {

// Passes containers from role to role and checks what each leaves behind. Update() and Sign() both
// go through SignOnePsbtInput: the first hides the private keys and does not finalize, the second
// uses the provider's keys and finalizes inputs that are complete. ThroughText() sends a container
// through Base64 between roles, as if it moved between separate parties. Create() and Signer() of
// the fixture supply the container and the keys. RunRolesOn() repeats the roles on damaged bytes,
// where just returning counts as success.
void Update(PartiallySignedTx& psbt, const SigningProvider& provider)
{
    const HidingSigningProvider hiding(provider, true, false);
    const PrecomputedSighashData data = PrecomputePsbtSighashData(psbt);
    for (size_t i = 0; i < psbt.inputs.size(); ++i) {
        (void)SignOnePsbtInput(hiding, psbt, static_cast<int>(i), &data, SIGHASH_ALL, nullptr, false);
    }
    for (size_t i = 0; i < psbt.outputs.size(); ++i) FillPsbtOutputFromProvider(hiding, psbt, static_cast<int>(i));
}

void Sign(PartiallySignedTx& psbt, const SigningProvider& provider)
{
    // One computation serves all inputs, because the loop adds signatures and final scripts, which
    // the digests do not cover. An input whose keys are absent returns false and is passed over; a
    // multisig input short of signatures keeps the partial ones.
    const PrecomputedSighashData data = PrecomputePsbtSighashData(psbt);
    for (size_t i = 0; i < psbt.inputs.size(); ++i) {
        (void)SignOnePsbtInput(provider, psbt, static_cast<int>(i), &data, SIGHASH_ALL, nullptr, true);
    }
}

PartiallySignedTx ThroughText(const PartiallySignedTx& psbt)
{
    PartiallySignedTx back;
    std::string error;
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // the caller continues with whatever was read.
    EXPECT_TRUE(PsbtFromBase64(back, EncodePsbtBase64(psbt), error)) << error;
    return back;
}

} // namespace

TEST_F(PsbtEndToEnd, CreateUpdateSignCombineFinalizeExtract)
{
    PartiallySignedTx psbt = Create();
    node::PsbtAnalysisResult analysis = node::AnalyzePartiallySignedTx(psbt);
    EXPECT_EQ(analysis.error, "");

    Update(psbt, m_descriptors);
    // The updater gathered scripts and origins and made no signature.
    EXPECT_EQ(psbt.inputs[P2SH_P2WPKH].redeem_script, GetScriptForDestination(WitnessV0KeyHash(TestPubKey(2).GetID())));
    EXPECT_EQ(psbt.inputs[P2WSH_MULTI].witness_script, GetScriptForMultisig(2, {TestPubKey(3), TestPubKey(4), TestPubKey(5)}));
    EXPECT_EQ(psbt.inputs[P2PKH].hd_keypaths.count(TestPubKey(1)), 1u);
    // Output 0 pays to the change script of key 10, so the updater can name that key's origin too.
    EXPECT_EQ(psbt.outputs[0].hd_keypaths.count(TestPubKey(10)), 1u);
    for (const PSBTInput& input : psbt.inputs) {
        EXPECT_TRUE(input.partial_sigs.empty());
        EXPECT_FALSE(input.IsFinal());
    }
    analysis = node::AnalyzePartiallySignedTx(psbt);
    EXPECT_EQ(analysis.error, "");
    for (size_t i : {P2PKH, P2SH_P2WPKH, P2WSH_MULTI, PEGIN}) EXPECT_EQ(analysis.inputs[i].next, PSBTRole::SIGNER) << i;
    // Two signatures are enough for this script, but with none present all three keys are listed.
    EXPECT_EQ(analysis.inputs[P2WSH_MULTI].missing_sigs.size(), 3u);
    // The records carry no taproot fields, so a taproot input names no
    // missing signature and asks for the updater.
    EXPECT_EQ(analysis.inputs[TR_KEY].next, PSBTRole::UPDATER);
    // The container's next role is the earliest that an input still needs: the taproot inputs'
    // updater comes before the others' signer.
    EXPECT_EQ(analysis.next, PSBTRole::UPDATER);

    PartiallySignedTx copy_a = ThroughText(psbt);
    PartiallySignedTx copy_b = ThroughText(psbt);
    // Key 3 is one of the multisig's three. Key 7, the internal key of the leaf input, is given to
    // nobody, so that input has to be spent through its leaf with key 8.
    Sign(copy_a, Signer({1, 2, 3, 6, 8, 9}));
    Sign(copy_b, Signer({4}));
    EXPECT_EQ(copy_a.inputs[P2WSH_MULTI].partial_sigs.size(), 1u);
    EXPECT_EQ(copy_b.inputs[P2WSH_MULTI].partial_sigs.size(), 1u);
    // Just the multisig input is open, with one of its two signatures.
    EXPECT_EQ(copy_a.CountInputsWithoutFinalScripts(), 1u);

    PartiallySignedTx combined;
    ASSERT_EQ(CombinePartiallySignedTxs(combined, {ThroughText(copy_a), ThroughText(copy_b)}), TransactionError::OK);
    // The signatures of keys 3 and 4 now meet the threshold, but no role has built the final
    // scripts yet, hence the finalizer below.
    EXPECT_EQ(combined.inputs[P2WSH_MULTI].partial_sigs.size(), 2u);
    analysis = node::AnalyzePartiallySignedTx(combined);
    EXPECT_EQ(analysis.error, "");
    EXPECT_EQ(analysis.next, PSBTRole::FINALIZER);
    EXPECT_EQ(analysis.fee, 500);

    CMutableTransaction tx;
    // No separate finalizing call is made: extraction completes the multisig input inside combined
    // itself, which is why the later analysis of combined asks for the extractor.
    ASSERT_TRUE(combined.ExtractFinalTx(tx));
    ASSERT_EQ(tx.vin.size(), size_t(INPUT_COUNT));
    EXPECT_TRUE(tx.vin[PEGIN].m_is_pegin);
    EXPECT_EQ(tx.witness.vtxinwit[TR_LEAF].vchIssuanceAmountRangeproof, (std::vector<unsigned char>{0xa1, 0xa2, 0xa3}));
    EXPECT_EQ(tx.witness.vtxoutwit[0].vchRangeproof, (std::vector<unsigned char>{0xb1, 0xb2}));
    // Create() gives the peg-in input no spent output record. The output has to be rebuilt from
    // the peg-in witness and must match the one the scripts are verified against.
    EXPECT_EQ(ClaimedOutputFromPeginWitness(tx.witness.vtxinwit[PEGIN].m_pegin_witness), m_spent[PEGIN]);
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        SCOPED_TRACE(i);
        ScriptError serror = SCRIPT_ERR_NO_ERROR;
        EXPECT_TRUE(Verifies(tx, i, &serror)) << ScriptErrorString(serror);
    }

    analysis = node::AnalyzePartiallySignedTx(combined);
    EXPECT_EQ(analysis.error, "");
    EXPECT_EQ(analysis.next, PSBTRole::EXTRACTOR);
    ASSERT_TRUE(analysis.estimated_vsize.has_value());
    EXPECT_GT(*analysis.estimated_vsize, 0u);
    ASSERT_TRUE(analysis.estimated_feerate.has_value());
    EXPECT_EQ(analysis.estimated_feerate->GetFeePerK(), 500 * 1000 / CAmount(*analysis.estimated_vsize));
}

TEST_F(PsbtEndToEnd, SigningTransactionIsTheExtractedOneWithoutFinalScripts)
{
    PartiallySignedTx psbt = Create();
    // Keys 3 and 4 in one signer finish the multisig without a combiner.
    Sign(psbt, Signer({1, 2, 3, 4, 6, 8, 9}));
    const std::optional<CMutableTransaction> signing = BuildSigningTransaction(psbt);
    ASSERT_TRUE(signing.has_value());
    CMutableTransaction extracted;
    ASSERT_TRUE(psbt.ExtractFinalTx(extracted));
    for (size_t i = 0; i < extracted.vin.size(); ++i) {
        // Clearing the script fields leaves the peg-in data and the proofs in place. The byte
        // comparison then shows that the signers worked on the very transaction that is sent.
        extracted.vin[i].scriptSig.clear();
        extracted.witness.vtxinwit[i].scriptWitness.SetNull();
    }
    EXPECT_EQ(SerHex(extracted), SerHex(*signing));
    // The plain build leaves out what the digests of taproot spends cover.
    const std::optional<CMutableTransaction> unsigned_tx = psbt.BuildUnsignedTransaction(false);
    ASSERT_TRUE(unsigned_tx.has_value());
    EXPECT_FALSE(unsigned_tx->vin[PEGIN].m_is_pegin);
    EXPECT_TRUE(unsigned_tx->witness.vtxinwit[TR_LEAF].vchIssuanceAmountRangeproof.empty());
}

TEST_F(PsbtEndToEnd, MalformedPeginWitnessFailsItsInputOnly)
{
    // A well-formed witness has six items, with an asset and a genesis hash of 32 bytes each;
    // every case departs from this in one number.
    struct Case {
        const char* name;
        size_t items;
        size_t asset_len;
        size_t genesis_len;
    };
    const std::vector<Case> cases{
        {"three items", 3, 32, 32},
        {"one item", 1, 32, 32},
        {"asset of 31 bytes", 6, 31, 32},
        {"genesis hash of 33 bytes", 6, 32, 33},
        {"genesis hash empty", 6, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartiallySignedTx psbt = Create();
        CWitnessStack& w = psbt.inputs[PEGIN].m_peg_in_witness;
        // Lengths are changed before the stack is cut. For the one-item case, resizing to 32
        // changes nothing and the cut then leaves just the value.
        if (w.stack.size() > 1) w.stack[1].resize(c.asset_len, 0x11);
        if (w.stack.size() > 2) w.stack[2].resize(c.genesis_len, 0x77);
        w.stack.resize(c.items);

        const FlatSigningProvider signer = Signer({1, 2, 3, 4, 6, 8, 9});
        const PrecomputedSighashData data = PrecomputePsbtSighashData(psbt);
        EXPECT_FALSE(SignOnePsbtInput(signer, psbt, PEGIN, &data, SIGHASH_ALL, nullptr, true));
        // The other inputs, taproot ones included, still sign.
        for (int i = 0; i < PEGIN; ++i) EXPECT_TRUE(SignOnePsbtInput(signer, psbt, i, &data, SIGHASH_ALL, nullptr, true)) << i;
        CMutableTransaction tx;
        EXPECT_FALSE(psbt.ExtractFinalTx(tx));
        // One unfinished input fails the whole extraction, and the caller's transaction stays
        // empty.
        EXPECT_TRUE(tx.vin.empty());
        (void)node::AnalyzePartiallySignedTx(psbt);
    }
}

namespace {

std::vector<unsigned char> Bytes(const PartiallySignedTx& psbt)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << psbt;
    const auto* p = reinterpret_cast<const unsigned char*>(ss.data());
    return {p, p + ss.size()};
}

/** Every role on a container read from damaged bytes: only the reader may
 *  refuse with a stream failure; the roles answer, never stop. */
void RunRolesOn(const std::vector<unsigned char>& bytes, const PartiallySignedTx& original, const SigningProvider& signer)
{
    PartiallySignedTx psbt;
    std::string error;
    if (!PsbtFromBytes(psbt, bytes, error)) return;
    // Combined in both orders, so the damaged container serves once as the base and once as the
    // one merged in.
    PartiallySignedTx combined;
    (void)CombinePartiallySignedTxs(combined, {psbt, original});
    (void)CombinePartiallySignedTxs(combined, {original, psbt});
    (void)node::AnalyzePartiallySignedTx(psbt);
    const PrecomputedSighashData data = PrecomputePsbtSighashData(psbt);
    // Even inputs are finalized and odd ones left partial, so both paths run on a single
    // container.
    for (size_t i = 0; i < psbt.inputs.size(); ++i) {
        (void)SignOnePsbtInput(signer, psbt, static_cast<int>(i), &data, SIGHASH_ALL, nullptr, i % 2 == 0);
    }
    for (size_t i = 0; i < psbt.outputs.size(); ++i) FillPsbtOutputFromProvider(HidingSigningProvider(signer, true, false), psbt, static_cast<int>(i));
    CMutableTransaction tx;
    (void)psbt.ExtractFinalTx(tx);
    (void)EncodePsbtBase64(psbt);
}

} // namespace

TEST_F(PsbtEndToEnd, HostileContainersNeverStopTheRoles)
{
    const FlatSigningProvider signer = Signer({1, 2, 3, 6, 8, 9});
    PartiallySignedTx partly = Create();
    // Key 3 alone leaves one partial signature and completes no input, so the sample carries a
    // signature record along with the unsigned ones.
    Sign(partly, Signer({3}));
    const std::vector<unsigned char> sample = Bytes(partly);
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) { RunRolesOn(bytes, partly, signer); }, 300);

    // The plain chain's version-0 form.
    ModeGuard plain(false);
    CMutableTransaction tx = SpendingTransaction(2, 2);
    PartiallySignedTx v0(tx, 0);
    v0.inputs[0].witness_utxo = Output(m_scripts[P2SH_P2WPKH], ExplicitValue(1000));
    v0.inputs[1].witness_utxo = Output(m_scripts[TR_KEY], ExplicitValue(1000));
    // The undamaged v0 is passed as the partner for combining, so both sides describe the same
    // kind of container.
    robustness::ExerciseWith(Bytes(v0), [&](const std::vector<unsigned char>& bytes) { RunRolesOn(bytes, v0, signer); }, 300);
}
