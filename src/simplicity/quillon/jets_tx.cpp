// Introspection jets that read fields: inputs and the outputs they spend,
// peg-ins and issuances, outputs, transaction-wide values and lock times,
// and the taproot leaf. Every value is already in the transaction or
// taproot record; none of these jets hashes anything.
#include <simplicity/quillon/jets_intro.h>
#include <simplicity/quillon/jets_intro_cells.h>

#include <simplicity/simplicity_assert.h>

#include <cstring>

namespace quillon_jets {
namespace {

// Input fields. Each writer writes one input's value (without the outer
// Maybe of the indexed jets); CELLS is what it writes.
using InputWriter = void (*)(Frame*, const SimplicityTxInput&);

// CELLS must equal exactly what WRITE emits, since it sets the width of the nothing. For
// input_sequence both ways give 33 cells: the tag and 32 more. A wrong count would make the
// result's width depend on the index and shift whatever is written next.
template <InputWriter WRITE, size_t CELLS>
bool IndexedInput(Frame* dst, Frame src, const ExecEnv* env)
{
    const uint32_t i = read32(&src);
    // This test comes before the record is touched; the index is the program's own and may be any
    // 32-bit value.
    if (i >= env->tx->numInputs) {
        WriteNothing(dst, CELLS);
        return true;
    }
    writeBit(dst, true);
    WRITE(dst, env->tx->inputs[i]);
    return true;
}

// The result has no Maybe around it, so there is no way to express a missing input and the jet
// fails instead.
template <InputWriter WRITE>
bool CurrentInput(Frame* dst, Frame, const ExecEnv* env)
{
    if (env->ix >= env->tx->numInputs) return false;
    WRITE(dst, env->tx->inputs[env->ix]);
    return true;
}

/** A hash when present, else the nothing of 256 cells. */
void WriteMaybeHash(Frame* dst, bool present, const Sha256Midstate& h)
{
    // Both outcomes take 257 cells, so a caller that counts 1 + HASH_CELLS is right in either
    // case.
    if (!present) {
        WriteNothing(dst, HASH_CELLS);
        return;
    }
    writeBit(dst, true);
    WriteHash(dst, h);
}

void PrevOutpoint(Frame* dst, const SimplicityTxInput& in)
{
    // 256 + 32 cells make up OUTPOINT_CELLS; the index follows the id.
    WriteHash(dst, in.prevTxid);
    write32(dst, in.prevIx);
}
void SpentAsset(Frame* dst, const SimplicityTxInput& in) { WriteValue(dst, in.spentAsset); }
void SpentAmount(Frame* dst, const SimplicityTxInput& in)
{
    // The asset comes before the amount, each 258 cells wide, so the indexed form declares the sum
    // of both.
    WriteValue(dst, in.spentAsset);
    WriteAmount(dst, in.spentAmount);
}
void SpentScriptHash(Frame* dst, const SimplicityTxInput& in) { WriteHash(dst, in.spentScriptHash); }
void Sequence(Frame* dst, const SimplicityTxInput& in) { write32(dst, in.sequence); }
// The Maybe written here nests inside the one IndexedInput adds, so a program can tell a missing
// input from a missing annex. Without an annex the cells are 1, 0 and 256 of padding; for a bad
// index they are 0 and 257 of padding, 258 in both cases.
void AnnexHash(Frame* dst, const SimplicityTxInput& in) { WriteMaybeHash(dst, in.hasAnnex, in.annexHash); }
void ScriptSigHash(Frame* dst, const SimplicityTxInput& in) { WriteHash(dst, in.scriptSigHash); }
void Pegin(Frame* dst, const SimplicityTxInput& in) { WriteMaybeHash(dst, in.isPegin, in.peginGenesisHash); }

void IssuanceKind(Frame* dst, const SimplicityTxInput& in)
{
    // The two cells read 0 and padding for no issuance, 1 0 for a new one and 1 1 for a
    // reissuance.
    if (in.issuanceType == NO_ISSUANCE) {
        WriteNothing(dst, 1);
        return;
    }
    writeBit(dst, true);
    writeBit(dst, in.issuanceType == REISSUANCE);
}
void IssuanceAsset(Frame* dst, const SimplicityTxInput& in) { WriteMaybeHash(dst, in.issuanceType != NO_ISSUANCE, in.issuanceAssetId); }
void IssuanceToken(Frame* dst, const SimplicityTxInput& in) { WriteMaybeHash(dst, in.issuanceType != NO_ISSUANCE, in.issuanceTokenId); }
// Present for new issuances and reissuances alike, whereas ReissuanceEntropy gives the same field
// for reissuances only.
void IssuanceEntropy(Frame* dst, const SimplicityTxInput& in) { WriteMaybeHash(dst, in.issuanceType != NO_ISSUANCE, in.issuanceEntropy); }
void IssuanceAssetAmount(Frame* dst, const SimplicityTxInput& in)
{
    if (in.issuanceType == NO_ISSUANCE) {
        // The nothing covers the whole 258-cell amount, so the width stays 259 with or without an
        // issuance.
        WriteNothing(dst, AMOUNT_CELLS);
        return;
    }
    writeBit(dst, true);
    WriteAmount(dst, in.issuanceAssetAmount);
}
void IssuanceTokenAmount(Frame* dst, const SimplicityTxInput& in)
{
    if (in.issuanceType == NO_ISSUANCE) {
        WriteNothing(dst, AMOUNT_CELLS);
        return;
    }
    writeBit(dst, true);
    // A reissuance shows as a present, explicit 0, not as nothing, which is also how IssuanceHash
    // encodes it.
    WriteAmount(dst, TokenAmount(in));
}
void ReissuanceBlinding(Frame* dst, const SimplicityTxInput& in)
{
    // The record keeps one field for two meanings, and the issuance type says which applies. This
    // writer and NewIssuanceContract test for different types, so at most one of them yields a
    // value for a given input.
    WriteMaybeHash(dst, in.issuanceType == REISSUANCE, in.issuanceNonceOrContract);
}
void NewIssuanceContract(Frame* dst, const SimplicityTxInput& in)
{
    WriteMaybeHash(dst, in.issuanceType == NEW_ISSUANCE, in.issuanceNonceOrContract);
}
void ReissuanceEntropy(Frame* dst, const SimplicityTxInput& in) { WriteMaybeHash(dst, in.issuanceType == REISSUANCE, in.issuanceEntropy); }
// No Maybe is written here, so the hash in the record comes out even for an input without an
// issuance; a program has to ask for the issuance kind to tell.
void IssuanceAssetProof(Frame* dst, const SimplicityTxInput& in) { WriteHash(dst, in.issuanceAssetRangeProofHash); }
void IssuanceTokenProof(Frame* dst, const SimplicityTxInput& in) { WriteHash(dst, in.issuanceTokenRangeProofHash); }

// Output fields, read by an output index.
using OutputWriter = void (*)(Frame*, const SimplicityTxOutput&);

// The same contract as IndexedInput: CELLS has to match WRITE, and an index out of range succeeds
// with nothing.
template <OutputWriter WRITE, size_t CELLS>
bool IndexedOutput(Frame* dst, Frame src, const ExecEnv* env)
{
    const uint32_t j = read32(&src);
    if (j >= env->tx->numOutputs) {
        WriteNothing(dst, CELLS);
        return true;
    }
    writeBit(dst, true);
    WRITE(dst, env->tx->outputs[j]);
    return true;
}

void OutputAsset(Frame* dst, const SimplicityTxOutput& out) { WriteValue(dst, out.asset); }
void OutputAmount(Frame* dst, const SimplicityTxOutput& out)
{
    WriteValue(dst, out.asset);
    WriteAmount(dst, out.amount);
}
void OutputNonce(Frame* dst, const SimplicityTxOutput& out)
{
    // Absence has to be caught before WriteValue, which would write it as an even commitment that
    // a program could not tell from a real nonce.
    if (out.nonce.prefix == CONFIDENTIAL_ABSENT) {
        WriteNothing(dst, VALUE_CELLS);
        return;
    }
    writeBit(dst, true);
    WriteValue(dst, out.nonce);
}
void OutputScriptHash(Frame* dst, const SimplicityTxOutput& out) { WriteHash(dst, out.scriptHash); }
void OutputIsFee(Frame* dst, const SimplicityTxOutput& out)
{
    // All three conditions must hold: an output with an empty script but a blinded asset or amount
    // is not reported as a fee.
    writeBit(dst, out.emptyScript && out.asset.prefix == CONFIDENTIAL_EXPLICIT && out.amount.prefix == CONFIDENTIAL_EXPLICIT);
}
void OutputSurjectionProof(Frame* dst, const SimplicityTxOutput& out) { WriteHash(dst, out.surjectionProofHash); }
void OutputRangeProof(Frame* dst, const SimplicityTxOutput& out) { WriteHash(dst, out.rangeProofHash); }

/** One null-data entry: tag 0, the kind in 2 cells and the hash of a data
 *  push; or tag 1 and 253 padding cells, then tag 0, 3 padding cells and a
 *  cell for 0x4f / 0x50, or tag 1 and the kind - 6 in 4 cells for 0x51 ... 0x60. */
constexpr size_t DATUM_CELLS = 259;

void WriteDatum(Frame* dst, const NullDatum& d)
{
    // Kinds 0 to 3 go out as two cells, high bit first, so kind 2 writes 0, 1, 0 and then the
    // hash: 1 + 2 + 256 = 259 cells.
    if (d.kind <= 3) {
        writeBit(dst, false);
        writeBit(dst, (d.kind >> 1) & 1);
        writeBit(dst, d.kind & 1);
        WriteHash(dst, d.hash);
        return;
    }
    // The bound protects the 4-cell field below: 21 - 6 = 15 is the largest number it can hold.
    SIMPLICITY_ASSERT("simplicity/quillon/quillonJets", d.kind <= 21);
    writeBit(dst, true);
    // The short form needs 5 cells after its padding, and 1 + 253 + 5 gives the same 259 cells as
    // the hashed form.
    skipBits(dst, 253);
    if (d.kind <= 5) {
        writeBit(dst, false);
        skipBits(dst, 3);
        writeBit(dst, d.kind == 5);
    } else {
        writeBit(dst, true);
        // Kind 6 writes 0 for 0x51, kind 7 writes 1 for 0x52, and kind 21 writes 15 for 0x60.
        writeBits64(dst, d.kind - 6, 4);
    }
}

bool OutputNullDatum(Frame* dst, Frame src, const ExecEnv* env)
{
    // The output index is read first and the entry index second; both are consumed before either
    // is checked.
    const uint32_t j = read32(&src);
    const uint32_t d = read32(&src);
    // The range test must stay on the left, as it guards the access to outputs[j]. An output that
    // is not null data gives the same outer nothing as one that does not exist.
    if (j >= env->tx->numOutputs || !env->tx->outputs[j].isNullData) {
        WriteNothing(dst, 1 + DATUM_CELLS);
        return true;
    }
    writeBit(dst, true);
    const SimplicityTxOutput& out = env->tx->outputs[j];
    // A present outer value with an inner nothing means that the output has no such entry, so a
    // program can find the end of the list by raising d. All three results are 261 cells wide: two
    // tags and 259.
    if (d >= out.nullDataCount) {
        WriteNothing(dst, DATUM_CELLS);
        return true;
    }
    writeBit(dst, true);
    WriteDatum(dst, out.nullData[d]);
    return true;
}

/** The fee paid in an asset: a binary search of the fee outputs, which are
 *  sorted by the bytes of their asset value as the record holds it. */
bool TotalFee(Frame* dst, Frame src, const ExecEnv* env)
{
    const Sha256Midstate asset = ReadHash(&src);
    const SimplicityTx* tx = env->tx;
    // This stays 0 when no fee output carries the asset or when there are none at all, so an
    // unknown asset yields 0 and not a failure.
    uint64_t total = 0;
    size_t lo = 0, hi = tx->numFees;
    // The range still to be searched is lo up to but not including hi. With 3 entries mid is 1
    // first; if that entry compares lower, lo becomes 2 and the last entry is tried next.
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        // The words are compared as they lie in memory, so on a little-endian machine this is not
        // their numeric order. The array must be sorted with this same comparison, or the search
        // can miss an asset that is present.
        const int cmp = std::memcmp(&tx->feeOutputs[mid]->asset.x, &asset, sizeof(asset));
        if (cmp == 0) {
            // Nothing is added up here: the value comes from the single entry hit, which must
            // already hold the asset's whole fee.
            total = tx->feeOutputs[mid]->assetFee;
            break;
        }
        if (cmp < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    write64(dst, total);
    return true;
}

// Transaction-wide values.
bool Version(Frame* dst, Frame, const ExecEnv* env)
{
    write32(dst, env->tx->version);
    return true;
}
bool LockTime(Frame* dst, Frame, const ExecEnv* env)
{
    write32(dst, env->tx->lockTime);
    return true;
}
bool NumInputs(Frame* dst, Frame, const ExecEnv* env)
{
    write32(dst, env->tx->numInputs);
    return true;
}
bool NumOutputs(Frame* dst, Frame, const ExecEnv* env)
{
    write32(dst, env->tx->numOutputs);
    return true;
}
bool CurrentIndex(Frame* dst, Frame, const ExecEnv* env)
{
    // Written without a range check, so this jet succeeds even where the current-input jets would
    // fail.
    write32(dst, env->ix);
    return true;
}
bool GenesisBlockHash(Frame* dst, Frame, const ExecEnv* env)
{
    // The hash comes from the run's ExecEnv and not from the transaction record, as it belongs to
    // the chain.
    WriteHash(dst, env->genesisHash);
    return true;
}
bool TransactionId(Frame* dst, Frame, const ExecEnv* env)
{
    WriteHash(dst, env->tx->txid);
    return true;
}

// Lock times. A lock time below this is a block height, at or above it a time.
constexpr uint32_t LOCKTIME_THRESHOLD = 500000000;

// A final transaction counts as having no absolute lock, so both helpers give 0. Otherwise exactly
// one of them passes the field on: 499999999 is a height with time 0, and 500000000 is a time with
// height 0.
uint32_t LockHeight(const SimplicityTx* tx) { return !tx->isFinal && tx->lockTime < LOCKTIME_THRESHOLD ? tx->lockTime : 0; }
uint32_t LockTimeValue(const SimplicityTx* tx) { return !tx->isFinal && tx->lockTime >= LOCKTIME_THRESHOLD ? tx->lockTime : 0; }
// Relative locks apply from transaction version 2 on; below that the recorded distance and
// duration are ignored and read as 0.
uint16_t LockDistance(const SimplicityTx* tx) { return tx->version >= 2 ? tx->lockDistance : 0; }
uint16_t LockDuration(const SimplicityTx* tx) { return tx->version >= 2 ? tx->lockDuration : 0; }

bool TxIsFinal(Frame* dst, Frame, const ExecEnv* env)
{
    writeBit(dst, env->tx->isFinal);
    return true;
}
bool TxLockHeight(Frame* dst, Frame, const ExecEnv* env)
{
    write32(dst, LockHeight(env->tx));
    return true;
}
bool TxLockTime(Frame* dst, Frame, const ExecEnv* env)
{
    write32(dst, LockTimeValue(env->tx));
    return true;
}
bool TxLockDistance(Frame* dst, Frame, const ExecEnv* env)
{
    // Relative locks are 16 cells wide, half the width of the absolute ones, and the checks below
    // read their argument to match.
    write16(dst, LockDistance(env->tx));
    return true;
}
bool TxLockDuration(Frame* dst, Frame, const ExecEnv* env)
{
    write16(dst, LockDuration(env->tx));
    return true;
}
// The check writes no cells; its answer is whether the jet succeeds. Asking for 0 holds for any
// transaction, while a positive height fails when the lock is a time or the transaction is final.
bool CheckLockHeight(Frame*, Frame src, const ExecEnv* env) { return read32(&src) <= LockHeight(env->tx); }
bool CheckLockTime(Frame*, Frame src, const ExecEnv* env) { return read32(&src) <= LockTimeValue(env->tx); }
bool CheckLockDistance(Frame*, Frame src, const ExecEnv* env) { return read16(&src) <= LockDistance(env->tx); }
bool CheckLockDuration(Frame*, Frame src, const ExecEnv* env) { return read16(&src) <= LockDuration(env->tx); }

// The taproot leaf.
bool TapleafVersion(Frame* dst, Frame, const ExecEnv* env)
{
    write8(dst, env->taproot->leafVersion);
    return true;
}
bool Tappath(Frame* dst, Frame src, const ExecEnv* env)
{
    // The index has 8 cells here, not the 32 of the input and output jets. With an empty path
    // every index gives nothing.
    const uint8_t k = read8(&src);
    if (k >= env->taproot->pathLen) {
        WriteNothing(dst, HASH_CELLS);
        return true;
    }
    writeBit(dst, true);
    WriteHash(dst, env->taproot->path[k]);
    return true;
}
bool InternalKey(Frame* dst, Frame, const ExecEnv* env)
{
    WriteHash(dst, env->taproot->internalKey);
    return true;
}
bool ScriptCmr(Frame* dst, Frame, const ExecEnv* env)
{
    // This is the root Run has already compared with that of the decoded program, so a program
    // reads its own commitment root here.
    WriteHash(dst, env->taproot->scriptCmr);
    return true;
}

// The name is compared in full with strcmp, so it must be spelt as in the jet table.
struct Named {
    const char* name;
    JetFunction jet;
};

// Each indexed entry pairs a writer with its width, and the two must be changed together. Where
// the writer adds a Maybe of its own, the width includes its tag, hence 1 + HASH_CELLS for the
// annex but HASH_CELLS for the script hash. Current-input entries need no width because they never
// write a nothing for the input itself.
constexpr Named kFieldJets[] = {
    {"input_prev_outpoint", IndexedInput<PrevOutpoint, OUTPOINT_CELLS>},
    {"input_asset", IndexedInput<SpentAsset, VALUE_CELLS>},
    {"input_amount", IndexedInput<SpentAmount, VALUE_CELLS + AMOUNT_CELLS>},
    {"input_script_hash", IndexedInput<SpentScriptHash, HASH_CELLS>},
    {"input_sequence", IndexedInput<Sequence, 32>},
    {"input_annex_hash", IndexedInput<AnnexHash, 1 + HASH_CELLS>},
    {"input_script_sig_hash", IndexedInput<ScriptSigHash, HASH_CELLS>},
    {"current_prev_outpoint", CurrentInput<PrevOutpoint>},
    {"current_asset", CurrentInput<SpentAsset>},
    {"current_amount", CurrentInput<SpentAmount>},
    {"current_script_hash", CurrentInput<SpentScriptHash>},
    {"current_sequence", CurrentInput<Sequence>},
    {"current_annex_hash", CurrentInput<AnnexHash>},
    {"current_script_sig_hash", CurrentInput<ScriptSigHash>},

    {"input_pegin", IndexedInput<Pegin, 1 + HASH_CELLS>},
    {"current_pegin", CurrentInput<Pegin>},
    {"input_issuance", IndexedInput<IssuanceKind, 2>},
    {"input_issuance_asset", IndexedInput<IssuanceAsset, 1 + HASH_CELLS>},
    {"input_issuance_token", IndexedInput<IssuanceToken, 1 + HASH_CELLS>},
    {"input_issuance_entropy", IndexedInput<IssuanceEntropy, 1 + HASH_CELLS>},
    {"input_issuance_asset_amount", IndexedInput<IssuanceAssetAmount, 1 + AMOUNT_CELLS>},
    {"input_issuance_token_amount", IndexedInput<IssuanceTokenAmount, 1 + AMOUNT_CELLS>},
    {"input_issuance_asset_proof", IndexedInput<IssuanceAssetProof, HASH_CELLS>},
    {"input_issuance_token_proof", IndexedInput<IssuanceTokenProof, HASH_CELLS>},
    {"input_reissuance_blinding", IndexedInput<ReissuanceBlinding, 1 + HASH_CELLS>},
    {"input_new_issuance_contract", IndexedInput<NewIssuanceContract, 1 + HASH_CELLS>},
    {"input_reissuance_entropy", IndexedInput<ReissuanceEntropy, 1 + HASH_CELLS>},
    {"current_issuance_asset_amount", CurrentInput<IssuanceAssetAmount>},
    {"current_issuance_token_amount", CurrentInput<IssuanceTokenAmount>},
    {"current_issuance_asset_proof", CurrentInput<IssuanceAssetProof>},
    {"current_issuance_token_proof", CurrentInput<IssuanceTokenProof>},
    {"current_reissuance_blinding", CurrentInput<ReissuanceBlinding>},
    {"current_new_issuance_contract", CurrentInput<NewIssuanceContract>},
    {"current_reissuance_entropy", CurrentInput<ReissuanceEntropy>},

    {"output_asset", IndexedOutput<OutputAsset, VALUE_CELLS>},
    {"output_amount", IndexedOutput<OutputAmount, VALUE_CELLS + AMOUNT_CELLS>},
    {"output_nonce", IndexedOutput<OutputNonce, 1 + VALUE_CELLS>},
    {"output_script_hash", IndexedOutput<OutputScriptHash, HASH_CELLS>},
    {"output_null_datum", OutputNullDatum},
    {"output_is_fee", IndexedOutput<OutputIsFee, 1>},
    {"output_surjection_proof", IndexedOutput<OutputSurjectionProof, HASH_CELLS>},
    {"output_range_proof", IndexedOutput<OutputRangeProof, HASH_CELLS>},
    {"total_fee", TotalFee},

    {"version", Version},
    {"lock_time", LockTime},
    {"num_inputs", NumInputs},
    {"num_outputs", NumOutputs},
    {"current_index", CurrentIndex},
    {"genesis_block_hash", GenesisBlockHash},
    {"transaction_id", TransactionId},
    {"tx_is_final", TxIsFinal},
    {"tx_lock_height", TxLockHeight},
    {"tx_lock_time", TxLockTime},
    {"tx_lock_distance", TxLockDistance},
    {"tx_lock_duration", TxLockDuration},
    {"check_lock_height", CheckLockHeight},
    {"check_lock_time", CheckLockTime},
    {"check_lock_distance", CheckLockDistance},
    {"check_lock_duration", CheckLockDuration},
    {"tapleaf_version", TapleafVersion},
    {"tappath", Tappath},
    {"internal_key", InternalKey},
    {"script_cmr", ScriptCmr},
};

} // namespace

// The field jets are tried first and the commitment jets after them, so a name in both tables
// would resolve to the field jet. Null comes back only when neither has it. The table builder asks
// here last, for names that the core and curve families did not resolve.
JetFunction findIntrospectionJet(const char* name)
{
    for (const Named& n : kFieldJets)
        if (std::strcmp(n.name, name) == 0) return n.jet;
    return findCommitmentJet(name);
}

} // namespace quillon_jets
