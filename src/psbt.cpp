// The partially signed transaction container: construction around a
// transaction, the lock-time computation, importing a transaction's fields
// into the records, appending records, and the byte and base64 entry points.
#include <psbt.h>

#include <chainparams.h>
#include <consensus/validation.h>
#include <pegin_witness.h>
#include <util/error.h>
#include <util/strencodings.h>

#include <algorithm>
#include <stdexcept>

// Builds containers around a transaction, keeps the records in step with the optional unsigned_tx
// as inputs and outputs are appended, and converts containers to and from bytes and base64. The
// constructor sizes both record vectors first, because ImportUnsignedTx then fills them by
// position. Appending follows one of two rule sets, chosen by whether unsigned_tx is present
// rather than by the version number: with it, transaction and records grow together; without it,
// the tx_modifiable flags decide. LockTimeMerge serves both ComputeLockTime and AppendInput, so
// both apply the same lock-time rule.
std::string PSBTRoleName(PSBTRole role)
{
    switch (role) {
    case PSBTRole::CREATOR: return "creator";
    case PSBTRole::UPDATER: return "updater";
    case PSBTRole::BLINDER: return "blinder";
    case PSBTRole::SIGNER: return "signer";
    case PSBTRole::FINALIZER: return "finalizer";
    case PSBTRole::EXTRACTOR: return "extractor";
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler can warn
    // when a new role lacks a case.
    return "";
}

PartiallySignedTx::PartiallySignedTx(uint32_t version) : psbt_version(version)
{
    if (version > 1) tx_version = 2;
}

PartiallySignedTx::PartiallySignedTx(const CMutableTransaction& tx, uint32_t version) : psbt_version(version)
{
    // Only version 0 keeps the transaction: the reader refuses a version-2 container that has one,
    // and the append methods choose their rules by its presence.
    if (version == 0) unsigned_tx = tx;
    inputs.assign(tx.vin.size(), PSBTInput(version));
    outputs.assign(tx.vout.size(), PSBTOutput(version));
    ImportUnsignedTx(tx);
}

namespace {

/** The lock time the inputs agree on: each kind (time, height) stays allowed
 *  while every input either asks for it or leaves the kind open (an input
 *  with both fields), and takes the largest value asked. Plain flags rather
 *  than optionals: the same rule, and one gcc follows without false
 *  "may be used uninitialized" reports. */
struct LockTimeMerge {
    // The flags only ever go from true to false, and the values only grow, so the order in which
    // inputs are added does not change the outcome.
    bool time_allowed{true};
    uint32_t time{0};
    bool height_allowed{true};
    uint32_t height{0};

    /** Adds one input's fields; false when the inputs ask for both kinds. */
    bool Add(const std::optional<uint32_t>& time_locktime, const std::optional<uint32_t>& height_locktime)
    {
        // Closing the other kind comes before the test of this one. A time-only input clears
        // height_allowed; a later height-only input clears time_allowed, finds height_allowed
        // already false and reports the conflict.
        if (time_locktime && !height_locktime) {
            height_allowed = false;
            if (!time_allowed) return false;
            time = std::max(time, *time_locktime);
        } else if (!time_locktime && height_locktime) {
            time_allowed = false;
            if (!height_allowed) return false;
            height = std::max(height, *height_locktime);
        } else if (time_locktime && height_locktime) {
            // An input with both fields closes neither kind, so it can only raise the values still
            // in play.
            if (time_allowed) time = std::max(time, *time_locktime);
            if (height_allowed) height = std::max(height, *height_locktime);
        }
        // An input with neither field also ends here and changes nothing.
        return true;
    }

    /** A height lock before a time lock; the fallback when neither is set. */
    uint32_t Result(uint32_t fallback) const
    {
        // A required value of 0 counts as not set. If every input gives both time 1600000000 and
        // height 800000, the result is 800000.
        if (height_allowed && height > 0) return height;
        if (time_allowed && time > 0) return time;
        return fallback;
    }
};

} // namespace

std::optional<uint32_t> PartiallySignedTx::ComputeLockTime() const
{
    LockTimeMerge merge;
    for (const PSBTInput& input : inputs) {
        if (!merge.Add(input.time_locktime, input.height_locktime)) return std::nullopt;
    }
    // Without any required lock the fallback decides, which for an imported transaction is its own
    // nLockTime.
    return merge.Result(fallback_locktime.value_or(0));
}

// Import only sets fields: where a condition below fails, the record keeps what it held before.
void PartiallySignedTx::ImportUnsignedTx(const CMutableTransaction& tx)
{
    tx_version = tx.nVersion;
    fallback_locktime = tx.nLockTime;
    for (size_t n = 0; n < tx.vin.size(); ++n) {
        const CTxIn& txin = tx.vin[n];
        PSBTInput& input = inputs.at(n);
        input.prev_txid = txin.prevout.hash;
        input.prev_out = txin.prevout.n;
        input.sequence = txin.nSequence;
        const CAssetIssuance& issuance = txin.assetIssuance;
        // Either amount alone marks an issuance, so the other may be null here; a null commitment
        // is treated as absent when the record is written.
        if (!issuance.nAmount.IsNull() || !issuance.nInflationKeys.IsNull()) {
            if (issuance.nAmount.IsExplicit()) {
                input.m_issuance_value = issuance.nAmount.GetAmount();
            } else {
                input.m_issuance_value_commitment = issuance.nAmount;
            }
            if (issuance.nInflationKeys.IsExplicit()) {
                input.m_issuance_inflation_keys = issuance.nInflationKeys.GetAmount();
            } else {
                input.m_issuance_inflation_keys_commitment = issuance.nInflationKeys;
            }
            if (!issuance.assetBlindingNonce.IsNull()) input.m_issuance_blinding_nonce = issuance.assetBlindingNonce;
            if (!issuance.assetEntropy.IsNull()) input.m_issuance_asset_entropy = issuance.assetEntropy;
        }
        if (txin.m_is_pegin) {
            static const CWitnessStack no_witness;
            // The witness vector may be shorter than vin. The static empty stack gives the
            // reference something lasting to bind to in that case.
            const CWitnessStack& pegin_witness = n < tx.witness.vtxinwit.size() ? tx.witness.vtxinwit[n].m_pegin_witness : no_witness;
            CAmount value = 0;
            CAsset asset;
            uint256 genesis_hash;
            CScript claim_script;
            PeginParentTransaction pegin_tx;
            PeginTransactionProof proof;
            // A witness of the wrong shape leaves the record as it was;
            // the amount is only a peg-in value when it is of the pegged asset.
            if (SplitPeginWitness(pegin_witness, value, asset, genesis_hash, claim_script, pegin_tx, proof)) {
                input.m_peg_in_genesis_hash = genesis_hash;
                input.m_peg_in_claim_script = claim_script;
                input.m_peg_in_tx = std::move(pegin_tx);
                input.m_peg_in_txout_proof = std::move(proof);
                // For another asset the other four peg-in fields are still set; only the value is
                // withheld.
                if (asset == Params().GetConsensus().pegged_asset) input.m_peg_in_value = value;
            }
        }
    }
    for (size_t n = 0; n < tx.vout.size(); ++n) {
        const CTxOut& txout = tx.vout[n];
        PSBTOutput& output = outputs.at(n);
        output.script = txout.scriptPubKey;
        if (txout.nAsset.IsExplicit()) {
            output.m_asset = txout.nAsset.GetAsset().id;
        } else {
            output.m_asset_commitment = txout.nAsset;
        }
        if (txout.nValue.IsExplicit()) {
            output.amount = txout.nValue.GetAmount();
        } else {
            output.m_value_commitment = txout.nValue;
        }
        const std::vector<unsigned char>& nonce = txout.nNonce.vchCommitment;
        // The nonce is taken as a blinding key only when it has the form of a compressed public
        // key. The size test must come first, since nonce[0] does not exist in an empty nonce. A
        // key set here makes IsBlinded() true for the output.
        if (nonce.size() == CPubKey::COMPRESSED_SIZE && (nonce[0] == 2 || nonce[0] == 3)) {
            output.m_blinding_pubkey.Set(nonce.begin(), nonce.end());
        }
    }
}

size_t PartiallySignedTx::CountInputsWithoutFinalScripts() const
{
    return size_t(std::count_if(inputs.begin(), inputs.end(), [](const PSBTInput& in) { return !in.IsFinal(); }));
}

bool PartiallySignedTx::HasBlindedOutputs() const
{
    // Blinded means that a blinding key is present, not that the commitments and proofs have been
    // made.
    return std::any_of(outputs.begin(), outputs.end(), [](const PSBTOutput& out) { return out.IsBlinded(); });
}

bool PartiallySignedTx::HasAllBlindingData() const
{
    // True as well when there are no outputs or none has a blinding key.
    return std::all_of(outputs.begin(), outputs.end(), [](const PSBTOutput& out) { return !out.IsBlinded() || out.IsFullyBlinded(); });
}

bool PartiallySignedTx::AppendInput(PSBTInput& input)
{
    if (input.prev_txid.IsNull() || !input.prev_out) return false;
    for (const PSBTInput& existing : inputs) {
        // Compares outpoints only, so a second record for the same coin is refused whatever its
        // other fields say.
        if (existing.prev_txid == input.prev_txid && existing.prev_out == input.prev_out) return false;
    }
    if (unsigned_tx) {
        const CTxIn txin(COutPoint(input.prev_txid, *input.prev_out));
        if (std::find(unsigned_tx->vin.begin(), unsigned_tx->vin.end(), txin) != unsigned_tx->vin.end()) return false;
        // vin and inputs must grow together: record n describes vin[n], and the reader and the
        // import both rely on that.
        unsigned_tx->vin.push_back(txin);
        // This clears the caller's own record, and does so after the last refusal, so a refused
        // input comes back unchanged.
        input.partial_sigs.clear();
        input.final_script_sig.clear();
        input.final_script_witness.SetNull();
        inputs.push_back(input);
        return true;
    }
    // Absent flags permit nothing. Flags of 0x02 allow outputs only, since 0x02 & 0x01 is 0.
    if (!tx_modifiable || !(*tx_modifiable & PSBT_TX_INPUTS_MODIFIABLE)) return false;
    // An input without a required lock cannot move the lock time, so the comparison below is not
    // needed.
    if (!input.time_locktime && !input.height_locktime) {
        inputs.push_back(input);
        return true;
    }
    const std::optional<uint32_t> old_lock = ComputeLockTime();
    if (!old_lock) return false;
    LockTimeMerge merge;
    // The result can be ignored: the first Add on a fresh merge never finds its own kind closed.
    merge.Add(input.time_locktime, input.height_locktime);
    bool has_signatures = false;
    for (const PSBTInput& existing : inputs) {
        if (!merge.Add(existing.time_locktime, existing.height_locktime)) return false;
        if (!existing.partial_sigs.empty()) has_signatures = true;
    }
    const uint32_t new_lock = merge.Result(fallback_locktime.value_or(0));
    // Signatures already made commit to the lock time: it must not move.
    if (has_signatures && new_lock != *old_lock) return false;
    inputs.push_back(input);
    return true;
}

bool PartiallySignedTx::AppendOutput(const PSBTOutput& output)
{
    if (!output.amount || !output.script) return false;
    if (unsigned_tx) {
        // The transaction entry gets the default asset, the same one a plain-mode PSBTOutput
        // starts with; the record's asset fields stay in the record.
        unsigned_tx->vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(*output.amount), *output.script);
        outputs.push_back(output);
        return true;
    }
    if (!tx_modifiable || !(*tx_modifiable & PSBT_TX_OUTPUTS_MODIFIABLE)) return false;
    outputs.push_back(output);
    return true;
}

bool PsbtFromBytes(PartiallySignedTx& psbt, std::span<const unsigned char> bytes, std::string& error)
{
    CDataStream stream(bytes, SER_NETWORK, NET_PROTOCOL_VERSION);
    try {
        // The reader resets psbt before it reads, so after any failure, trailing bytes included,
        // psbt no longer holds its earlier content and must be discarded.
        stream >> psbt;
        if (!stream.empty()) {
            error = "extra data after PSBT";
            return false;
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool PsbtFromBase64(PartiallySignedTx& psbt, const std::string& text, std::string& error)
{
    bool invalid = false;
    const std::vector<unsigned char> bytes = ParseBase64Bytes(text.c_str(), &invalid);
    // A NUL inside the text would end the C string early.
    if (invalid || text.find('\0') != std::string::npos) {
        error = "invalid base64";
        return false;
    }
    return PsbtFromBytes(psbt, bytes, error);
}

std::string EncodePsbtBase64(const PartiallySignedTx& psbt)
{
    // Uses the same stream type and version as PsbtFromBytes, so that both sides agree on the
    // encoding.
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    // Writing throws on an invalid public key among the key paths; nothing here catches it, so it
    // reaches the caller.
    stream << psbt;
    return EncodeBase64(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(stream.data()), stream.size()));
}

TransactionError TransactionErrorFromValidation(const TxValidationState& state, std::string& error)
{
    error = state.ToString();
    // Tested first because a state that is not invalid carries no refusal reason to classify.
    if (!state.IsInvalid()) return TransactionError::MEMPOOL_FAILURE;
    if (state.GetResult() == TxValidationResult::TX_MISSING_INPUTS) return TransactionError::INPUTS_MISSING;
    return TransactionError::MEMPOOL_REFUSED;
}
