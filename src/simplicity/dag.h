// The expression DAG of a Simplicity program: the node record shared by the
// whole interpreter, the program decoder with its canonical-order and
// hidden-node checks, the witness filler, and the three Merkle roots of
// every node (commitment, identity, annotated).
//
// Every child index is smaller than its parent's; the last node is the root.
// Node arrays and the views they hold point into the caller's program and
// witness bytes, which must outlive them. Nothing here recurses.
#ifndef KORVANE_SIMPLICITY_DAG_H
#define KORVANE_SIMPLICITY_DAG_H

#include <simplicity/bitstream.h>
#include <simplicity/sha256.h>
#include <simplicity/type.h>

#include <cstddef>
#include <cstdint>

struct Frame;
struct ExecEnv;

/** A jet: writes its output to dst from its input in a private copy of the
 *  read frame; false fails the whole evaluation. */
using JetFunction = bool (*)(Frame* dst, Frame src, const ExecEnv* env);

enum Tag : uint32_t {
    COMP = 0,
    CASE = 1,
    ASSERTL = 2,
    ASSERTR = 3,
    PAIR = 4,
    DISCONNECT = 5,
    INJL = 6,
    INJR = 7,
    TAKE = 8,
    DROP = 9,
    IDEN = 10,
    UNIT = 11,
    HIDDEN = 12,
    WITNESS = 13,
    JET = 14,
    WORD = 15,
};

/** The most nodes a program may have. */
inline constexpr size_t DAG_LEN_MAX = 8000000;
/** The most cells a witness value (and the Bit Machine) may use. */
inline constexpr uint32_t CELLS_MAX = 0x500000;

struct DagNode {
    JetFunction jet;
    Sha256Midstate cmr;
    size_t sourceType, targetType;
    union {
        uint32_t child[2];   // COMP ... DROP
        BitString compactValue; // WITNESS (into the witness), WORD (into the program)
        size_t sourceIx;     // JET: index among the primitive types
    };
    /** JET: target type index among the primitive types; WORD: the depth. */
    size_t targetIx;
    uint32_t cost;
    Tag tag;
};

/** Counts of the combinators type inference sizes its variables from. */
struct NodeCensus {
    uint64_t comp, cases, pair, disconnect, injl, injr, take, drop;
};

/** Fills a JET node from its code at the stream's position; 0 or a negative code. */
using JetDecoder = int32_t (*)(DagNode* node, Bitstream* stream);

/** Decodes a program into *dag (caller frees with simplicityFree; null on
 *  failure). Returns the node count (1 ... DAG_LEN_MAX) or a negative code. */
[[nodiscard]] int32_t decodeProgramDag(DagNode** dag, Bitstream* stream, JetDecoder decodeJet, NodeCensus* census);

/** 0 when the nodes are in the one canonical post order and all reachable from the root, else -4. */
[[nodiscard]] int32_t checkCanonicalOrder(DagNode* dag, size_t len);

/** Sets every WITNESS node's value from the witness stream: 0, -24 or -36. */
[[nodiscard]] int32_t readWitnessValues(DagNode* dag, TypeNode* type_dag, size_t len, Bitstream* witness);

/** Sets cmr of node i (not HIDDEN, JET or WORD) from its tag and children. */
void computeCommitmentRoot(DagNode* dag, size_t i);

/** The commitment root of a WORD node holding the 2^n bits of value (n < 32). */
Sha256Midstate computeWordCommitmentRoot(const BitString* value, size_t n);

/** Identity roots of all nodes; the root's into *imr when given. 0, -1 or -30 (two equal). */
[[nodiscard]] int32_t computeIdentityRoots(Sha256Midstate* imr, const DagNode* dag, const TypeNode* type_dag, size_t len);

/** One annotated root per node into amr[0, len). */
void computeAnnotatedRoots(Sha256Midstate* amr, const DagNode* dag, const TypeNode* type_dag, size_t len);

#endif // KORVANE_SIMPLICITY_DAG_H
