/*
 * Infers the source and target type of every DAG node by first-order unification, then freezes the
 * result into a compact type DAG. Each node contributes equations between type variables, which a
 * union-find structure merges; merged bindings queue further equations on their arguments. Only
 * when all equations hold are the classes numbered, components first, and analysed. Neither
 * unification nor freezing recurses, so deep types don't consume the call stack.
 */
#include <simplicity/type_inference.h>

#include <simplicity/alloc.h>
#include <simplicity/errors.h>
#include <simplicity/simplicity_assert.h>

namespace {

TypeVariable* Find(TypeVariable* v)
{
    while (v->parent) {
        // Halves the path while walking: each visited variable is linked to its grandparent, which
        // keeps later lookups short.
        if (v->parent->parent) v->parent = v->parent->parent;
        v = v->parent;
    }
    return v;
}

// bindingsUsed is an upper bound on the distinct SUM and PRODUCT classes, and later sizes the type
// array. pending is a list threaded through discarded bindings, so queuing an equation needs no
// allocation.
struct Unifier {
    TypeVariable* pending{nullptr};
    size_t bindingsUsed{0};

    /** Attaches the representative `from` under `to` (both representatives, distinct). */
    bool Merge(TypeVariable* from, TypeVariable* to)
    {
        from->parent = to;
        if (!from->isBound) return true;
        if (!to->isBound) {
            // The binding moves to the new representative; the number of bindings in use stays the
            // same.
            to->isBound = true;
            to->bound = from->bound;
            return true;
        }
        // A class cannot be, say, both a SUM and a PRODUCT: this is a type error.
        if (to->bound.kind != from->bound.kind) return false;
        if (from->bound.kind != ONE) {
            SIMPLICITY_ASSERT("simplicity/typeInference", 0 < bindingsUsed);
            // Two bindings have become one.
            --bindingsUsed;
            // The discarded binding keeps its arguments and becomes the equation
            // arg[k] = to->arg[k] for both k.
            from->bound.partner = to;
            from->bound.next = pending;
            pending = from;
        }
        return true;
    }

    bool UnifyOne(TypeVariable* x, TypeVariable* y)
    {
        x = Find(x);
        y = Find(y);
        // Stops here for variables already in one class, which also lets unification end on cyclic
        // types; Freeze detects those.
        if (x == y) return true;
        if (x->rank < y->rank) return Merge(x, y);
        if (x->rank > y->rank) return Merge(y, x);
        // The rank grows only when equal trees are joined, which keeps the trees shallow.
        ++x->rank;
        return Merge(y, x);
    }

    bool Drain()
    {
        while (pending) {
            TypeVariable* eq = pending;
            // Taken off the list first, because the two calls below may push new equations. The
            // partner may itself be merged away meanwhile, but its arguments stay readable.
            pending = eq->bound.next;
            if (!UnifyOne(eq->bound.arg[0], eq->bound.partner->bound.arg[0])) return false;
            if (!UnifyOne(eq->bound.arg[1], eq->bound.partner->bound.arg[1])) return false;
        }
        return true;
    }

    bool Unify(TypeVariable* x, TypeVariable* y) { return UnifyOne(x, y) && Drain(); }

    /** Binds v's class to kind(a0, a1). */
    bool Bind(TypeVariable* v, TypeName kind, TypeVariable* a0, TypeVariable* a1)
    {
        TypeVariable* r = Find(v);
        if (!r->isBound) {
            r->isBound = true;
            r->bound = Binding{};
            r->bound.kind = kind;
            r->bound.arg[0] = a0;
            r->bound.arg[1] = a1;
            if (kind != ONE) ++bindingsUsed;
            return true;
        }
        if (r->bound.kind != kind) return false;
        if (kind == ONE) return true;
        // The class already has this kind, so no binding is added; the new arguments are equated
        // with the existing ones.
        TypeVariable* b0 = r->bound.arg[0];
        TypeVariable* b1 = r->bound.arg[1];
        return Unify(a0, b0) && Unify(a1, b1);
    }
};

/** The frozen index of v's class, freezing it first when needed; -20 on a cycle. */
int32_t Freeze(size_t* out, TypeVariable* v, TypeNode* type_dag, size_t* next)
{
    TypeVariable* cur = Find(v);
    SIMPLICITY_ASSERT("simplicity/typeInference", !cur->isBound || ONE != cur->bound.kind || 0 == cur->bound.frozen_ix);
    // A class left without a binding is unconstrained and becomes ONE, at index 0.
    if (!cur->isBound || cur->bound.kind == ONE) {
        *out = 0;
        return 0;
    }
    // 0 can mean "not yet frozen" because index 0 belongs to ONE.
    if (cur->bound.frozen_ix) {
        *out = cur->bound.frozen_ix;
        return 0;
    }
    SIMPLICITY_ASSERT("simplicity/typeInference", !cur->bound.occursCheck);
    // Marks the class as being on the current path. The mark is never cleared: a finished class is
    // recognised by its frozen_ix, which is tested first.
    cur->bound.occursCheck = true;
    cur->bound.back = nullptr;
    while (cur) {
        size_t ix[2];
        TypeVariable* descend = nullptr;
        // Looks for the first argument not yet frozen. After that argument is finished, cur is
        // examined again from its first argument, so both indices are read afresh.
        for (int k = 0; k < 2 && !descend; ++k) {
            TypeVariable* a = Find(cur->bound.arg[k]);
            if (!a->isBound || a->bound.kind == ONE) {
                ix[k] = 0;
            } else if (a->bound.frozen_ix) {
                ix[k] = a->bound.frozen_ix;
            } else if (a->bound.occursCheck) {
                // The argument is still on the path, so the type would contain itself, as in a = a
                // * b.
                return kOccursCheckFailed;
            } else {
                descend = a;
            }
        }
        if (descend) {
            descend->bound.occursCheck = true;
            descend->bound.back = cur;
            cur = descend;
            continue;
        }
        // Reached only when both arguments have indices, so components always get smaller indices
        // than the types built from them.
        TypeNode& t = type_dag[*next];
        t = TypeNode{};
        t.kind = cur->bound.kind;
        t.typeArg[0] = ix[0];
        t.typeArg[1] = ix[1];
        cur->bound.frozen_ix = (*next)++;
        // Returns to the type that was waiting for this one; the null link of the starting class
        // ends the loop.
        cur = cur->bound.back;
    }
    *out = Find(v)->bound.frozen_ix;
    return 0;
}

} // namespace

int32_t inferTypes(TypeNode** type_dag, DagNode* dag, size_t len, const NodeCensus* census, PrimitiveTypeBuilder builder)
{
    *type_dag = nullptr;
    SIMPLICITY_ASSERT("simplicity/typeInference", 1 <= len);
    SIMPLICITY_ASSERT("simplicity/typeInference", len <= DAG_LEN_MAX);
    // Counts the fresh variables taken in the loop below: four for each case or assertion, one for
    // each of the other kinds. Two cases and one take need 9. A node kind that takes more must be
    // counted here too.
    const size_t extra = 4 * census->cases + census->disconnect + census->injl + census->injr + census->take + census->drop;
    TypeVariable* prim = nullptr;
    size_t word256Ix = 0, freshIx = 0;
    const size_t origBindings = builder(&prim, &word256Ix, &freshIx, extra);
    if (!prim) return kAllocationFailed;
    SIMPLICITY_ASSERT("simplicity/typeInference", origBindings <= NUMBER_OF_TYPENAMES_MAX - 1);
    // Node i owns vars[2 * i] for its source and vars[2 * i + 1] for its target. Zeroed memory
    // makes them unbound representatives.
    auto* vars = static_cast<TypeVariable*>(simplicityCalloc(2 * len, sizeof(TypeVariable)));
    if (!vars) {
        simplicityFree(prim);
        return kAllocationFailed;
    }
    for (size_t k = 0; k < extra; ++k) prim[freshIx + k] = TypeVariable{};
    TypeVariable* fresh = prim + freshIx;
    TypeVariable* const w256 = prim + word256Ix;

    Unifier u;
    u.bindingsUsed = origBindings;
    bool ok = true;
    for (size_t i = 0; i < len && ok; ++i) {
        const DagNode& node = dag[i];
        TypeVariable* alpha = &vars[2 * i];
        TypeVariable* beta = &vars[2 * i + 1];
        auto srcOf = [&](uint32_t c) { return &vars[2 * (size_t)c]; };
        auto tgtOf = [&](uint32_t c) { return &vars[2 * (size_t)c + 1]; };
        switch (node.tag) {
        case IDEN:
            ok = u.Unify(alpha, beta);
            break;
        case UNIT:
            ok = u.Bind(beta, ONE, nullptr, nullptr);
            break;
        case COMP: {
            const uint32_t s = node.child[0], t = node.child[1];
            // The composition takes its source from s and its target from t; the target of s must
            // equal the source of t.
            ok = u.Unify(alpha, srcOf(s)) && u.Unify(beta, tgtOf(t)) && u.Unify(srcOf(t), tgtOf(s));
            break;
        }
        case CASE:
        case ASSERTL:
        case ASSERTR: {
            TypeVariable* a = fresh++;
            TypeVariable* b = fresh++;
            TypeVariable* c = fresh++;
            TypeVariable* sum = fresh++;
            const uint32_t s = node.child[0], t = node.child[1];
            // The input is (a + b) * c, where c is the context handed to either branch.
            ok = u.Bind(sum, SUM, a, b) && u.Bind(alpha, PRODUCT, sum, c);
            // An assertion constrains only the branch it keeps: ASSERTL skips t and ASSERTR skips
            // s.
            if (ok && node.tag != ASSERTR) ok = u.Bind(srcOf(s), PRODUCT, a, c) && u.Unify(tgtOf(s), beta);
            if (ok && node.tag != ASSERTL) ok = u.Bind(srcOf(t), PRODUCT, b, c) && u.Unify(tgtOf(t), beta);
            break;
        }
        case PAIR: {
            const uint32_t s = node.child[0], t = node.child[1];
            ok = u.Bind(beta, PRODUCT, tgtOf(s), tgtOf(t)) && u.Unify(srcOf(s), srcOf(t)) && u.Unify(alpha, srcOf(s));
            break;
        }
        case DISCONNECT: {
            TypeVariable* b = fresh++;
            const uint32_t s = node.child[0], t = node.child[1];
            // With t : c -> d, s must be 2^256 * alpha -> b * c, and the node yields b * d.
            ok = u.Bind(beta, PRODUCT, b, tgtOf(t)) && u.Bind(srcOf(s), PRODUCT, w256, alpha) && u.Bind(tgtOf(s), PRODUCT, b, srcOf(t));
            break;
        }
        case INJL:
        case INJR: {
            TypeVariable* c = fresh++;
            const uint32_t t = node.child[0];
            // The side not injected is a fresh variable, fixed only by how the result is used.
            ok = (node.tag == INJL ? u.Bind(beta, SUM, tgtOf(t), c) : u.Bind(beta, SUM, c, tgtOf(t))) && u.Unify(alpha, srcOf(t));
            break;
        }
        case TAKE:
        case DROP: {
            TypeVariable* c = fresh++;
            const uint32_t t = node.child[0];
            ok = (node.tag == TAKE ? u.Bind(alpha, PRODUCT, srcOf(t), c) : u.Bind(alpha, PRODUCT, c, srcOf(t))) && u.Unify(beta, tgtOf(t));
            break;
        }
        case JET:
            // These variables are shared by all nodes that refer to the same primitive type.
            ok = u.Unify(alpha, prim + node.sourceIx) && u.Unify(beta, prim + node.targetIx);
            break;
        case WORD:
            ok = u.Bind(alpha, ONE, nullptr, nullptr) && u.Unify(beta, prim + node.targetIx);
            break;
        default: // HIDDEN, WITNESS
            break;
        }
    }
    // A node adds at most four bindings; a case reaches that with its sum, its source and the
    // sources of both branches.
    SIMPLICITY_ASSERT("simplicity/typeInference", !ok || u.bindingsUsed <= origBindings + 4 * len);
    SIMPLICITY_ASSERT("simplicity/typeInference", !ok || fresh == prim + freshIx + extra);

    int32_t result = ok ? 0 : kUnificationFailed;
    TypeNode* types = nullptr;
    if (result == 0) {
        // One entry for each possible SUM or PRODUCT class plus one for ONE, so that Freeze cannot
        // run past the end.
        types = static_cast<TypeNode*>(simplicityCalloc(u.bindingsUsed + 1, sizeof(TypeNode)));
        if (!types) result = kAllocationFailed;
    }
    if (result == 0) {
        types[0] = TypeNode{};
        types[0].kind = ONE;
        size_t next = 1;
        for (size_t i = 0; i < len && result == 0; ++i) {
            // Only types reachable from a node are frozen, so fewer entries than allocated may be
            // filled.
            result = Freeze(&dag[i].sourceType, &vars[2 * i], types, &next);
            if (result == 0) result = Freeze(&dag[i].targetType, &vars[2 * i + 1], types, &next);
        }
        if (result == 0) {
            SIMPLICITY_ASSERT("simplicity/typeInference", next <= u.bindingsUsed + 1);
            analyseTypes(types, next);
        }
    }
    // Classes link variables across both arrays, so they are released only after the last Freeze.
    // The frozen types refer to each other by index and don't need them.
    simplicityFree(vars);
    simplicityFree(prim);
    // On failure the caller's type pointer stays null, though some nodes may already hold type
    // indices, which then mean nothing.
    if (result != 0) {
        simplicityFree(types);
        return result;
    }
    *type_dag = types;
    return 0;
}
