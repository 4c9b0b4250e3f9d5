// This chain's jets: the table that turns a jet code of the program encoding
// into a ready JET node (implementation, commitment root, primitive source
// and target types, cost), and the primitive types the jets' types are built
// from. Both are generated from jets.txt by gen_jets.py into jet_table.cpp
// and are consensus data; neither keeps state, so both may run on many
// threads at once.
#ifndef KORVANE_SIMPLICITY_QUILLON_JETS_H
#define KORVANE_SIMPLICITY_QUILLON_JETS_H

#include <simplicity/dag.h>
#include <simplicity/type_inference.h>

#include <cstddef>
#include <cstdint>

/** Entries of the primitive type table: 0 ONE, 1 the bit, d = 2 ... 32 the
 *  word of 2^(d-1) bits, then every further type some jet needs. */
inline constexpr size_t PRIMITIVE_TYPE_COUNT = 148;

struct JetInfo {
    const char* name;
    const char* code; // the bit g and the integers, e.g. "0-2-3-5"
    Sha256Midstate cmr;
    size_t sourceIx, targetIx;
    uint32_t cost; // milli-weight units
};

size_t jetCount();
const JetInfo& jetInfo(size_t ix);

/** The implementation of jet ix: every index of the table has one (the
 *  core, curve or introspection family's); none past the table. */
JetFunction jetFunction(size_t ix);

/** Reads a jet code after a node's JET prefix and fills node with the jet's
 *  entry: 0, -2 for an unknown code or an integer of 2^31 or more, -12 when
 *  the stream ends inside the code. */
[[nodiscard]] int32_t decodeJet(DagNode* node, Bitstream* stream);

/** The primitive types as bound variables followed by room for extraVarLen
 *  fresh ones (at most 6 * DAG_LEN_MAX), in one block the caller frees.
 *  Reports 9 (the 256-bit word) and PRIMITIVE_TYPE_COUNT; returns the
 *  bindings made (PRIMITIVE_TYPE_COUNT - 1), or 0 with *out null when the
 *  allocation fails. */
size_t buildPrimitiveTypeVars(TypeVariable** out, size_t* word256Ix, size_t* extraVarStart, size_t extraVarLen);

#endif // KORVANE_SIMPLICITY_QUILLON_JETS_H
