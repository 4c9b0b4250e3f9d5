// The operations of the partially signed transaction's input and output
// records that exchange data with the signer or read the chain parameters.
#include <psbt.h>

#include <chainparams.h>
#include <crypto/check.h>
#include <script/sign.h>

COutPoint PSBTInput::GetOutPoint() const
{
    KORVANE_CRYPTO_ASSERT(prev_out.has_value() && "prev_out");
    return COutPoint(prev_txid, *prev_out);
}

// Tries the sources in order: the full previous transaction, the stored witness output, then the
// peg-in fields. On false, out is untouched, and PrecomputePsbtSighashData then drops the spent
// outputs of the whole transaction, not just this one.
bool PSBTInput::GetSpentOutput(CTxOut& out) const
{
    if (non_witness_utxo) {
        // A bad index ends the search instead of falling back to witness_utxo: with two outputs,
        // prev_out 2 gives false. Matching the transaction's hash to prev_txid is done in
        // SignOnePsbtInput.
        if (!prev_out || *prev_out >= non_witness_utxo->vout.size()) return false;
        out = non_witness_utxo->vout[*prev_out];
        return true;
    }
    if (!witness_utxo.IsNull()) {
        out = witness_utxo;
        return true;
    }
    // A peg-in spends no output of this chain, so one is made up: the claimed amount in clear, in
    // the pegged asset, paying the claim script.
    if (m_peg_in_value && !m_peg_in_claim_script.empty()) {
        CBlindableAsset asset;
        asset.SetToAsset(Params().GetConsensus().pegged_asset);
        CBlindableValue value;
        value.SetToAmount(*m_peg_in_value);
        out = CTxOut(asset, value, m_peg_in_claim_script);
        return true;
    }
    return false;
}

void PSBTInput::ToSignatureData(SignatureData& sigdata) const
{
    bool final_scripts = false;
    if (!final_script_sig.empty()) {
        sigdata.script_sig = final_script_sig;
        sigdata.complete = true;
        final_scripts = true;
    }
    if (!final_script_witness.IsNull()) {
        sigdata.script_witness = final_script_witness;
        sigdata.complete = true;
        final_scripts = true;
    }
    // Partial signatures and scripts matter just while the input is unfinished. Data that was
    // already complete on arrival stops here too.
    if (final_scripts || sigdata.complete) return;

    sigdata.signatures.insert(partial_sigs.begin(), partial_sigs.end());
    if (!redeem_script.empty()) sigdata.redeem_script = redeem_script;
    if (!witness_script.empty()) sigdata.witness_script = witness_script;
    for (const auto& [pubkey, origin] : hd_keypaths) sigdata.origin_pubkeys.emplace(pubkey.GetID(), std::make_pair(pubkey, origin));
}

// Complete data replaces the working fields with final scripts; incomplete data is merged in and
// existing entries stay. SignOnePsbtInput resets the complete flag when it must not finalize,
// which steers even a finished signature into the merging branch.
void PSBTInput::FromSignatureData(const SignatureData& sigdata)
{
    if (sigdata.complete) {
        partial_sigs.clear();
        hd_keypaths.clear();
        redeem_script.clear();
        witness_script.clear();
        if (!sigdata.script_sig.empty()) final_script_sig = sigdata.script_sig;
        if (!sigdata.script_witness.IsNull()) final_script_witness = sigdata.script_witness;
        return;
    }
    partial_sigs.insert(sigdata.signatures.begin(), sigdata.signatures.end());
    if (redeem_script.empty() && !sigdata.redeem_script.empty()) redeem_script = sigdata.redeem_script;
    if (witness_script.empty() && !sigdata.witness_script.empty()) witness_script = sigdata.witness_script;
    for (const auto& [keyid, entry] : sigdata.origin_pubkeys) hd_keypaths.emplace(entry.first, entry.second);
}

// A commitment takes precedence over the clear field, separately for value and asset. With amount
// 1000 and no value commitment the value is explicit 1000; with both it is the commitment; with
// neither it stays null. A missing script becomes an empty one.
CTxOut PSBTOutput::GetTxOut() const
{
    CBlindableValue value = m_value_commitment;
    if (value.IsNull() && amount) value.SetToAmount(*amount);
    CBlindableAsset asset = m_asset_commitment;
    if (asset.IsNull() && !m_asset.IsNull()) asset.SetToAsset(CAsset(m_asset));
    return CTxOut(asset, value, script.value_or(CScript()));
}

void PSBTOutput::ToSignatureData(SignatureData& sigdata) const
{
    if (!redeem_script.empty()) sigdata.redeem_script = redeem_script;
    if (!witness_script.empty()) sigdata.witness_script = witness_script;
    for (const auto& [pubkey, origin] : hd_keypaths) sigdata.origin_pubkeys.emplace(pubkey.GetID(), std::make_pair(pubkey, origin));
}

void PSBTOutput::FromSignatureData(const SignatureData& sigdata)
{
    if (redeem_script.empty() && !sigdata.redeem_script.empty()) redeem_script = sigdata.redeem_script;
    if (witness_script.empty() && !sigdata.witness_script.empty()) witness_script = sigdata.witness_script;
    for (const auto& [keyid, entry] : sigdata.origin_pubkeys) hd_keypaths.emplace(entry.first, entry.second);
}

bool PSBTOutput::Merge(const PSBTOutput& output)
{
    // Records of different outputs never merge; the container compares them
    // before it gets here, so this guards the records' own callers.
    if (amount != output.amount || script != output.script || m_asset != output.m_asset) return false;

    hd_keypaths.insert(output.hd_keypaths.begin(), output.hd_keypaths.end());
    unknown.insert(output.unknown.begin(), output.unknown.end());
    if (redeem_script.empty() && !output.redeem_script.empty()) redeem_script = output.redeem_script;
    if (witness_script.empty() && !output.witness_script.empty()) witness_script = output.witness_script;

    if (!IsBlinded()) return true;
    if (output.IsBlinded()) {
        // The two records must agree on blinding key and blinder. An index missing on either side
        // counts as a mismatch, even when it is missing on both.
        if (!m_blinder_index || !output.m_blinder_index || m_blinding_pubkey != output.m_blinding_pubkey ||
            *m_blinder_index != *output.m_blinder_index) {
            return false;
        }
    }
    if (!IsFullyBlinded()) {
        if (output.IsFullyBlinded()) {
            // Commitments, proofs and ephemeral key belong to one blinding and are taken as a set;
            // a proof made for one commitment does not verify against another.
            m_value_commitment = output.m_value_commitment;
            m_asset_commitment = output.m_asset_commitment;
            m_value_rangeproof = output.m_value_rangeproof;
            m_asset_surjection_proof = output.m_asset_surjection_proof;
            m_ecdh_pubkey = output.m_ecdh_pubkey;
            m_blind_value_proof = output.m_blind_value_proof;
            m_blind_asset_proof = output.m_blind_asset_proof;
        }
        return true;
    }
    if (!output.IsFullyBlinded()) return true;
    // Both are fully blinded: the same output must carry the same proofs.
    if (m_value_commitment != output.m_value_commitment || m_asset_commitment != output.m_asset_commitment ||
        m_value_rangeproof != output.m_value_rangeproof || m_asset_surjection_proof != output.m_asset_surjection_proof) {
        // Separate blindings of one output use different factors, and value factors balance across
        // the whole transaction, so neither version can simply stand in for the other.
        return false;
    }
    return true;
}
