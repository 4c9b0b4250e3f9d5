// The signer, updater, finalizer and extractor steps of a partially signed
// transaction: assembling the described transaction, the form of it that is
// signed, signing and updating single records, finalizing and extracting.
//
// Signatures are made over the transaction exactly as extraction writes it
// (issuance proofs, peg-in witnesses with the peg-in flag, output proofs), so
// a taproot or Simplicity digest computed at signing time equals the one a
// verifier computes on the extracted transaction.
#include <psbt.h>

#include <blindpsbt.h>
#include <chainparams.h>
#include <pegin_witness.h>
#include <script/sighash.h>
#include <script/sign.h>
#include <script/signingprovider.h>

#include <stdexcept>

namespace {

/** The witness a peg-in record's fields describe: rebuilt from the parent
 *  transaction, its proof, claim script, genesis hash and value when all are
 *  present and of the kind the chain's parent uses; otherwise the record's
 *  own witness. */
CWitnessStack EffectivePeginWitness(const PSBTInput& input)
{
    if (std::holds_alternative<std::monostate>(input.m_peg_in_tx) || std::holds_alternative<std::monostate>(input.m_peg_in_txout_proof) ||
        input.m_peg_in_claim_script.empty() || input.m_peg_in_genesis_hash.IsNull() || !input.m_peg_in_value) {
        return input.m_peg_in_witness;
    }
    const Consensus::Params& consensus = Params().GetConsensus();
    if (consensus.parent_chain_signblockscript.empty()) {
        const auto* tx = std::get_if<Sidechain::Rudezu::SharedTransaction>(&input.m_peg_in_tx);
        const auto* proof = std::get_if<ParentMerkleBlock>(&input.m_peg_in_txout_proof);
        // A record built in memory with the other chain's kinds keeps its witness.
        if (!tx || !*tx || !proof) return input.m_peg_in_witness;
        return CreatePeginWitness(*input.m_peg_in_value, consensus.pegged_asset, input.m_peg_in_genesis_hash, input.m_peg_in_claim_script,
                                  *tx, *proof);
    }
    const auto* tx = std::get_if<SharedTransaction>(&input.m_peg_in_tx);
    const auto* proof = std::get_if<MerkleBlock>(&input.m_peg_in_txout_proof);
    if (!tx || !*tx || !proof) return input.m_peg_in_witness;
    return CreatePeginWitness(*input.m_peg_in_value, consensus.pegged_asset, input.m_peg_in_genesis_hash, input.m_peg_in_claim_script, *tx,
                              *proof);
}

/** A peg-in witness verifiers and the digests can read: at least the four
 *  leading items, an 8-byte amount and 32-byte asset and genesis hash. An
 *  empty witness is no peg-in. */
bool PeginWitnessReadable(const CWitnessStack& witness)
{
    if (witness.IsNull()) return true;
    const auto& stack = witness.stack;
    return stack.size() >= 4 && stack[0].size() == 8 && stack[1].size() == 32 && stack[2].size() == 32;
}

/** The signing form with the given peg-in witnesses (one per input). */
std::optional<CMutableTransaction> SigningForm(const PartiallySignedTx& psbt, const std::vector<CWitnessStack>& pegin_witnesses)
{
    std::optional<CMutableTransaction> tx = psbt.BuildUnsignedTransaction(false);
    if (!tx) return std::nullopt;
    tx->witness.vtxinwit.resize(tx->vin.size());
    tx->witness.vtxoutwit.resize(tx->vout.size());
    for (size_t i = 0; i < tx->vin.size() && i < psbt.inputs.size(); ++i) {
        const PSBTInput& input = psbt.inputs[i];
        CInputWitness& w = tx->witness.vtxinwit[i];
        w.vchIssuanceAmountRangeproof = input.m_issuance_value_rangeproof;
        w.vchInflationKeysRangeproof = input.m_issuance_inflation_keys_rangeproof;
        w.m_pegin_witness = pegin_witnesses[i];
        tx->vin[i].m_is_pegin = !w.m_pegin_witness.IsNull();
    }
    for (size_t i = 0; i < tx->vout.size() && i < psbt.outputs.size(); ++i) {
        COutputWitness& w = tx->witness.vtxoutwit[i];
        w.vchSurjectionproof = psbt.outputs[i].m_asset_surjection_proof;
        w.vchRangeproof = psbt.outputs[i].m_value_rangeproof;
    }
    return tx;
}

} // namespace

std::optional<CMutableTransaction> PartiallySignedTx::BuildUnsignedTransaction(bool prefer_explicit) const
{
    if (unsigned_tx) {
        CMutableTransaction tx = *unsigned_tx;
        tx.witness.vtxinwit.resize(tx.vin.size());
        tx.witness.vtxoutwit.resize(tx.vout.size());
        return tx;
    }
    const std::optional<uint32_t> lock_time = ComputeLockTime();
    if (!lock_time) return std::nullopt;

    CMutableTransaction tx;
    tx.nVersion = tx_version.value_or(2);
    tx.nLockTime = *lock_time;
    for (const PSBTInput& input : inputs) {
        if (!input.prev_out) return std::nullopt;
        CTxIn txin(COutPoint(input.prev_txid, *input.prev_out));
        txin.nSequence = input.sequence.value_or(CTxIn::SEQUENCE_FINAL);
        CAssetIssuance& issuance = txin.assetIssuance;
        issuance.assetBlindingNonce = input.m_issuance_blinding_nonce;
        issuance.assetEntropy = input.m_issuance_asset_entropy;
        if (input.m_issuance_value && (input.m_issuance_value_commitment.IsNull() || prefer_explicit)) {
            issuance.nAmount.SetToAmount(*input.m_issuance_value);
        } else {
            issuance.nAmount = input.m_issuance_value_commitment;
        }
        if (input.m_issuance_inflation_keys && (input.m_issuance_inflation_keys_commitment.IsNull() || prefer_explicit)) {
            issuance.nInflationKeys.SetToAmount(*input.m_issuance_inflation_keys);
        } else {
            issuance.nInflationKeys = input.m_issuance_inflation_keys_commitment;
        }
        tx.vin.push_back(std::move(txin));
    }
    for (const PSBTOutput& output : outputs) {
        CTxOut txout;
        COutputWitness witness;
        txout.scriptPubKey = output.script.value_or(CScript());

        bool explicit_value = output.m_value_commitment.IsNull() && output.amount;
        if (!explicit_value && prefer_explicit && output.amount && !output.m_blind_value_proof.empty() && !output.m_asset_commitment.IsNull()) {
            explicit_value = VerifyExplicitValueProof(*output.amount, output.m_value_commitment.vchCommitment, output.m_blind_value_proof,
                                                      output.m_asset_commitment.vchCommitment);
        }
        if (explicit_value) {
            txout.nValue.SetToAmount(*output.amount);
        } else {
            txout.nValue = output.m_value_commitment;
            witness.vchRangeproof = output.m_value_rangeproof;
        }

        bool explicit_asset = !output.m_asset.IsNull() && output.m_asset_commitment.IsNull();
        if (!explicit_asset && !output.m_asset.IsNull() && prefer_explicit && !output.m_blind_asset_proof.empty()) {
            explicit_asset = VerifyExplicitAssetProof(CAsset(output.m_asset), output.m_blind_asset_proof, output.m_asset_commitment.vchCommitment);
        }
        if (explicit_asset) {
            txout.nAsset.SetToAsset(CAsset(output.m_asset));
        } else {
            txout.nAsset = output.m_asset_commitment;
            witness.vchSurjectionproof = output.m_asset_surjection_proof;
        }

        if (!prefer_explicit && output.m_ecdh_pubkey.IsValid()) {
            txout.nNonce.vchCommitment.assign(output.m_ecdh_pubkey.begin(), output.m_ecdh_pubkey.end());
        }
        // Without quillon mode the wire format holds explicit amounts only:
        // a record whose value is a commitment describes no transaction
        // there (hashing or writing one would read the commitment as an
        // amount).
        if (!g_con_quillonmode && !txout.nValue.IsNull() && !txout.nValue.IsExplicit()) return std::nullopt;
        tx.vout.push_back(std::move(txout));
        tx.witness.vtxoutwit.push_back(std::move(witness));
    }
    tx.witness.vtxinwit.resize(tx.vin.size());
    return tx;
}

std::optional<CMutableTransaction> BuildSigningTransaction(const PartiallySignedTx& psbt)
{
    std::vector<CWitnessStack> pegin_witnesses;
    pegin_witnesses.reserve(psbt.inputs.size());
    for (const PSBTInput& input : psbt.inputs) pegin_witnesses.push_back(EffectivePeginWitness(input));
    return SigningForm(psbt, pegin_witnesses);
}

PrecomputedSighashData PrecomputePsbtSighashData(const PartiallySignedTx& psbt)
{
    PrecomputedSighashData data(Params().GetConsensus().hashGenesisBlock);
    const std::optional<CMutableTransaction> tx = BuildSigningTransaction(psbt);
    if (!tx) return data;
    std::vector<CTxOut> spent(psbt.inputs.size());
    bool all_known = true;
    for (size_t i = 0; i < psbt.inputs.size(); ++i) {
        if (!psbt.inputs[i].GetSpentOutput(spent[i])) all_known = false;
    }
    if (!all_known || spent.size() != tx->vin.size()) spent.clear();
    data.Init(*tx, std::move(spent), true);
    return data;
}

bool SignOnePsbtInput(const SigningProvider& provider, PartiallySignedTx& psbt, int index, const PrecomputedSighashData* txdata,
                      int hash_type, SignatureData* out, bool finalize)
{
    PSBTInput& input = psbt.inputs.at(static_cast<size_t>(index));
    input.m_peg_in_witness = EffectivePeginWitness(input);

    const std::optional<CMutableTransaction> tx = BuildSigningTransaction(psbt);
    // A version-0 transaction edited beside its records can disagree with them.
    if (!tx || tx->vin.size() != psbt.inputs.size()) return false;
    // The digests and the verifier read a peg-in witness's leading items; a
    // malformed one can never make a valid spend.
    if (!PeginWitnessReadable(input.m_peg_in_witness)) return false;
    if (input.IsFinal()) return true;

    SignatureData sigdata;
    input.ToSignatureData(sigdata);

    CTxOut spent;
    bool require_witness = false;
    if (input.non_witness_utxo) {
        if (!input.prev_out || *input.prev_out >= input.non_witness_utxo->vout.size() || input.non_witness_utxo->GetHash() != input.prev_txid) return false;
        spent = input.non_witness_utxo->vout[*input.prev_out];
    } else if (!input.witness_utxo.IsNull()) {
        spent = input.witness_utxo;
        require_witness = true;
    } else if (input.m_peg_in_value && !input.m_peg_in_claim_script.empty()) {
        if (!input.GetSpentOutput(spent)) return false;
    } else {
        return false;
    }

    sigdata.is_witness = false;
    bool complete;
    if (txdata) {
        const MutableTransactionSignatureCreator creator(*tx, static_cast<uint32_t>(index), spent.nValue, txdata, hash_type);
        complete = ProduceScriptSignature(provider, creator, spent.scriptPubKey, sigdata, 0);
    } else {
        complete = ProduceScriptSignature(provider, g_dummy_creator, spent.scriptPubKey, sigdata, 0);
    }
    if (require_witness && !sigdata.is_witness) return false;
    if (!finalize && sigdata.complete) sigdata.complete = false;

    input.FromSignatureData(sigdata);
    if (sigdata.is_witness) input.witness_utxo = spent;
    if (out) {
        out->missing_pubkeys = sigdata.missing_pubkeys;
        out->missing_sigs = sigdata.missing_sigs;
        out->missing_redeem_script = sigdata.missing_redeem_script;
        out->missing_witness_script = sigdata.missing_witness_script;
    }
    return complete;
}

void FillPsbtOutputFromProvider(const SigningProvider& provider, PartiallySignedTx& psbt, int index)
{
    std::optional<CMutableTransaction> tx = psbt.BuildUnsignedTransaction(false);
    if (!tx) {
        (void)psbt.outputs.at(static_cast<size_t>(index));
        return;
    }
    const CTxOut out = tx->vout.at(static_cast<size_t>(index));
    PSBTOutput& record = psbt.outputs.at(static_cast<size_t>(index));

    SignatureData sigdata;
    record.ToSignatureData(sigdata);
    // A would-be spend of the output, only to run signature production: it
    // needs an input to address.
    if (tx->vin.empty()) {
        tx->vin.emplace_back();
        tx->witness.vtxinwit.resize(1);
    }
    const MutableTransactionSignatureCreator creator(*tx, 0, out.nValue, SIGHASH_ALL);
    (void)ProduceScriptSignature(provider, creator, out.scriptPubKey, sigdata, 0);
    record.FromSignatureData(sigdata);
}

bool FinalizeAllPsbtInputs(PartiallySignedTx& psbt)
{
    const PrecomputedSighashData data = PrecomputePsbtSighashData(psbt);
    bool complete = true;
    for (size_t i = 0; i < psbt.inputs.size(); ++i) {
        complete &= SignOnePsbtInput(g_empty_signing_provider, psbt, static_cast<int>(i), &data, SIGHASH_ALL, nullptr, true);
    }
    return complete;
}

bool PartiallySignedTx::ExtractFinalTx(CMutableTransaction& result)
{
    if (!FinalizeAllPsbtInputs(*this)) return false;
    std::optional<CMutableTransaction> tx = BuildSigningTransaction(*this);
    if (!tx || tx->vin.size() != inputs.size()) return false;
    for (size_t i = 0; i < tx->vin.size(); ++i) {
        tx->vin[i].scriptSig = inputs[i].final_script_sig;
        tx->witness.vtxinwit[i].scriptWitness = inputs[i].final_script_witness;
    }
    result = std::move(*tx);
    return true;
}
