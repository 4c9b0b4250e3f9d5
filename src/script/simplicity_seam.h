// The one place where the script engine meets the Simplicity interpreter.
//
// The engine describes a spending transaction to the interpreter through the
// raw records below (plain pointers into the transaction's stored encodings,
// read only while the interpreter builds its own copy) and runs a program
// through a table of entry points. The interpreter installs its table once at
// start-up, before any script-check thread runs; while no table is installed
// no transaction environment is built and every Simplicity spend fails as one
// whose data is missing.
//
// The records' layouts and field order are what the interpreter reads; change
// them only together with it.
#ifndef KORVANE_SCRIPT_SIMPLICITY_SEAM_H
#define KORVANE_SCRIPT_SIMPLICITY_SEAM_H

#include <atomic>
#include <cstddef>
#include <cstdint>

/** The interpreter's read-only record of one transaction (opaque here). */
struct SimplicityTx;
/** The interpreter's read-only record of one taproot leaf (opaque here). */
struct TapEnv;

/** A byte range: a pointer to its first byte (null when empty) and a length. */
struct RawBuffer {
    const unsigned char* buf{nullptr};
    uint32_t len{0};
};

/** One input. Confidential fields point at their stored encoding (prefix byte
 *  first) and are null when empty. */
struct RawTxInput {
    /** The annex without its leading 0x50 byte, or null when the input has none. */
    const RawBuffer* annex{nullptr};
    const unsigned char* prevTxid{nullptr}; // 32 bytes
    /** The parent chain's genesis hash of a peg-in (32 bytes), else null. */
    const unsigned char* pegin{nullptr};
    const unsigned char* blindingNonce{nullptr}; // 32 bytes, always given
    const unsigned char* assetEntropy{nullptr};  // 32 bytes, always given
    const unsigned char* amount{nullptr};
    const unsigned char* inflationKeys{nullptr};
    RawBuffer amountRangeProof;
    RawBuffer inflationKeysRangeProof;
    /** The output this input spends. */
    const unsigned char* asset{nullptr};
    const unsigned char* value{nullptr};
    RawBuffer scriptPubKey;
    /** Always the empty range: the interpreter commits to no script sig. */
    RawBuffer scriptSig;
    uint32_t prevIx{0};
    uint32_t sequence{0};
};

/** One output; confidential fields as for inputs. */
struct RawTxOutput {
    const unsigned char* asset{nullptr};
    const unsigned char* value{nullptr};
    const unsigned char* nonce{nullptr};
    RawBuffer scriptPubKey;
    RawBuffer surjectionProof;
    RawBuffer rangeProof;
};

struct RawTx {
    const unsigned char* txid{nullptr}; // 32 bytes, the id as stored
    const RawTxInput* inputs{nullptr};
    const RawTxOutput* outputs{nullptr};
    uint32_t numInputs{0};
    uint32_t numOutputs{0};
    uint32_t version{0};
    uint32_t lockTime{0};
};

/** A taproot leaf holding a Simplicity program: its control block
 *  (33 + 32 * pathLen bytes), the 32-byte commitment root and the number of
 *  path nodes. */
struct RawTapEnv {
    const unsigned char* controlBlock{nullptr};
    const unsigned char* scriptCmr{nullptr};
    uint8_t pathLen{0};
};

/** The interpreter's entry points. A table must live for the whole process:
 *  every transaction environment keeps a pointer to the table that built it. */
struct SimplicityEngine {
    /** A new transaction environment, or null when none can be built. */
    SimplicityTx* (*buildSimplicityTx)(const RawTx* raw);
    void (*freeSimplicityTx)(SimplicityTx* tx);
    /** A new tap environment, or null (path too long, memory exhausted). */
    TapEnv* (*buildTapEnv)(const RawTapEnv* raw);
    void (*freeTapEnv)(TapEnv* env);
    /** Runs one program; *error receives 0 or a negative result code. False
     *  when no verdict was reached (an internal failure of the interpreter). */
    bool (*simplicity_quillon_execSimplicity)(int32_t* error, unsigned char* imr_out, const SimplicityTx* tx, uint32_t ix, const TapEnv* taproot,
                           const unsigned char* genesis_hash, int64_t min_cost, int64_t budget, const unsigned char* amr,
                           const unsigned char* program, size_t program_len, const unsigned char* witness, size_t witness_len);
};

namespace simplicity_seam_detail {
inline std::atomic<const SimplicityEngine*> g_engine{nullptr};
} // namespace simplicity_seam_detail

/** Installs the interpreter's table (null removes it). Start-up only. */
inline void InstallSimplicityEngine(const SimplicityEngine* engine)
{
    simplicity_seam_detail::g_engine.store(engine, std::memory_order_release);
}

/** The installed table, or null. */
inline const SimplicityEngine* GetSimplicityEngine()
{
    return simplicity_seam_detail::g_engine.load(std::memory_order_acquire);
}

/** Releases a transaction environment through the table that built it. */
struct SimplicityTxDeleter {
    const SimplicityEngine* engine{nullptr};
    void operator()(SimplicityTx* tx) const
    {
        if (tx && engine) engine->freeSimplicityTx(tx);
    }
};

#endif // KORVANE_SCRIPT_SIMPLICITY_SEAM_H
