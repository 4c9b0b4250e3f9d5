// Blinding pieces of partially signed transactions: the makers of an output's
// nonce, range proof and surjection proof, the two explicit proofs that tie a
// commitment to the amount or asset a PSBT still shows, their verifiers, and
// the checks that say whether a PSBT input's or output's explicit data is
// backed by valid proofs.
//
// Asset and value commitments come from blind.h (one maker for the whole
// node). Everything here is stateless over the shared blinding context; the
// makers report failure as false, the verifiers and checks never fail on
// malformed input (false or a status).
#ifndef KORVANE_BLINDPSBT_H
#define KORVANE_BLINDPSBT_H

#include <blind.h>
#include <psbt.h>

#include <cstddef>
#include <vector>

/** What the proof checks of a PSBT input or output found. */
enum class ProofCheckStatus {
    OK = 0,
    BLINDING_MISMATCH = 1,
    MISSING_VALUE_PROOF = 2,
    MISSING_ASSET_PROOF = 3,
    INVALID_VALUE_PROOF = 4,
    INVALID_ASSET_PROOF = 5,
};

/** nonce: the rewind nonce shared with blinding_pubkey through a fresh
 *  ephemeral key, whose compressed public key goes to ephemeral_pubkey. The
 *  ephemeral secret is wiped. blinding_pubkey must be fully valid. */
void MakeBlindingNonce(uint256& nonce, CPubKey& ephemeral_pubkey, const CPubKey& blinding_pubkey);

/** The rewindable range proof of an output (see MakeRangeProof). */
[[nodiscard]] bool MakeValueRangeProof(std::vector<unsigned char>& proof, const uint256& value_blinding_factor, const uint256& nonce,
                                       CAmount amount, const CScript& script, const secp256k1_pedersen_commitment& commit,
                                       const secp256k1_generator& gen, const CAsset& asset, const uint256& asset_blinding_factor);

/** An exact-value range proof: shows commit holds amount and nothing else. */
[[nodiscard]] bool MakeExplicitValueProof(std::vector<unsigned char>& proof, const uint256& value_blinding_factor, CAmount amount,
                                          const secp256k1_pedersen_commitment& commit, const secp256k1_generator& gen);

/** As MakeExplicitValueProof from the 33-byte wire forms; false when either
 *  does not parse (they may come from a partially signed transaction). */
[[nodiscard]] bool MakeExplicitValueProofFromCommitments(std::vector<unsigned char>& proof, const uint256& value_blinding_factor,
                                                         CAmount amount, const std::vector<unsigned char>& value_commitment,
                                                         const std::vector<unsigned char>& asset_commitment);

/** A surjection proof over at most max_inputs of the input tags (see
 *  GenerateSurjectionProof; false, proof untouched, when none can be made). */
[[nodiscard]] bool MakeAssetSurjectionProof(std::vector<unsigned char>& proof, const std::vector<secp256k1_fixed_asset_tag>& tags,
                                            const std::vector<secp256k1_generator>& gens, const std::vector<uint256>& tag_blinders,
                                            const uint256& asset_blinding_factor, const secp256k1_generator& output_gen,
                                            const CAsset& asset, size_t max_inputs);

/** A deterministic one-input surjection proof that asset_commitment blinds
 *  asset with asset_blinding_factor. False when the commitment does not
 *  parse or does not open so. */
[[nodiscard]] bool MakeExplicitAssetProof(std::vector<unsigned char>& proof, const CAsset& asset,
                                          const std::vector<unsigned char>& asset_commitment, const uint256& asset_blinding_factor);

/** True only when proof is an exact-value proof of amount for the value
 *  commitment under the asset commitment (both 33-byte wire forms). */
[[nodiscard]] bool VerifyExplicitValueProof(CAmount amount, const std::vector<unsigned char>& value_commitment,
                                            const std::vector<unsigned char>& proof, const std::vector<unsigned char>& asset_commitment);

/** True only when proof shows asset_commitment blinds asset. */
[[nodiscard]] bool VerifyExplicitAssetProof(const CAsset& asset, const std::vector<unsigned char>& proof,
                                            const std::vector<unsigned char>& asset_commitment);

/** Whether an output's explicit amount and asset are backed by its proofs. */
ProofCheckStatus CheckOutputBlindProofs(const PSBTOutput& output);

/** Whether an input's explicit value and asset are backed by proofs against
 *  the output it spends. */
ProofCheckStatus CheckInputBlindProofs(const PSBTInput& input);

#endif // KORVANE_BLINDPSBT_H
