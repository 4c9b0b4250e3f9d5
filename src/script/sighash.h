// Signature-hash digests: which bytes of a spending transaction a signature
// commits to, for legacy scripts, version-0 witness programs and taproot.
// In quillon mode the digests also commit to issuances, asset and value
// slots, peg-in marks and, on request, to range and surjection proofs.
//
// The per-transaction precomputed data holds what the digests of all inputs
// share, the outputs the inputs spend and the Simplicity interpreter's
// description of the transaction (through script/simplicity_seam.h). It is
// filled once and then read by any number of threads.
//
// The digest functions read the transaction and the precomputed data and
// change neither; they write only the ScriptExecutionState and
// SighashMidstateCache passed in, which belong to the check of one input.
#ifndef KORVANE_SCRIPT_SIGHASH_H
#define KORVANE_SCRIPT_SIGHASH_H

#include <hash.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/simplicity_seam.h>
#include <script/verify_flags.h>
#include <uint256.h>

#include <array>
#include <concepts>
#include <memory>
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

/** Everything the digests of one transaction share across its inputs, the
 *  outputs its inputs spend and the Simplicity transaction environment.
 *  Initialised once, then only read (by the checkers of all inputs at once).
 *  Movable, not copyable. */
struct PrecomputedSighashData {
    /** Built only when the taproot group is computed, an interpreter is
     *  installed and the transaction can be described to it. */
    std::unique_ptr<SimplicityTx, SimplicityTxDeleter> m_simplicity_tx;

    // Taproot group: single SHA-256 hashes (the first four also feed the
    // version-0 hashes).
    uint256 m_prevouts_single_hash, m_sequences_single_hash, m_outputs_single_hash, m_spent_scripts_single_hash;
    /** 3 x the size without witness data + the size with it. */
    int64_t m_tx_weight{0};
    uint256 m_outpoint_flags_single_hash, m_spent_amounts_single_hash, m_issuances_single_hash, m_output_witnesses_single_hash,
        m_issuance_proofs_single_hash;
    /** SHA-256 of each output's script bytes (no length), in output order. */
    std::vector<uint256> m_output_spk_single_hashes;
    bool m_taproot_ready{false};

    // Version-0 group: double SHA-256 of the data.
    uint256 m_v0_prevouts_hash, m_v0_sequences_hash, m_v0_outputs_hash, m_v0_issuances_hash, m_v0_proofs_hash;
    bool m_v0_ready{false};

    /** The outputs the inputs spend, in input order, when known. */
    std::vector<CTxOut> m_spent_outputs;
    /** SHA-256 of each spent output's script bytes. */
    std::vector<uint256> m_spent_spk_single_hashes;
    bool m_spent_outputs_ready{false};

    uint256 m_genesis_hash;
    /** The "TapSighash/quillon" writer already fed m_genesis_hash twice. */
    HashingWriter m_tapsighash_writer{SER_GETHASH, 0};

    /** Bound to the all-zero genesis hash, nothing computed. */
    PrecomputedSighashData() : PrecomputedSighashData(uint256()) {}
    /** Bound to the chain's genesis hash, nothing computed. */
    explicit PrecomputedSighashData(const uint256& genesis_hash);
    /** Bound to the all-zero genesis hash, initialised without spent outputs. */
    template <typename T>
        requires(std::same_as<T, CTransaction> || std::same_as<T, CMutableTransaction>)
    explicit PrecomputedSighashData(const T& tx) : PrecomputedSighashData(uint256())
    {
        Init(tx, {}, false);
    }
    PrecomputedSighashData(PrecomputedSighashData&&) = default;
    PrecomputedSighashData& operator=(PrecomputedSighashData&&) = default;
    PrecomputedSighashData(const PrecomputedSighashData&) = delete;
    PrecomputedSighashData& operator=(const PrecomputedSighashData&) = delete;

    /** Takes the spent outputs (none, or exactly one per input) and computes
     *  the groups the transaction's witness spends need: taproot for an input
     *  spending a 34-byte script beginning 0x51 (only when the spent outputs
     *  are known), version 0 for any other input with a script witness. With
     *  force both groups are computed. Call once per object. */
    template <typename T>
    void Init(const T& tx, std::vector<CTxOut>&& spent_outputs, bool force = false);
    /** Binds the data to genesis_hash, then initialises it forced. */
    template <typename T>
    void Init(const T& tx, std::vector<CTxOut>&& spent_outputs, const uint256& genesis_hash);
};

/** Saved hashing-writer states of one input check: a preimage hashed up to
 *  its final hash type, by hash-type class (the 0x40 bit, the 0x80 bit and
 *  whether the base type is NONE, SINGLE or any other). */
class SighashMidstateCache
{
    struct Entry {
        bool set{false};
        CScript script_code;
        HashingWriter writer{SER_GETHASH, 0};
    };
    std::array<Entry, 16> m_entries;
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
