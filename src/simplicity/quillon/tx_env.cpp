/*
 * Turns a raw transaction into a single allocated record with parsed inputs and outputs, merged
 * fees and the layered hashes over them. A first pass over the outputs counts fees and null-data
 * pushes, which fixes the block's size; later passes fill the records and feed each field to its
 * own hash stream. The finished streams are combined into group hashes, and these into txHash, so
 * the order of the steps matters. Both output passes must apply the same tests, or the reserved
 * space would not match what is written.
 */
#include <simplicity/quillon/env.h>

#include <simplicity/alloc.h>
#include <simplicity/rsort.h>
#include <simplicity/simplicity_assert.h>

#include <cstring>
#include <initializer_list>

namespace {

/** Walks the pushes of a null-data script after its 0x6a; returns the push
 *  count when the walk ends exactly at the script's end, else -1. When out
 *  is given, fills one entry per push. */
int64_t WalkNullData(const unsigned char* script, uint32_t len, NullDatum* out)
{
    // A failed walk may already have written some entries, so a caller first runs it without out,
    // checks the count and only then passes an array of that size.
    int64_t count = 0;
    uint32_t pos = 1;
    while (pos < len) {
        const unsigned char c = script[pos++];
        // Opcodes above 0x60 are not pushes, and one of them disqualifies the whole script.
        if (c > 0x60) return -1;
        uint64_t data_len = 0;
        uint32_t kind;
        if (c <= 0x4b) {
            data_len = c;
            kind = 0;
        } else if (c <= 0x4e) {
            // The length field is little-endian: 0x4d 00 01 announces 256 bytes. Since pos never
            // exceeds len, the subtraction below cannot wrap.
            const uint32_t width = c == 0x4c ? 1 : c == 0x4d ? 2 : 4;
            if (len - pos < width) return -1;
            for (uint32_t i = 0; i < width; ++i) data_len |= (uint64_t)script[pos + i] << (8 * i);
            pos += width;
            kind = c == 0x4c ? 1 : c == 0x4d ? 2 : 3;
        } else {
            // These opcodes carry their value themselves, so no bytes are skipped and the hash
            // stays zero. Kinds run on from the data pushes: 0x4f gives 4, 0x51 gives 6 and 0x60
            // gives 21.
            kind = c - 75u;
            if (out) {
                out[count] = NullDatum{};
                out[count].kind = kind;
            }
            ++count;
            continue;
        }
        // Compared in 64 bits before pos moves, so a huge announced length is rejected instead of
        // wrapping pos, and the narrowing cast below loses nothing.
        if (data_len > len - pos) return -1;
        if (out) {
            out[count].hash = sha256OfBytes(script + pos, (size_t)data_len);
            out[count].kind = kind;
        }
        pos += (uint32_t)data_len;
        ++count;
    }
    return count;
}

bool IsExplicit(const unsigned char* field) { return field && field[0] == 1; }

// Both fields must be explicit, which is what later lets the fee merge read explicitValue and
// compare assets directly.
bool IsFeeOutput(const RawTxOutput& out) { return out.scriptPubKey.len == 0 && IsExplicit(out.asset) && IsExplicit(out.value); }

/** An asset or nonce from its stored encoding (null: absent). */
ConfidentialValue ParseValue(const unsigned char* field)
{
    ConfidentialValue v{};
    if (!field) return v;
    // The explicit prefix 1 is itself odd, so it has to be tested before parity. After that only
    // the low bit counts: 0x0a and 0x02 are even, 0x0b and 0x03 are odd.
    v.prefix = field[0] == 1 ? CONFIDENTIAL_EXPLICIT : (field[0] & 1) ? CONFIDENTIAL_ODD : CONFIDENTIAL_EVEN;
    sha256FromBytes(&v.x, field + 1);
    return v;
}

/** An amount from its stored encoding; an absent one is an explicit 0. */
ConfidentialAmount ParseAmount(const unsigned char* field)
{
    ConfidentialAmount a;
    std::memset(&a, 0, sizeof(a)); // all of the union, not only its first member
    a.prefix = CONFIDENTIAL_EXPLICIT;
    if (!field) return a;
    if (field[0] == 1) {
        // Big-endian, so the first byte read ends up highest: 00 00 00 00 00 00 01 00 is 256.
        for (int i = 0; i < 8; ++i) a.explicitValue = (a.explicitValue << 8) | field[1 + i];
        return a;
    }
    a.prefix = (field[0] & 1) ? CONFIDENTIAL_ODD : CONFIDENTIAL_EVEN;
    sha256FromBytes(&a.commitment, field + 1);
    return a;
}

bool IsCommitment(uint32_t prefix) { return prefix == CONFIDENTIAL_EVEN || prefix == CONFIDENTIAL_ODD; }

Sha256Midstate HashOf(const RawBuffer& b) { return sha256OfBytes(b.buf, b.len); }

/** A hash built over a stream of pieces. */
struct Stream {
    // The context writes straight into *out, so the target must stay in place, and it holds the
    // digest only after Finish.
    Sha256Context ctx;
    Sha256Midstate* out;
    explicit Stream(Sha256Midstate* o) : out(o) { sha256ContextStart(&ctx, o->s); }
    void Byte(unsigned char b) { sha256ContextAppend(&ctx, &b, 1); }
    void Words(const Sha256Midstate& m) { sha256ContextAppendWords(&ctx, &m); }
    void U32(uint32_t v) { sha256ContextAppendU32BE(&ctx, v); }
    void Finish() { sha256ContextFinish(&ctx); }
};

/** SHA-256 of the word forms of the given hashes in order. */
Sha256Midstate HashOfHashes(std::initializer_list<const Sha256Midstate*> parts)
{
    Sha256Midstate out;
    Stream s(&out);
    for (const Sha256Midstate* p : parts) s.Words(*p);
    s.Finish();
    return out;
}

// Adds count * each to *total, or returns false and leaves *total alone if either the product or
// the sum would overflow. The division tests the product before it is formed.
bool AddSize(size_t* total, size_t count, size_t each)
{
    if (each && count > SIZE_MAX / each) return false;
    const size_t part = count * each;
    if (part > SIZE_MAX - *total) return false;
    *total += part;
    return true;
}

// Rounds n up to a multiple of a: 13 with a = 8 gives 20 / 8 * 8 = 16. The sum can wrap for a huge
// n, which is why callers check against SIZE_MAX - a first.
size_t AlignUp(size_t n, size_t a) { return (n + a - 1) / a * a; }

} // namespace

// Returns null for a null raw, a size that overflows, a failed allocation or a failed fee sort.
// Otherwise the caller owns the result and releases it with freeSimplicityTx; all pointers set
// inside it lead into the same block.
SimplicityTx* buildSimplicityTx(const RawTx* raw)
{
    if (!raw) return nullptr;

    uint32_t numFees = 0;
    size_t numNullData = 0;
    for (uint32_t i = 0; i < raw->numOutputs; ++i) {
        const RawTxOutput& out = raw->outputs[i];
        if (IsFeeOutput(out)) ++numFees;
        // A lone 0x6a has no pushes to reserve space for; the output pass below still marks it as
        // null data.
        if (out.scriptPubKey.len > 1 && out.scriptPubKey.buf[0] == 0x6a) {
            const int64_t pushes = WalkNullData(out.scriptPubKey.buf, out.scriptPubKey.len, nullptr);
            // Neither -1 (not null data) nor 0 needs any entries.
            if (pushes > 0) {
                if ((uint64_t)pushes > SIZE_MAX - numNullData) return nullptr;
                numNullData += (size_t)pushes;
            }
        }
    }

    // One block: header, inputs, outputs, fee references, null-data entries.
    size_t size = sizeof(SimplicityTx);
    // No overflow check is needed yet, since size is still a small constant. The later roundings
    // follow sums that depend on the input and are each guarded.
    size = AlignUp(size, alignof(SimplicityTxInput));
    const size_t inputs_at = size;
    if (!AddSize(&size, raw->numInputs, sizeof(SimplicityTxInput))) return nullptr;
    if (size > SIZE_MAX - alignof(SimplicityTxOutput)) return nullptr;
    size = AlignUp(size, alignof(SimplicityTxOutput));
    const size_t outputs_at = size;
    if (!AddSize(&size, raw->numOutputs, sizeof(SimplicityTxOutput))) return nullptr;
    if (size > SIZE_MAX - alignof(const SimplicityTxOutput*)) return nullptr;
    size = AlignUp(size, alignof(const SimplicityTxOutput*));
    const size_t fees_at = size;
    if (!AddSize(&size, numFees, sizeof(const SimplicityTxOutput*))) return nullptr;
    if (size > SIZE_MAX - alignof(NullDatum)) return nullptr;
    size = AlignUp(size, alignof(NullDatum));
    const size_t null_at = size;
    if (!AddSize(&size, numNullData, sizeof(NullDatum))) return nullptr;

    unsigned char* block = static_cast<unsigned char*>(simplicityCalloc(1, size));
    if (!block) return nullptr;
    // Every record is trivial and starts zeroed: the fields no case sets stay 0.
    SimplicityTx* tx = reinterpret_cast<SimplicityTx*>(block);
    SimplicityTxInput* inputs = raw->numInputs ? reinterpret_cast<SimplicityTxInput*>(block + inputs_at) : nullptr;
    SimplicityTxOutput* outputs = raw->numOutputs ? reinterpret_cast<SimplicityTxOutput*>(block + outputs_at) : nullptr;
    const SimplicityTxOutput** fees = numFees ? reinterpret_cast<const SimplicityTxOutput**>(block + fees_at) : nullptr;
    NullDatum* null_data = numNullData ? reinterpret_cast<NullDatum*>(block + null_at) : nullptr;

    tx->inputs = inputs;
    tx->outputs = outputs;
    tx->feeOutputs = fees;
    sha256FromBytes(&tx->txid, raw->txid);
    tx->numInputs = raw->numInputs;
    tx->numOutputs = raw->numOutputs;
    tx->version = raw->version;
    tx->lockTime = raw->lockTime;
    // Holds until an input with a sequence other than 0xFFFFFFFF clears it, so it stays true for a
    // transaction without inputs.
    tx->isFinal = true;

    {
        // All ten hashes grow side by side in one pass over the inputs. Every input feeds every
        // stream, with marker bytes or the empty hash standing for what it lacks, so positions
        // stay tied to inputs.
        Stream outpoints(&tx->inputOutpointsHash), amounts(&tx->inputAmountsHash), scripts(&tx->inputScriptsHash),
            sequences(&tx->inputSequencesHash), annexes(&tx->inputAnnexesHash), script_sigs(&tx->inputScriptSigsHash),
            issuance_amounts(&tx->issuanceAssetAmountsHash), token_amounts(&tx->issuanceTokenAmountsHash),
            range_proofs(&tx->issuanceRangeProofsHash), blinding(&tx->issuanceBlindingEntropyHash);
        const Sha256Midstate empty_hash = sha256OfBytes(nullptr, 0);
        for (uint32_t i = 0; i < raw->numInputs; ++i) {
            const RawTxInput& r = raw->inputs[i];
            SimplicityTxInput& in = inputs[i];
            in.hasAnnex = r.annex != nullptr;
            in.isPegin = r.pegin != nullptr;
            in.prevIx = r.prevIx;
            in.sequence = r.sequence;
            if (in.hasAnnex) in.annexHash = HashOf(*r.annex);
            if (in.isPegin) sha256FromBytes(&in.peginGenesisHash, r.pegin);
            sha256FromBytes(&in.prevTxid, r.prevTxid);
            in.spentScriptHash = HashOf(r.scriptPubKey);
            in.spentAsset = ParseValue(r.asset);
            in.spentAmount = ParseAmount(r.value);
            in.scriptSigHash = HashOf(r.scriptSig);
            // Kept when there is no issuance or its amount is explicit; only a committed amount
            // replaces it with the hash of its range proof.
            in.issuanceAssetRangeProofHash = empty_hash;
            in.issuanceTokenRangeProofHash = empty_hash;

            // Declared outside the branch because the blinding stream further down needs it again
            // for a new issuance.
            Sha256Midstate contract{};
            // Either field alone makes an issuance; a missing asset amount is then parsed as an
            // explicit 0.
            if (r.amount || r.inflationKeys) {
                in.issuanceAssetAmount = ParseAmount(r.amount);
                if (IsCommitment(in.issuanceAssetAmount.prefix)) in.issuanceAssetRangeProofHash = HashOf(r.amountRangeProof);
                bool reissuance = false;
                // A nonce with any nonzero byte marks a reissuance; all zeros means a new
                // issuance.
                for (int k = 0; k < 32; ++k) reissuance |= r.blindingNonce[k] != 0;
                if (reissuance) {
                    in.issuanceType = REISSUANCE;
                    sha256FromBytes(&in.issuanceNonceOrContract, r.blindingNonce);
                    // A reissuance supplies the entropy itself. For a new one the same raw field
                    // holds the contract hash, and the entropy is derived from it and the
                    // outpoint, so prevTxid and prevIx must already be set.
                    sha256FromBytes(&in.issuanceEntropy, r.assetEntropy);
                } else {
                    in.issuanceType = NEW_ISSUANCE;
                    sha256FromBytes(&contract, r.assetEntropy);
                    in.issuanceNonceOrContract = contract;
                    in.issuanceEntropy = computeIssuanceEntropy(&in.prevTxid, in.prevIx, &contract);
                    in.issuanceTokenAmount = ParseAmount(r.inflationKeys);
                    if (IsCommitment(in.issuanceTokenAmount.prefix)) in.issuanceTokenRangeProofHash = HashOf(r.inflationKeysRangeProof);
                }
                in.issuanceAssetId = computeIssuedAssetId(&in.issuanceEntropy);
                // Follows the asset amount's prefix, so an explicit and a committed issuance from
                // the same entropy get different token ids.
                in.issuanceTokenId = computeIssuanceTokenId(&in.issuanceEntropy, in.issuanceAssetAmount.prefix);
            }

            if (in.sequence != 0xFFFFFFFFu) {
                tx->isFinal = false;
                // With the top bit clear the low 16 bits are a relative lock, and bit 22 chooses
                // its unit: 0x00400010 is a duration of 16, 0x0000000a a distance of 10. Each
                // field keeps the largest value over all inputs, so meeting it meets every input's
                // lock of that kind.
                if (!(in.sequence & 0x80000000u)) {
                    const uint16_t value = (uint16_t)(in.sequence & 0xFFFF);
                    if (in.sequence & 0x00400000u) {
                        if (value > tx->lockDuration) tx->lockDuration = value;
                    } else if (value > tx->lockDistance) {
                        tx->lockDistance = value;
                    }
                }
            }

            // The leading byte tells whether a genesis hash follows, so the two forms of outpoint
            // cannot be mistaken for each other.
            if (in.isPegin) {
                outpoints.Byte(0x01);
                outpoints.Words(in.peginGenesisHash);
            } else {
                outpoints.Byte(0x00);
            }
            outpoints.Words(in.prevTxid);
            outpoints.U32(in.prevIx);
            appendAsset(&amounts.ctx, &in.spentAsset);
            appendAmount(&amounts.ctx, &in.spentAmount);
            scripts.Words(in.spentScriptHash);
            sequences.U32(in.sequence);
            if (in.hasAnnex) {
                annexes.Byte(0x01);
                annexes.Words(in.annexHash);
            } else {
                annexes.Byte(0x00);
            }
            script_sigs.Words(in.scriptSigHash);
            // Two zero bytes per stream, one in place of the asset and one in place of the amount.
            // They are written directly because appendAmount does not accept an absent amount.
            if (in.issuanceType == NO_ISSUANCE) {
                issuance_amounts.Byte(0x00);
                issuance_amounts.Byte(0x00);
                token_amounts.Byte(0x00);
                token_amounts.Byte(0x00);
                blinding.Byte(0x00);
            } else {
                // The derived ids are public values, so they enter the stream as explicit assets
                // with prefix 0x01.
                const ConfidentialValue asset_id{in.issuanceAssetId, CONFIDENTIAL_EXPLICIT};
                appendAsset(&issuance_amounts.ctx, &asset_id);
                appendAmount(&issuance_amounts.ctx, &in.issuanceAssetAmount);
                const ConfidentialValue token_id{in.issuanceTokenId, CONFIDENTIAL_EXPLICIT};
                appendAsset(&token_amounts.ctx, &token_id);
                ConfidentialAmount token_amount = in.issuanceTokenAmount;
                // The token amount was never set for a reissuance, and its zeroed prefix means
                // absent, which appendAmount would assert on. An explicit 0 takes its place in the
                // hash while the record itself stays unchanged.
                if (in.issuanceType == REISSUANCE) token_amount = ParseAmount(nullptr);
                appendAmount(&token_amounts.ctx, &token_amount);
                blinding.Byte(0x01);
                // Both kinds write 65 bytes: the marker, a nonce and a second hash. A new issuance
                // has the zero nonce and its contract hash; the derived entropy is not written.
                if (in.issuanceType == NEW_ISSUANCE) {
                    blinding.Words(Sha256Midstate{});
                    blinding.Words(contract);
                } else {
                    blinding.Words(in.issuanceNonceOrContract);
                    blinding.Words(in.issuanceEntropy);
                }
            }
            range_proofs.Words(in.issuanceAssetRangeProofHash);
            range_proofs.Words(in.issuanceTokenRangeProofHash);
        }
        // The digests must be final before the group hashes below read them.
        for (Stream* s : {&outpoints, &amounts, &scripts, &sequences, &annexes, &script_sigs, &issuance_amounts, &token_amounts,
                          &range_proofs, &blinding})
            s->Finish();
    }
    // Built from the spent amounts and scripts, apart from inputsHash, which covers outpoints,
    // sequences and annexes. The script signature hash enters neither.
    tx->inputUtxosHash = HashOfHashes({&tx->inputAmountsHash, &tx->inputScriptsHash});
    tx->inputsHash = HashOfHashes({&tx->inputOutpointsHash, &tx->inputSequencesHash, &tx->inputAnnexesHash});
    tx->issuancesHash = HashOfHashes(
        {&tx->issuanceAssetAmountsHash, &tx->issuanceTokenAmountsHash, &tx->issuanceRangeProofsHash, &tx->issuanceBlindingEntropyHash});

    uint32_t ix_fee = 0;
    size_t ix_null = 0;
    {
        Stream amounts(&tx->outputAmountsHash), nonces(&tx->outputNoncesHash), scripts(&tx->outputScriptsHash),
            range_proofs(&tx->outputRangeProofsHash), surjection_proofs(&tx->outputSurjectionProofsHash);
        const Sha256Midstate empty_hash = sha256OfBytes(nullptr, 0);
        for (uint32_t i = 0; i < raw->numOutputs; ++i) {
            const RawTxOutput& r = raw->outputs[i];
            SimplicityTxOutput& out = outputs[i];
            out.scriptHash = HashOf(r.scriptPubKey);
            out.emptyScript = r.scriptPubKey.len == 0;
            out.asset = ParseValue(r.asset);
            out.amount = ParseAmount(r.value);
            out.nonce = ParseValue(r.nonce);
            // An output counts as null data when everything after 0x6a is pushes. With no pushes
            // at all, nullData stays null and the count 0.
            if (r.scriptPubKey.len >= 1 && r.scriptPubKey.buf[0] == 0x6a) {
                if (r.scriptPubKey.len == 1) {
                    out.isNullData = true;
                } else {
                    const int64_t pushes = WalkNullData(r.scriptPubKey.buf, r.scriptPubKey.len, nullptr);
                    if (pushes >= 0) {
                        out.isNullData = true;
                        if (pushes > 0) {
                            // Guards the shared entry array: the first pass must have reserved at
                            // least this many more entries.
                            SIMPLICITY_ASSERT("simplicity/quillon/env", (size_t)pushes <= numNullData - ix_null);
                            (void)WalkNullData(r.scriptPubKey.buf, r.scriptPubKey.len, null_data + ix_null);
                            out.nullData = null_data + ix_null;
                            // The cast keeps the full value, as each push takes at least one byte
                            // of a script whose length fits in 32 bits.
                            out.nullDataCount = (uint32_t)pushes;
                            ix_null += (size_t)pushes;
                        }
                    }
                }
            }
            // A proof counts only beside a commitment; with an explicit or absent asset, any
            // supplied bytes are ignored and the empty hash is used.
            out.surjectionProofHash = IsCommitment(out.asset.prefix) ? HashOf(r.surjectionProof) : empty_hash;
            out.rangeProofHash = IsCommitment(out.amount.prefix) ? HashOf(r.rangeProof) : empty_hash;
            out.assetFee = 0;
            if (IsFeeOutput(r)) {
                // Fails if this pass finds more fee outputs than the first one counted, before
                // anything is written past the array.
                SIMPLICITY_ASSERT("simplicity/quillon/env", ix_fee < numFees);
                fees[ix_fee++] = &out;
            }
            appendAsset(&amounts.ctx, &out.asset);
            appendAmount(&amounts.ctx, &out.amount);
            appendNonce(&nonces.ctx, &out.nonce);
            scripts.Words(out.scriptHash);
            range_proofs.Words(out.rangeProofHash);
            surjection_proofs.Words(out.surjectionProofHash);
        }
        for (Stream* s : {&amounts, &nonces, &scripts, &range_proofs, &surjection_proofs}) s->Finish();
    }
    SIMPLICITY_ASSERT("simplicity/quillon/env", numFees == ix_fee);
    // The surjection proof hash is left out here and enters txHash on its own.
    tx->outputsHash =
        HashOfHashes({&tx->outputAmountsHash, &tx->outputNoncesHash, &tx->outputScriptsHash, &tx->outputRangeProofsHash});

    // Fee outputs by asset: the first of each run of one asset carries the run's total.
    if (numFees) {
        // Only the pointers are reordered, so outputs keep their transaction order. Sorting brings
        // equal assets together, which the merge below relies on. On failure the whole block is
        // released, including everything filled so far.
        if (!sortHashes(reinterpret_cast<const void**>(fees), numFees)) {
            freeSimplicityTx(tx);
            return nullptr;
        }
        uint32_t runs = 0;
        // Compacts the array in place; runs never exceeds i, so no unread pointer is overwritten.
        // Fees of 5 and 7 in asset A and 1 in asset B leave two entries, with totals 12 and 1, and
        // the second A output keeps an assetFee of 0.
        for (uint32_t i = 0; i < numFees; ++i) {
            SimplicityTxOutput* o = const_cast<SimplicityTxOutput*>(fees[i]);
            if (runs > 0) {
                // Compares the first 32 bytes of both records, so the asset id has to stay at the
                // very start of SimplicityTxOutput. The assertion checks that the sort used the
                // same byte order.
                const int cmp = std::memcmp(o, fees[runs - 1], 32);
                SIMPLICITY_ASSERT("simplicity/quillon/env", 0 <= cmp);
                if (cmp == 0) {
                    const_cast<SimplicityTxOutput*>(fees[runs - 1])->assetFee += o->amount.explicitValue;
                    continue;
                }
            }
            o->assetFee = o->amount.explicitValue;
            fees[runs++] = o;
        }
        // Counts distinct assets, not fee outputs; pointers beyond it are leftovers of the merge.
        // Without fees it stays 0 from the zeroed block.
        tx->numFees = runs;
    }

    {
        // Last, because it covers the group hashes above. Version and lock time go in as 4
        // big-endian bytes each, followed by the five hashes in this fixed order; changing the
        // order changes every txHash.
        Stream s(&tx->txHash);
        s.U32(tx->version);
        s.U32(tx->lockTime);
        for (const Sha256Midstate* h : {&tx->inputsHash, &tx->outputsHash, &tx->issuancesHash, &tx->outputSurjectionProofsHash,
                                        &tx->inputUtxosHash})
            s.Words(*h);
        s.Finish();
    }
    return tx;
}

// Inputs, outputs, fee references and null-data entries share the header's block, so this one call
// releases them all, and pointers into them end with it.
void freeSimplicityTx(SimplicityTx* tx) { simplicityFree(tx); }
