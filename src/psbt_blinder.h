// Blinding of a confidential partially signed transaction by one of its
// blinders.
//
// A blinder holds the amounts, assets and blinding factors of some inputs. It
// blinds the outputs assigned to those inputs (blinder_index): each gets an
// asset and a value commitment, a rewindable range proof, a surjection proof
// over the inputs' assets, the ephemeral key of the rewind nonce, and the two
// explicit proofs that tie the commitments to the amount and asset the PSBT
// still shows. The value factors of all outputs must balance those of all
// inputs: a blinder that does not blind the last output records its net
// scalar (its outputs' sum of amount * asset factor + value factor, minus its
// inputs') in the container's scalar offsets; the blinder of the last output
// absorbs every recorded offset into that output's value factor and empties
// the set.
//
// The container is changed only when the call returns OK; on any other status
// it is exactly as it was. Scalars are 32-byte big-endian numbers modulo the
// curve order, all-zero meaning none. Stateless over the shared blinding
// context: any thread may call, the caller owns the container for the call.
#ifndef KORVANE_PSBT_BLINDER_H
#define KORVANE_PSBT_BLINDER_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <psbt.h>
#include <uint256.h>

#include <cstdint>
#include <map>
#include <string>

/** Result of BlindPartiallySignedTx. */
enum class BlindingStatus {
    OK = 0,
    MISSING_SPENT_OUTPUTS = 1,
    INVALID_ASSET_TAG = 2,
    INVALID_ASSET_COMMITMENT = 3,
    SCALAR_FAILURE = 4,
    INVALID_BLINDER = 5,
    SURJECTION_PROOF_FAILURE = 6,
    NO_OUTPUTS_TO_BLIND = 7,
};

/** The fixed text of a status; a value outside the enumeration is a broken
 *  caller contract (asserted). */
std::string BlindingStatusMessage(BlindingStatus status);

/** What a blinder knows of one input it can open. */
struct BlinderInputData {
    CAmount amount{0};
    CAsset asset;
    uint256 asset_blinding_factor;
    uint256 value_blinding_factor;
};

/** The known inputs of one blinder, by input index. */
using BlinderInputs = std::map<uint32_t, BlinderInputData>;

/** What the blinder chose for one output it blinded: the committed amount and
 *  asset with their two factors. The container keeps none of the factors, so
 *  a wallet that commits the transaction takes them from here to know what it
 *  paid. */
struct BlindedOutputData {
    CAmount amount{0};
    CAsset asset;
    uint256 value_blinding_factor;
    uint256 asset_blinding_factor;

    friend bool operator==(const BlindedOutputData&, const BlindedOutputData&) = default;
};

/** The outputs one call blinded, by output index. */
using BlindedOutputs = std::map<uint32_t, BlindedOutputData>;

/** scalar = amount * asset_factor + value_factor. A zero asset factor or an
 *  amount of at most zero gives the value factor alone. False when the curve
 *  library refuses an operand (not a valid scalar). */
[[nodiscard]] bool ComputeBlindingScalar(uint256& scalar, CAmount amount, const uint256& asset_blinding_factor,
                                         const uint256& value_blinding_factor);

/** accumulator += ComputeBlindingScalar(...); nothing changes when both
 *  factors are zero. False (accumulator then unspecified) on a refused
 *  operand. */
[[nodiscard]] bool AddBlindingScalar(uint256& accumulator, CAmount amount, const uint256& asset_blinding_factor,
                                     const uint256& value_blinding_factor);

/** accumulator -= scalar; a zero scalar changes nothing. False on a refused
 *  operand, and when a non-zero accumulator minus the scalar is zero. */
[[nodiscard]] bool SubtractScalar(uint256& accumulator, const uint256& scalar);

/** Blinds the outputs of psbt whose blinder_index names an input of `inputs`
 *  (see the file comment). OK without change when every output with a
 *  blinding key already carries all its blinding data; NO_OUTPUTS_TO_BLIND
 *  when inputs is not empty but no output was or is blinded. When given,
 *  blinded_outputs receives, on OK only, exactly the outputs this call
 *  blinded (otherwise it is left as it was). */
[[nodiscard]] BlindingStatus BlindPartiallySignedTx(PartiallySignedTx& psbt, const BlinderInputs& inputs,
                                                    BlindedOutputs* blinded_outputs = nullptr);

#endif // KORVANE_PSBT_BLINDER_H
