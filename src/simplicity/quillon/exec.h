// The one door through which the script engine runs a Simplicity program
// committed in a taproot leaf of this chain: decode, check the commitment
// root against the leaf, infer types, read the witness, check identity (and
// on request annotated) roots, bound the cost, then run the Bit Machine with
// one ExecEnv handed to every jet. The checks run in that fixed order and
// the first failure's code is the verdict.
#ifndef KORVANE_SIMPLICITY_QUILLON_EXEC_H
#define KORVANE_SIMPLICITY_QUILLON_EXEC_H

#include <simplicity/quillon/env.h>
#include <simplicity/sha256.h>

#include <cstddef>
#include <cstdint>

/** What every jet of one run sees. References only: the records belong to
 *  the caller and outlive the run. */
struct ExecEnv {
    const SimplicityTx* tx;
    const TapEnv* taproot;
    Sha256Midstate genesisHash;
    Sha256Midstate sigAllHash;
    uint32_t ix;
};

/** The whole-spend digest: SHA-256 of genesis ‖ genesis ‖ txHash ‖
 *  tapEnvHash ‖ ix (4 bytes big-endian). */
Sha256Midstate computeSigAllHash(const Sha256Midstate* genesisHash, const SimplicityTx* tx, const TapEnv* taproot, uint32_t ix);

/** Runs one program. *error receives 0 (valid) or a result code; the result
 *  is true when a verdict was reached (every even code) and false for -1
 *  (memory exhausted). rootImr, when given, receives the root's identity
 *  root; expectedAmr, when given, must equal the root's annotated root.
 *  Null error, tx, taproot or genesisBlockHash, minCost outside
 *  [0, budget], or a null byte string of non-zero length stop the process. */
[[nodiscard]] bool simplicity_quillon_execSimplicity(int32_t* error, unsigned char* rootImr, const SimplicityTx* tx, uint32_t ix,
                                                     const TapEnv* taproot, const unsigned char* genesisBlockHash, int64_t minCost,
                                                     int64_t budget, const unsigned char* expectedAmr, const unsigned char* program,
                                                     size_t program_len, const unsigned char* witness, size_t witness_len);

#endif // KORVANE_SIMPLICITY_QUILLON_EXEC_H
