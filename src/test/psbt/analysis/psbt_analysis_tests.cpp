// The node-side analysis: what each input and output still needs, the fee
// output, the size estimate, and the refusals of containers that cannot be
// valid.
#include <test/signing/signing_fixture.h>

#include <chainparams.h>
#include <node/psbt.h>
#include <policy/policy.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Starts from one small valid container, changes it and compares the analysis report with what the
// change should cause. Container() gives an unsigned input of key 1 and two outputs, the second
// being the fee; SignAll() carries that input to a partial signature or to final scripts. The
// first two tests run in the fixture's quillon mode, while the last two put a second ModeGuard
// over it to run the plain form. Those last tests also write containers to bytes and read them
// back, since memory and wire forms must give the same answers.
CScript P2wpkh(unsigned int key) { return GetScriptForDestination(WitnessV0KeyHash(TestPubKey(key).GetID())); }

class PsbtAnalysisTest : public ::testing::Test
{
protected:
    ModeGuard m_mode{true};
    void SetUp() override
    {
        SelectParams("regtest");
        // Set after SelectParams, so the mode holds whatever value the chain selection leaves in
        // the flag.
        g_con_quillonmode = true;
    }

    /** One P2WPKH input of key 1 (spent output known), a payment and the
     *  fee output of 500. */
    static PartiallySignedTx Container()
    {
        CMutableTransaction tx = SpendingTransaction(1, 1);
        // The payment needs a script of its own: an output with an empty script counts as the fee
        // output, and there may be just one.
        tx.vout[0].scriptPubKey = P2wpkh(2);
        tx.vout.push_back(CTxOut(ExplicitAsset(), ExplicitValue(500), CScript()));
        PartiallySignedTx psbt(tx, 2);
        psbt.inputs[0].witness_utxo = Output(P2wpkh(1), ExplicitValue(100000));
        return psbt;
    }

    // Signs input 0, the single input Container() makes. With finalize false the signature stays a
    // partial record; with true the final scripts are built. A failed ASSERT here ends this helper
    // and not the calling test, which goes on with the container as it is.
    static void SignAll(PartiallySignedTx& psbt, bool finalize)
    {
        FlatSigningProvider provider;
        AddKey(provider, TestKey(1));
        // Computed from the container as it stands, so it must be made anew for a container that
        // has been changed.
        const PrecomputedSighashData data = PrecomputePsbtSighashData(psbt);
        ASSERT_TRUE(SignOnePsbtInput(provider, psbt, 0, &data, SIGHASH_ALL, nullptr, finalize));
    }
};

} // namespace

TEST_F(PsbtAnalysisTest, NextRolesAndEstimate)
{
    {
        SCOPED_TRACE("unsigned input; an output lacking blinding data");
        PartiallySignedTx psbt = Container();
        // A blinding key without commitments or proofs marks the output as one to be blinded, but
        // not yet done. The report therefore says both blind and mismatch, without turning this
        // into an error.
        psbt.outputs[0].m_blinding_pubkey = TestPubKey(7);
        psbt.outputs[0].m_blinder_index = 0;
        const node::PsbtAnalysisResult r = node::AnalyzePartiallySignedTx(psbt);
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(r.inputs[0].has_utxo);
        EXPECT_FALSE(r.inputs[0].is_final);
        // The key is named by the script, its public key is not known.
        EXPECT_EQ(r.inputs[0].next, PSBTRole::UPDATER);
        EXPECT_EQ(r.inputs[0].missing_pubkeys, std::vector<CKeyHash>{TestPubKey(1).GetID()});
        EXPECT_EQ(r.next, PSBTRole::UPDATER);
        EXPECT_TRUE(r.outputs[0].blind);
        EXPECT_EQ(r.outputs[0].status, ProofCheckStatus::BLINDING_MISMATCH);
        // Without the public key not even a placeholder spend can be sized.
        EXPECT_FALSE(r.estimated_vsize.has_value());
    }
    {
        SCOPED_TRACE("the public key known: a signer is next");
        PartiallySignedTx psbt = Container();
        KeyOrigin origin;
        // The record's map key is the whole public key, whose hash matches the one in the script.
        // That moves the input from a missing public key to a missing signature; the origin itself
        // can stay at its default.
        psbt.inputs[0].hd_keypaths[TestPubKey(1)] = origin;
        const node::PsbtAnalysisResult r = node::AnalyzePartiallySignedTx(psbt);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.inputs[0].next, PSBTRole::SIGNER);
        EXPECT_EQ(r.inputs[0].missing_sigs, std::vector<CKeyHash>{TestPubKey(1).GetID()});
        EXPECT_EQ(r.next, PSBTRole::SIGNER);
        // Placeholder signatures size the transaction.
        EXPECT_TRUE(r.estimated_vsize.has_value());
    }
    {
        SCOPED_TRACE("spent output unknown");
        PartiallySignedTx psbt = Container();
        // Container() sets no previous transaction, so clearing this record leaves nothing that
        // tells the amount or the script. Without them there is no size, and without a size no fee
        // rate.
        psbt.inputs[0].witness_utxo.SetNull();
        const node::PsbtAnalysisResult r = node::AnalyzePartiallySignedTx(psbt);
        ASSERT_EQ(r.error, "");
        EXPECT_FALSE(r.inputs[0].has_utxo);
        EXPECT_EQ(r.inputs[0].next, PSBTRole::UPDATER);
        EXPECT_FALSE(r.estimated_vsize.has_value());
        EXPECT_FALSE(r.estimated_feerate.has_value());
    }
    {
        SCOPED_TRACE("partially signed: finalizer; final: extractor with fee and rate");
        PartiallySignedTx psbt = Container();
        SignAll(psbt, false);
        EXPECT_EQ(node::AnalyzePartiallySignedTx(psbt).next, PSBTRole::FINALIZER);
        // Runs on the same container, which already holds the partial signature, and turns it into
        // final scripts.
        SignAll(psbt, true);
        const node::PsbtAnalysisResult r = node::AnalyzePartiallySignedTx(psbt);
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(r.inputs[0].is_final);
        EXPECT_EQ(r.next, PSBTRole::EXTRACTOR);
        EXPECT_EQ(r.fee, 500);
        EXPECT_EQ(r.fee_asset, ExplicitAsset().GetAsset().id);
        ASSERT_TRUE(r.estimated_vsize.has_value());
        CMutableTransaction tx;
        ASSERT_TRUE(psbt.ExtractFinalTx(tx));
        // With the real signature in place the estimate must equal the size of the extracted
        // transaction. The 1 is the signature operation cost of its single P2WPKH input.
        EXPECT_EQ(*r.estimated_vsize, size_t(GetVirtualTransactionSize(CTransaction(tx), 1, node::DEFAULT_BYTES_PER_SIGOP)));
        // The rate is per 1000 virtual bytes and rounds down: a size of 150 would give
        // 500*1000/150=3333.
        EXPECT_EQ(r.estimated_feerate->GetFeePerK(), 500 * 1000 / CAmount(*r.estimated_vsize));
    }
}

TEST_F(PsbtAnalysisTest, InvalidContainers)
{
    struct Case {
        const char* name;
        std::function<void(PartiallySignedTx&)> change;
        // An empty text means the changed container must be accepted.
        std::string error;
    };
    CMutableTransaction prev;
    // Two outputs give the valid positions 0 and 1, so the prevout index 5 used below is out of
    // range.
    prev.vout.resize(2, Output(P2wpkh(1), ExplicitValue(1)));
    // Each case breaks one rule of a valid container, apart from the one at the limit. MAX_MONEY
    // itself passes and MAX_MONEY+1 fails. That accepted case also shows that amounts are checked
    // one by one: together with the fee of 500 the outputs exceed the limit, and no error follows.
    const std::vector<Case> cases{
        {"input value above the limit", [](PartiallySignedTx& p) { p.inputs[0].witness_utxo.nValue = ExplicitValue(MAX_MONEY + 1); },
         "PSBT is not valid. Input 0 has invalid value"},
        {"previous transaction too short",
         [&](PartiallySignedTx& p) {
             p.inputs[0].non_witness_utxo = MakeTransactionRef(prev);
             p.inputs[0].prev_out = 5;
         },
         "PSBT is not valid. Input 0 specifies invalid prevout"},
        {"unspendable spent output", [](PartiallySignedTx& p) { p.inputs[0].witness_utxo.scriptPubKey = CScript() << OP_RETURN; },
         "PSBT is not valid. Input 0 spends unspendable output"},
        {"two fee outputs", [](PartiallySignedTx& p) { p.outputs[0].script = CScript(); }, "There is more than one fee output"},
        {"negative output", [](PartiallySignedTx& p) { p.outputs[0].amount = -1; }, "PSBT is not valid. Output amount invalid"},
        {"output above the limit", [](PartiallySignedTx& p) { p.outputs[0].amount = MAX_MONEY + 1; }, "PSBT is not valid. Output amount invalid"},
        {"output at the limit", [](PartiallySignedTx& p) { p.outputs[0].amount = MAX_MONEY; }, ""},
        {"no fee output", [](PartiallySignedTx& p) { p.outputs[1].script = CScript() << OP_TRUE; }, "PSBT missing required fee output"},
        {"blinded input, no blinded output", [](PartiallySignedTx& p) { p.inputs[0].witness_utxo.nValue = CommittedValue(0x08); },
         "PSBT has blinded inputs but no blinded outputs. Must have at least one blinded output to balance with the inputs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh container per case keeps one change from hiding the error of the next.
        PartiallySignedTx psbt = Container();
        c.change(psbt);
        const node::PsbtAnalysisResult r = node::AnalyzePartiallySignedTx(psbt);
        EXPECT_EQ(r.error, c.error);
        if (c.error.empty()) continue;
        // A refused container goes back to the creator, and the report holds no input entries, fee
        // or size that a caller could mistake for results.
        EXPECT_EQ(r.next, PSBTRole::CREATOR);
        EXPECT_TRUE(r.inputs.empty());
        EXPECT_FALSE(r.fee.has_value());
        EXPECT_FALSE(r.estimated_vsize.has_value());
    }
    // Reports of the outputs checked before the refusal stay.
    PartiallySignedTx psbt = Container();
    // The bad amount is in the last output, so output 0 has been looked at by then. The count of 2
    // includes the entry of the refused output itself.
    psbt.outputs[1].amount = -1;
    EXPECT_EQ(node::AnalyzePartiallySignedTx(psbt).outputs.size(), 2u);
}

TEST_F(PsbtAnalysisTest, PlainModeHasNoFeeOutput)
{
    ModeGuard plain(false);
    CMutableTransaction tx = SpendingTransaction(1, 2);
    // An empty script would make this the fee output in quillon mode. In plain mode it does not
    // count as one, so the analysis still finds the fee missing.
    tx.vout[1].scriptPubKey = CScript();
    const PartiallySignedTx built(tx, 0);
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << built;
    PartiallySignedTx read;
    std::string error;
    ASSERT_TRUE(PsbtFromBytes(read, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(ss.data()), ss.size()), error))
        << error;
    // The cast gives both list elements the same const pointer type; without it the list's type
    // could not be deduced. Built and read containers must get the same report.
    for (const PartiallySignedTx* psbt : {&built, static_cast<const PartiallySignedTx*>(&read)}) {
        const node::PsbtAnalysisResult r = node::AnalyzePartiallySignedTx(*psbt);
        EXPECT_EQ(r.error, "PSBT missing required fee output");
        EXPECT_EQ(r.next, PSBTRole::CREATOR);
    }
}

// Without quillon mode a container whose output value is a commitment
// describes no transaction: the plain format holds explicit amounts only.
// It is still read and written back as it was (both versions), and what
// hashes or writes the described transaction (the analysis, the sighash
// precomputation of utxoupdatepsbt, the version-0 writer) finds none
// instead of reading the commitment as an amount, which stopped the
// process. The explicit form of the same value describes one as before.
TEST_F(PsbtAnalysisTest, PlainModeCommittedOutputValueDescribesNoTransaction)
{
    ModeGuard plain(false);
    const auto container = [](const CBlindableValue& value, uint32_t version) {
        PartiallySignedTx psbt(SpendingTransaction(1, 1), version);
        psbt.inputs[0].witness_utxo = Output(P2wpkh(1), ExplicitValue(100000));
        // With the amount dropped, the value travels in the commitment field alone. The explicit
        // value used further down takes the same field, so the two cases differ just in the form
        // of the value.
        psbt.outputs[0].amount.reset();
        psbt.outputs[0].m_value_commitment = value;
        return psbt;
    };
    const auto bytes_of = [](const PartiallySignedTx& psbt) {
        CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
        ss << psbt;
        return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(ss.data()),
                                          reinterpret_cast<const unsigned char*>(ss.data()) + ss.size());
    };
    CBlindableValue committed;
    committed.vchCommitment.assign(33, 0x11);
    // A committed value is 33 bytes long and its first byte tells the form; the other 32 are a
    // plain fill pattern.
    committed.vchCommitment[0] = 0x08;

    const PartiallySignedTx in_memory = container(committed, 2);
    EXPECT_FALSE(in_memory.BuildUnsignedTransaction(false));
    EXPECT_FALSE(in_memory.BuildUnsignedTransaction(true));
    const std::vector<unsigned char> bytes = bytes_of(in_memory);
    PartiallySignedTx read;
    std::string error;
    ASSERT_TRUE(PsbtFromBytes(read, bytes, error)) << error;
    // Equal bytes show that reading neither drops the commitment nor changes it into an amount.
    EXPECT_EQ(bytes_of(read), bytes);
    EXPECT_FALSE(read.BuildUnsignedTransaction(false));
    (void)PrecomputePsbtSighashData(read);
    const node::PsbtAnalysisResult analysed = node::AnalyzePartiallySignedTx(read);
    EXPECT_FALSE(analysed.estimated_vsize);
    CMutableTransaction extracted;
    EXPECT_FALSE(read.ExtractFinalTx(extracted));
    // A version-0 container carries its transaction: with none described,
    // none is written.
    (void)bytes_of(container(committed, 0));

    const PartiallySignedTx plain_value = container(ExplicitValue(1000), 2);
    const std::optional<CMutableTransaction> built = plain_value.BuildUnsignedTransaction(false);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->vout.at(0).nValue, ExplicitValue(1000));
    // The analysis gets as far as the fee rule, so the explicit value was accepted as an amount.
    EXPECT_EQ(node::AnalyzePartiallySignedTx(plain_value).error, "PSBT missing required fee output");

    // Whatever a damaged container holds, what is read can be analysed,
    // hashed and written without stopping the process.
    robustness::ExerciseWith(bytes, [&](const std::vector<unsigned char>& variant) {
        PartiallySignedTx psbt;
        std::string reason;
        // A variant the reader refuses has nothing more to show. For one it accepts, the results
        // below are dropped, because the test asks just that the calls return.
        if (!PsbtFromBytes(psbt, variant, reason)) return;
        (void)PrecomputePsbtSighashData(psbt);
        (void)node::AnalyzePartiallySignedTx(psbt);
        (void)bytes_of(psbt);
    });
}
