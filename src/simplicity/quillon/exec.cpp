/*
 * Takes a program from raw bytes to a result code, and builds the digest that jets later copy out
 * as the hash of the whole spend. The entry point asserts its arguments, turns byte hashes into
 * word form and calls Run, where each step returns its code at once on failure. Later steps use
 * what earlier ones produced: types need the decoded nodes, the witness needs the types, and
 * evaluation needs all three. The node and type arrays hang from two pointers in the entry point,
 * so every return from Run leads to the same two frees.
 */
#include <simplicity/quillon/exec.h>

#include <simplicity/alloc.h>
#include <simplicity/bitstream.h>
#include <simplicity/dag.h>
#include <simplicity/errors.h>
#include <simplicity/eval.h>
#include <simplicity/quillon/jets.h>
#include <simplicity/simplicity_assert.h>
#include <simplicity/type_inference.h>

#include <algorithm>
#include <cstring>

Sha256Midstate computeSigAllHash(const Sha256Midstate* genesisHash, const SimplicityTx* tx, const TapEnv* taproot, uint32_t ix)
{
    // Two full blocks and one padded block of the 132-byte message.
    unsigned char block[64];
    // out.s is the running hash state, updated in place by three compressions, so the order of the
    // blocks is part of the digest.
    Sha256Midstate out;
    sha256InitialValue(out.s);
    sha256ToBytes(block, genesisHash);
    sha256ToBytes(block + 32, genesisHash);
    sha256CompressBytes(out.s, block);
    sha256ToBytes(block, &tx->txHash);
    sha256ToBytes(block + 32, &taproot->tapEnvHash);
    sha256CompressBytes(out.s, block);
    // The buffer still holds the previous block here; bytes 5 to 55 must be zero padding.
    std::memset(block, 0, sizeof(block));
    block[0] = (unsigned char)(ix >> 24);
    block[1] = (unsigned char)(ix >> 16);
    block[2] = (unsigned char)(ix >> 8);
    block[3] = (unsigned char)ix;
    // Message byte 132 falls at offset 132 - 128 = 4 of the third block, where SHA-256 puts its
    // end marker.
    block[4] = 0x80;
    const uint64_t bits = 132 * 8;
    // The length goes in big-endian: 1056 is 0x0420, so block[62] becomes 0x04, block[63] 0x20 and
    // the other six bytes 0.
    for (int i = 0; i < 8; ++i) block[56 + i] = (unsigned char)(bits >> (56 - 8 * i));
    sha256CompressBytes(out.s, block);
    return out;
}

namespace {
/** The run after the preconditions; releases nothing it did not take. */
int32_t Run(unsigned char* rootImr, const SimplicityTx* tx, uint32_t ix, const TapEnv* taproot, const Sha256Midstate& genesis,
            int64_t minCost, int64_t budget, const Sha256Midstate* amr, const unsigned char* program, size_t program_len,
            const unsigned char* witness, size_t witness_len, DagNode** dag_out, TypeNode** types_out)
{
    Bitstream stream = initializeBitstream(program, program_len);
    NodeCensus census{};
    const int32_t dag_len = decodeProgramDag(dag_out, &stream, decodeJet, &census);
    if (dag_len <= 0) {
        // A length of 0 must not get past here, because the caller would read it as the code for a
        // valid run.
        SIMPLICITY_ASSERT("simplicity/quillon/exec", dag_len < 0);
        return dag_len;
    }
    DagNode* dag = *dag_out;
    SIMPLICITY_ASSERT("simplicity/quillon/exec", NULL != dag);
    SIMPLICITY_ASSERT("simplicity/quillon/exec", (uint_fast32_t)dag_len <= DAG_LEN_MAX);
    const size_t len = (size_t)dag_len;

    int32_t code = finishBitstream(&stream);
    if (code) return code;

    if (std::memcmp(dag[len - 1].cmr.s, taproot->scriptCmr.s, sizeof(taproot->scriptCmr.s)) != 0) return kCommitmentRootMismatch;

    code = inferTypes(types_out, dag, len, &census, buildPrimitiveTypeVars);
    if (code) return code;
    TypeNode* type_dag = *types_out;
    SIMPLICITY_ASSERT("simplicity/quillon/exec", NULL != type_dag);
    if (dag[len - 1].sourceType != 0 || dag[len - 1].targetType != 0) return kRootNotUnitToUnit;

    Bitstream witness_stream = initializeBitstream(witness, witness_len);
    code = readWitnessValues(dag, type_dag, len, &witness_stream);
    if (code) return code;
    code = finishBitstream(&witness_stream);
    // Both streams end through the same check, so its codes are renamed here to tell a bad witness
    // from a bad program.
    if (code == kTrailingBytes) return kWitnessTrailingBytes;
    if (code == kIllegalPadding) return kWitnessIllegalPadding;
    if (code) return code;

    Sha256Midstate imr;
    code = computeIdentityRoots(&imr, dag, type_dag, len);
    if (code) return code;
    // Written before the remaining checks, so rootImr can be filled even when the final code is a
    // failure.
    if (rootImr) sha256ToBytes(rootImr, &imr);

    if (amr) {
        Sha256Midstate* amrs = static_cast<Sha256Midstate*>(simplicityCalloc(len, sizeof(Sha256Midstate)));
        if (!amrs) return kAllocationFailed;
        computeAnnotatedRoots(amrs, dag, type_dag, len);
        const bool same = std::memcmp(amrs[len - 1].s, amr->s, sizeof(amr->s)) == 0;
        // Freed before the result is acted on, so that the match and the mismatch both release it.
        simplicityFree(amrs);
        if (!same) return kAnnotatedRootMismatch;
    }

    ExecEnv env;
    env.tx = tx;
    env.taproot = taproot;
    env.genesisHash = genesis;
    env.sigAllHash = computeSigAllHash(&genesis, tx, taproot, ix);
    env.ix = ix;

    // Both bounds get the same cap, which keeps run_min <= run_budget: with both above BUDGET_MAX,
    // each becomes BUDGET_MAX.
    const int64_t run_budget = std::min<int64_t>(budget, BUDGET_MAX);
    const int64_t run_min = std::min<int64_t>(minCost, BUDGET_MAX);
    return evalProgram(CHECK_ALL, nullptr, nullptr, dag, type_dag, len, run_min, &run_budget, &env);
}
} // namespace

bool simplicity_quillon_execSimplicity(int32_t* error, unsigned char* rootImr, const SimplicityTx* tx, uint32_t ix, const TapEnv* taproot,
                                       const unsigned char* genesisBlockHash, int64_t minCost, int64_t budget,
                                       const unsigned char* expectedAmr, const unsigned char* program, size_t program_len,
                                       const unsigned char* witness, size_t witness_len)
{
    SIMPLICITY_ASSERT("simplicity/quillon/exec", NULL != error);
    SIMPLICITY_ASSERT("simplicity/quillon/exec", NULL != tx);
    SIMPLICITY_ASSERT("simplicity/quillon/exec", NULL != taproot);
    SIMPLICITY_ASSERT("simplicity/quillon/exec", NULL != genesisBlockHash);
    SIMPLICITY_ASSERT("simplicity/quillon/exec", 0 <= minCost);
    SIMPLICITY_ASSERT("simplicity/quillon/exec", minCost <= budget);
    SIMPLICITY_ASSERT("simplicity/quillon/exec", NULL != program || 0 == program_len);
    SIMPLICITY_ASSERT("simplicity/quillon/exec", NULL != witness || 0 == witness_len);

    Sha256Midstate amr;
    // amr stays unset without an expected root; Run then gets a null pointer and skips that check.
    if (expectedAmr) sha256FromBytes(&amr, expectedAmr);
    Sha256Midstate genesis;
    sha256FromBytes(&genesis, genesisBlockHash);

    // Both start null because the frees below also run when Run stopped before filling them.
    DagNode* dag = nullptr;
    TypeNode* type_dag = nullptr;
    const int32_t code = Run(rootImr, tx, ix, taproot, genesis, minCost, budget, expectedAmr ? &amr : nullptr, program, program_len,
                             witness, witness_len, &dag, &type_dag);
    simplicityFree(type_dag);
    simplicityFree(dag);
    *error = code;
    // The lowest bit decides: 0 and -2 are even and give true, while -1 has every bit set and
    // gives false.
    return (~code) & 1;
}
