/*
 * Decides whether a transaction's amounts balance per asset, even when amounts and assets are
 * hidden. VerifyAmounts first walks the inputs, collecting commitments and the generators that
 * surjection proofs are later judged against, then the outputs, and hands both sides to one
 * balance check. Two further passes over the outputs deal with range and surjection proofs. These
 * checks go through RunOrQueueCheck, so with a queue a true result is only provisional until the
 * queued checks have run. Coinbase claims and fees are explicit and are summed in per-asset maps
 * instead.
 */
#include <confidential_validation.h>

#include <chainparams.h>
#include <crypto/check.h>
#include <issuance.h>
#include <script/sigcache.h>
#include <util/overflow.h>

#include <secp256k1_rangeproof.h>

#include <cstring>
#include <limits>

namespace {

// Ties the shared context to the lifetime of one static object. The assertion in the constructor
// stops a second owner from replacing a live context, and the destructor clears the pointer so
// that it does not dangle.
struct VerifyContextOwner {
    VerifyContextOwner()
    {
        KORVANE_CRYPTO_ASSERT(secp256k1_ctx_verify_amounts == nullptr && "secp256k1_ctx_verify_amounts == NULL");
        secp256k1_ctx_verify_amounts = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY | SECP256K1_CONTEXT_SIGN);
        KORVANE_CRYPTO_ASSERT(secp256k1_ctx_verify_amounts != nullptr && "secp256k1_ctx_verify_amounts != NULL");
    }
    ~VerifyContextOwner()
    {
        secp256k1_context_destroy(secp256k1_ctx_verify_amounts);
        secp256k1_ctx_verify_amounts = nullptr;
    }
};

/** Stand-ins for issuance proofs the witness does not carry; made once,
 *  thread-safely, and only read afterwards. */
const std::vector<unsigned char>& EmptyIssuanceProof()
{
    static const std::vector<unsigned char> empty;
    return empty;
}
const std::vector<unsigned char>& EmptyTokenProof()
{
    static const std::vector<unsigned char> empty;
    return empty;
}

// Blinding factor for explicit amounts. With no blinding, the commitment is just the amount times
// the asset's generator, so anyone can recompute it and it can be summed with hidden ones.
const unsigned char ZERO_BLIND[32] = {0};

/** The unblinded generator of an explicit asset id; the library refuses no
 *  32-byte tag. */
secp256k1_generator GeneratorOf(const CAsset& asset)
{
    secp256k1_generator gen;
    int ret = secp256k1_generator_generate(secp256k1_ctx_verify_amounts, &gen, asset.begin());
    KORVANE_CRYPTO_ASSERT(ret != 0 && "ret != 0");
    return gen;
}

/** The generator an asset field stands for: explicit id or parsed
 *  commitment. False for an empty or malformed field. */
bool GeneratorFromAsset(const CBlindableAsset& asset, secp256k1_generator& gen)
{
    // The length is checked first because the parser below reads a full-size field without being
    // told its length.
    if (asset.vchCommitment.size() != CBlindableAsset::nCommittedSize) return false;
    if (asset.IsExplicit()) {
        gen = GeneratorOf(asset.GetAsset());
        return true;
    }
    if (asset.IsCommitment()) return secp256k1_generator_parse(secp256k1_ctx_verify_amounts, &gen, asset.vchCommitment.data()) == 1;
    return false;
}

// Gives the 33-byte form, the same encoding a committed asset field holds, so the two can be
// compared or used interchangeably.
std::vector<unsigned char> SerializeGenerator(const secp256k1_generator& gen)
{
    std::vector<unsigned char> out(33);
    int ret = secp256k1_generator_serialize(secp256k1_ctx_verify_amounts, out.data(), &gen);
    KORVANE_CRYPTO_ASSERT(ret != 0 && "ret != 0");
    return out;
}

// Sets gen to the unblinded generator of the issued asset and commit to the commitment of its
// amount. A queued range check keeps pointing at value and range_proof, so both must outlive the
// call; gen is serialized into a copy and need not.
bool CommitIssuanceAmount(secp256k1_pedersen_commitment& commit, secp256k1_generator& gen, const CAsset& asset,
                          const CBlindableValue& value, const std::vector<unsigned char>& range_proof,
                          CCheckList* queue, bool cache_result)
{
    int ret = secp256k1_generator_generate(secp256k1_ctx_verify_amounts, &gen, asset.begin());
    KORVANE_CRYPTO_ASSERT(ret == 1 && "ret == 1");
    if (value.IsCommitment()) {
        // The script is empty because an issuance, unlike an output, has no script for the proof
        // to be bound to.
        if (RunOrQueueCheck(queue, std::make_unique<CRangeCheck>(&value, range_proof, SerializeGenerator(gen), CScript(), cache_result)) != SCRIPT_ERR_NO_ERROR) {
            return false;
        }
        return secp256k1_pedersen_commitment_parse(secp256k1_ctx_verify_amounts, &commit, value.vchCommitment.data()) == 1;
    }
    if (value.IsExplicit()) {
        const CAmount amount = value.GetAmount();
        // Only the pegged asset is bounded by the money limit; an issued
        // asset may exceed it.
        if (asset == Params().GetConsensus().pegged_asset && !MoneyRange(amount)) return false;
        // An explicit amount needs no range proof, and one supplied anyway is refused. The sign
        // test also has to precede the unsigned cast below, and zero would have no valid
        // commitment.
        if (amount <= 0 || !range_proof.empty()) return false;
        ret = secp256k1_pedersen_commit(secp256k1_ctx_verify_amounts, &commit, ZERO_BLIND, uint64_t(amount), &gen);
        KORVANE_CRYPTO_ASSERT(ret == 1 && "ret == 1");
        return true;
    }
    return false;
}

/** A script nothing can spend: OP_RETURN first, longer than the script
 *  limit, or empty in quillon mode. */
bool IsUnspendableOutputScript(const CScript& script)
{
    return (!script.empty() && script[0] == OP_RETURN) || script.size() > MAX_SCRIPT_SIZE ||
           (g_con_quillonmode && script.empty());
}

} // namespace

secp256k1_context* secp256k1_ctx_verify_amounts = nullptr;
// The pointer above is constant-initialized, so it is already null when this constructor runs at
// start-up. Static initializers in other source files must not use the context, since their order
// relative to this one is not fixed.
static VerifyContextOwner g_verify_amounts_context_owner;

SupervisionAmountHooks g_supervision_amount_hooks;

bool CRangeCheck::operator()()
{
    KORVANE_CRYPTO_ASSERT(m_value->IsCommitment() && "val->IsCommitment()");
    if (!CachingRangeProofChecker(m_cache_result)
             .VerifyRangeProof(m_range_proof, m_value->vchCommitment, m_asset_generator, m_script, secp256k1_ctx_verify_amounts)) {
        m_error = SCRIPT_ERR_RANGEPROOF;
        return false;
    }
    return true;
}

// Passes when the input commitments minus the output commitments give the point at infinity.
// Assets have different generators, so a surplus in one cannot cover a shortfall in another.
bool CBalanceCheck::operator()()
{
    if (!secp256k1_pedersen_verify_tally(secp256k1_ctx_verify_amounts, m_inputs.data(), m_inputs.size(), m_outputs.data(), m_outputs.size())) {
        m_error = SCRIPT_ERR_PEDERSEN_TALLY;
        return false;
    }
    return true;
}

bool CSurjectionCheck::operator()()
{
    return CachingSurjectionProofChecker(m_cache_result)
        .VerifySurjectionProof(m_proof, m_target_generators, m_output_generator, secp256k1_ctx_verify_amounts, m_witness_hash);
}

ScriptError RunOrQueueCheck(CCheckList* queue, std::unique_ptr<CCheck> check)
{
    if (queue != nullptr) {
        queue->push_back(std::move(check));
        return SCRIPT_ERR_NO_ERROR;
    }
    // Without a queue the check object dies on return, so its error code is read out here.
    if ((*check)()) return SCRIPT_ERR_NO_ERROR;
    const ScriptError error = check->GetScriptError();
    // A failed check whose code says "no error" would read as a pass.
    return error == SCRIPT_ERR_NO_ERROR ? SCRIPT_ERR_UNKNOWN_ERROR : error;
}

// A non-null declaration makes new issuances take their entropy from the hook. On a false return
// the queue may already hold checks for earlier inputs or outputs, and these still borrow from tx.
bool VerifyAmounts(const std::vector<CTxOut>& spent_outputs, const CTransaction& tx, bool allow_supervision_carriers,
                   const SupervisionPolicy* declaration, CCheckList* queue, bool cache_result)
{
    KORVANE_CRYPTO_ASSERT(!tx.IsCoinBase() && "!tx.IsCoinBase()");
    KORVANE_CRYPTO_ASSERT(spent_outputs.size() == tx.vin.size() && "inputs.size() == tx.vin.size()");

    const auto is_carrier = [&](const CTxOut& out) {
        return allow_supervision_carriers && g_supervision_amount_hooks.is_carrier != nullptr && g_supervision_amount_hooks.is_carrier(out);
    };

    const size_t n_issuances = CountIssuances(tx);
    std::vector<secp256k1_pedersen_commitment> commitments;
    // One input can append three commitments: the spent value, an issued amount and a token
    // amount. The issuance count therefore has to count the last two separately: one input issuing
    // both, with two outputs, needs 1 + 2 + 2 = 5 slots.
    commitments.reserve(tx.vin.size() + tx.vout.size() + n_issuances);
    std::vector<secp256k1_pedersen_commitment*> input_side;
    std::vector<secp256k1_pedersen_commitment*> output_side;
    std::vector<secp256k1_generator> target_generators;
    target_generators.reserve(tx.vin.size() + n_issuances);
    const uint256& witness_hash = tx.GetFullHash();
    const auto& inwit = tx.witness.vtxinwit;
    const auto& outwit = tx.witness.vtxoutwit;

    // Appends one commitment; the reservation above covers every append, so
    // the pointers already taken never move.
    const auto push_commitment = [&](const secp256k1_pedersen_commitment& c) -> secp256k1_pedersen_commitment* {
        KORVANE_CRYPTO_ASSERT(commitments.size() < commitments.capacity() && "commitments.size() < commitments.capacity()");
        commitments.push_back(c);
        return &commitments.back();
    };

    // For each input the target generators are appended as spent asset, issued asset, token. A
    // surjection proof is made against the list in a fixed order, so reordering these steps would
    // make valid proofs fail.
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        const CTxOut& spent = spent_outputs[i];
        const CTxIn& in = tx.vin[i];
        if (spent.nValue.IsNull() || spent.nAsset.vchCommitment.size() != CBlindableAsset::nCommittedSize) return false;
        secp256k1_generator gen;
        if (!GeneratorFromAsset(spent.nAsset, gen)) return false;
        target_generators.push_back(gen);

        secp256k1_pedersen_commitment commit;
        if (spent.nValue.IsExplicit()) {
            const CAmount amount = spent.nValue.GetAmount();
            if (!MoneyRange(amount)) return false;
            // Zero has to be handled before committing: a zero amount with a zero blinding factor
            // is the point at infinity, which the library will not commit to.
            if (amount == 0) {
                if (!is_carrier(spent)) return false;
                // A zero-value carrier takes no part in the balance, its
                // issuance included.
                target_generators.pop_back();
                continue;
            }
            if (secp256k1_pedersen_commit(secp256k1_ctx_verify_amounts, &commit, ZERO_BLIND, uint64_t(amount), &gen) != 1) return false;
        } else if (spent.nValue.IsCommitment()) {
            if (secp256k1_pedersen_commitment_parse(secp256k1_ctx_verify_amounts, &commit, spent.nValue.vchCommitment.data()) != 1) return false;
        } else {
            return false;
        }
        input_side.push_back(push_commitment(commit));

        const CAssetIssuance& issuance = in.assetIssuance;
        // A null amount together with null inflation keys means that this input issues nothing.
        if (issuance.nAmount.IsNull() && issuance.nInflationKeys.IsNull()) continue;

        CAsset asset_id, token_id;
        // The token id depends on whether the issued amount is committed. An amount that is not a
        // commitment, a null one included, counts as not confidential.
        const bool confidential_amount = issuance.nAmount.IsCommitment();
        // A null blinding nonce marks a new issuance, whose entropy is derived from the spent
        // outpoint and the assetEntropy field.
        if (issuance.assetBlindingNonce.IsNull()) {
            uint256 entropy;
            if (declaration != nullptr) {
                // With a declaration but no hook the transaction fails; it does not fall back to
                // the ordinary derivation.
                if (g_supervision_amount_hooks.issuance_entropy == nullptr) return false;
                entropy = g_supervision_amount_hooks.issuance_entropy(in, issuance.assetEntropy, *declaration);
            } else {
                GenerateAssetEntropy(entropy, in.prevout, issuance.assetEntropy);
            }
            CalculateAsset(asset_id, entropy);
            CalculateReissuanceToken(token_id, entropy, confidential_amount);
        } else {
            // In a reissuance the assetEntropy field already holds the final entropy of the
            // original issuance, so it is used as it stands.
            CalculateAsset(asset_id, issuance.assetEntropy);
            CalculateReissuanceToken(token_id, issuance.assetEntropy, confidential_amount);
            // A reissuance must spend the token.
            if (spent.nAsset.IsExplicit()) {
                if (spent.nAsset.GetAsset() != token_id) return false;
            } else {
                // For a hidden token the nonce is the blinding factor: blinding the expected
                // token's generator with it must reproduce the spent asset commitment byte for
                // byte. For an explicit token, the nonce only marks the input as a reissuance.
                secp256k1_generator blinded_token;
                if (secp256k1_generator_generate_blinded(secp256k1_ctx_verify_amounts, &blinded_token, token_id.begin(),
                                                         issuance.assetBlindingNonce.begin()) != 1) {
                    return false;
                }
                if (SerializeGenerator(blinded_token) != spent.nAsset.vchCommitment) return false;
            }
        }

        if (!issuance.nAmount.IsNull()) {
            if (!issuance.nAmount.IsValid()) return false;
            // Both arms are lvalues, so proof refers to the witness itself or to the static empty
            // vector. A temporary here would leave a queued range check with a dangling reference.
            const auto& proof = i < inwit.size() ? inwit[i].vchIssuanceAmountRangeproof : EmptyIssuanceProof();
            secp256k1_generator issued_gen;
            if (!CommitIssuanceAmount(commit, issued_gen, asset_id, issuance.nAmount, proof, queue, cache_result)) return false;
            // An issuance acts as an extra input: its generator becomes a target that hidden
            // outputs may re-blind, and its commitment joins the input side of the balance.
            target_generators.push_back(issued_gen);
            input_side.push_back(push_commitment(commit));
        }
        if (!issuance.nInflationKeys.IsNull()) {
            if (!issuance.nInflationKeys.IsValid()) return false;
            // Only a new issuance creates tokens.
            if (!issuance.assetBlindingNonce.IsNull()) return false;
            const auto& proof = i < inwit.size() ? inwit[i].vchInflationKeysRangeproof : EmptyTokenProof();
            secp256k1_generator token_gen;
            if (!CommitIssuanceAmount(commit, token_gen, token_id, issuance.nInflationKeys, proof, queue, cache_result)) return false;
            target_generators.push_back(token_gen);
            input_side.push_back(push_commitment(commit));
        }
    }

    for (const CTxOut& out : tx.vout) {
        if (!out.nAsset.IsValid() || !out.nValue.IsValid() || !out.nNonce.IsValid() || out.nAsset.IsNull()) return false;
        secp256k1_generator gen;
        if (!GeneratorFromAsset(out.nAsset, gen)) return false;
        secp256k1_pedersen_commitment commit;
        if (out.nValue.IsExplicit()) {
            const CAmount amount = out.nValue.GetAmount();
            if (!MoneyRange(amount)) return false;
            if (amount == 0) {
                // A permitted zero output adds nothing to the balance, but the proof passes below
                // still visit it; with a committed asset it still needs a surjection proof.
                if (IsUnspendableOutputScript(out.scriptPubKey) || is_carrier(out)) continue;
                return false;
            }
            int ret = secp256k1_pedersen_commit(secp256k1_ctx_verify_amounts, &commit, ZERO_BLIND, uint64_t(amount), &gen);
            KORVANE_CRYPTO_ASSERT(ret == 1 && "ret == 1");
        } else if (out.nValue.IsCommitment()) {
            if (secp256k1_pedersen_commitment_parse(secp256k1_ctx_verify_amounts, &commit, out.nValue.vchCommitment.data()) != 1) return false;
        } else {
            return false;
        }
        output_side.push_back(push_commitment(commit));
    }

    // Moving a vector hands over its buffer, so the pointers in both lists stay valid inside the
    // check. Copying the commitments instead would leave them pointing at this function's local
    // array. Nothing may be appended after this point.
    if (RunOrQueueCheck(queue, std::make_unique<CBalanceCheck>(std::move(commitments), std::move(input_side), std::move(output_side))) != SCRIPT_ERR_NO_ERROR) {
        return false;
    }

    // Balance alone is not enough: an input of 5 also matches hidden outputs of 8 and -3. The
    // range proof shows that a committed value is not such a negative one, so a missing witness is
    // a failure.
    for (size_t j = 0; j < tx.vout.size(); ++j) {
        const CTxOut& out = tx.vout[j];
        const bool has_witness = j < outwit.size();
        if (out.nValue.IsExplicit()) {
            if (has_witness && !outwit[j].vchRangeproof.empty()) return false;
            continue;
        }
        std::vector<unsigned char> asset_bytes = out.nAsset.vchCommitment;
        // A committed asset field already is a serialized generator; an explicit id is converted,
        // so the range check receives the same form either way.
        if (out.nAsset.IsExplicit()) asset_bytes = SerializeGenerator(GeneratorOf(out.nAsset.GetAsset()));
        if (!has_witness) return false;
        if (RunOrQueueCheck(queue, std::make_unique<CRangeCheck>(&out.nValue, outwit[j].vchRangeproof, std::move(asset_bytes),
                                                                 out.scriptPubKey, cache_result)) != SCRIPT_ERR_NO_ERROR) {
            return false;
        }
    }

    // A committed asset must prove that it re-blinds one of the collected generators. An explicit
    // asset is visible and must come without a proof.
    for (size_t j = 0; j < tx.vout.size(); ++j) {
        const CTxOut& out = tx.vout[j];
        const bool has_witness = j < outwit.size();
        if (out.nAsset.vchCommitment.size() != CBlindableAsset::nCommittedSize) return false;
        if (out.nAsset.IsExplicit()) {
            if (has_witness && !outwit[j].vchSurjectionproof.empty()) return false;
            continue;
        }
        if (!has_witness || outwit[j].vchSurjectionproof.empty()) return false;
        secp256k1_generator gen;
        if (secp256k1_generator_parse(secp256k1_ctx_verify_amounts, &gen, out.nAsset.vchCommitment.data()) != 1) return false;
        secp256k1_surjectionproof proof;
        const auto& bytes = outwit[j].vchSurjectionproof;
        if (secp256k1_surjectionproof_parse(secp256k1_ctx_verify_amounts, &proof, bytes.data(), bytes.size()) != 1) return false;
        // The check gets its own copy of the generator list, because this local one is gone by the
        // time a queued check runs.
        if (RunOrQueueCheck(queue, std::make_unique<CSurjectionCheck>(proof, target_generators, gen, witness_hash, cache_result)) != SCRIPT_ERR_NO_ERROR) {
            return false;
        }
    }
    return true;
}

// Starts from the fees and subtracts what each output claims; a negative remainder fails the final
// range check. With fees of 100, outputs of 60 and 50 leave -10 and fail, while a single 60 leaves
// 40 and passes. An asset without fees starts at 0, so any positive claim on it fails.
bool CheckCoinbaseAmounts(const CTransaction& tx, const AssetAmountMap& fees)
{
    KORVANE_CRYPTO_ASSERT(tx.IsCoinBase() && "tx.IsCoinBase()");
    for (const auto& wit : tx.witness.vtxoutwit) {
        if (!wit.vchSurjectionproof.empty() || !wit.vchRangeproof.empty()) return false;
    }
    AssetAmountMap remaining = fees;
    for (const CTxOut& out : tx.vout) {
        if (!out.nValue.IsExplicit() || !out.nAsset.IsExplicit()) return false;
        const CAmount amount = out.nValue.GetAmount();
        if (!MoneyRange(amount)) return false;
        // In quillon mode a zero amount is accepted only on an output that nothing can spend.
        if (g_con_quillonmode && amount == 0 && !IsUnspendableOutputScript(out.scriptPubKey)) return false;
        CAmount& entry = remaining[out.nAsset.GetAsset()];
        // The range check above has bounded amount, so negating it cannot overflow.
        entry = SaturatingAdd(entry, -amount);
    }
    return MoneyRange(remaining);
}

AssetAmountMap GetFeeMap(const CTransaction& tx)
{
    AssetAmountMap fees;
    if (!g_con_quillonmode) return fees;
    for (const CTxOut& out : tx.vout) {
        if (!out.IsFee()) continue;
        // The first fee output of an asset creates its entry at zero, and later ones add to it.
        CAmount& entry = fees[out.nAsset.GetAsset()];
        entry = SaturatingAdd(entry, out.nValue.GetAmount());
    }
    return fees;
}

bool HasValidFee(const CTransaction& tx)
{
    if (!g_con_quillonmode) return true;
    AssetAmountMap totals;
    for (const CTxOut& out : tx.vout) {
        if (!out.IsFee()) continue;
        const CAmount amount = out.nValue.GetAmount();
        if (amount <= 0 || amount > MAX_MONEY) return false;
        CAmount& entry = totals[out.nAsset.GetAsset()];
        entry = SaturatingAdd(entry, amount);
        // Testing after each addition catches totals that single fees hide: two fees of MAX_MONEY
        // in one asset each pass the test above, but their sum fails here.
        if (!MoneyRange(totals)) return false;
    }
    return true;
}
