// The type DAG: frozen Simplicity types shared by all nodes of a program.
// Entry 0 is always ONE; every other entry is a SUM or PRODUCT whose component
// indices are smaller than its own, so an index-order pass sees components
// first. analyseTypes fills the size, skip and root of every entry.
#ifndef KORVANE_SIMPLICITY_TYPE_H
#define KORVANE_SIMPLICITY_TYPE_H

#include <simplicity/sha256.h>

#include <cstddef>
#include <cstdint>

enum TypeName : uint32_t { ONE = 0, SUM = 1, PRODUCT = 2 };

struct TypeNode {
    size_t typeArg[2];
    /** Scratch link for iterative walks over values of this type. */
    size_t back;
    /** The first type a walk over a value of this type really has to visit:
     *  products with a zero-sized side skip to their other side. */
    size_t skip;
    Sha256Midstate tmr;
    /** Bit Machine cells of a value of this type, saturating at 2^32 - 1. */
    uint32_t bitSize;
    TypeName kind;
    /** Every value of this type has one layout of bitSize cells without
     *  padding (each sum inside has equally sized sides), so its compact
     *  witness bits and its frame cells are the same bit string. */
    bool fixedLayout{false};
};

/** Fills bitSize, skip, fixedLayout and tmr of every entry, in index order. */
void analyseTypes(TypeNode* type_dag, size_t len);

/** The type Merkle root of the word of 2^k bits (k = 0 ... 31) at index k + 1,
 *  and TMR(ONE) at index 0. */
const Sha256Midstate* wordTypeRoots();

#endif // KORVANE_SIMPLICITY_TYPE_H
