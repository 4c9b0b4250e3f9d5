/*
 * Makes and checks the proofs that let a PSBT show an explicit amount or asset next to the
 * commitment hiding it. The makers turn an amount or asset id with its blinding factor into a
 * proof, either hiding for ordinary outputs or revealing for explicit fields. The verifiers need
 * just the public commitments and the proof, and the two Check functions apply them to a PSBT
 * output or input, returning the first problem as a status. Curve work goes through the shared
 * secp256k1_blind_context, which must exist before a call that uses it.
 */
#include <blindpsbt.h>

#include <chainparams.h>
#include <crypto/check.h>
#include <crypto/sha256.h>
#include <random.h>

#include <cstring>
#include <optional>

// The nonce is SHA-256 of the ECDH secret between a fresh key and blinding_pubkey. The recipient
// reaches the same value from their private key and ephemeral_pubkey, so that public key has to
// travel with the output. blinding_pubkey must be a valid curve point.
void MakeBlindingNonce(uint256& nonce, CPubKey& ephemeral_pubkey, const CPubKey& blinding_pubkey)
{
    CKey ephemeral_key;
    ephemeral_key.MakeNewKey(true);
    ephemeral_pubkey = ephemeral_key.GetPubKey();
    // MakeNewKey(true) asks for a compressed key, the size that fits the output's nonce field.
    KORVANE_CRYPTO_ASSERT(ephemeral_pubkey.size() == CConfidentialNonce::nCommittedSize);
    const uint256 secret = ephemeral_key.ECDH(blinding_pubkey);
    CSHA256().Write(secret.begin(), 32).Finalize(nonce.begin());
}

// With a nonce from MakeBlindingNonce the recipient can rewind this proof to read the amount,
// asset and factors. It is also bound to script, so a verifier must supply the same script bytes.
bool MakeValueRangeProof(std::vector<unsigned char>& proof, const uint256& value_blinding_factor, const uint256& nonce, CAmount amount,
                         const CScript& script, const secp256k1_pedersen_commitment& commit, const secp256k1_generator& gen,
                         const CAsset& asset, const uint256& asset_blinding_factor)
{
    return MakeRangeProof(proof, value_blinding_factor, nonce, amount, script, commit, gen, asset, asset_blinding_factor);
}

// Proves that commit holds exactly amount by signing a range one value wide: the minimum equals
// the amount and exponent -1 makes the value public. For 5000 a verifier reads back minimum 5000
// and maximum 5000.
bool MakeExplicitValueProof(std::vector<unsigned char>& proof, const uint256& value_blinding_factor, CAmount amount,
                            const secp256k1_pedersen_commitment& commit, const secp256k1_generator& gen)
{
    uint256 nonce;
    // Nothing is hidden for a recipient to rewind, so the nonce is random and then dropped.
    GetStrongRandBytes(nonce.begin(), 32);
    proof.resize(BLIND_RANGEPROOF_MAX_SIZE);
    size_t proof_len = proof.size();
    const int ret = secp256k1_rangeproof_sign(secp256k1_blind_context, proof.data(), &proof_len, uint64_t(amount), &commit,
                                              value_blinding_factor.begin(), nonce.begin(), -1, 0, uint64_t(amount), nullptr, 0, nullptr, 0,
                                              &gen);
    // The buffer starts at the largest size and is cut to the length written, or emptied on
    // failure.
    proof.resize(ret == 1 ? proof_len : 0);
    return ret == 1;
}

bool MakeExplicitValueProofFromCommitments(std::vector<unsigned char>& proof, const uint256& value_blinding_factor, CAmount amount,
                                           const std::vector<unsigned char>& value_commitment,
                                           const std::vector<unsigned char>& asset_commitment)
{
    // The parsers take a bare pointer and read 33 bytes, so the lengths must be checked first.
    // Returning here or on a failed parse leaves proof as it was.
    if (value_commitment.size() != 33 || asset_commitment.size() != 33) return false;
    secp256k1_pedersen_commitment commit;
    secp256k1_generator gen;
    if (secp256k1_pedersen_commitment_parse(secp256k1_blind_context, &commit, value_commitment.data()) != 1) return false;
    if (secp256k1_generator_parse(secp256k1_blind_context, &gen, asset_commitment.data()) != 1) return false;
    return MakeExplicitValueProof(proof, value_blinding_factor, amount, commit, gen);
}

bool MakeAssetSurjectionProof(std::vector<unsigned char>& proof, const std::vector<secp256k1_fixed_asset_tag>& tags,
                              const std::vector<secp256k1_generator>& gens, const std::vector<uint256>& tag_blinders,
                              const uint256& asset_blinding_factor, const secp256k1_generator& output_gen, const CAsset& asset,
                              size_t max_inputs)
{
    return GenerateSurjectionProof(proof, tags, gens, tag_blinders, asset_blinding_factor, output_gen, asset, max_inputs);
}

// A surjection proof shows that the output re-blinds one of its candidates. With the plain
// generator of asset as the sole candidate, it pins the commitment to that asset.
bool MakeExplicitAssetProof(std::vector<unsigned char>& proof, const CAsset& asset, const std::vector<unsigned char>& asset_commitment,
                            const uint256& asset_blinding_factor)
{
    if (asset_commitment.size() != 33) return false;
    secp256k1_generator output_gen;
    if (secp256k1_generator_parse(secp256k1_blind_context, &output_gen, asset_commitment.data()) != 1) return false;
    secp256k1_generator input_gen;
    if (secp256k1_generator_generate(secp256k1_blind_context, &input_gen, asset.begin()) != 1) return false;

    secp256k1_fixed_asset_tag tag;
    std::memcpy(tag.data, asset.begin(), 32);
    // One candidate and a fixed seed: the proof depends on its inputs only.
    const unsigned char seed[32] = {0};
    secp256k1_surjectionproof sjp;
    // Starts at 1 so that the assertion below can tell that the library really wrote index 0, the
    // one candidate's position.
    size_t input_index = 1;
    const int init = secp256k1_surjectionproof_initialize(secp256k1_blind_context, &sjp, &input_index, &tag, 1, 1, &tag, 1, seed);
    KORVANE_CRYPTO_ASSERT(init != 0 && input_index == 0);
    // The candidate generator is unblinded, so its blinding factor is zero.
    const unsigned char zero[32] = {0};
    if (secp256k1_surjectionproof_generate(secp256k1_blind_context, &sjp, &input_gen, 1, &output_gen, 0, zero,
                                           asset_blinding_factor.begin()) != 1) {
        return false;
    }
    // Catches a factor that does not open asset_commitment to asset, since generating alone does
    // not show that the result verifies.
    if (secp256k1_surjectionproof_verify(secp256k1_blind_context, &sjp, &input_gen, 1, &output_gen) != 1) return false;
    size_t output_len = secp256k1_surjectionproof_serialized_size(secp256k1_blind_context, &sjp);
    std::vector<unsigned char> bytes(output_len);
    const int ret = secp256k1_surjectionproof_serialize(secp256k1_blind_context, bytes.data(), &output_len, &sjp);
    KORVANE_CRYPTO_ASSERT(ret == 1 && output_len == bytes.size());
    // Assigned last, so proof keeps its old contents on every false return.
    proof = std::move(bytes);
    return true;
}

bool VerifyExplicitValueProof(CAmount amount, const std::vector<unsigned char>& value_commitment, const std::vector<unsigned char>& proof,
                              const std::vector<unsigned char>& asset_commitment)
{
    if (proof.empty()) return false;
    // Prefixes 0x08 and 0x09 mark a value commitment, 0x0a and 0x0b a blinded asset generator;
    // other forms are refused.
    if (value_commitment.size() != 33 || (value_commitment[0] != 0x08 && value_commitment[0] != 0x09)) return false;
    if (asset_commitment.size() != 33 || (asset_commitment[0] != 0x0a && asset_commitment[0] != 0x0b)) return false;
    secp256k1_pedersen_commitment commit;
    secp256k1_generator gen;
    if (secp256k1_pedersen_commitment_parse(secp256k1_blind_context, &commit, value_commitment.data()) != 1) return false;
    if (secp256k1_generator_parse(secp256k1_blind_context, &gen, asset_commitment.data()) != 1) return false;
    uint64_t min_value = 0, max_value = 0;
    // No script is passed because MakeExplicitValueProof commits to none; a proof bound to a
    // script fails here.
    if (secp256k1_rangeproof_verify(secp256k1_blind_context, &min_value, &max_value, &commit, proof.data(), proof.size(), nullptr, 0,
                                    &gen) != 1) {
        return false;
    }
    // A valid range proof alone shows just that the value lies in a range. For amount 5000, a
    // range of 1 to 65536 is refused although it contains 5000; 5000 to 5000 passes.
    return min_value == max_value && min_value == uint64_t(amount);
}

// Rebuilds the sole candidate from asset, so a proof made for another asset or over several
// candidates does not verify.
bool VerifyExplicitAssetProof(const CAsset& asset, const std::vector<unsigned char>& proof, const std::vector<unsigned char>& asset_commitment)
{
    if (asset_commitment.size() != 33 || proof.empty()) return false;
    secp256k1_surjectionproof sjp;
    if (secp256k1_surjectionproof_parse(secp256k1_blind_context, &sjp, proof.data(), proof.size()) != 1) return false;
    secp256k1_generator output_gen, input_gen;
    if (secp256k1_generator_parse(secp256k1_blind_context, &output_gen, asset_commitment.data()) != 1) return false;
    if (secp256k1_generator_generate(secp256k1_blind_context, &input_gen, asset.begin()) != 1) return false;
    return secp256k1_surjectionproof_verify(secp256k1_blind_context, &sjp, &input_gen, 1, &output_gen) == 1;
}

// An unblinded output has nothing to prove, and a partly blinded one is refused before its
// commitments are used. An explicit amount or asset beside the commitments is optional, but once
// present it needs its own proof. The value is checked before the asset, so its status wins when
// both are bad.
ProofCheckStatus CheckOutputBlindProofs(const PSBTOutput& output)
{
    if (!output.IsBlinded()) return ProofCheckStatus::OK;
    if (!output.IsFullyBlinded()) return ProofCheckStatus::BLINDING_MISMATCH;
    if (output.amount) {
        if (output.m_blind_value_proof.empty()) return ProofCheckStatus::MISSING_VALUE_PROOF;
        if (!VerifyExplicitValueProof(*output.amount, output.m_value_commitment.vchCommitment, output.m_blind_value_proof,
                                      output.m_asset_commitment.vchCommitment)) {
            return ProofCheckStatus::INVALID_VALUE_PROOF;
        }
    }
    if (!output.m_asset.IsNull()) {
        if (output.m_blind_asset_proof.empty()) return ProofCheckStatus::MISSING_ASSET_PROOF;
        if (!VerifyExplicitAssetProof(CAsset(output.m_asset), output.m_blind_asset_proof, output.m_asset_commitment.vchCommitment)) {
            return ProofCheckStatus::INVALID_ASSET_PROOF;
        }
    }
    return ProofCheckStatus::OK;
}

namespace {

/** The output an input spends, as the input describes it: the full previous
 *  transaction at the spent index, else the witness copy, else the peg-in
 *  output its value and claim script rebuild. */
std::optional<CTxOut> SpentOutputOf(const PSBTInput& input)
{
    if (input.non_witness_utxo) {
        // A full transaction takes precedence: a missing or out-of-range index ends the search
        // instead of falling back to the witness copy. With two outputs, indexes 0 and 1 are
        // accepted and 2 is not.
        if (!input.prev_out || *input.prev_out >= input.non_witness_utxo->vout.size()) return std::nullopt;
        return input.non_witness_utxo->vout[*input.prev_out];
    }
    if (!input.witness_utxo.IsNull()) return input.witness_utxo;
    // Both fields of the rebuilt output are explicit, so neither counts as a commitment in
    // CheckInputBlindProofs.
    if (input.m_peg_in_value && !input.m_peg_in_claim_script.empty()) {
        CBlindableAsset asset;
        asset.SetToAsset(Params().GetConsensus().pegged_asset);
        CBlindableValue value;
        value.SetToAmount(*input.m_peg_in_value);
        return CTxOut(asset, value, input.m_peg_in_claim_script);
    }
    return std::nullopt;
}

} // namespace

// Compares the input's explicit claims with the commitments of the output it spends. OK is also
// returned when that output cannot be determined, so it does not by itself mean that a claim was
// proven.
ProofCheckStatus CheckInputBlindProofs(const PSBTInput& input)
{
    const std::optional<CTxOut> spent = SpentOutputOf(input);
    if (!spent) return ProofCheckStatus::OK;
    if (input.m_explicit_value) {
        if (input.m_value_proof.empty()) return ProofCheckStatus::MISSING_VALUE_PROOF;
        // An explicit value proof speaks about a commitment, so a claim over an already explicit
        // amount is a mismatch. A missing proof is reported ahead of this.
        if (!spent->nValue.IsCommitment()) return ProofCheckStatus::BLINDING_MISMATCH;
        // The asset commitment goes in too, because the value commitment was made under that
        // generator.
        if (!VerifyExplicitValueProof(*input.m_explicit_value, spent->nValue.vchCommitment, input.m_value_proof,
                                      spent->nAsset.vchCommitment)) {
            return ProofCheckStatus::INVALID_VALUE_PROOF;
        }
    }
    if (!input.m_explicit_asset.IsNull()) {
        if (input.m_asset_proof.empty()) return ProofCheckStatus::MISSING_ASSET_PROOF;
        if (!spent->nAsset.IsCommitment()) return ProofCheckStatus::BLINDING_MISMATCH;
        if (!VerifyExplicitAssetProof(CAsset(input.m_explicit_asset), input.m_asset_proof, spent->nAsset.vchCommitment)) {
            return ProofCheckStatus::INVALID_ASSET_PROOF;
        }
    }
    return ProofCheckStatus::OK;
}
