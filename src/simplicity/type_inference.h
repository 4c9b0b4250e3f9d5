// Type inference: the most general types of all nodes of a decoded program,
// by unification with the occurs check, with every variable left free frozen
// to the unit type. The result is a type DAG (type.h) indexed by every node's
// sourceType and targetType, analysed by analyseTypes.
//
// Union-find with path halving and union by rank; pending equations are kept
// in the discarded bindings' storage and freezing keeps its way back in the
// variables, so nothing recurses however deep the types are.
#ifndef KORVANE_SIMPLICITY_TYPE_INFERENCE_H
#define KORVANE_SIMPLICITY_TYPE_INFERENCE_H

#include <simplicity/dag.h>
#include <simplicity/type.h>

#include <cstddef>
#include <cstdint>

/** At most this many type names (bindings) may come from the primitive types. */
inline constexpr size_t NUMBER_OF_TYPENAMES_MAX = 4096;

struct TypeVariable;

/** A binding of a variable's class to a type constructor. */
struct Binding {
    TypeVariable* arg[2];
    union {
        /** Freezing a representative: the entry of its frozen type (0 until
         *  frozen; ONE never has one) and the variable to return to. */
        struct {
            size_t frozen_ix;
            TypeVariable* back;
        };
        /** A binding discarded by a merge holds a pending equation:
         *  arg[k] = partner->arg[k] for both k, and the next pending one. */
        struct {
            TypeVariable* partner;
            TypeVariable* next;
        };
    };
    TypeName kind;
    bool occursCheck;
};

struct TypeVariable {
    TypeVariable* parent; // null for a class representative
    Binding bound;
    uint32_t rank;
    bool isBound;
};

/** Builds the bound variables of the primitive types followed by room for
 *  extraVarLen fresh ones, in one block the caller frees with simplicityFree
 *  (null on failure). Reports the index of the 256-bit word type and of the
 *  first fresh variable; returns the number of bindings made. */
using PrimitiveTypeBuilder = size_t (*)(TypeVariable** out, size_t* word256Ix, size_t* extraVarStart, size_t extraVarLen);

/** Binds v (unbound, no parent, rank 0) to kind with args (null for ONE). */
inline void bindPrimitive(TypeVariable* v, TypeName kind, TypeVariable* a0, TypeVariable* a1)
{
    *v = TypeVariable{};
    v->isBound = true;
    v->bound.kind = kind;
    v->bound.arg[0] = a0;
    v->bound.arg[1] = a1;
}

/** Infers the types of dag[0, len): 0 and *type_dag set (caller frees with
 *  simplicityFree), or -1, -18 (unification failed) or -20 (occurs check)
 *  with *type_dag null. */
[[nodiscard]] int32_t inferTypes(TypeNode** type_dag, DagNode* dag, size_t len, const NodeCensus* census, PrimitiveTypeBuilder builder);

#endif // KORVANE_SIMPLICITY_TYPE_INFERENCE_H
