// Blinding and unblinding of confidential outputs.
//
// The operations on one output: reading back amount, asset and both blinding
// factors from a range proof with the recipient's blinding key, checking that
// a commitment pair opens to given values, making asset and value
// commitments, the per-output nonce, range proofs and surjection proofs; and
// BlindTransaction, which blinds chosen outputs and issuance amounts of an
// unsigned transaction so that the amount rules accept it.
//
// Every operation uses secp256k1_blind_context, one signing and verifying
// curve context made during static start-up and destroyed at exit; it is only
// read afterwards, so any thread may call these functions at once. Blinding
// factors are 32-byte scalars; all-zero means unblinded.
#ifndef KORVANE_BLIND_H
#define KORVANE_BLIND_H

#include <consensus/amount.h>
#include <key.h>
#include <primitives/asset.h>
#include <primitives/confidential.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <secp256k1.h>
#include <secp256k1_generator.h>
#include <secp256k1_commitment.h>
#include <secp256k1_rangeproof.h>
#include <secp256k1_surjectionproof.h>

#include <cstddef>
#include <vector>

/** The blinding context (sign and verify). */
extern secp256k1_context* secp256k1_blind_context;

/** The largest range proof a blinded output may carry, and the side-channel
 *  message inside each one (asset id, then asset blinding factor). */
static constexpr size_t BLIND_RANGEPROOF_MAX_SIZE = 5134;
static constexpr size_t BLIND_MESSAGE_SIZE = 64;

/** At most this many values (outputs plus issuance amounts) per call of
 *  BlindTransaction. */
static constexpr size_t MAX_BLINDED_VALUES = 10000;

/** OP_RETURN first, longer than the script limit, or empty in quillon mode:
 *  such an output may carry a zero amount (its range starts at 0). */
bool IsUnspendableForBlinding(const CScript& script);

/** Rewinds range_proof with blinding_key (through the ECDH nonce of the
 *  ephemeral key in nonce, or the key itself when nonce is empty, which then
 *  commits no script). 1 with amount, value factor, asset and asset factor
 *  written when the output opens under this key; 0 otherwise, the outputs
 *  then carry no meaning. Any bytes are accepted as input. */
[[nodiscard]] int UnblindConfidentialPair(const CKey& blinding_key, const CBlindableValue& conf_value, const CBlindableAsset& conf_asset,
                                          const CConfidentialNonce& nonce_commitment, const CScript& committed_script,
                                          const std::vector<unsigned char>& range_proof, CAmount& amount_out,
                                          uint256& blinding_factor_out, CAsset& asset_out, uint256& asset_blinding_factor_out);

/** True when the value and asset commit to amount and asset under the two
 *  factors (an explicit asset must be asset itself; the value must be a
 *  commitment and amount in the money range). */
[[nodiscard]] bool VerifyCommitmentOpening(const CBlindableValue& conf_value, const CBlindableAsset& conf_asset, CAmount amount,
                                           const CAsset& asset, const uint256& value_blinding_factor,
                                           const uint256& asset_blinding_factor);

/** Upper bound of the range proof length for amount (negative counts as 0)
 *  under the -ct_bits option. */
size_t EstimateRangeProofSize(CAmount amount);

/** conf_asset and gen become the generator of asset blinded by the factor
 *  (the plain generator of the id for a zero factor). The factor must be a
 *  valid scalar (asserted). */
void MakeAssetCommitment(CBlindableAsset& conf_asset, secp256k1_generator& gen, const CAsset& asset, const uint256& asset_blinding_factor);

/** conf_value and commit become the commitment of amount under gen with the
 *  value factor (asserted to succeed: a valid scalar is required). */
void MakeValueCommitment(CBlindableValue& conf_value, secp256k1_pedersen_commitment& commit, const uint256& value_blinding_factor,
                         const secp256k1_generator& gen, CAmount amount);

/** Sets out's nonce to a fresh ephemeral public key and returns the rewind
 *  nonce shared with recipient (SHA-256 of their ECDH secret). recipient must
 *  be fully valid (the caller checks). */
uint256 MakeOutputNonce(CTxOut& out, const CPubKey& recipient);

/** A range proof for commit into proof, rewindable with nonce, carrying asset
 *  and asset_blinding_factor as message and bound to script's bytes. Exponent
 *  and bit count come from -ct_exponent and -ct_bits; the minimum value is 0
 *  for an unspendable script, else 1. False (proof empty) when the library
 *  cannot make it, e.g. a zero amount on a spendable script. */
[[nodiscard]] bool MakeRangeProof(std::vector<unsigned char>& proof, const uint256& value_blinding_factor, const uint256& nonce,
                                  CAmount amount, const CScript& script, const secp256k1_pedersen_commitment& commit,
                                  const secp256k1_generator& gen, const CAsset& asset, const uint256& asset_blinding_factor);

/** A surjection proof into proof showing output_gen (asset blinded by
 *  asset_blinding_factor) re-blinds one of the candidates (tags, generators,
 *  their factors; parallel lists of 1..256 entries), hiding the real one
 *  among min(max_inputs, candidates) of them. False, proof untouched,
 *  when no candidate carries the output's asset or the candidate with its tag
 *  does not open to it (a caller's generator that is not that tag's). */
[[nodiscard]] bool GenerateSurjectionProof(std::vector<unsigned char>& proof, const std::vector<secp256k1_fixed_asset_tag>& tags,
                                           const std::vector<secp256k1_generator>& gens, const std::vector<uint256>& tag_blinders,
                                           const uint256& asset_blinding_factor, const secp256k1_generator& output_gen,
                                           const CAsset& asset, size_t max_inputs = 3);

/** Appends per output: the public key in its nonce when the value is explicit
 *  and the key fully valid (else an invalid key), and two zero factors. The
 *  key list must start empty (asserted to end with one entry per output). */
void CollectBlindingPubkeys(const CTransaction& tx, std::vector<uint256>& value_blinding_factors,
                            std::vector<uint256>& asset_blinding_factors, std::vector<CPubKey>& output_pubkeys);

/** Blinds tx in place: each output with a valid key in output_pubkeys and
 *  each issuance (token) amount with a valid key gets a commitment and a
 *  range proof, each blinded output a surjection proof over the inputs'
 *  assets (the issued ones and the extra auxiliary generators), and the last
 *  value factor balances the commitments. The four input lists have one entry
 *  per input; auxiliary_generators, when given, at least one per input
 *  (entry i stands for an input with an unknown asset). Returns the number of
 *  values blinded (the last one is left explicit when nothing else would hide
 *  it); -1 when blinding is impossible. On -1 before any change (bad keys on
 *  issuances, too many values, marked outputs or inputs that cannot be
 *  blinded) tx and the factor lists are untouched; on -1 later (a proof that
 *  cannot be made, a failed balance) they are partly changed and the caller
 *  discards them. */
[[nodiscard]] int BlindTransaction(const std::vector<uint256>& input_value_blinding_factors,
                                   const std::vector<uint256>& input_asset_blinding_factors, const std::vector<CAsset>& input_assets,
                                   const std::vector<CAmount>& input_amounts, std::vector<uint256>& output_value_blinding_factors,
                                   std::vector<uint256>& output_asset_blinding_factors, const std::vector<CPubKey>& output_pubkeys,
                                   const std::vector<CKey>& issuance_blinding_privkey, const std::vector<CKey>& token_blinding_privkey,
                                   CMutableTransaction& tx,
                                   const std::vector<std::vector<unsigned char>>* auxiliary_generators = nullptr);

#endif // KORVANE_BLIND_H
