// Signature-hash digests: which bytes of a spending transaction a signature
// commits to, for legacy scripts, version-0 witness programs and taproot.
// In quillon mode the digests also commit to issuances, asset and value
// slots, peg-in marks and, on request, to range and surjection proofs.
//
// The functions read the transaction and the precomputed data and change
// neither; they write only the ScriptExecutionState and SighashMidstateCache passed
// in, which belong to the check of one input.
#ifndef KORVANE_SCRIPT_SIGHASH_H
#define KORVANE_SCRIPT_SIGHASH_H

#include <hash.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/verify_flags.h>
#include <uint256.h>

#include <array>
#include <optional>
#include <vector>

enum {
    SIGHASH_ALL = 1,
    SIGHASH_NONE = 2,
    SIGHASH_SINGLE = 3,
    SIGHASH_RANGEPROOF = 0x40,
    SIGHASH_ANYONECANPAY = 0x80,
    SIGHASH_DEFAULT = 0,
    SIGHASH_OUTPUT_MASK = 3,
    SIGHASH_INPUT_MASK = 0x80,
};

/** What a check does when data it needs was not supplied: ABORT stops the
 *  process (a caller's programming error), FAIL makes the check return false. */
enum class MissingDataBehavior : uint32_t { ABORT = 0, FAIL = 1 };

/** Hashes shared by all inputs of one transaction, computed once. */
struct PrecomputedSighashData {
    // Single SHA-256 hashes (taproot, and the base of the version-0 hashes).
    uint256 m_prevouts_single_hash, m_sequences_single_hash, m_outputs_single_hash, m_issuances_single_hash;
    uint256 m_outpoint_flags_single_hash, m_spent_amounts_single_hash, m_spent_scripts_single_hash;
    uint256 m_issuance_rangeproofs_single_hash, m_output_witnesses_single_hash;
    bool m_bip341_taproot_ready{false};
    // Version-0 hashes.
    uint256 hashPrevouts, hashSequence, hashOutputs, hashIssuance, hashRangeproofs;
    bool m_bip143_segwit_ready{false};

    std::vector<CTxOut> m_spent_outputs;
    bool m_spent_outputs_ready{false};

    /** "TapSighash/quillon" tagged writer with the genesis hash written twice. */
    HashingWriter m_tapsighash_hasher{SER_GETHASH, 0};

    PrecomputedSighashData() = default;
    /** Binds the taproot prefix to the chain and fills every hash from tx and
     *  the outputs its inputs spend (empty: the taproot hashes stay unready). */
    template <typename T>
    void Init(const T& tx, std::vector<CTxOut>&& spent_outputs, const uint256& genesis_hash);
};


/** Saved hashing-writer states of one input check, by hash-type class. */
class SighashMidstateCache
{
    struct Entry {
        bool set{false};
        CScript script_code;
        HashingWriter writer{SER_GETHASH, 0};
    };
    std::array<Entry, 12> m_entries;
    static size_t Slot(int hash_type);

public:
    /** True and writer overwritten when the class's entry holds an equal script code. */
    bool Load(int hash_type, const CScript& script_code, HashingWriter& writer) const;
    void Store(int hash_type, const CScript& script_code, const HashingWriter& writer);
};

/** Legacy (any version but WITNESS_V0) and version-0 digests (double SHA-256). */
template <typename T>
uint256 SignatureHash(const CScript& scriptCode, const T& txTo, unsigned int nIn, int32_t nHashType, const CBlindableValue& amount,
                      SigVersion sigversion, unsigned int flags, const PrecomputedSighashData* cache = nullptr,
                      SighashMidstateCache* sighash_cache = nullptr);

/** Taproot digest (single SHA-256 over the tagged prefix); false for missing
 *  data under FAIL, an invalid hash type, or SINGLE beyond the outputs. */
template <typename T>
bool SignatureHashSchnorr(uint256& hash_out, ScriptExecutionState& execdata, const T& tx_to, uint32_t in_pos, uint8_t hash_type,
                          SigVersion sigversion, const PrecomputedSighashData& cache, MissingDataBehavior mdb);

#endif // KORVANE_SCRIPT_SIGHASH_H
