// This chain's environments of a Simplicity run: the read-only transaction
// record built once per transaction from the script engine's description
// (script/simplicity_seam.h), with every value the introspection jets read
// in word form and every transaction-wide hash precomputed; and the taproot
// record built per spend from the leaf's control block and commitment root.
//
// Both are single allocations, immutable after the build and safe to read
// from many threads at once; neither keeps a pointer into the caller's bytes.
#ifndef KORVANE_SIMPLICITY_QUILLON_ENV_H
#define KORVANE_SIMPLICITY_QUILLON_ENV_H

#include <script/simplicity_seam.h>
#include <simplicity/quillon/ops.h>
#include <simplicity/sha256.h>

#include <cstdint>

enum IssuanceType : uint32_t {
    NO_ISSUANCE = 0,
    NEW_ISSUANCE = 1,
    REISSUANCE = 2,
};

struct SimplicityTxInput {
    Sha256Midstate annexHash;
    Sha256Midstate peginGenesisHash;
    Sha256Midstate scriptSigHash;
    Sha256Midstate prevTxid;
    uint32_t prevIx;
    Sha256Midstate spentScriptHash;
    ConfidentialValue spentAsset;
    ConfidentialAmount spentAmount;
    uint32_t sequence;
    Sha256Midstate issuanceNonceOrContract;
    ConfidentialAmount issuanceTokenAmount;
    Sha256Midstate issuanceEntropy;
    Sha256Midstate issuanceAssetRangeProofHash;
    Sha256Midstate issuanceTokenRangeProofHash;
    Sha256Midstate issuanceAssetId;
    Sha256Midstate issuanceTokenId;
    ConfidentialAmount issuanceAssetAmount;
    IssuanceType issuanceType;
    bool hasAnnex;
    bool isPegin;
};

/** One push of a null-data script: the hash of its bytes (kinds 0 to 3) and
 *  its kind (0 direct, 1 to 3 with a 1-, 2- or 4-byte length, 4 to 21 the
 *  data-less opcodes 0x4f to 0x60 as opcode - 75). */
struct NullDatum {
    Sha256Midstate hash;
    uint32_t kind;
};

struct SimplicityTxOutput {
    /** First, so that the first 32 bytes of the record are its asset value:
     *  the fee outputs are sorted and searched by them. */
    ConfidentialValue asset;
    Sha256Midstate surjectionProofHash;
    Sha256Midstate rangeProofHash;
    ConfidentialAmount amount;
    ConfidentialValue nonce;
    Sha256Midstate scriptHash;
    uint64_t assetFee;
    const NullDatum* nullData;
    uint32_t nullDataCount;
    bool isNullData;
    bool emptyScript;
};

struct SimplicityTx {
    const SimplicityTxInput* inputs;
    const SimplicityTxOutput* outputs;
    const SimplicityTxOutput* const* feeOutputs;
    Sha256Midstate outputAmountsHash;
    Sha256Midstate outputNoncesHash;
    Sha256Midstate outputScriptsHash;
    Sha256Midstate outputRangeProofsHash;
    Sha256Midstate outputSurjectionProofsHash;
    Sha256Midstate outputsHash;
    Sha256Midstate inputOutpointsHash;
    Sha256Midstate inputAmountsHash;
    Sha256Midstate inputScriptsHash;
    Sha256Midstate inputUtxosHash;
    Sha256Midstate inputSequencesHash;
    Sha256Midstate inputAnnexesHash;
    Sha256Midstate inputScriptSigsHash;
    Sha256Midstate inputsHash;
    Sha256Midstate issuanceAssetAmountsHash;
    Sha256Midstate issuanceTokenAmountsHash;
    Sha256Midstate issuanceRangeProofsHash;
    Sha256Midstate issuanceBlindingEntropyHash;
    Sha256Midstate issuancesHash;
    Sha256Midstate txHash;
    Sha256Midstate txid;
    uint32_t numInputs;
    uint32_t numOutputs;
    uint32_t numFees;
    uint32_t version;
    uint32_t lockTime;
    uint16_t lockDistance;
    uint16_t lockDuration;
    bool isFinal;
};

struct TapEnv {
    /** pathLen hashes stored right after the record, or null. */
    const Sha256Midstate* path;
    Sha256Midstate tapleafHash;
    Sha256Midstate tappathHash;
    Sha256Midstate tapEnvHash;
    Sha256Midstate internalKey;
    Sha256Midstate scriptCmr;
    uint8_t pathLen;
    uint8_t leafVersion;
};

/** The longest Merkle path of a taproot leaf. */
inline constexpr uint8_t TAPROOT_PATH_LEN_MAX = 128;

/** The record of raw's transaction, or null for no description, a size that
 *  overflows, or memory exhausted. Release with freeSimplicityTx. */
SimplicityTx* buildSimplicityTx(const RawTx* raw);
void freeSimplicityTx(SimplicityTx* tx);

/** The record of raw's leaf, or null for no description, a path above 128
 *  hashes, or memory exhausted. raw->controlBlock must hold 33 + 32 *
 *  pathLen bytes. Release with freeTapEnv. */
TapEnv* buildTapEnv(const RawTapEnv* raw);
void freeTapEnv(TapEnv* env);

/** The "TapLeaf/quillon" hash of a leaf of that version whose script is cmr. */
Sha256Midstate computeTapleafHash(uint8_t leafVersion, const Sha256Midstate* cmr);
/** The "TapBranch/quillon" hash of two children, in either order. */
Sha256Midstate computeTapbranchHash(const Sha256Midstate* a, const Sha256Midstate* b);

#endif // KORVANE_SIMPLICITY_QUILLON_ENV_H
