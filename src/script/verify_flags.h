// The three small vocabularies that travel with every script evaluation: the
// verification flag word (one bit per rule), the signature version (which
// rule set a script runs under) and the per-spend execution state (what one
// taproot spend learns while it is verified).
#ifndef KORVANE_SCRIPT_VERIFY_FLAGS_H
#define KORVANE_SCRIPT_VERIFY_FLAGS_H

#include <uint256.h>

#include <cstdint>

// Verification flags: one unsigned 32-bit word. Bits not listed switch no rule.
enum : uint32_t {
    SCRIPT_VERIFY_P2SH = 1U << 0,
    SCRIPT_VERIFY_STRICT_ENCODING = 1U << 1,
    SCRIPT_VERIFY_DER_SIGNATURES = 1U << 2,
    SCRIPT_VERIFY_LOW_S_SIGNATURES = 1U << 3,
    SCRIPT_VERIFY_ZERO_MULTISIG_DUMMY = 1U << 4,
    SCRIPT_VERIFY_PUSH_ONLY_SCRIPTSIG = 1U << 5,
    SCRIPT_VERIFY_MINIMAL_PUSHES = 1U << 6,
    SCRIPT_VERIFY_DISCOURAGE_NOPS = 1U << 7,
    SCRIPT_VERIFY_CLEAN_STACK = 1U << 8,
    SCRIPT_VERIFY_ENABLE_CHECKLOCKTIMEVERIFY = 1U << 9,
    SCRIPT_VERIFY_ENABLE_CHECKSEQUENCEVERIFY = 1U << 10,
    SCRIPT_VERIFY_WITNESS = 1U << 11,
    SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_WITNESS_VERSION = 1U << 12,
    SCRIPT_VERIFY_MINIMAL_IF_ARGUMENT = 1U << 13,
    SCRIPT_VERIFY_EMPTY_FAILED_SIGNATURES = 1U << 14,
    SCRIPT_VERIFY_COMPRESSED_WITNESS_KEYS = 1U << 15,
    SCRIPT_VERIFY_FIXED_SCRIPT_CODE = 1U << 16,
    SCRIPT_VERIFY_TAPROOT_RULES = 1U << 17,
    SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_LEAF_VERSION = 1U << 18,
    SCRIPT_VERIFY_DISCOURAGE_SUCCESS_OPCODES = 1U << 19,
    SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_KEY_TYPE = 1U << 20,
    SCRIPT_VERIFY_NO_HASHTYPE_BYTE = 1U << 21,
    SCRIPT_VERIFY_RANGEPROOF_HASHTYPE = 1U << 22,
    SCRIPT_VERIFY_SIMPLICITY_LEAVES = 1U << 23,
    SCRIPT_VERIFY_SIMPLICITY_WEIGHT_X4 = 1U << 24,
    SCRIPT_VERIFY_BARE_WITNESS_V0 = 1U << 26,
    SCRIPT_VERIFY_SIMPLICITY_ANNEX_PADDING = 1U << 27,
};

/** The rule set a script runs under. The evaluator takes BASE, WITNESS_V0 and
 *  TAPSCRIPT; TAPROOT is used for key-path signatures only. The legacy rule
 *  sets are the values up to 1. */
enum class SigVersion { BASE = 0, WITNESS_V0 = 1, TAPROOT = 2, TAPSCRIPT = 3 };

/** Added to the serialized witness size to give a tapscript spend's
 *  signature-check budget (and the Simplicity cost budget). */
static constexpr int64_t VALIDATION_WEIGHT_OFFSET = 50;
/** What each tapscript signature check with a non-empty signature, and each
 *  elliptic-curve check opcode, takes from the budget. */
static constexpr int64_t SIGCHECK_BUDGET_COST = 50;

/** Per-spend execution state (passed as `execdata`). The caller owns it and
 *  creates it empty for each input; the verifier fills the taproot fields
 *  before it runs a leaf; the evaluator, the checkers and the taproot digest
 *  update it in place. */
struct ScriptExecutionState {
    bool m_tapleaf_hash_init{false};
    uint256 m_tapleaf_hash;
    bool m_codeseparator_pos_init{false};
    uint32_t m_codeseparator_pos{0xFFFFFFFF};
    bool m_annex_init{false};
    bool m_annex_present{false};
    uint256 m_annex_hash;
    bool m_validation_weight_left_init{false};
    int64_t m_validation_weight_left{0};
    bool m_output_hash_ready{false};
    uint256 m_output_hash;
    bool m_output_witness_hash_ready{false};
    uint256 m_output_witness_hash;
};

#endif // KORVANE_SCRIPT_VERIFY_FLAGS_H
