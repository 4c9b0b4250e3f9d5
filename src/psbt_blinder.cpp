/*
 * Blinds the outputs of a partially signed transaction that are assigned to one blinder, and keeps
 * the blinding scalars balanced when several blinders work in turn. The scalar helpers compute
 * amount * asset factor + value factor modulo the curve order, with an all-zero uint256 standing
 * for zero. BlindPartiallySignedTx walks the inputs to gather surjection candidates and the input
 * sum, then the outputs to draw factors and build commitments and proofs. A blinder that leaves
 * outputs unfinished stores its difference in scalar_offsets; the one completing the last output
 * folds those offsets into its value factor, so each call needs the container holding the earlier
 * results.
 */
#include <psbt_blinder.h>

#include <blind.h>
#include <blindpsbt.h>
#include <crypto/check.h>
#include <issuance.h>
#include <random.h>

#include <secp256k1.h>

#include <cstring>
#include <set>
#include <vector>

std::string BlindingStatusMessage(BlindingStatus status)
{
    switch (status) {
    case BlindingStatus::OK: return "No error";
    case BlindingStatus::MISSING_SPENT_OUTPUTS: return "Inputs are missing UTXOs (or peg-in data for peg-in inputs)";
    case BlindingStatus::INVALID_ASSET_TAG: return "Provided asset tag is invalid";
    case BlindingStatus::INVALID_ASSET_COMMITMENT: return "Provided asset commitment is invalid";
    case BlindingStatus::SCALAR_FAILURE: return "Unable to compute the scalars for the final blinder";
    case BlindingStatus::INVALID_BLINDER: return "Computed blinding factor is invalid";
    case BlindingStatus::SURJECTION_PROOF_FAILURE: return "Unable to create an asset surjection proof";
    case BlindingStatus::NO_OUTPUTS_TO_BLIND:
        return "Transaction has blind inputs belonging to this blinder but does not have outputs to blind";
    }
    // A value that no case handles falls past the switch to here; the condition is constantly
    // false, and the empty string below only gives the path a return value.
    KORVANE_CRYPTO_ASSERT(!"unknown blinding status");
    return {};
}

namespace {

// Valid means non-zero and below the curve order, so a null factor fails here and callers that
// accept one must test IsNull first.
bool IsValidScalar(const uint256& x) { return secp256k1_ec_seckey_verify(secp256k1_blind_context, x.begin()) == 1; }

/** The amount as a 32-byte big-endian number (amount > 0). */
uint256 AmountScalar(CAmount amount)
{
    uint256 out;
    const uint64_t v = uint64_t(amount);
    // The lowest byte goes last: 258 (0x0102) puts 0x02 in byte 31 and 0x01 in byte 30, and bytes
    // 0 to 23 stay zero.
    for (int i = 0; i < 8; ++i) out.begin()[31 - i] = static_cast<unsigned char>(v >> (8 * i));
    return out;
}

/** A fresh blinding factor, redrawn until it is a valid scalar. */
uint256 RandomFactor()
{
    uint256 factor;
    do {
        GetStrongRandBytes(factor.begin(), 32);
    } while (!IsValidScalar(factor));
    return factor;
}

/** Adds y to a valid non-zero x; a zero sum (the only refusal once both are
 *  valid) leaves x zero. No comparison of the secrets is made. */
void AddValidScalars(uint256& x, const uint256& y)
{
    // Failure is read as a zero sum, so both arguments must have been validated beforehand; an
    // invalid one would be silently turned into zero.
    if (secp256k1_ec_seckey_tweak_add(secp256k1_blind_context, x.begin(), y.begin()) != 1) x.SetNull();
}

} // namespace

// Computes amount * asset factor + value factor modulo the curve order: amount 5 with factors 3
// and 4 gives 19. A sum that cancels out is a success with a null scalar. The output is written
// only on success.
bool ComputeBlindingScalar(uint256& scalar, CAmount amount, const uint256& asset_blinding_factor, const uint256& value_blinding_factor)
{
    // The product is zero here, and the library refuses a zero multiplier, so the value factor is
    // the whole result. It is copied unchecked, which leaves validation to the caller.
    if (asset_blinding_factor.IsNull() || amount <= 0) {
        scalar = value_blinding_factor;
        return true;
    }
    uint256 s = asset_blinding_factor;
    const uint256 v = AmountScalar(amount);
    if (secp256k1_ec_seckey_tweak_mul(secp256k1_blind_context, s.begin(), v.begin()) != 1) return false;
    if (!value_blinding_factor.IsNull()) {
        if (!IsValidScalar(value_blinding_factor)) return false;
        AddValidScalars(s, value_blinding_factor);
    }
    scalar = s;
    return true;
}

// Adds one input's or output's scalar to a running sum. A null accumulator means the sum is zero
// so far, both at the start and after terms have cancelled.
bool AddBlindingScalar(uint256& accumulator, CAmount amount, const uint256& asset_blinding_factor, const uint256& value_blinding_factor)
{
    if (asset_blinding_factor.IsNull() && value_blinding_factor.IsNull()) return true;
    uint256 s;
    if (!ComputeBlindingScalar(s, amount, asset_blinding_factor, value_blinding_factor)) return false;
    // Zero has to be handled before the validity check, which would reject it as an error.
    if (s.IsNull()) return true;
    // A value factor taken alone has not been looked at yet.
    if (!IsValidScalar(s)) return false;
    // The library cannot add to a zero key, so the first term is stored directly.
    if (accumulator.IsNull()) {
        accumulator = s;
        return true;
    }
    if (!IsValidScalar(accumulator)) return false;
    AddValidScalars(accumulator, s);
    return true;
}

// Subtracts by adding the negation, treating null on either side as zero. Unlike
// AddBlindingScalar, a difference of exactly zero returns false, because the library refuses a
// zero result.
bool SubtractScalar(uint256& accumulator, const uint256& scalar)
{
    if (scalar.IsNull()) return true;
    uint256 negated = scalar;
    if (secp256k1_ec_seckey_negate(secp256k1_blind_context, negated.begin()) != 1) return false;
    if (accumulator.IsNull()) {
        accumulator = negated;
        return true;
    }
    return secp256k1_ec_seckey_tweak_add(secp256k1_blind_context, accumulator.begin(), negated.begin()) == 1;
}

namespace {

/** The surjection candidates: one entry per input, then per issued asset and
 *  per new issuance's token, in input order. */
struct Candidates {
    // The three vectors are parallel: the same index describes the same candidate in each, so
    // entries are added only together through Add.
    std::vector<secp256k1_fixed_asset_tag> tags;
    std::vector<secp256k1_generator> generators;
    std::vector<uint256> asset_factors;

    void Add(const unsigned char* id, const secp256k1_generator& gen, const uint256& factor)
    {
        secp256k1_fixed_asset_tag tag;
        // The id must point to 32 readable bytes.
        std::memcpy(tag.data, id, 32);
        tags.push_back(tag);
        generators.push_back(gen);
        asset_factors.push_back(factor);
    }
    /** An issued asset is always explicit: its candidate is the plain
     *  generator of its id with no factor, whether its amount is committed
     *  or not. */
    [[nodiscard]] bool AddExplicit(const CAsset& asset)
    {
        secp256k1_generator gen;
        if (secp256k1_generator_generate(secp256k1_blind_context, &gen, asset.begin()) != 1) return false;
        Add(asset.begin(), gen, uint256());
        return true;
    }
};

} // namespace

BlindingStatus BlindPartiallySignedTx(PartiallySignedTx& psbt, const BlinderInputs& inputs, BlindedOutputs* blinded_outputs)
{
    size_t fully_blinded = 0;
    std::vector<size_t> to_blind;
    for (size_t i = 0; i < psbt.outputs.size(); ++i) {
        const PSBTOutput& out = psbt.outputs[i];
        if (out.IsFullyBlinded()) ++fully_blinded;
        if (out.IsBlinded()) to_blind.push_back(i);
    }
    // Also true when no output is marked for blinding, as both counts are then 0. This returns
    // before the inputs are looked at, so missing spent outputs are not reported here.
    if (fully_blinded == to_blind.size()) {
        if (blinded_outputs) blinded_outputs->clear();
        return BlindingStatus::OK;
    }

    Candidates candidates;
    uint256 input_sum;
    for (size_t i = 0; i < psbt.inputs.size(); ++i) {
        const PSBTInput& input = psbt.inputs[i];
        CTxOut spent;
        if (!input.GetSpentOutput(spent)) return BlindingStatus::MISSING_SPENT_OUTPUTS;

        const std::vector<unsigned char>& spent_asset = spent.nAsset.vchCommitment;
        // The size check comes first because the code below reads the prefix byte and the 32 bytes
        // after it.
        if (spent_asset.size() != CBlindableAsset::nCommittedSize) return BlindingStatus::INVALID_ASSET_TAG;
        secp256k1_generator gen;
        if (spent_asset[0] == 0x01) {
            if (secp256k1_generator_generate(secp256k1_blind_context, &gen, spent_asset.data() + 1) != 1) {
                return BlindingStatus::INVALID_ASSET_TAG;
            }
        } else if (spent_asset[0] == 0x0a || spent_asset[0] == 0x0b) {
            if (secp256k1_generator_parse(secp256k1_blind_context, &gen, spent_asset.data()) != 1) {
                return BlindingStatus::INVALID_ASSET_COMMITMENT;
            }
        } else {
            return BlindingStatus::INVALID_ASSET_TAG;
        }

        const auto known = inputs.find(uint32_t(i));
        if (known != inputs.end()) {
            const BlinderInputData& data = known->second;
            // Only inputs supplied by this blinder enter the sum; those of other blinders reach
            // the balance through scalar_offsets.
            if (!AddBlindingScalar(input_sum, data.amount, data.asset_blinding_factor, data.value_blinding_factor)) {
                return BlindingStatus::SCALAR_FAILURE;
            }
            // The real asset id and factor are known, so the surjection proof can use this
            // candidate as the one matching an output.
            candidates.Add(data.asset.begin(), gen, data.asset_blinding_factor);
        } else {
            // Not ours: the explicit id, or for a commitment bytes that
            // match no asset (the candidate is then never the proven one).
            candidates.Add(spent_asset.data() + 1, gen, uint256());
        }

        const bool value_committed = input.m_issuance_value_commitment.IsCommitment();
        const bool has_value = input.m_issuance_value.has_value() || value_committed;
        const bool has_token = input.m_issuance_inflation_keys.has_value() || input.m_issuance_inflation_keys_commitment.IsCommitment();
        // An absent flag counts as true. With the flag false, or with neither an amount nor a
        // token, the issuance adds no candidates.
        if (!input.m_blinded_issuance.value_or(true) || !(has_value || has_token)) continue;

        const bool reissuance = !input.m_issuance_blinding_nonce.IsNull();
        uint256 entropy;
        // A non-null nonce marks a reissuance, whose entropy field already holds the final
        // entropy. For a new issuance the field is only an ingredient, hashed together with the
        // outpoint.
        if (reissuance) {
            entropy = input.m_issuance_asset_entropy;
        } else {
            // A new issuance's entropy needs the outpoint it spends.
            if (!input.prev_out) return BlindingStatus::MISSING_SPENT_OUTPUTS;
            GenerateAssetEntropy(entropy, input.GetOutPoint(), input.m_issuance_asset_entropy);
        }
        if (has_value) {
            CAsset asset;
            CalculateAsset(asset, entropy);
            if (!candidates.AddExplicit(asset)) return BlindingStatus::INVALID_ASSET_TAG;
        }
        // Reissuing creates more of the asset but no new tokens. The token id depends on whether
        // the issued amount is committed, hence the flag passed along.
        if (!reissuance && has_token) {
            CAsset token;
            CalculateReissuanceToken(token, entropy, value_committed);
            if (!candidates.AddExplicit(token)) return BlindingStatus::INVALID_ASSET_TAG;
        }
    }

    // Work on copies: the container changes only when everything succeeded.
    std::vector<PSBTOutput> outputs = psbt.outputs;
    std::set<uint256> offsets = psbt.scalar_offsets;
    BlindedOutputs chosen;
    size_t blinded = 0;
    // Counts finished outputs of the whole transaction, not just this blinder's. With 3 to blind
    // and 1 already done, handling two more takes it to 3 and makes the second the last.
    size_t running = fully_blinded;
    bool balanced = false;
    uint256 output_sum;
    for (const size_t index : to_blind) {
        PSBTOutput& out = outputs[index];
        if (out.IsFullyBlinded()) {
            ++blinded;
            continue;
        }
        // The blinder index names an input; the output is this blinder's job only if it supplied
        // data for that input. Others are left for a later call.
        if (!out.m_blinder_index || !inputs.count(*out.m_blinder_index)) continue;
        // A negative amount would be committed as a huge unsigned one while
        // the scalar sums count it as zero.
        if (!out.amount || *out.amount < 0) return BlindingStatus::INVALID_BLINDER;
        const CAmount amount = *out.amount;
        const CAsset asset(out.m_asset);

        // For the last output of the transaction this is only provisional and gets replaced by the
        // balancing value below.
        uint256 value_factor = RandomFactor();
        const uint256 asset_factor = RandomFactor();
        if (!AddBlindingScalar(output_sum, amount, asset_factor, value_factor)) return BlindingStatus::SCALAR_FAILURE;

        if (++running == to_blind.size()) {
            // The last output of the whole transaction: its value factor
            // makes every output's scalars sum to every input's.
            if (!SubtractScalar(output_sum, input_sum)) return BlindingStatus::SCALAR_FAILURE;
            // output_sum already contains the provisional factor, so the subtraction cancels it.
            // Say inputs sum to 20, another output to 4, this output's amount * asset factor is 6
            // and the provisional factor is 9: the sum is 19 - 20 = -1 and the factor becomes 10.
            // An earlier blinder's offset of 7 then lowers it to 3.
            if (!SubtractScalar(value_factor, output_sum)) return BlindingStatus::SCALAR_FAILURE;
            balanced = true;
            for (const uint256& offset : offsets) {
                if (!SubtractScalar(value_factor, offset)) return BlindingStatus::SCALAR_FAILURE;
            }
            if (value_factor.IsNull()) return BlindingStatus::INVALID_BLINDER;
            // The offsets are now part of the value factor; keeping them would count them twice.
            offsets.clear();
        }

        CBlindableAsset asset_commitment;
        secp256k1_generator gen;
        // The asset commitment has to come first, since it yields the generator on which the value
        // commitment and the proofs are built. The value factor must be final by this point too.
        MakeAssetCommitment(asset_commitment, gen, asset, asset_factor);
        CBlindableValue value_commitment;
        secp256k1_pedersen_commitment commit;
        MakeValueCommitment(value_commitment, commit, value_factor, gen, amount);

        if (!out.m_blinding_pubkey.IsFullyValid()) return BlindingStatus::INVALID_BLINDER;
        uint256 nonce;
        CPubKey ephemeral_pubkey;
        // The nonce is derived from a fresh ephemeral key and the receiver's blinding key. The
        // ephemeral public key is stored with the output so that the receiver can derive the same
        // nonce and read the range proof.
        MakeBlindingNonce(nonce, ephemeral_pubkey, out.m_blinding_pubkey);

        const CScript script = out.script.value_or(CScript());
        std::vector<unsigned char> range_proof, value_proof, surjection_proof, asset_proof;
        // An amount the range cannot hold (zero on a spendable script) has no
        // proof: the output cannot be blinded as asked.
        if (!MakeValueRangeProof(range_proof, value_factor, nonce, amount, script, commit, gen, asset, asset_factor)) {
            return BlindingStatus::INVALID_BLINDER;
        }
        if (!MakeExplicitValueProof(value_proof, value_factor, amount, commit, gen)) return BlindingStatus::INVALID_BLINDER;
        if (!MakeAssetSurjectionProof(surjection_proof, candidates.tags, candidates.generators, candidates.asset_factors, asset_factor,
                                      gen, asset, 3)) {
            return BlindingStatus::SURJECTION_PROOF_FAILURE;
        }
        if (!MakeExplicitAssetProof(asset_proof, asset, asset_commitment.vchCommitment, asset_factor)) {
            return BlindingStatus::SURJECTION_PROOF_FAILURE;
        }

        out.m_asset_commitment = std::move(asset_commitment);
        out.m_value_commitment = std::move(value_commitment);
        out.m_ecdh_pubkey = ephemeral_pubkey;
        out.m_value_rangeproof = std::move(range_proof);
        out.m_asset_surjection_proof = std::move(surjection_proof);
        out.m_blind_value_proof = std::move(value_proof);
        out.m_blind_asset_proof = std::move(asset_proof);
        // Keyed by output index, and holding the final value factor rather than the provisional
        // one. Outputs finished by earlier calls are not included.
        chosen[uint32_t(index)] = BlindedOutputData{amount, asset, value_factor, asset_factor};
        ++blinded;
    }

    // This blinder handled outputs but not the last one, so it leaves its output sum minus its
    // input sum for whoever finishes. With outputs at 12 and inputs at 5 the offset is 7.
    if (!balanced && !output_sum.IsNull()) {
        if (!SubtractScalar(output_sum, input_sum)) return BlindingStatus::SCALAR_FAILURE;
        offsets.insert(output_sum);
    }
    // Outputs that were already complete count as well, so this is returned only when no output
    // marked for blinding is finished.
    if (!inputs.empty() && blinded == 0) return BlindingStatus::NO_OUTPUTS_TO_BLIND;

    // Nothing below can fail, so outputs and offsets change together; on an earlier error return
    // the caller's blinded_outputs is untouched as well.
    psbt.outputs = std::move(outputs);
    psbt.scalar_offsets = std::move(offsets);
    if (blinded_outputs) *blinded_outputs = std::move(chosen);
    return BlindingStatus::OK;
}
